/*
 * Keeps the student tiles in step with the classroom document. OnUpdate switches on a hint code
 * and hands the hint object to one handler, which casts it to the type it needs and edits the
 * tiles. Drops and computers added by name take the other road: AddStudentInDocument asks the
 * document first and makes a tile only once the student is accepted. Both roads share the map of
 * machine names, which must gain and lose entries together with the tiles. OnCreate has to run
 * first, since it makes and styles the control that the rest works on.
 */
#include "teacher/ui/CStudentThumbnailsView.h"

#include <QtGui/QKeyEvent>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/COrvelTeacherDoc.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/UiText.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CTileClipboardData.h"
#include "uikit/tiles/ThumbnailSizePayload.h"
#include "uikit/tiles/TilesMessages.h"

using orvel::ui::ColorFromRef;
using orvel::ui::Size;
using orvel::teacher::BrandedColor;

namespace {

// Names for the bool that CTeacherRegSettings takes, so that a call shows which settings it reads:
// the hover zoom switch uses the first, the zoom slider position the second.
constexpr bool kMachineHive = true;
constexpr bool kUserHive = false;

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// The caption scale of the tiles by the zoom slider's position.
float FontScaleForZoom(unsigned position)
{
    // Position 1 and any value outside 0 to 2 get the plain scale of 1.0, so an odd stored
    // position still gives readable captions.
    switch (position) {
    case 0: return 0.85f;
    case 2: return 1.2f;
    default: return 1.0f;
    }
}

}  // namespace

CStudentThumbnailsView::CStudentThumbnailsView(QWidget* parent) : orvel::ui::Window(parent)
{
    // Lets the view take the focus by click or Tab. Otherwise keyPressEvent would see F5 only when
    // a focused child passes the key up.
    setFocusPolicy(Qt::StrongFocus);
}

CStudentThumbnailsView::~CStudentThumbnailsView() = default;

