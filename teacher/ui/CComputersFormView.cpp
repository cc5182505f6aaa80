/*
 * Keeps the pane's three children, the search box, the tiles and the link, in step with the typed
 * text and the document. Text, timer, DPI and size changes all end in _RecalcLayout, which places
 * the children from m_bLinkShown and m_fDpi. Document hints reach OnUpdate, which either rebuilds
 * the tiles or adds a single one. A click on the link comes back through OnMessage, resolves the
 * name and goes to the document as a hint for the other views. The frame's posted visibility
 * message ends a waiting link timer.
 */
#include "teacher/ui/CComputersFormView.h"

#include <QtGui/QPainter>

#include "common/OrvelNetworkHelpersWindows.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WaitCursor.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/ui/COrvelTeacherDoc.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/UiText.h"
#include "uikit/controls/ControlMessages.h"
#include "uikit/mfcext/OrvelAppMessages.h"
#include "uikit/tiles/CComputerTile.h"
#include "uikit/tiles/TilesMessages.h"

using orvel::ui::ColorFromRef;
using orvel::teacher::BrandedColor;

namespace {

// The form's and the search box's background, the live and the greyed link.
constexpr orvel::ui::Color kPaneBack = ColorFromRef(0xE6E6E6);
constexpr orvel::ui::Color kLinkColor = ColorFromRef(0x3FA984);
constexpr orvel::ui::Color kLinkDisabledColor = ColorFromRef(0x808080);
constexpr float kLinkFontSize = 13.0f;
constexpr float kSearchFontPoints = 10.0f;
const wchar_t* const kFontFamily = L"Segoe UI";

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

// The geometry set here is unscaled and only holds until the first _RecalcLayout. The DPI starts
// as that of the parent's monitor and is replaced when WM_ORVEL_DPI_CHANGED arrives.
CComputersFormView::CComputersFormView(QWidget* parent)
    : orvel::ui::Window(parent), m_fDpi(orvel::ui::GetWindowMonitorDpi(parent))
{
    // The controls of the form, in its tab order; each attached as soon as it is placed.
    m_wndSearch.setParent(this);
    m_wndTiles.setParent(this);
    m_wndLink.setParent(this);
    orvel::ui::SetControlId(&m_wndSearch, IDC_SEARCH_COMPUTERS);
    orvel::ui::SetControlId(&m_wndLink, IDC_ADD_BY_NAME_LINK);
    m_wndSearch.setGeometry(4, 4, 200, 24);
    m_wndSearch.OnInitControl();
    m_wndTiles.setGeometry(0, 32, 208, 200);
    m_wndTiles.SubclassWindow(IDC_COMPUTER_TILES);
    m_wndLink.SubclassWindow();
    // Matches m_bLinkShown, which starts at 0: the link stays out of sight until OnLinkTimer finds
    // a name without a tile.
    m_wndLink.hide();
}

CComputersFormView::~CComputersFormView()
{
    // The timer may still be waiting when the pane goes, and must not fire for a window that is
    // gone.
    orvel::ui::KillTimer(*this, kLinkTimer);
}

COrvelTeacherDoc* CComputersFormView::GetTeacherDoc() const
{
    // The cast gives null both without a document and with one of another class, so callers test
    // the result.
    return dynamic_cast<COrvelTeacherDoc*>(GetDocument());
}

int CComputersFormView::Scaled(int value) const
{
    return orvel::ui::Scale(value, m_fDpi);
}

void CComputersFormView::OnInitialUpdate()
{
    try {
        // The framework's initial update (hint 0) fills the tiles.
        orvel::ui::View::OnInitialUpdate();
        // The base call above runs each time, but the setup below must run once: a second pass
        // would add the link's texts again.
        if (m_bInitialised)
            return;
        // Set before the setup, so a setup that throws partway is not repeated by a later call.
        m_bInitialised = true;

        m_wndTiles.SetBackColor(BrandedColor(L"TileControlBack", ColorFromRef(0xF7F7F7)), false);
        m_wndTiles.SetTextColor(BrandedColor(L"TileText", ColorFromRef(0xE6E6E6)), false);
        m_wndTiles.SetSelectionColor(BrandedColor(L"TileSelect", ColorFromRef(0x3FA984)), 255, false);
        m_wndTiles.SetEmptyTileBackColor(BrandedColor(L"TileBack", ColorFromRef(0x1A1A1A)));
        m_wndTiles.SetTileSize(orvel::ui::Size{130, 75});
        m_wndTiles.SetTileGaps(orvel::ui::Size{10, 5});
        m_wndTiles.EnableSelection(true);
        m_wndTiles.EnableUIATesting(false);
        m_wndTiles.EnableDrag(true);

        m_wndSearch.SetBackColor(kPaneBack);
        m_wndSearch.SetFontPointSize(kSearchFontPoints);
        m_wndSearch.SetCueBanner(orvel::teacher::LoadText(kSearchCueString), false);

        m_wndLink.SetBackColor(kPaneBack);
        // The returned range is kept because _UpdateLinkState addresses the clickable words
        // through it. The blank and the tail that follow are plain text, so their ranges are
        // dropped.
        m_linkRange = m_wndLink.AddText(orvel::ui::LoadResString(kLinkString), kFontFamily, kLinkFontSize, true,
                                        kLinkColor, orvel::ui::kFontWeightNormal);
        m_wndLink.AddText(L" ", kFontFamily, kLinkFontSize, false, orvel::ui::kInvalidColor,
                          orvel::ui::kFontWeightNormal);
        m_wndLink.AddText(orvel::ui::LoadResString(kLinkTailString), kFontFamily, kLinkFontSize, false,
                          orvel::ui::kInvalidColor, orvel::ui::kFontWeightNormal);
        _RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CComputersFormView::GetMinTrackingSize(orvel::ui::Size& size) const
{
    // Only the tiles decide the pane's minimum; the search box and the link add nothing to it.
    size = m_wndTiles.HasWindow() ? m_wndTiles.GetMinTrackingSize() : orvel::ui::Size{0, 0};
}

std::wstring CComputersFormView::SearchText() const
{
    return orvel::ui::FromQString(m_wndSearch.text());
}

// ---- layout --------------------------------------------------------------------

void CComputersFormView::_RecalcLayout()
{
    try {
        // Both branches below move these windows, so a call that comes before they exist places
        // nothing.
        if (!m_wndLink.HasWindow() || !m_wndTiles.HasWindow())
            return;
        const int w = width(), h = height();
        m_wndSearch.setGeometry(Scaled(4), Scaled(4), std::max(0, w - Scaled(8)), Scaled(24));
        m_wndSearch.update();
        const int tilesTop = Scaled(32);
        // The link is placed from the bottom up and the tiles take what is left. Unscaled, a
        // height of 400 puts the link at 344 to 396 and gives the tiles 344 - 4 - 32 = 308, from
        // 32 to 340. In a pane too low for both, the tiles' height stops at 0 instead of going
        // negative.
        if (m_bLinkShown) {
            const int linkBottom = h - Scaled(4);
            const int linkTop = linkBottom - Scaled(52);
            m_wndLink.setGeometry(Scaled(4), linkTop, std::max(0, w - Scaled(8)), Scaled(52));
            m_wndLink.show();
            m_wndTiles.setGeometry(0, tilesTop, w, std::max(0, linkTop - Scaled(4) - tilesTop));
            // Typing ends in a layout too, so this is where a shown link follows the box between
            // live and grey.
            _UpdateLinkState();
            m_wndLink.repaint();
        } else {
            m_wndLink.hide();
            // Without the link the tiles reach down to the bottom margin: 400 - 4 - 32 = 364 in
            // the same example.
            m_wndTiles.setGeometry(0, tilesTop, w, std::max(0, h - Scaled(4) - tilesTop));
        }
    }
    ORVEL_CATCH_ALL()
}

void CComputersFormView::_UpdateLinkState()
{
    m_wndLink.SetTextRangeMessageID(m_linkRange, OrvelAppMessages(orvel::teacher::kWmTextRangeClicked));
    // A link that is shown stays in place when the box is emptied, but turns grey and takes no
    // hits, as there is no name to look up.
    const bool live = m_bLinkShown && !SearchText().empty();
    m_wndLink.SetTextRangeColor(m_linkRange, live ? kLinkColor : kLinkDisabledColor);
    m_wndLink.SetTextRangeHitTestEnabled(m_linkRange, live);
}

void CComputersFormView::_ContentChanged()
{
    // The pane is laid out before its parent. The splitter follows because GetMinTrackingSize
    // reports the tiles' minimum, which may differ once the tiles have changed.
    _RecalcLayout();
    auto* splitter = dynamic_cast<CTeacherSplitterWnd*>(parentWidget());
    if (!splitter) {
        LogError("CComputersFormView::_ContentChanged - invalid pWndSplitter");
        return;
    }
    splitter->RecalcLayout();
}

// ---- search and the add-by-name link ----------------------------------------------

void CComputersFormView::OnSearchTextChanged()
{
    // The filter follows each change at once; only the link waits for the timer.
    m_wndTiles.SetTileNameFilter(SearchText());
    if (!m_bLinkShown) {
        // Restarting makes the delay count from the last change: with changes at 0 s and 1.5 s the
        // timer is due at 3.5 s, not at 2 s. Once the link is shown there is nothing to wait for.
        orvel::ui::KillTimer(*this, kLinkTimer);
        orvel::ui::SetTimer(*this, kLinkTimer, kLinkDelay);
    }
    _RecalcLayout();
}

void CComputersFormView::OnLinkTimer()
{
    const std::wstring text = SearchText();
    // The name is tested when the timer fires, not when it was set, so a tile that arrived in the
    // meantime keeps the link away. The timer is ended here only when the link comes up.
    if (!text.empty() && !m_wndTiles.TileWithNameExists(text)) {
        m_bLinkShown = 1;
        orvel::ui::KillTimer(*this, kLinkTimer);
    }
    _RecalcLayout();
}

void CComputersFormView::OnPaneVisibilityChanged(bool shown)
{
    if (shown)
        return;
    // A hidden pane must not bring up its link. An already shown link survives the hiding only
    // while the box still holds a name without a tile; the flag takes effect at the next layout.
    orvel::ui::KillTimer(*this, kLinkTimer);
    const std::wstring text = SearchText();
    if (text.empty() || m_wndTiles.TileWithNameExists(text))
        m_bLinkShown = 0;
}

void CComputersFormView::_HandleAddComputerByNameHyperlinkHit()
{
    try {
        // The lookup runs on the window's own thread and can take a while, so the cursor shows the
        // wait.
        orvel::ui::WaitCursor wait;
        const std::wstring name = SearchText();
        std::uint32_t address = 0;
        if (GetComputerByName_win(CStringToString(name), address)) {
            // The hint lives on the stack and is valid only during UpdateAllViews; a view that
            // needs the name or the address later must copy them. OnUpdate below has no case for
            // this hint, so the pane's own tiles stay as they are.
            CUpdateHintComputerInfo hint(name, address);
            if (auto* doc = GetTeacherDoc())
                doc->UpdateAllViews(this, eComputerAddedByName, &hint);
        } else {
            orvel::ui::MessageBoxRequest box;
            box.owner = GetWindowId();
            box.text = orvel::teacher::FormatInserts(orvel::ui::LoadResString(kNameNotResolvedString), {name});
            box.flags = orvel::ui::kMbOk;
            orvel::ui::ShowMessageBox(box);
        }
    }
    ORVEL_CATCH_ALL()
}

// ---- update hints ----------------------------------------------------------------

void CComputersFormView::OnUpdate(orvel::ui::View*, long hint, orvel::ui::HintObject* hintObject)
{
    try {
        // The first four hints can change which computers are outside the classroom, so the whole
        // list is rebuilt. A discovered computer only adds its own tile.
        switch (hint) {
        case eInitialUpdate:
        case eClassroomOpened:
        case eClassroomSaved:
        case eStudentsDismissed: RefreshComputerTiles(); break;
        case eComputerDiscovered: OnUpdateComputerDiscovered(hintObject); break;
        default: break;
        }
    }
    ORVEL_CATCH_ALL()
}

void CComputersFormView::RefreshComputerTiles()
{
    // Cleared before the document is asked, so a refresh does not double the tiles, and without a
    // document the pane ends up empty.
    m_wndTiles.RemoveAllTiles();
    std::list<std::shared_ptr<CComputerInfo>> computers;
    if (auto* doc = GetTeacherDoc())
        doc->GetComputersNotInClassroom(computers);
    for (const auto& computer : computers)
        AddComputerTile(computer->m_strName, computer->m_dwIPAddress);
}

void CComputersFormView::OnUpdateComputerDiscovered(orvel::ui::HintObject* hintObject)
{
    const auto* hint = dynamic_cast<CUpdateHintComputerInfo*>(hintObject);
    // Covers a missing hint as well as one of another class, since the cast gives null for both.
    if (!hint) {
        LogError("CComputersFormView::OnUpdateComputerDiscovered - invalid hint object");
        return;
    }
    AddComputerTile(hint->m_strName, hint->m_dwIPAddress);
}

void CComputersFormView::AddComputerTile(const std::wstring& name, std::uint32_t address)
{
    auto tile = std::make_shared<CComputerTile>(&m_wndTiles, name);
    // The address is set before the tile is handed over, so the control never holds a tile without
    // it.
    tile->SetIPv4Address(address);
    m_wndTiles.AddTile(tile, false);
}

// ---- messages ------------------------------------------------------------------

std::intptr_t CComputersFormView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case WM_ORVEL_SEARCH_CHANGED:
            OnSearchTextChanged();
            return 0;
        case orvel::teacher::kWmTextRangeClicked:
            // The low word of wParam names the control that was hit. A hit from another control is
            // consumed without an action.
            if (orvel::ui::LowWord(unsigned(wParam)) == IDC_ADD_BY_NAME_LINK)
                _HandleAddComputerByNameHyperlinkHit();
            return 0;
        case orvel::tiles::kWmTilesChanged:
            _ContentChanged();
            return 0;
        case orvel::ui::kWmTimer:
            if (wParam == kLinkTimer)
                OnLinkTimer();
            return 0;
        case WM_ORVEL_DPI_CHANGED:
            // Layout distances follow the DPI the frame tells its windows.
            m_fDpi = orvel::ui::DpiFromWParam(wParam);
            _RecalcLayout();
            return 0;
        default:
            return orvel::ui::Window::OnMessage(message, wParam, lParam);
        }
    }
    ORVEL_CATCH_ALL(0)
}

void CComputersFormView::OnPostedMessage(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload)
{
    // The frame posts 0 after it hides the pane and 1 after it shows it.
    if (message == orvel::teacher::kWmPaneVisibility) {
        OnPaneVisibilityChanged(wParam != 0);
        return;
    }
    orvel::ui::Window::OnPostedMessage(message, wParam, std::move(payload));
}

void CComputersFormView::resizeEvent(QResizeEvent* event)
{
    orvel::ui::Window::resizeEvent(event);
    _RecalcLayout();
}

void CComputersFormView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the gaps between the children with the colour the search box and the link also use, so
    // the pane looks like one surface.
    painter.fillRect(rect(), orvel::ui::ToQColor(kPaneBack));
}
