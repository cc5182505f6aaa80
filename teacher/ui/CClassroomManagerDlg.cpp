/*
 * Runs the backstage page where a teacher creates, edits, selects and removes classrooms. Controls
 * report through OnMessage, which passes button commands on to OnCommand; saving and removing go
 * to the classroom manager, and the grid is then brought into line with its answer. Editing is a
 * round trip: _ShowPanel hands data to the panel, the panel's hidden message leads to
 * _SaveClassroomData, and a refused save opens the panel again. Positions are kept in logical
 * pixels and scaled in _UpdateLayout, so a change of DPI, menu width or panel visibility has to be
 * followed by a call to it.
 */
#include "teacher/ui/CClassroomManagerDlg.h"

#include <algorithm>

#include <QtCore/QMetaObject>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Ribbon.h"
#include "teacher/bridge/ClassroomIds.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CClassroomDialogData.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherUiResources.h"
#include "teacher/ui/UiText.h"
#include "uikit/controls/ControlMessages.h"
#include "uikit/mfcext/COrvelWinApp.h"
#include "uikit/mfcext/OrvelAppMessages.h"
#include "uikit/tiles/CClassroomTile.h"
#include "uikit/tiles/TilesMessages.h"

using namespace orvel::teacher;
using orvel::ui::ColorFromRef;