bool CStudentThumbnailsView::OnCreate()
{
    try {
        // A repeated call changes nothing. The flag is set at the very end, so an attempt that
        // failed halfway does not count as created.
        if (m_bCreated)
            return true;
        // The callback holds a bare `this`, so it may be called only while the view lives. What
        // OnDrop returns goes back to the drop code as its answer.
        orvel::ui::RegisterTilesDropTarget(this, [this](const std::vector<std::uint8_t>& payload) {
            return OnDrop(payload);
        });
        // The empty rectangle is only a start; the control gets its real size at the end of this
        // method and again on each resize.
        if (!m_wndTiles.Create(0, L"Students list", 0, orvel::ui::Rect{}, this, 0))
            return false;
        m_wndTiles.show();
        m_wndTiles.EnableSelection(true);
        m_wndTiles.EnableHighlight(true);
        m_wndTiles.SetTextColor(BrandedColor(L"TileText", ColorFromRef(0xE6E6E6)), false);
        m_wndTiles.SetBackColor(BrandedColor(L"TileControlBack", ColorFromRef(0xF7F7F7)), false);
        m_wndTiles.SetFakeTileBackColor(BrandedColor(L"FakeTileBack", ColorFromRef(0x1A1A1A)));
        m_wndTiles.SetSelectionColor(BrandedColor(L"TileSelect", ColorFromRef(0x3FA984)), 255, false);
        m_wndTiles.SetEmptyTileBackColor(BrandedColor(L"TileBack", ColorFromRef(0x1A1A1A)));
        m_wndTiles.EnableUIATesting(false);
        // Missing settings do not fail the creation: the tiles keep the control's own sizes and
        // hover zoom, and the method still returns true.
        if (!orvel::teacher::GetTeacherSettings()) {
            LogError("CStudentThumbnailsView::OnCreate - invalid spTeacherSettings");
        } else {
            const bool zoomEnabled = CTeacherRegSettings(kMachineHive).IsThumbnailZoomEnabled();
            UpdateTileSizes();
            m_wndTiles.SetHoverZoomEnabled(zoomEnabled);
            m_wndTiles.SetHoverZoomTime(kHoverZoomTime);
        }
        m_wndTiles.setGeometry(0, 0, width(), height());
        m_bCreated = true;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

COrvelTeacherDoc* CStudentThumbnailsView::GetTeacherDoc() const
{
    // The cast gives null when no document is attached or it is of another class, so callers must
    // test the result before use.
    return dynamic_cast<COrvelTeacherDoc*>(GetDocument());
}

void CStudentThumbnailsView::UpdateTileSizes()
{
    try {
        // Checked here as well as in OnCreate, because a zoom change also calls this method
        // directly.
        if (!orvel::teacher::GetTeacherSettings()) {
            LogError("CStudentThumbnailsView::UpdateTileSizes - invalid spTeacherSettings");
            return;
        }
        const TileSize gaps = CTeacherSettings::GetThumbnailTileGaps();
        m_wndTiles.SetTileGaps(Size{gaps.cx, gaps.cy});
        const TileSize tile = CTeacherSettings::GetThumbnailTileSize();
        m_wndTiles.SetTileSize(Size{tile.cx, tile.cy});
        // The captions must follow the tile size, so both are set in one go. With the slider at 2,
        // for example, FontScaleForZoom gives 1.2.
        m_wndTiles.UpdateFontSize(FontScaleForZoom(CTeacherRegSettings(kUserHive).GetZoomSliderPosition()));
    }
    ORVEL_CATCH_ALL()
}

void CStudentThumbnailsView::GetMinTrackingSize(Size& size) const
{
    // The question may come before the tiles control has its window; 0 by 0 then means that this
    // view asks for no minimum.
    size = m_wndTiles.HasWindow() ? m_wndTiles.GetMinTrackingSize() : Size{0, 0};
}

void CStudentThumbnailsView::ContentChanged()
{
    // The layout belongs to the splitter, so the view must be its direct child. Under any other
    // parent the call is logged and nothing is laid out.
    auto* splitter = dynamic_cast<CTeacherSplitterWnd*>(parentWidget());
    if (!splitter) {
        LogError("CStudentThumbnailsView::ContentChanged - invalid pWndSplitter");
        return;
    }
    splitter->RecalcLayout();
}

// ---- update hints --------------------------------------------------------------

void CStudentThumbnailsView::OnUpdate(orvel::ui::View*, long hint, orvel::ui::HintObject* hintObject)
{
    try {
        switch (hint) {
        // These two hints rebuild all tiles from the document and need no hint object. The hints
        // below change only what they concern, and unknown codes are ignored.
        case eInitialUpdate:
        case eClassroomOpened: ReloadStudentTiles(); break;
        case eComputerAddedByName: OnUpdateComputerAdded(hintObject); break;
        case eStudentsDismissed: OnDismissStudents(hintObject); break;
        case eThumbnailReceived: OnUpdateThumbnail(hintObject); break;
        case eStudentJoined: OnStudentJoined(hintObject); break;
        case eStudentLeft: OnStudentDisconnected(hintObject); break;
        case eZoomChanged: UpdateTileSizes(); break;
        // The state is read from the document and not from the hint, so the document must have
        // stored the new state before it sends this. Changes to a state other than stopped leave
        // the selection alone.
        case eClassroomStateChanged:
            if (const auto* doc = GetTeacherDoc(); doc && doc->m_nClassroomState == eStopped)
                m_wndTiles.UnselectAll();
            break;
        case eNicknameUpdated: OnNicknameUpdated(hintObject); break;
        default: break;
        }
    }
    ORVEL_CATCH_ALL()
}

void CStudentThumbnailsView::ReloadStudentTiles()
{
    // Tiles and names are emptied before the document is asked, so without a document the view
    // ends up empty instead of showing the previous classroom.
    m_wndTiles.RemoveAllTiles();
    // Only the students shown are remembered.
    m_mapMachineNames.clear();
    std::list<std::shared_ptr<StudentInfo>> students;
    if (auto* doc = GetTeacherDoc())
        doc->GetPersistentStudents(students);
    // Redrawing is off while the tiles are added one by one, and must be switched on again after
    // the loop.
    m_wndTiles.SetRedraw(false);
    for (const auto& student : students) {
        // The machine name is remembered even when the tile shows a nickname. A student "Desk 3"
        // on PC-07 is shown as "Desk 3", and OnNicknameUpdated can return to PC-07 once the
        // nickname is cleared.
        m_mapMachineNames[student->m_strStudentId] = student->m_strMachineName;
        AddStudentTile(student->m_strNickname.empty() ? student->m_strMachineName : student->m_strNickname,
                       student->m_dwIPAddress, student->m_strStudentId);
    }
    m_wndTiles.SetRedraw(true);
    m_wndTiles.SortAlphabetically();
}

void CStudentThumbnailsView::AddStudentTile(const std::wstring& name, std::uint32_t address,
                                            const std::wstring& studentId)
{
    auto tile = std::make_shared<CStudentTile>(&m_wndTiles, name);
    tile->SetIPv4Address(address);
    // Later updates and removals find a tile by this id, so a tile added with an empty id cannot
    // be reached by them.
    if (!studentId.empty())
        tile->SetID(studentId);
    m_wndTiles.AddTile(tile, true);
}

// Returns true only when the document took the student and a tile was added. Saving is left to the
// caller, so a drop of many computers is saved once.
bool CStudentThumbnailsView::AddStudentInDocument(const std::wstring& machineName, std::uint32_t address)
{
    auto* doc = GetTeacherDoc();
    bool added = false;
    // Two answers come back: the return value says whether the check worked, and `added` whether
    // the student is already there. Only the second case is shown to the teacher; the first is
    // just logged.
    if (!doc || !doc->IsStudentAdded(machineName, added)) {
        LogError("CStudentThumbnailsView::AddStudentInDocument - failed to check if the student is in the classroom");
        return false;
    }
    if (added) {
        orvel::ui::MessageBoxRequest box;
        box.owner = GetWindowId();
        box.text = orvel::teacher::FormatInserts(orvel::ui::LoadResString(kAlreadyStudentMessage), {machineName});
        box.flags = orvel::ui::kMbOk | orvel::ui::kMbIconInformation;
        orvel::ui::ShowMessageBox(box);
        return false;
    }
    std::wstring studentId;
    // The document hands back the new student's id in studentId. It becomes the key of both the
    // remembered name and the tile, so neither can be made before this call succeeds.
    if (!doc->AddStudent(machineName, address, studentId)) {
        orvel::log::Write(orvel::log::Warning,
                          "CStudentThumbnailsView::AddStudentInDocument - cannot add student to the classroom");
        return false;
    }
    m_mapMachineNames[studentId] = machineName;
    AddStudentTile(machineName, address, studentId);
    return true;
}

void CStudentThumbnailsView::SaveAndRelayout()
{
    auto* doc = GetTeacherDoc();
    // The new layout is asked for only after a successful save.
    if (doc && doc->SaveClassroom())
        ContentChanged();
}

bool CStudentThumbnailsView::OnDrop(const std::vector<std::uint8_t>& payload)
{
    try {
        // The bytes come from whichever program offered the format: read them checked.
        CTileClipboardData data(0);
        if (!data.Load(payload)) {
            LogError("CStudentThumbnailsView::OnDrop - invalid pFile");
            return false;
        }
        int added = 0;
        for (const auto& item : data.GetTileItems()) {
            // An empty, known or refused item is passed over and the rest still go in. Of five
            // items with one empty and one already a student, three can be added, followed by a
            // single save.
            if (item && AddStudentInDocument(item->GetName(), item->GetIPv4Address()))
                ++added;
        }
        if (added > 0) {
            SaveAndRelayout();
            m_wndTiles.EnsureLastTileVisible();
        }
        // True means that the payload was read, even if no student was added, for instance because
        // all were known already.
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CStudentThumbnailsView::OnUpdateComputerAdded(orvel::ui::HintObject* hintObject)
{
    // The cast also gives null for a missing object, so a hint sent with none or with the wrong
    // type is logged and dropped. The other hint handlers keep the same rule.
    const auto* hint = dynamic_cast<CUpdateHintComputerInfo*>(hintObject);
    if (!hint) {
        LogError("CStudentThumbnailsView::OnUpdateComputerAdded - invalid hint object");
        return;
    }
    if (AddStudentInDocument(hint->m_strName, hint->m_dwIPAddress))
        SaveAndRelayout();
}

void CStudentThumbnailsView::OnDismissStudents(orvel::ui::HintObject* hintObject)
{
    const auto* hint = dynamic_cast<CUpdateHintSelectedStudents*>(hintObject);
    if (!hint) {
        LogError("CStudentThumbnailsView::OnDismissStudents - invalid hint object");
        return;
    }
    // The tile and the remembered name go together, or RemembersStudent would still report a
    // dismissed student.
    for (const auto& id : hint->m_listStudentIds) {
        m_wndTiles.RemoveTile(id);
        m_mapMachineNames.erase(id);
    }
}

void CStudentThumbnailsView::OnUpdateThumbnail(orvel::ui::HintObject* hintObject)
{
    const auto* hint = dynamic_cast<CUpdateHintThumbnailInfo*>(hintObject);
    if (!hint) {
        LogError("CStudentThumbnailsView::OnUpdateThumbnail - invalid hint object");
        return;
    }
    m_wndTiles.UpdateThumbnail(hint->m_strStudentId, hint->m_spImageBuffer, hint->m_nComputer);
}

void CStudentThumbnailsView::OnStudentJoined(orvel::ui::HintObject* hintObject)
{
    const auto* hint = dynamic_cast<CUpdateHintStudentInfo*>(hintObject);
    if (!hint) {
        LogError("CStudentThumbnailsView::OnStudentJoined - invalid hint object");
        return;
    }
    // An empty machine name must not overwrite one remembered earlier, which a cleared nickname
    // may still need.
    if (!hint->m_strMachineName.empty())
        m_mapMachineNames[hint->m_strStudentId] = hint->m_strMachineName;
    const std::wstring name = hint->m_strNickname.empty() ? hint->m_strMachineName : hint->m_strNickname;
    std::shared_ptr<CTile> tile;
    m_wndTiles.GetTile(hint->m_strStudentId, tile);
    // A student who already has a tile, such as one loaded with the classroom, is renamed in place
    // and gets no second tile. An empty id identifies nobody, so it leads to a new tile whatever
    // the lookup found.
    if (tile && !hint->m_strStudentId.empty())
        m_wndTiles.UpdateTile(hint->m_strStudentId, name, false);
    else
        AddStudentTile(name, hint->m_dwIPAddress, hint->m_strStudentId);
}

void CStudentThumbnailsView::OnStudentDisconnected(orvel::ui::HintObject* hintObject)
{
    const auto* hint = dynamic_cast<CUpdateHintStudentInfo*>(hintObject);
    if (!hint) {
        LogError("CStudentThumbnailsView::OnStudentDisconnected - invalid hint object");
        return;
    }
    // A persistent student keeps the tile, marked as disconnected, and the remembered name. Any
    // other student loses both.
    if (hint->m_bPersistent) {
        m_wndTiles.Disconnect(hint->m_strStudentId, hint->m_dwIPAddress);
    } else {
        m_wndTiles.Remove(hint->m_strStudentId);
        m_mapMachineNames.erase(hint->m_strStudentId);
    }
}

void CStudentThumbnailsView::OnNicknameUpdated(orvel::ui::HintObject* hintObject)
{
    const auto* hint = dynamic_cast<CUpdateHintStudentInfo*>(hintObject);
    if (!hint) {
        LogError("CStudentThumbnailsView::OnNicknameUpdated: invalid hint object");
        return;
    }
    // Names are tried in order: the nickname, the machine name in the hint, then the remembered
    // one. If all three are empty, the tile keeps its present caption.
    std::wstring name = hint->m_strNickname;
    if (name.empty())
        name = hint->m_strMachineName;
    if (name.empty()) {
        // A cleared nickname: the name the student joined with, never a blank tile.
        const auto known = m_mapMachineNames.find(hint->m_strStudentId);
        if (known == m_mapMachineNames.end() || known->second.empty())
            return;
        name = known->second;
    }
    m_wndTiles.UpdateTile(hint->m_strStudentId, name, false);
}

// ---- messages -----------------------------------------------------------------

void CStudentThumbnailsView::OnTileSelectionChanged(const CTile* tile)
{
    if (!tile)
        return;
    if (auto* doc = GetTeacherDoc())
        doc->SelectStudent(tile->GetID(), tile->IsSelected());
}

void CStudentThumbnailsView::OnThumbnailSizeChanged(std::unique_ptr<orvel::ui::IPayload> payload)
{
    // The record is owned here and goes with this scope on every road.
    const auto* record = dynamic_cast<const orvel::tiles::ThumbnailSizePayload*>(payload.get());
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CStudentThumbnailsView::OnThumbnailSizeChanged - invalid spClassroomManager");
        return;
    }
    // A missing payload or one of another type gives a null record, and the thumbnail size stays
    // as it was.
    if (record)
        manager->SetThumbnailSize(record->GetSize().cx, record->GetSize().cy);
}

std::intptr_t CStudentThumbnailsView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case orvel::tiles::kWmTileSelectionChanged:
            // The tile arrives as a raw pointer in lParam. It is read during this call only and
            // never stored, so the view takes no ownership.
            OnTileSelectionChanged(reinterpret_cast<const CTile*>(lParam));
            return 0;
        case orvel::tiles::kWmTilesChanged:
            ContentChanged();
            return 0;
        default:
            return orvel::ui::Window::OnMessage(message, wParam, lParam);
        }
    }
    ORVEL_CATCH_ALL(0)
}

void CStudentThumbnailsView::OnPostedMessage(UINT message, WPARAM wParam,
                                             std::unique_ptr<orvel::ui::IPayload> payload)
{
    try {
        if (message == orvel::tiles::kWmTilesThumbnailSize) {
            OnThumbnailSizeChanged(std::move(payload));
            // The payload has been moved away above, so going on would hand an empty pointer to
            // the base class.
            return;
        }
        orvel::ui::Window::OnPostedMessage(message, wParam, std::move(payload));
    }
    ORVEL_CATCH_ALL()
}

void CStudentThumbnailsView::resizeEvent(QResizeEvent* event)
{
    orvel::ui::Window::resizeEvent(event);
    // No layout manages the control, so it has to be resized by hand whenever the view changes
    // size.
    m_wndTiles.setGeometry(0, 0, width(), height());
}

void CStudentThumbnailsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        // The view itself sorts only after a full reload and here, so F5 brings students added or
        // renamed since then into order.
        m_wndTiles.SortAlphabetically();
        event->accept();
        return;
    }
    orvel::ui::Window::keyPressEvent(event);
}