namespace {

// Where the template places the search box and the grid, in logical pixels.
const QRect kTemplateSearch(260, 100, 270, 30);
// The search box spans 100 to 130, so the grid starts 20 logical pixels below it.
constexpr int kTemplateTilesTop = 150;

// Two tiles and the gap between them, 2 * 130 + 10, make the 270 of the search box; _UpdateLayout
// works out the same width from the grid's own tile size and gap.
constexpr int kTileSide = 130;
constexpr int kTileGapX = 10;
constexpr int kTileGapY = 5;
constexpr unsigned kMinColumns = 2;
// m_nMenuWidth starts at the same 240 in the header, so a change here has to be made there too, or
// the first layout disagrees with the expanded menu.
constexpr int kMenuExpanded = 240;
constexpr int kMenuCollapsed = 60;
constexpr int kContentMargin = 20;

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

CClassroomManagerDlg::CClassroomManagerDlg(QWidget* parent)
    : CBasePageDlg(kPageId, parent),
      m_clrText(ColorFromRef(0xFF0000)),
      m_clrEditBack(ColorFromRef(0xFF0000)),
      m_clrBack(ColorFromRef(0xF7F7F7))
{
    // Has to stay ahead of LoadResString: the caption is the first string the page takes from the
    // resources.
    EnsureTeacherUiResources();
    m_strCaption = orvel::ui::LoadResString(res::IDS_PAGE_CAPTION);
}

CClassroomManagerDlg::~CClassroomManagerDlg() = default;

// Scales a logical length for the page. m_fDpi is a DPI value and not a factor; it starts at 96
// and follows OnDpiChanged.
int CClassroomManagerDlg::S(int value) const
{
    return orvel::ui::Scale(value, m_fDpi);
}

// ---- initialisation --------------------------------------------------------

void CClassroomManagerDlg::CreateControls()
{
    // The grid and the search box first: the tab order of the template.
    m_wndClassroomTiles.setParent(this);
    m_wndSearch.setParent(this);
    m_wndMenu.setParent(this);
    m_wndCaption.setParent(this);
    orvel::ui::SetControlId(&m_wndSearch, IDC_SEARCH);
    orvel::ui::SetControlId(&m_wndMenu, IDC_MENU);
    orvel::ui::SetControlId(&m_wndCaption, IDC_CAPTION);
    // A provisional width of 290: two tiles, the gap between them and one on either side.
    // _UpdateLayout replaces the whole geometry later.
    m_wndClassroomTiles.setGeometry(kTemplateSearch.left(), kTemplateTilesTop, 2 * kTileSide + 3 * kTileGapX, 300);
    m_wndClassroomTiles.SubclassWindow(IDC_CLASSROOM_TILES);
    m_wndSearch.setGeometry(kTemplateSearch);
    m_wndSearch.OnInitControl();
    m_wndMenu.SubclassWindow();
    m_wndCaption.SubclassWindow();
    // textChanged also fires when code sets the text, so the filter follows the box however its
    // content changes.
    QObject::connect(&m_wndSearch, &QLineEdit::textChanged, this, [this] { OnSearchChanged(); });
}

bool CClassroomManagerDlg::OnInitDialog()
{
    try {
        CBasePageDlg::OnInitDialog();
        // Remembered for GetMinTrackingSize, which answers 0 x 0 as long as the panel has not been
        // created.
        m_bPanelCreated = m_dlgClassroom.Create(this);

        // Side menu.
        m_wndMenu.SetBackColor(BrandedColor(L"BackstageMenuBack", ColorFromRef(0x3FA984)), false);
        m_wndMenu.SetTextColor(BrandedColor(L"BackstageMenuText", ColorFromRef(0xFFFFFF)), false);
        m_wndMenu.AddMenuButton(ID_TOGGLE_MENU, 246, 259, 271, 283);
        m_wndMenu.SetItemTooltip(ID_TOGGLE_MENU, orvel::ui::LoadResString(res::IDS_TOOLTIP_TOGGLE_MENU));
        m_wndMenu.AddMenuButton(ID_NEW_CLASSROOM, 243, 256, 268, 280);
        // The command id serves as the id of its tooltip string as well, unlike the toggle button,
        // which has a separate one.
        m_wndMenu.SetItemTooltip(ID_NEW_CLASSROOM, orvel::ui::LoadResString(ID_NEW_CLASSROOM));

        // Caption bar.
        m_wndCaption.SetTitleText(orvel::ui::LoadResString(res::IDS_PAGE_TITLE), false);
        m_wndCaption.SetCaptionText(m_strCaption, false);
        m_wndCaption.SetBackColor(BrandedColor(L"BackstageCaptionBack", ColorFromRef(0x333333)), false);
        m_wndCaption.SetTitleBackColor(BrandedColor(L"BackstageTitleBack", ColorFromRef(0x1A1A1A)), false);
        m_wndCaption.SetTextColor(BrandedColor(L"BackstageMenuText", ColorFromRef(0xFFFFFF)), false);
        m_wndCaption.AddCloseButton(ID_CLOSE_APP, 232, 294, 295, 295);
        m_wndCaption.AddMaximizeButton(ID_MAXIMIZE_APP, 233, 296, 297, 297);
        m_wndCaption.AddMinimizeButton(ID_MINIMIZE_APP, 234, 298, 299, 299);
        m_wndCaption.AddRestoreButton(ID_RESTORE_APP, 235, 300, 301, 301);
        const std::pair<unsigned, unsigned> windowButtons[] = {{ID_CLOSE_APP, res::IDS_TOOLTIP_CLOSE},
                                                               {ID_MAXIMIZE_APP, res::IDS_TOOLTIP_MAXIMIZE},
                                                               {ID_MINIMIZE_APP, res::IDS_TOOLTIP_MINIMIZE},
                                                               {ID_RESTORE_APP, res::IDS_TOOLTIP_RESTORE}};
        for (const auto& [id, tip] : windowButtons) {
            m_wndCaption.SetItemTooltip(id, orvel::ui::LoadResString(tip));
            m_wndCaption.SetItemHandCursor(id, false);
        }
        m_wndCaption.AddSelectButton(ID_SELECT_MODE, 254, 267, 279, 291);
        m_wndCaption.SetItemTooltip(ID_SELECT_MODE, orvel::ui::LoadResString(res::IDS_TOOLTIP_SELECT));
        m_wndCaption.AddToolbarButton(ID_REMOVE_SELECTED, 247, 260, 272, 284, false);
        m_wndCaption.AddToolbarButton(ID_SELECTION_COUNT, false);
        m_wndCaption.AddToolbarSeparator(false);
        m_wndCaption.AddToolbarButton(ID_CANCEL_SELECT_MODE, false);
        m_wndCaption.AddBackButton(ID_BACK, 245, 258, 270, 282);
        m_wndCaption.SetItemGapsSize(ID_SELECTION_COUNT, orvel::ui::Size{48, 5}, false);
        m_wndCaption.SetItemGapsSize(ID_CANCEL_SELECT_MODE, orvel::ui::Size{18, 5}, false);
        // The grid has no tiles yet, so the button starts disabled; _UpdateSelectionState repeats
        // the test whenever the selection may have changed.
        m_wndCaption.EnableItem(ID_REMOVE_SELECTED, _IsRemoveEnabled(), false);

        // Grid.
        m_nTilesTop = kTemplateTilesTop;
        m_wndClassroomTiles.SetTextColor(BrandedColor(L"TileText", ColorFromRef(0xE6E6E6)), false);
        m_wndClassroomTiles.SetBackColor(BrandedColor(L"TileControlBack", ColorFromRef(0xF7F7F7)), false);
        m_wndClassroomTiles.SetSelectionColor(BrandedColor(L"TileSelect", ColorFromRef(0x3FA984)), 255, false);
        // Size and gaps are passed unscaled: _UpdateLayout reads them back from the grid and
        // scales them itself.
        m_wndClassroomTiles.SetTileSize(orvel::ui::Size{kTileSide, kTileSide});
        m_wndClassroomTiles.SetTileGaps(orvel::ui::Size{kTileGapX, kTileGapY});
        m_wndClassroomTiles.SetMinColumnsCount(kMinColumns);
        m_wndClassroomTiles.EnableEditButton(true);
        m_wndClassroomTiles.EnableHighlight(true);
        m_wndClassroomTiles.EnableUIATesting(false);
        m_clrBack = BrandedColor(L"TileControlBack", ColorFromRef(0xF7F7F7));
        m_clrEditBack = BrandedColor(L"EditControlBack", ColorFromRef(0xFFFFFF));
        m_clrText = BrandedColor(L"TextDark", ColorFromRef(0x000000));
        // The page's statics and edits take these colours, as the dialog's colour handler gives them.
        QPalette colors = palette();
        colors.setColor(QPalette::Window, orvel::ui::ToQColor(m_clrBack));
        colors.setColor(QPalette::WindowText, orvel::ui::ToQColor(m_clrText));
        colors.setColor(QPalette::Text, orvel::ui::ToQColor(m_clrText));
        colors.setColor(QPalette::Base, orvel::ui::ToQColor(m_clrEditBack));
        setPalette(colors);
        // Without this Qt does not fill a child widget with its palette's Window colour, and the
        // parent's background would show through.
        setAutoFillBackground(true);
        m_wndSearch.SetBackColor(m_clrEditBack);

        // Search box.
        m_wndSearch.SetCueBanner(LoadText(res::IDS_SEARCH_CUE), false);
        // _UpdateLayout keeps taking the top and height from this rectangle; it computes the left
        // edge from the menu width and the width from the tiles.
        m_rcSearch = kTemplateSearch;
        m_wndSearch.setGeometry(m_nMenuWidth + kContentMargin, m_rcSearch.top(), m_rcSearch.width(),
                                m_rcSearch.height());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---- messages --------------------------------------------------------------

std::intptr_t CClassroomManagerDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        // Cast once for all messages, but lParam is a tile only in the tile messages; the other
        // cases must not use the pointer.
        auto* tile = reinterpret_cast<CTile*>(lParam);
        switch (message) {
        case orvel::controls::kWmCommand:
            OnCommand(orvel::ui::LowWord(wParam));
            return 0;
        case WM_ORVEL_PANEL_HIDDEN:
            OnClassroomDialogDismissed(wParam);
            return 0;
        case orvel::tiles::kWmTileEditClicked:
            OnTileButtonClicked(tile);
            return 0;
        // This case hands the handler's result back to the grid, because opening a classroom can
        // be turned down by the notify window.
        case orvel::tiles::kWmTileClicked:
            return OnTileActivated(wParam, tile);
        case orvel::tiles::kWmTileSelectionChanged:
            OnTileSelectionChanged();
            return 0;
        case orvel::tiles::kWmTileRemoving:
            OnTileRemoving(tile);
            return 0;
        case WM_ORVEL_DPI_CHANGED:
            OnDpiChanged(wParam);
            return 0;
        case WM_APPLY_DPI:
            OnApplyDpi();
            return 0;
        default:
            return CBasePageDlg::OnMessage(message, wParam, lParam);
        }
    }
    ORVEL_CATCH_ALL(0)
}

// Posted messages come in here and not through OnMessage. The page's own DPI message is forwarded
// there so that it has one handler; the rest belongs to the base class.
void CClassroomManagerDlg::OnPostedMessage(unsigned message, std::uintptr_t wParam,
                                           std::unique_ptr<orvel::ui::IPayload> payload)
{
    if (message == WM_APPLY_DPI) {
        OnMessage(message, wParam, 0);
        return;
    }
    CBasePageDlg::OnPostedMessage(message, wParam, std::move(payload));
}

// Ids without a case are ignored, among them ID_SELECTION_COUNT, the toolbar item that shows only
// the number of selected tiles.
void CClassroomManagerDlg::OnCommand(unsigned id)
{
    switch (id) {
    case ID_BACK: OnBack(); break;
    case ID_NEW_CLASSROOM: OnNewClassroom(); break;
    case ID_TOGGLE_MENU: OnToggleMenu(); break;
    case ID_SELECT_MODE: OnSelectMode(); break;
    case ID_CANCEL_SELECT_MODE: OnCancelSelectMode(); break;
    case ID_REMOVE_SELECTED: OnRemoveSelected(); break;
    case ID_CLOSE_APP: OnCloseApp(); break;
    case ID_MAXIMIZE_APP: OnMaximizeApp(); break;
    case ID_MINIMIZE_APP: OnMinimizeApp(); break;
    case ID_RESTORE_APP: OnRestoreApp(); break;
    default: break;
    }
}

// Tiles are read from the manager on the first show only; from then on saving and removing keep
// the grid up to date tile by tile. The check for an empty grid runs on each show.
void CClassroomManagerDlg::showEvent(QShowEvent* event)
{
    CBasePageDlg::showEvent(event);
    try {
        if (m_bFirstShow) {
            m_bFirstShow = false;
            _FillClassrooms();
        }
        // With no tile there is nothing to go back to: Back stays disabled until
        // _SaveClassroomData creates a classroom, and the panel opens at once for the first one.
        if (m_wndClassroomTiles.GetTilesCount() == 0) {
            m_wndCaption.EnableItem(ID_BACK, false, true);
            OnNewClassroom();
        }
    }
    ORVEL_CATCH_ALL()
}

// A resize can arrive before the grid has its window; then only the caption bar and the menu are
// laid out.
void CClassroomManagerDlg::resizeEvent(QResizeEvent* event)
{
    CBasePageDlg::resizeEvent(event);
    try {
        m_wndCaption.RecalcLayout();
        if (m_wndClassroomTiles.HasWindow()) {
            // The main window can be maximized or restored without this page's buttons, so the
            // choice between the two is renewed on each resize.
            _UpdateCaptionButtons();
            _UpdateLayout(true);
        }
        m_wndMenu.RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

// As a dialog does, the page hands the focus to its control: the open panel's
// name, else the search box.
void CClassroomManagerDlg::focusInEvent(QFocusEvent* event)
{
    CBasePageDlg::focusInEvent(event);
    // isHidden asks about the panel itself: for an open panel it stays false even while the page
    // around it is not on screen, where isVisible would say false too.
    if (!m_dlgClassroom.isHidden())
        m_dlgClassroom.NameEdit().setFocus(event->reason());
    else
        m_wndSearch.setFocus(event->reason());
}

// The page has no default button: Enter in its search box does nothing.
void CClassroomManagerDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An accepted key event does not travel on to the parent widget.
        event->accept();
        return;
    }
    CBasePageDlg::keyPressEvent(event);
}

// ---- the tiles -------------------------------------------------------------

void CClassroomManagerDlg::_FillClassrooms()
{
    // The list and the default id are both read before the first tile is added, so a failed read
    // leaves the grid as it was and not half filled.
    const auto manager = GetTeacherClassroomManager();
    if (!manager) {
        LogError("CClassroomManagerDlg::_FillClassrooms - invalid spClassroomManager");
        return;
    }
    std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
    if (!manager->GetClassrooms(classrooms)) {
        LogError("CClassroomManagerDlg::_FillClassrooms - could not get classrooms list");
        return;
    }
    std::wstring defaultId;
    if (!manager->GetDefaultClassroomId(defaultId)) {
        LogError("CClassroomManagerDlg::_FillClassrooms - could not get default classroom id");
        return;
    }
    for (const auto& classroom : classrooms) {
        if (!classroom)
            continue;
        const std::wstring id = StringToCString(classroom->GetId());
        _AddClassroomTile(id, WStringToCString(classroom->GetName()), SameClassroomId(id, defaultId));
    }
}

void CClassroomManagerDlg::_AddClassroomTile(const std::wstring& id, const std::wstring& name, bool isDefault)
{
    const auto* app = GetWinApp();
    // Without an application object the tile gets a fixed colour in place of a random one.
    const auto back = app ? app->GetRandomColor() : ColorFromRef(0x3FA984);
    auto tile = std::make_shared<CClassroomTile>(&m_wndClassroomTiles, name, back, isDefault);
    tile->SetID(id);
    // The classroom now open is protected against editing and deletion; _IsRemoveEnabled looks at
    // the second mark.
    if (SameClassroomId(id, GetOpenClassroomId())) {
        tile->SetProtectedForEdit(true);
        tile->SetProtectedForDelete(true);
    }
    m_wndClassroomTiles.AddTile(tile, true);
}

// One default or protected tile blocks the whole selection: with three tiles selected and the
// default classroom among them, the button is off for all three.
bool CClassroomManagerDlg::_IsRemoveEnabled() const
{
    return m_wndClassroomTiles.HasWindow() && m_wndClassroomTiles.GetSelectedTilesCount() > 0 &&
           !m_wndClassroomTiles.IsDefaultTileSelected() && !m_wndClassroomTiles.IsProtectedForDeletionSelected();
}

// The text goes to the grid as typed, without trimming; the grid does the matching.
void CClassroomManagerDlg::OnSearchChanged()
{
    m_wndClassroomTiles.SetTileNameFilter(orvel::ui::FromQString(m_wndSearch.text()));
}

// ---- the panel -------------------------------------------------------------

void CClassroomManagerDlg::_ShowPanel(const std::shared_ptr<CClassroomDialogData>& data, const std::wstring& caption)
{
    // Filled before it is shown, so the panel does not appear with the values of the classroom
    // edited before. A panel that is already open just takes the new data.
    m_dlgClassroom.SetDataToDialog(data);
    if (m_dlgClassroom.isHidden()) {
        m_dlgClassroom.Show();
        // The grid has to give up the panel's width only when the panel newly appears; an open
        // panel has already been allowed for.
        _UpdateLayout(false);
    }
    _SetCaption(caption);
    m_dlgClassroom.activateWindow();
    m_dlgClassroom.NameEdit().setFocus();
}

// Proposes the first classroom as the default one: an empty list from the manager ticks the box,
// and a list with entries clears it. The data carries no id, since the manager assigns one on
// saving.
void CClassroomManagerDlg::OnNewClassroom()
{
    bool makeDefault = true;
    if (const auto manager = GetTeacherClassroomManager()) {
        std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
        if (manager->GetClassrooms(classrooms))
            makeDefault = classrooms.empty();
    }
    _ShowPanel(std::make_shared<CClassroomDialogData>(true, L"", L"", L"", false, makeDefault),
               orvel::ui::LoadResString(res::IDS_PAGE_NEW_CLASSROOM));
}

// Reads the values from the manager again, because the tile does not carry the description or the
// enrolment setting. If the manager or the classroom cannot be had, the panel stays as it is.
void CClassroomManagerDlg::OnTileButtonClicked(CTile* tile)
{
    if (!tile)
        return;
    const std::wstring id = tile->GetID();
    const auto manager = GetTeacherClassroomManager();
    if (!manager) {
        LogError("CClassroomManagerDlg::OnTileButtonClicked - invalid spClassroomManager");
        return;
    }
    std::wstring name, description;
    bool openEnrollment = false;
    bool isDefault = false;
    if (!manager->GetClassroomInfo(id, name, description, openEnrollment, isDefault)) {
        LogError("CClassroomManagerDlg::OnTileButtonClicked - GetClassroom failed");
        return;
    }
    _ShowPanel(std::make_shared<CClassroomDialogData>(false, id, name, description, openEnrollment, isDefault),
               tile->GetName());
}

// Second half of the round trip that _ShowPanel starts. A non-zero wParam means the data is to be
// saved; zero skips that and only restores the page. The panel is already hidden here, so
// _UpdateLayout gives its width back to the grid.
void CClassroomManagerDlg::OnClassroomDialogDismissed(std::uintptr_t wParam)
{
    if (wParam != 0) {
        // The cast yields null for missing data and for data of another type alike, so one check
        // covers both.
        const auto data = std::dynamic_pointer_cast<CClassroomDialogData>(m_dlgClassroom.GetDataFromDialog());
        if (!data) {
            LogError("CClassroomManagerDlg::OnClassroomDialogDismissed - NULL classroom data");
        } else if (!_SaveClassroomData(data)) {
            // Nothing was created or changed: the panel opens again with what
            // was typed, under the classroom's name as it still stands.
            std::wstring caption = orvel::ui::LoadResString(res::IDS_PAGE_NEW_CLASSROOM);
            if (!data->IsNewData()) {
                std::shared_ptr<CTile> tile;
                // The name in data is the one that was just refused, so the caption comes from the
                // tile; tile stays null if the grid does not have the id.
                m_wndClassroomTiles.GetTile(data->GetId(), tile);
                caption = tile ? tile->GetName() : orvel::ui::LoadResString(res::IDS_PAGE_CAPTION);
            }
            // The same object goes back into the panel, which is what preserves the typed values.
            // The return skips the reset of layout and caption meant for a closed panel.
            _ShowPanel(data, caption);
            return;
        }
    }
    _UpdateLayout(false);
    _SetCaption(orvel::ui::LoadResString(res::IDS_PAGE_CAPTION));
}

// False when the manager refused the change; then neither the grid nor the
// user's default classroom changes and the teacher is told.
bool CClassroomManagerDlg::_SaveClassroomData(const std::shared_ptr<CClassroomDialogData>& data)
{
    const auto manager = GetTeacherClassroomManager();
    if (!manager) {
        LogError("CClassroomManagerDlg::_SaveClassroomData - invalid spClassroomManager");
        return false;
    }
    // For a new classroom this is replaced by the id the manager returns, which both the tile and
    // the default setting need.
    std::wstring id = data->GetId();
    if (data->IsNewData()) {
        id = StringToCString(manager->CreateClassroom(data->GetName(), data->GetDescription(), data->m_bDefault,
                                                      data->m_bOpenEnrollment));
        // CreateClassroom reports failure through an empty id, so this test must come before a
        // tile is made with it.
        if (id.empty()) {
            LogError("CClassroomManagerDlg::_SaveClassroomData - could not create classroom");
            orvel::ui::ShowMessageBox(res::IDS_CLASSROOM_CREATE_FAILED, orvel::ui::kMbIconError);
            return false;
        }
        _AddClassroomTile(id, data->GetName(), data->m_bDefault);
        // The grid now has at least one tile, which ends the state in which showEvent or
        // OnRemoveSelected disabled Back.
        m_wndCaption.EnableItem(ID_BACK, true, true);
    } else {
        if (!manager->UpdateClassroom(id, data->GetName(), data->GetDescription(), data->m_bDefault,
                                      data->m_bOpenEnrollment)) {
            LogError("CClassroomManagerDlg::_SaveClassroomData - could not update classroom");
            orvel::ui::ShowMessageBox(res::IDS_CLASSROOM_UPDATE_FAILED, orvel::ui::kMbIconError);
            return false;
        }
        m_wndClassroomTiles.UpdateTile(id, data->GetName(), data->m_bDefault);
    }
    // Comes after the manager has accepted the change, so the user's setting does not name a
    // classroom whose saving failed.
    if (data->m_bDefault)
        CTeacherSettings::SetDefaultClassroom(id);
    return true;
}

// ---- removing --------------------------------------------------------------

void CClassroomManagerDlg::OnRemoveSelected()
{
    orvel::ui::MessageBoxRequest request;
    request.owner = GetWindowId();
    request.text = orvel::ui::LoadResString(res::IDS_PAGE_REMOVE_QUESTION);
    request.caption = orvel::ui::FromQString(QApplication::applicationDisplayName());
    // The second button, No, is the default, so a hasty Enter removes nothing.
    request.flags = orvel::ui::kMbYesNo | orvel::ui::kMbIconQuestion | orvel::ui::kMbDefButton2;
    if (orvel::ui::ShowMessageBox(request) != orvel::ui::kIdYes)
        return;

    // A copy of the list, not a view of it: it records the order and, through its shared pointers,
    // keeps the tiles alive after the grid has let go of them.
    const auto before = m_wndClassroomTiles.GetTilesList();
    m_keptTiles.clear();
    // Brackets the call, during which OnTileRemoving is told of each tile; only while the flag is
    // set does it collect the refused ones in m_keptTiles.
    m_bRemoving = true;
    m_wndClassroomTiles.RemoveSelectedTiles();
    m_bRemoving = false;
    if (!m_keptTiles.empty()) {
        // The classrooms that are still saved come back in their places.
        const auto after = m_wndClassroomTiles.GetTilesList();
        // A tile stays if the grid still has it or its removal was refused. Walking the old list
        // then restores the order: of tiles 1, 2, 3, 4 with 2 and 3 selected and 3 refused, after
        // holds 1 and 4, m_keptTiles holds 3, and the grid is rebuilt as 1, 3, 4.
        auto stays = [&](const std::shared_ptr<CTile>& tile) {
            return std::find(after.begin(), after.end(), tile) != after.end() ||
                   std::find(m_keptTiles.begin(), m_keptTiles.end(), tile) != m_keptTiles.end();
        };
        // Redrawing is off while the grid is emptied and refilled, so the teacher does not see the
        // steps in between.
        m_wndClassroomTiles.SetRedraw(false);
        m_wndClassroomTiles.RemoveAllTiles();
        for (const auto& tile : before) {
            if (stays(tile))
                m_wndClassroomTiles.AddTile(tile, true);
        }
        m_wndClassroomTiles.SetRedraw(true);
        m_wndClassroomTiles.RecalcLayout();
        m_keptTiles.clear();
    }
    // The removal changed the selection, so the count and the remove button have to be worked out
    // again.
    _UpdateSelectionState();
    if (m_wndClassroomTiles.GetTilesCount() == 0)
        m_wndCaption.EnableItem(ID_BACK, false, true);
}

// Deletes the classroom behind a tile that is leaving the grid. It cannot hold the tile back, as
// OnMessage answers 0 either way; a refused tile is therefore noted by keep and put back by
// OnRemoveSelected.
void CClassroomManagerDlg::OnTileRemoving(CTile* tile)
{
    if (!tile)
        return;
    // A classroom that is still saved keeps its tile: the removal pass puts it back.
    auto keep = [&] {
        if (!m_bRemoving)
            return;
        // The message brings a raw pointer. The shared pointer that can keep the tile alive is
        // found in the grid's list, so this has to run while the tile is still in it.
        for (const auto& each : m_wndClassroomTiles.GetTilesList()) {
            if (each.get() == tile)
                m_keptTiles.push_back(each);
        }
    };
    const auto manager = GetTeacherClassroomManager();
    if (!manager) {
        LogError("CClassroomManagerDlg::OnTileRemoving - invalid spClassroomManager");
        keep();
        return;
    }
    if (!manager->RemoveClassroom(tile->GetID())) {
        orvel::log::Write(orvel::log::Error, "CClassroomManagerDlg::OnTileRemoving - could not remove classroom " +
                                                 CStringToString(tile->GetName()));
        keep();
        return;
    }
    // Only the removal of the default classroom touches the user's setting; it comes after the
    // manager has agreed.
    if (tile->IsDefault()) {
        if (!GetTeacherSettings())
            LogError("CClassroomManagerDlg::OnTileRemoving - invalid spTeacherSettings");
        else
            CTeacherSettings::SetDefaultClassroom(L"");
    }
}

// ---- opening and closing ---------------------------------------------------

std::intptr_t CClassroomManagerDlg::OnTileActivated(std::uintptr_t wParam, CTile* tile)
{
    // Send waits for the notify window's answer. A non-zero result stops here: tile, panel and
    // backstage stay as they are and the grid gets the result. Without a notify window nobody is
    // asked and the page just closes.
    if (m_hNotifyWnd != 0) {
        std::intptr_t result = 0;
        orvel::ui::Send(m_hNotifyWnd, orvel::tiles::kWmTileClicked, wParam, reinterpret_cast<std::intptr_t>(tile),
                        &result);
        if (result != 0)
            return result;
    }
    // Marked only now, since up to this point the notify window could still turn the tile down.
    if (tile)
        m_wndClassroomTiles.UpdateTileState(tile->GetID(), true);
    m_dlgClassroom.Hide();
    _UpdateLayout(true);
    _CloseBackstage();
    return 0;
}

void CClassroomManagerDlg::OnBack()
{
    std::shared_ptr<CTile> first;
    // With no classroom open, going back asks the notify window to open the first one in the grid;
    // with one open, the page simply closes. The shared pointer first keeps the tile alive while
    // its raw pointer is used in Send.
    if (GetOpenClassroomId().empty() && m_wndClassroomTiles.GetTilesCount() > 0 &&
        m_wndClassroomTiles.GetFirstTile(first) && first && m_hNotifyWnd != 0) {
        first->SetProtectedForDelete(true);
        orvel::ui::Send(m_hNotifyWnd, orvel::tiles::kWmTileClicked, 0, reinterpret_cast<std::intptr_t>(first.get()));
    }
    m_dlgClassroom.Hide();
    _UpdateLayout(true);
    if (!_CloseBackstage())
        LogError("CClassroomManagerDlg::OnBack - invalid pView");
}

// Closing the backstage hides it; the main window behind it stays.
bool CClassroomManagerDlg::_CloseBackstage()
{
    // The backstage must be the page's direct parent. With no parent, or one of another type, the
    // cast gives null and nothing is closed.
    auto* view = dynamic_cast<orvel::ui::Backstage*>(parentWidget());
    if (!view)
        return false;
    view->Close();
    return true;
}

// ---- modes -----------------------------------------------------------------

void CClassroomManagerDlg::OnSelectMode()
{
    // Selecting and editing exclude each other: an open panel goes first, then the tiles trade
    // their edit button for selection. OnCancel turns both back.
    if (!m_dlgClassroom.isHidden()) {
        m_dlgClassroom.Hide();
        _UpdateLayout(true);
    }
    m_wndClassroomTiles.EnableSelection(true);
    m_wndClassroomTiles.EnableEditButton(false);
    m_bSelectMode = true;
    _UpdateSelectionState();
    _UpdateCaptionButtons();
    // The panel may have left a classroom's name in the caption bar.
    _SetCaption(orvel::ui::LoadResString(res::IDS_PAGE_CAPTION));
}

// Overrides the dialog's cancel without calling the base class, so cancelling ends select mode and
// does not leave the page.
void CClassroomManagerDlg::OnCancel()
{
    m_wndClassroomTiles.EnableSelection(false);
    m_wndClassroomTiles.EnableEditButton(true);
    m_bSelectMode = false;
    _UpdateSelectionState();
    _UpdateCaptionButtons();
}

void CClassroomManagerDlg::OnCancelSelectMode()
{
    OnCancel();
}

void CClassroomManagerDlg::OnTileSelectionChanged()
{
    _UpdateSelectionState();
}

// The count and the remove button both depend on the grid's selection and are refreshed together.
// Call it after anything that can change the selection, such as a mode switch or a removal.
void CClassroomManagerDlg::_UpdateSelectionState()
{
    m_wndCaption.SetItemText(
        ID_SELECTION_COUNT,
        FormatInserts(orvel::ui::LoadResString(res::IDS_PAGE_SELECTION_COUNT),
                      {std::to_wstring(m_wndClassroomTiles.GetSelectedTilesCount())}),
        true);
    m_wndCaption.EnableItem(ID_REMOVE_SELECTED, _IsRemoveEnabled(), true);
}

// From 240 to 60 the search box's left edge moves from 260 to 80 logical pixels and the grid's
// from 250 to 70. The panel hangs on the right edge, so it need not be moved.
void CClassroomManagerDlg::OnToggleMenu()
{
    m_bMenuCollapsed = !m_bMenuCollapsed;
    m_nMenuWidth = m_bMenuCollapsed ? kMenuCollapsed : kMenuExpanded;
    _UpdateLayout(false);
    m_wndMenu.SetCollapsed(m_bMenuCollapsed);
    m_wndCaption.SetCollapsed(m_bMenuCollapsed);
}

// ---- the main window's buttons ---------------------------------------------

void CClassroomManagerDlg::OnCloseApp()
{
    // Queued, so the window closes from the event loop once this handler and the caption bar's
    // click handling have returned, and not underneath them.
    if (QWidget* main = orvel::ui::GetMainWindow())
        QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
}

void CClassroomManagerDlg::OnMaximizeApp()
{
    if (QWidget* main = orvel::ui::GetMainWindow())
        main->showMaximized();
    _UpdateCaptionButtons();
}

void CClassroomManagerDlg::OnMinimizeApp()
{
    if (QWidget* main = orvel::ui::GetMainWindow())
        main->showMinimized();
}

void CClassroomManagerDlg::OnRestoreApp()
{
    if (QWidget* main = orvel::ui::GetMainWindow())
        main->showNormal();
    _UpdateCaptionButtons();
}

// Shows either maximize or restore, depending on the main window's state; without a main window it
// counts as not maximized. Callers are the handlers that change that state or the select mode, and
// resizeEvent.
void CClassroomManagerDlg::_UpdateCaptionButtons()
{
    m_wndCaption.SetSelectMode(m_bSelectMode);
    const QWidget* main = orvel::ui::GetMainWindow();
    const bool zoomed = main && main->isMaximized();
    m_wndCaption.ShowItem(ID_MAXIMIZE_APP, !zoomed, false);
    m_wndCaption.ShowItem(ID_RESTORE_APP, zoomed, false);
    m_wndCaption.RecalcLayout();
}

// ---- layout and DPI --------------------------------------------------------

void CClassroomManagerDlg::_SetCaption(const std::wstring& text)
{
    // OnInitDialog gave the bar the value of m_strCaption and later changes go through here, so an
    // equal text is already on display.
    if (text == m_strCaption)
        return;
    m_strCaption = text;
    m_wndCaption.SetCaptionText(m_strCaption, true);
}

// The template's places are logical pixels: they follow the page's DPI.
void CClassroomManagerDlg::_UpdateLayout(bool repositionPanel)
{
    if (!m_wndClassroomTiles.HasWindow())
        return;
    // The panel goes first, as its width is taken off the grid further down.
    if (repositionPanel)
        m_dlgClassroom.UpdatePosition();
    const int hgap = m_wndClassroomTiles.GetTileGaps().cx;
    const int tileWidth = m_wndClassroomTiles.GetTileSize().cx;
    m_wndSearch.setGeometry(S(m_nMenuWidth + kContentMargin), S(m_rcSearch.top()), S(hgap + 2 * tileWidth),
                            S(m_rcSearch.height()));
    const QRect client = rect();
    // One gap to the left of the search box, 240 - 10 + 20 = 250 against 260, which leaves room
    // for the gap before the first column.
    const int left = S(m_nMenuWidth - hgap + kContentMargin);
    const int top = S(m_nTilesTop);
    // QRect::right() is the last pixel inside, so one is added to get the edge: a client 1000 wide
    // gives 1000. An open panel of 370 leaves 630, and a grid starting at 250 is then 380 wide.
    // The panel's width is already in real pixels and is not scaled again.
    int right = client.right() + 1;
    if (!m_dlgClassroom.isHidden())
        right -= m_dlgClassroom.width();
    // On a page too small for menu and panel the difference turns negative; the limit makes the
    // grid empty instead.
    m_wndClassroomTiles.setGeometry(left, top, std::max(0, right - left), std::max(0, client.bottom() + 1 - top));
}

// Takes the new DPI from the high word and only stores it. The layout waits for the posted
// message, so it runs after the current one has been dealt with.
void CClassroomManagerDlg::OnDpiChanged(std::uintptr_t wParam)
{
    m_fDpi = float(orvel::ui::HighWord(wParam));
    orvel::ui::Post(GetWindowId(), WM_APPLY_DPI, 0);
}

void CClassroomManagerDlg::OnApplyDpi()
{
    // Both bars need the new DPI before they are laid out; the page follows last.
    m_wndMenu.SetDpi(m_fDpi);
    m_wndCaption.SetDpi(m_fDpi);
    m_wndCaption.RecalcLayout();
    m_wndMenu.RecalcLayout();
    _UpdateLayout(true);
}

QSize CClassroomManagerDlg::GetMinTrackingSize() const
{
    if (!m_wndClassroomTiles.HasWindow() || !m_bPanelCreated) {
        LogError("CClassroomManagerDlg::GetMinTrackingSize - invalid window");
        return QSize(0, 0);
    }
    // The panel keeps a DPI of its own, so its lengths are scaled with that and the page's with
    // S().
    const float panelDpi = m_dlgClassroom.GetPanelDpi();
    const int gridWidth = m_wndClassroomTiles.GetMinTrackingSize().cx;
    // Counts the menu as expanded even while it is collapsed, so that opening it does not ask for
    // a wider window. Where scaling changes nothing this is 370 + 240 + 20 = 630 plus the grid,
    // and the height is 570 + 80 = 650.
    const int width = orvel::ui::Scale(CClassroomDialog::kPanelWidth, panelDpi) + S(kMenuExpanded) +
                      S(kContentMargin) + gridWidth;
    const int height = orvel::ui::Scale(CClassroomDialog::kMinClientHeight, panelDpi) + m_nCaptionHeight;
    return QSize(width, height);
}
