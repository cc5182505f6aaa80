// The student thumbnails view, the computers pane, the splitter and the
// status bar in a host window as the main frame holds them.
#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtTest/QTest>

#include "platform/registry/OrvelRegistry.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/TileDragPayload.h"
#include "tests/teacherui/ClassroomViewsSupport.h"
#include "tests/teacherui/FurniturePixels.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CTileClipboardData.h"
#include "uikit/tiles/ThumbnailSizePayload.h"
#include "uikit/tiles/TilesMessages.h"

namespace orvel::test {
namespace {

namespace reg = ::platform::registry;
// Both hives are written under this one path. A view sees a setting only when it reads the same
// path, so a change here has to match the code that reads the settings.
constexpr const char* kSettingsKey = "Software\\Korvan\\OrvelTeacher\\Settings";

// The ASSERT leaves only this helper, not the test that called it: after a failed write the test
// is marked as failed but runs on without the setting.
void SetSetting(reg::Hive hive, const char* name, std::uint32_t value)
{
    ASSERT_EQ(reg::SetValue(hive, kSettingsKey, name, reg::Value::Dword(value)), reg::Result::Ok);
}

// Delivers a drag to `target` as the desktop would: enter, then drop when accepted.
bool Deliver(QWidget* target, QMimeData* data)
{
    // A target that refuses the enter event never sees the drop, as on a real desktop. False
    // therefore means a refusal at either step; a test that cares which one has to look at the
    // log.
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused in both respects, action and accepted flag. Only a target that
    // sets the move action and accepts passes the check below; without the reset, an event nobody
    // touched could carry the move action from its defaults.
    enter.setDropAction(Qt::IgnoreAction);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted() || enter.dropAction() != Qt::MoveAction)
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // The drop starts out refused like the enter event, so an acceptance given at the enter step
    // cannot count for the drop.
    drop.setDropAction(Qt::IgnoreAction);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::MoveAction;
}

// Puts raw bytes under the tiles' MIME type, which lets a test deliver a payload that is cut short
// or damaged. The MIME object may live on the stack because sendEvent returns only after the
// target has handled the event.
bool DropBytes(QWidget* target, const std::vector<std::uint8_t>& bytes)
{
    QMimeData data;
    data.setData(QString::fromLatin1(ui::kTilesMimeType),
                 QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return Deliver(target, &data);
}

// The button that changed and the buttons held are separate arguments, because they differ by
// event: a press passes left and left, a move passes none and left, a release passes left and
// none. A drag is recognised only if the move still reports the left button as held.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPoint global = widget.mapToGlobal(pos);
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Gives null when no tile has the id or when the tile is not a student's. Tests use that to check
// that a tile is gone, and assert a non-null result first where the tile's survival is itself in
// question.
std::shared_ptr<CStudentTile> StudentTile(CTilesWnd& grid, const std::wstring& id)
{
    std::shared_ptr<CTile> tile;
    grid.GetTile(id, tile);
    return std::dynamic_pointer_cast<CStudentTile>(tile);
}

// PNG keeps the colour exact, so the picture that arrives is one flat colour. The 300 by 180
// pixels equal the tile size of zoom position 1.
std::shared_ptr<COrvelMemoryBuffer> PngThumbnail(QColor colour)
{
    QImage image(300, 180, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto out = std::make_shared<COrvelMemoryBuffer>();
    out->Append(bytes.constData(), std::uint32_t(bytes.size()));
    return out;
}

// The persistent value decides what a leave hint does to the tile: with 1 the tile stays and turns
// disconnected, with 0 it is removed. An empty machine name is allowed and is how the tests make
// the view fall back on the name it remembers.
StudentInfo Student(const std::wstring& id, const std::wstring& machine, const std::wstring& nickname, int persistent)
{
    StudentInfo info;
    info.m_strStudentId = id;
    info.m_strMachineName = machine;
    info.m_strNickname = nickname;
    info.m_dwIPAddress = 0x0900000A;
    info.m_bPersistent = persistent;
    return info;
}

using ThumbnailsView = ClassroomViewsTest;
using ComputersPane = ClassroomViewsTest;
using Furniture = ClassroomViewsTest;

// ---- thumbnails view ----------------------------------------------------------------

TEST_F(ThumbnailsView, TakesItsColoursAndTheZoomPositionsSizes)
{
    // No value stands for a setting that is absent. That case and position 5, which lies outside 0
    // to 2, must both give the sizes of position 1: 300 by 180 with gaps of 10.
    struct Case {
        std::optional<std::uint32_t> position;
        ui::Size tile;
        int gap;
        // The font grows and shrinks from a base of 13: position 0 expects 13 x 0.85 = 11.05,
        // position 2 expects 13 x 1.2 = 15.6.
        float fontSize;
    } cases[] = {
        {0, {170, 102}, 7, 13.0f * 0.85f},
        {1, {300, 180}, 10, 13.0f},
        {2, {366, 219}, 12, 13.0f * 1.2f},
        {5, {300, 180}, 10, 13.0f},
        {std::nullopt, {300, 180}, 10, 13.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position ? int(*c.position) : -1);
        // The setting is in place before the view is created, since no zoom hint follows that
        // would make the view take a later value. The delete is needed because the case before it
        // has left a 5 behind.
        if (c.position)
            SetSetting(reg::Hive::User, "SliderPosition", *c.position);
        else
            reg::DeleteValue(reg::Hive::User, kSettingsKey, "SliderPosition");
        CStudentThumbnailsView view;
        ASSERT_TRUE(view.OnCreate());
        auto& tiles = view.Tiles();
        EXPECT_EQ(tiles.GetTileSize(), c.tile);
        EXPECT_EQ(tiles.GetTileGaps(), (ui::Size{c.gap, c.gap}));
        EXPECT_FLOAT_EQ(tiles.GetFontSize(), c.fontSize);
        EXPECT_EQ(tiles.GetTextColor(), ui::ColorFromRef(0xE6E6E6));
        EXPECT_EQ(tiles.GetBackColor(), ui::ColorFromRef(0xF7F7F7));
        ASSERT_TRUE(tiles.GetSelectionBrush().has_value());
        EXPECT_EQ(*tiles.GetSelectionBrush(), std::make_pair(ui::ColorFromRef(0x3FA984), 255));
        EXPECT_TRUE(tiles.IsSelectionEnabled());
        EXPECT_FALSE(tiles.IsUIATestingEnabled());
        EXPECT_EQ(tiles.GetHoverZoomTime(), 1500u);
        EXPECT_TRUE(tiles.GetHoverZoomEnabled()) << "on without the machine value";
    }
    // Nothing has written this value so far, and the loop above saw the hover zoom on. A stored 0
    // has to turn it off in a view that is created afterwards.
    SetSetting(reg::Hive::Machine, "ThumbnailZoom", 0);
    CStudentThumbnailsView off;
    ASSERT_TRUE(off.OnCreate());
    EXPECT_FALSE(off.Tiles().GetHoverZoomEnabled());
}

TEST_F(ThumbnailsView, HintNineAppliesTheNewZoomPosition)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    // The view took its sizes in Start, before this write, so the new ones can only come in
    // through the hint. Position 2 stands for 366 by 219 with gaps of 12, as in the table of the
    // test above.
    SetSetting(reg::Hive::User, "SliderPosition", 2);
    m_doc.UpdateAllViews(nullptr, eZoomChanged);
    EXPECT_EQ(m_host->thumbnails->Tiles().GetTileSize(), (ui::Size{366, 219}));
    EXPECT_EQ(m_host->thumbnails->Tiles().GetTileGaps(), (ui::Size{12, 12}));
}

TEST_F(ThumbnailsView, StudentsJoinLeaveAndAreRenamedByTheirHints)
{
    const auto physics = NewClassroom(L"Physics", true);
    const auto anna = AddStudent(physics, L"ANNA-PC", 0x0A00000A);
    ASSERT_TRUE(Start());
    auto& tiles = m_host->thumbnails->Tiles();
    ASSERT_EQ(Names(tiles), std::vector<std::wstring>{L"ANNA-PC"});

    // A guest joins: a tile of its own; joining again renames it, never twice.
    CUpdateHintStudentInfo guest(Student(L"GUEST-1", L"GUEST-PC", L"", 0));
    m_doc.UpdateAllViews(nullptr, eStudentJoined, &guest);
    CUpdateHintStudentInfo guestAgain(Student(L"GUEST-1", L"GUEST-PC", L"Bob", 0));
    // The id decides whether a student is new. The second join carries the same id with a
    // nickname, so the existing tile changes from "GUEST-PC" to "Bob" and keeps its place after
    // Anna's.
    m_doc.UpdateAllViews(nullptr, eStudentJoined, &guestAgain);
    EXPECT_EQ(Names(tiles), (std::vector<std::wstring>{L"ANNA-PC", L"Bob"}));

    // Nicknames; an empty one falls back to the machine name the student joined with.
    CUpdateHintStudentInfo named(Student(anna, L"", L"Anna", 1));
    m_doc.UpdateAllViews(nullptr, eNicknameUpdated, &named);
    EXPECT_EQ(StudentTile(tiles, anna)->GetName(), L"Anna");
    CUpdateHintStudentInfo cleared(Student(anna, L"", L"", 1));
    // This hint carries neither a nickname nor a machine name, so "ANNA-PC" can only come from
    // what the view itself remembered when it loaded the classroom.
    m_doc.UpdateAllViews(nullptr, eNicknameUpdated, &cleared);
    EXPECT_EQ(StudentTile(tiles, anna)->GetName(), L"ANNA-PC") << "a cleared nickname never blanks the tile";
    CUpdateHintStudentInfo guestCleared(Student(L"GUEST-1", L"", L"", 0));
    // The guest is not stored in the classroom, so here the remembered name must have come from
    // the join hints. The two checks together cover both ways in which a machine name becomes
    // known.
    m_doc.UpdateAllViews(nullptr, eNicknameUpdated, &guestCleared);
    EXPECT_EQ(StudentTile(tiles, L"GUEST-1")->GetName(), L"GUEST-PC");

    // Thumbnails; a persistent student who leaves keeps the tile, disconnected; a guest's tile goes.
    CUpdateHintThumbnailInfo thumbnail(anna, PngThumbnail(Qt::red));
    // No join hint was sent for Anna. Her tile has to count as connected once a thumbnail has
    // arrived, which gives the leave hint below a state to undo.
    m_doc.UpdateAllViews(nullptr, eThumbnailReceived, &thumbnail);
    EXPECT_TRUE(StudentTile(tiles, anna)->IsConnected());
    CUpdateHintStudentInfo annaLeft(Student(anna, L"ANNA-PC", L"", 1));
    m_doc.UpdateAllViews(nullptr, eStudentLeft, &annaLeft);
    ASSERT_TRUE(StudentTile(tiles, anna));
    EXPECT_FALSE(StudentTile(tiles, anna)->IsConnected());
    // The guest's first join hint is sent again as a leave. Its persistent value is 0, so the tile
    // has to go, whereas Anna's hint carried 1 and left her tile in place.
    m_doc.UpdateAllViews(nullptr, eStudentLeft, &guest);
    EXPECT_FALSE(StudentTile(tiles, L"GUEST-1"));

    // Hints without their objects.
    for (long hint : {eStudentJoined, eStudentLeft, eThumbnailReceived, eStudentsDismissed, eComputerAddedByName})
        m_doc.UpdateAllViews(nullptr, hint);
    // The loop sends five hints with a null object, and lines are checked for three of them. For
    // the thumbnail and the dismissal the test asks only that the view gets through the call.
    EXPECT_TRUE(m_log.Contains(3, "CStudentThumbnailsView::OnStudentJoined - invalid hint object"));
    EXPECT_TRUE(m_log.Contains(3, "CStudentThumbnailsView::OnStudentDisconnected - invalid hint object"));
    EXPECT_TRUE(m_log.Contains(3, "CStudentThumbnailsView::OnUpdateComputerAdded - invalid hint object"));
    // Sent apart from the loop. Its line has a colon after the method name where the three above
    // have a dash, and the text here has to follow that.
    m_doc.UpdateAllViews(nullptr, eNicknameUpdated);
    EXPECT_TRUE(m_log.Contains(3, "CStudentThumbnailsView::OnNicknameUpdated: invalid hint object"));
}

TEST_F(ThumbnailsView, OnlyTheStudentsShownHaveTheirMachineNamesRemembered)
{
    const auto physics = NewClassroom(L"Physics", true);
    const auto chemistry = NewClassroom(L"Chemistry");
    const auto anna = AddStudent(physics, L"ANNA-PC", 0x0A00000A);
    const auto ben = AddStudent(chemistry, L"BEN-PC", 0x0B00000A);
    ASSERT_TRUE(Start());
    auto& view = *m_host->thumbnails;
    EXPECT_TRUE(view.RemembersStudent(anna));

    CUpdateHintStudentInfo guest(Student(L"GUEST-1", L"GUEST-PC", L"", 0));
    CUpdateHintStudentInfo visitor(Student(L"GUEST-2", L"VISITOR-PC", L"", 0));
    m_doc.UpdateAllViews(nullptr, eStudentJoined, &guest);
    m_doc.UpdateAllViews(nullptr, eStudentJoined, &visitor);
    // Both guests must be known first, or the checks below would also hold for a view that never
    // remembered a guest at all. Each guest then leaves by a different hint, one by leaving and
    // one by being dismissed.
    ASSERT_TRUE(view.RemembersStudent(L"GUEST-1"));
    ASSERT_TRUE(view.RemembersStudent(L"GUEST-2"));
    m_doc.UpdateAllViews(nullptr, eStudentLeft, &guest);
    EXPECT_FALSE(view.RemembersStudent(L"GUEST-1")) << "removed";
    CUpdateHintSelectedStudents dismissed;
    dismissed.m_listStudentIds = {L"GUEST-2"};
    m_doc.UpdateAllViews(nullptr, eStudentsDismissed, &dismissed);
    EXPECT_FALSE(view.RemembersStudent(L"GUEST-2")) << "dismissed";
    // Neither hint named Anna, so forgetting one student must not touch the others.
    EXPECT_TRUE(view.RemembersStudent(anna));

    // Another classroom opened: only its students are remembered.
    ASSERT_TRUE(m_doc.OpenClassroom(chemistry));
    // Opening a classroom has to replace what was remembered and not add to it: Anna is forgotten
    // although she never left, and Ben becomes known without any join hint.
    EXPECT_EQ(Names(view.Tiles()), std::vector<std::wstring>{L"BEN-PC"});
    EXPECT_FALSE(view.RemembersStudent(anna));
    EXPECT_TRUE(view.RemembersStudent(ben));
}

TEST_F(ThumbnailsView, SelectionReachesTheBridgeAndAStoppedClassClearsIt)
{
    const auto physics = NewClassroom(L"Physics", true);
    AddStudent(physics, L"ANNA-PC", 0x0A00000A);
    AddStudent(physics, L"BEN-PC", 0x0B00000A);
    ASSERT_TRUE(Start());
    auto& tiles = m_host->thumbnails->Tiles();
    // The grid's own selection changes reach the document through WM_APP+12.
    for (const auto& tile : tiles.GetTilesList()) {
        const QPoint inside(tile->GetRect().left + 30, tile->GetRect().top + 30);
        // A plain click adds a tile to the selection and does not replace it, so one click on each
        // of the two tiles leaves both selected, which the count of 2 below confirms.
        SendMouse(tiles, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        SendMouse(tiles, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    }
    ASSERT_EQ(tiles.GetSelectedTilesCount(), 2u);
    EXPECT_TRUE(m_doc.HasSelection());
    // Checked as at least one, so the test does not depend on how many selection messages two
    // clicks produce.
    EXPECT_GE(m_host->Count(teacher::kWmStudentSelection), 1);

    // The same hint is sent first with a state that must leave the selection alone. That shows it
    // is the stopped state, and not the hint by itself, which clears the selection.
    m_doc.m_nClassroomState = eStarted;
    m_doc.UpdateAllViews(nullptr, eClassroomStateChanged);
    EXPECT_TRUE(m_doc.HasSelection()) << "only Stopped clears the selection";
    m_doc.m_nClassroomState = eStopped;
    m_doc.UpdateAllViews(nullptr, eClassroomStateChanged);
    EXPECT_FALSE(m_doc.HasSelection());
    // The selection is held in two places, behind the document and in the grid. Both must be
    // empty, or the teacher would still see tiles marked that no command applies to.
    EXPECT_EQ(tiles.GetSelectedTilesCount(), 0u);
}

TEST_F(ThumbnailsView, F5SortsAndTheThumbnailSizeReachesTheBridgeAndIsFreedOnEveryRoad)
{
    const auto physics = NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& view = *m_host->thumbnails;
    for (const auto* name : {L"Zoe", L"Adam", L"Mia"}) {
        CUpdateHintStudentInfo joined(Student(std::wstring(L"ID-") + name, name, L"", 0));
        m_doc.UpdateAllViews(nullptr, eStudentJoined, &joined);
    }
    // The students joined in an order that is not alphabetical. F6 comes first to show that
    // another key leaves that order alone, so the sorted names afterwards are due to F5.
    QTest::keyClick(&view, Qt::Key_F6);
    EXPECT_EQ(Names(view.Tiles()), (std::vector<std::wstring>{L"Zoe", L"Adam", L"Mia"}));
    QTest::keyClick(&view, Qt::Key_F5);
    EXPECT_EQ(Names(view.Tiles()), (std::vector<std::wstring>{L"Adam", L"Mia", L"Zoe"}));

    // The payload class counts its live objects. The number taken before anything is posted is the
    // mark to return to: a higher one after the message was handled would mean that the handler
    // kept or lost a payload.
    const int live = tiles::ThumbnailSizePayload::LiveCount();
    ASSERT_TRUE(ui::Post(view.GetWindowId(), tiles::kWmTilesThumbnailSize, 0,
                         std::make_unique<tiles::ThumbnailSizePayload>(ui::Size{450, 253})));
    ProcessPosted();
    EXPECT_EQ(m_views->thumbnailSizes, (std::vector<std::pair<int, int>>{{450, 253}}));
    EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), live);
    // Without a manager the size is not applied, and still freed.
    m_app.manager = nullptr;
    ASSERT_TRUE(ui::Post(view.GetWindowId(), tiles::kWmTilesThumbnailSize, 0,
                         std::make_unique<tiles::ThumbnailSizePayload>(ui::Size{300, 180})));
    ProcessPosted();
    // Still one entry, the 450 by 253 from before: the second size never reached a manager, yet
    // its payload must be freed all the same.
    EXPECT_EQ(m_views->thumbnailSizes.size(), 1u);
    EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), live);
    EXPECT_TRUE(m_log.Contains(3, "CStudentThumbnailsView::OnThumbnailSizeChanged - invalid spClassroomManager"));
    m_app.manager = m_views;
}

TEST_F(ThumbnailsView, DroppingThreeComputersOfWhichOneIsAStudentAddsTwoAndSavesOnce)
{
    const auto physics = NewClassroom(L"Physics", true);
    // Six students here and two added by the drop make eight tiles, more than a window 420 high
    // can show. The last tile then has to be scrolled to, which the check on the scroll position
    // relies on.
    for (int i = 0; i < 6; ++i)
        AddStudent(physics, L"DESK-" + std::to_wstring(i), 0x1000000A + i);
    ASSERT_TRUE(Start({}, 1000, 420));
    Discover(L"PC-A", 0x0100000A);
    Discover(L"PC-B", 0x0200000A);
    Discover(L"PC-C", 0x0300000A);
    // PC-C becomes a student behind the pane's back.
    AddStudent(physics, L"pc-c", 0x0300000A);
    auto& pane = m_host->computers->Tiles();
    // The late student was added without any hint to the views, so the pane still offers all three
    // computers. The student is stored as "pc-c", so the drop has to recognise PC-C in spite of
    // the letter case.
    ASSERT_EQ(pane.GetTilesCount(), 3u);
    // The drag carries the selection, so all three tiles are selected before it starts at the
    // first one.
    for (const auto& tile : pane.GetTilesList())
        pane.SelectTile(tile->GetUniqueID(), true);
    auto& view = *m_host->thumbnails;
    // Takes the place of the desktop's drag loop and hands the pane's own MIME data straight to
    // the thumbnails view. The payload is thus the one the pane really encodes, and the answer
    // goes back to the pane as the drop effect.
    ui::SetDragLoop([&](const ui::DragRequest&, QMimeData* data) {
        return Deliver(&view, data) ? ui::DropEffect::Move : ui::DropEffect::None;
    });
    // Adding the students above may have saved already, so the saves start again from zero and the
    // hints are compared with the number seen before the drop.
    m_views->saves = 0;
    const int savedHints = m_recorder.Count(eClassroomSaved);

    const auto first = pane.GetTilesList().front();
    const QPoint start(first->GetRect().left + 20, first->GetRect().top + 20);
    SendMouse(pane, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // A move of 30 pixels with the left button still held turns the press into a drag. The release
    // afterwards ends the gesture for the pane.
    SendMouse(pane, QEvent::MouseMove, start + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(pane, QEvent::MouseButtonRelease, start + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    ProcessPosted();

    // A single message for the whole drop, and it names only the computer that was already a
    // student; the other two are added without a question.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, L"\"PC-C\" is already a student of this classroom.");
    EXPECT_EQ(m_boxes[0].flags, ui::kMbOk | ui::kMbIconInformation);
    // One save covers both new students. Saving once per student would give 2 here and two hints
    // below.
    EXPECT_EQ(m_views->saves, 1);
    EXPECT_EQ(m_recorder.Count(eClassroomSaved), savedHints + 1);
    const auto names = Names(view.Tiles());
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[6], L"PC-A");
    EXPECT_EQ(names[7], L"PC-B");
    EXPECT_GT(view.Tiles().GetScrollPosition().y, 0) << "the last tile is scrolled into view";
    // PC-A and PC-B have just become students and PC-C already was one, so none of the three may
    // be offered any longer.
    EXPECT_EQ(pane.GetTilesCount(), 0u) << "hint 2 rebuilds the pane without the new students";
}

TEST_F(ThumbnailsView, AShortOrGarbledDropIsRefusedWithALineAndAddsNothing)
{
    const auto physics = NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& view = *m_host->thumbnails;
    ui::TileDragPayload payload;
    payload.items.push_back({L"", L"PC-A", 0x0100000A, 1});
    payload.items.push_back({L"", L"PC-B", 0x0200000A, 2});
    const auto good = ui::EncodeTileDragPayload(payload);
    auto cut = good;
    // The loss is at the tail: the start still reads well and PC-A is complete. The drop must be
    // refused as a whole and must not add the part that can be read.
    cut.resize(good.size() - 3);
    auto garbled = good;
    garbled[4] = 0xFF;  // a count far beyond the bytes
    auto trailing = good;
    // One byte too many is refused as well, so the length has to match the content exactly and not
    // just be sufficient.
    trailing.push_back(0);
    m_views->saves = 0;
    for (const auto* bytes : {&cut, &garbled, &trailing}) {
        // Emptied for each payload, or the line written for the first one would satisfy the check
        // for the other two.
        m_log.Clear();
        EXPECT_FALSE(DropBytes(&view, *bytes));
        EXPECT_TRUE(m_log.Contains(3, "CStudentThumbnailsView::OnDrop - invalid pFile"));
    }
    EXPECT_EQ(view.Tiles().GetTilesCount(), 0u);
    EXPECT_EQ(m_views->saves, 0);
    std::list<std::shared_ptr<IOrvelEntityUser>> students;
    // The manager is asked too, because a student could have been stored there without a tile ever
    // appearing in the view.
    ASSERT_TRUE(m_views->GetStudents(physics, students));
    EXPECT_TRUE(students.empty());
    // The whole payload is taken.
    EXPECT_TRUE(DropBytes(&view, good));
    EXPECT_EQ(Names(view.Tiles()), (std::vector<std::wstring>{L"PC-A", L"PC-B"}));
    EXPECT_EQ(m_views->saves, 1);
}

// ---- computers pane -----------------------------------------------------------------

TEST_F(ComputersPane, TilesAndLayoutAt96Dpi)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    Discover(L"PC-A", 0x0100000A);
    auto& pane = *m_host->computers;
    EXPECT_EQ(pane.Tiles().GetTileSize(), (ui::Size{130, 75}));
    EXPECT_EQ(pane.Tiles().GetTileGaps(), (ui::Size{10, 5}));
    EXPECT_TRUE(pane.Tiles().IsDragEnabled());
    EXPECT_TRUE(pane.Tiles().IsSelectionEnabled());
    EXPECT_EQ(pane.Search().GetCueBanner(), QStringLiteral("Search computers"));
    const int w = pane.width(), h = pane.height();
    // A margin of 4 runs around the box, so its width is the pane's less 4 on either side.
    EXPECT_EQ(pane.Search().geometry(), QRect(4, 4, w - 8, 24));
    EXPECT_FALSE(pane.Link().isVisible());
    // The tiles start at 32, which is the margin of 4, the box's 24 and another 4. Without the
    // link they run down to 4 above the pane's lower edge.
    EXPECT_EQ(pane.Tiles().geometry(), QRect(0, 32, w, h - 4 - 32));

    QTest::keyClicks(&pane.Search(), "LAB");
    m_timers->Advance(2000);
    ASSERT_TRUE(pane.IsLinkShown());
    EXPECT_TRUE(pane.Link().isVisible());
    EXPECT_EQ(pane.Link().geometry(), QRect(4, h - 4 - 52, w - 8, 52));
    // In Qt, bottom() is the last row inside a rectangle, hence the 1 added. In a pane 600 high
    // the link starts at 600 - 4 - 52 = 544 and the tiles end at 540.
    EXPECT_EQ(pane.Tiles().geometry().bottom() + 1, h - 4 - 52 - 4) << "tiles end 4 above the link";
}

// The search box writes in the pane's 10-point font, in pixels at every DPI,
// and its cue steps aside while the teacher types.
TEST_F(ComputersPane, TheSearchBoxTakesTheTenPointFontAndHidesItsCueWhileFocused)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& search = m_host->computers->Search();
    // Ten points are 10 x dpi / 72 pixels, rounded: 13.3 gives 13 at 96 dpi, 16.7 gives 17 at 120,
    // and 144 gives 20 exactly. The return to 96 at the end shows that each size is worked out
    // afresh and not scaled from the last one.
    for (const auto& [dpi, pixels] : std::vector<std::pair<unsigned, int>>{{96, 13}, {144, 20}, {120, 17}, {96, 13}}) {
        SendDpiToHost(dpi);
        EXPECT_EQ(search.font().pixelSize(), pixels) << dpi;
    }
    // Qt gives a widget the keyboard focus only in the active window; without this the hasFocus
    // check below could fail.
    QApplication::setActiveWindow(m_host.get());
    search.setFocus();
    ASSERT_TRUE(search.hasFocus());
    EXPECT_EQ(search.placeholderText().toStdString(), "");
    search.clearFocus();
    EXPECT_EQ(search.placeholderText().toStdString(), "Search computers");
}

TEST_F(ComputersPane, TheLinkAppearsAfterAPauseForAnUnknownNameAndStays)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    Discover(L"Lab-PC", 0x0100000A);
    auto& pane = *m_host->computers;
    auto& search = pane.Search();

    QTest::keyClicks(&search, "LAB-pc");  // a tile bears the name, letter case aside
    m_timers->Advance(2000);
    EXPECT_FALSE(pane.IsLinkShown());
    EXPECT_EQ(pane.Tiles().GetVisibleTilesCount(), 1u);

    search.clear();
    QTest::keyClicks(&search, "GHOST");
    EXPECT_EQ(pane.Tiles().GetVisibleTilesCount(), 0u) << "the search box filters the tiles";
    m_timers->Advance(1500);
    QTest::keyClick(&search, Qt::Key_1);  // typing restarts the pause
    m_timers->Advance(1500);
    // 3000 ms have gone by since "GHOST" was typed, but only 1500 since the last key. The 500 that
    // follow complete the 2000 ms pause.
    EXPECT_FALSE(pane.IsLinkShown());
    m_timers->Advance(500);
    ASSERT_TRUE(pane.IsLinkShown());

    // Emptied, the link stays, greyed and unclickable.
    search.clear();
    // Twice the pause, so that a timer started by emptying the box would have run out by now.
    m_timers->Advance(4000);
    ASSERT_TRUE(pane.IsLinkShown());
    pane.Link().repaint();
    const QImage grey = Render(pane.Link());
    // Where the text lies in the link is not known here, so the whole picture is searched. One
    // pixel of exactly this grey is enough, as the edges of letters may be blended.
    bool sawGrey = false;
    for (int x = 0; x < grey.width() && !sawGrey; ++x)
        for (int y = 0; y < grey.height() && !sawGrey; ++y)
            sawGrey = grey.pixelColor(x, y) == QColor(0x80, 0x80, 0x80);
    EXPECT_TRUE(sawGrey);
    // The next test clicks a live link at the same point and gets a message box, so the silence
    // here is due to the greyed state and not to a miss.
    QTest::mouseClick(&pane.Link(), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_TRUE(m_boxes.empty()) << "nothing happens on a greyed link";

    // Hidden with a name no tile bears, it stays; with an empty name it goes.
    QTest::keyClicks(&search, "GHOST");
    ui::Post(pane.GetWindowId(), teacher::kWmPaneVisibility, 0);
    ProcessPosted();
    EXPECT_TRUE(pane.IsLinkShown());
    search.clear();
    // The message with 1 is sent while the box is already empty, to show that becoming visible
    // does not remove the link. The same empty box followed by a 0 does remove it.
    ui::Post(pane.GetWindowId(), teacher::kWmPaneVisibility, 1);
    ProcessPosted();
    EXPECT_TRUE(pane.IsLinkShown()) << "shown again: nothing changes";
    ui::Post(pane.GetWindowId(), teacher::kWmPaneVisibility, 0);
    ProcessPosted();
    EXPECT_FALSE(pane.IsLinkShown());
}

TEST_F(ComputersPane, TheLinkAddsAResolvedNameAsAStudentAndReportsAnUnresolvedOne)
{
    const auto physics = NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    // The name "localhost" resolves without a network. The address is held with its first number
    // in the lowest byte: 0x7F is the 127 and the 0x01 at the top is the final 1 of 127.0.0.1.
    Discover(L"localhost", 0x0100007F);
    Discover(L"OTHER-PC", 0x0200000A);
    auto& pane = *m_host->computers;
    auto& search = pane.Search();
    // The ending .invalid is reserved and has no addresses, so the lookup fails on every network.
    QTest::keyClicks(&search, "nobody.invalid");
    m_timers->Advance(2000);
    ASSERT_TRUE(pane.IsLinkShown());
    pane.Link().repaint();
    QTest::mouseClick(&pane.Link(), Qt::LeftButton, {}, QPoint(8, 10));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, L"The computer \"nobody.invalid\" could not be found on the network.");
    EXPECT_EQ(m_host->thumbnails->Tiles().GetTilesCount(), 0u);
    EXPECT_EQ(m_recorder.Count(eComputerAddedByName), 0);

    search.clear();
    // The link is still there from the unresolved name and now acts on the new text, so no second
    // pause has to pass before the click.
    QTest::keyClicks(&search, "localhost");
    pane.Link().repaint();
    m_views->saves = 0;
    QTest::mouseClick(&pane.Link(), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(m_boxes.size(), 1u);
    ASSERT_EQ(m_recorder.Count(eComputerAddedByName), 1);
    for (const auto& seen : m_recorder.seen_) {
        if (seen.hint == eComputerAddedByName) {
            EXPECT_EQ(seen.sender, &pane) << "the pane sends hint 3";
        }
    }
    EXPECT_EQ(Names(m_host->thumbnails->Tiles()), std::vector<std::wstring>{L"localhost"});
    EXPECT_EQ(m_views->saves, 1);
    std::wstring id;
    EXPECT_TRUE(m_views->IsStudentAdded(physics, L"localhost", id));
    // Emptied so that the filter on "localhost" plays no part in which tiles the pane has left.
    search.clear();
    EXPECT_EQ(Names(pane.Tiles()), std::vector<std::wstring>{L"OTHER-PC"}) << "hint 2 dropped the computer";
}

// ---- splitter and status bar ----------------------------------------------------------

TEST_F(Furniture, TheLeftPaneHidesAndComesBackAsWideAsItWasAtLeastItsMinimum)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& splitter = *m_host->splitter;
    ui::Size leftMin, rightMin;
    m_host->computers->GetMinTrackingSize(leftMin);
    m_host->thumbnails->GetMinTrackingSize(rightMin);
    // With a minimum of zero, the comparisons below could hold without the splitter keeping to any
    // minimum.
    ASSERT_GT(leftMin.cx, 0);
    ASSERT_GT(rightMin.cx, 0);
    EXPECT_EQ(splitter.GetLeftWidth(), 240);

    splitter.HideLeftPane();
    EXPECT_FALSE(m_host->computers->isVisible());
    // A hidden left pane gives up the bar's width as well as its own, so the thumbnails start at
    // 0.
    EXPECT_EQ(m_host->thumbnails->geometry(), QRect(0, 0, splitter.width(), splitter.height()));
    splitter.ShowLeftPane();
    EXPECT_EQ(splitter.GetLeftWidth(), 240);

    // An ideal width below the minimum: the layout gives the left pane its minimum.
    splitter.SetLeftIdealWidth(40);
    splitter.RecalcLayout();
    EXPECT_EQ(splitter.GetLeftWidth(), leftMin.cx);
    splitter.HideLeftPane();
    splitter.ShowLeftPane();
    EXPECT_EQ(splitter.GetLeftWidth(), leftMin.cx);

    // A client narrower than both minimums: the left minimum comes first; only
    // a left column that has it gives way to the right minimum.
    splitter.SetLeftIdealWidth(40);
    // Room for the left minimum and only half of the right one, so the layout cannot satisfy both
    // and has to choose.
    m_host->resize(leftMin.cx + rightMin.cx / 2, 600);
    ProcessPosted();
    EXPECT_EQ(splitter.GetLeftWidth(), leftMin.cx);
    // The first layout raised the left pane from 40 to its minimum. This second one finds it
    // already there and takes width away in favour of the right pane, so the same client size
    // gives two results one after the other.
    splitter.RecalcLayout();
    EXPECT_LT(splitter.GetLeftWidth(), leftMin.cx);
    EXPECT_TRUE(m_log.Lines().empty() || !m_log.ContainsPrefix(3, "CTeacherSplitterWnd::"));
}

TEST_F(Furniture, DraggingStopsAtBothMinimumsAndTheReleaseFreesTheCursor)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& s = *m_host->splitter;
    ui::Size leftMin, rightMin;
    m_host->computers->GetMinTrackingSize(leftMin);
    m_host->thumbnails->GetMinTrackingSize(rightMin);
    const int y = 100;
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.GetBarRect().left + 2, y));
    ASSERT_TRUE(s.GetCursorClip().has_value());
    // The cursor clip is in screen coordinates while the minimums are widths inside the splitter,
    // so both limits are shifted by the splitter's origin on the screen.
    const QPoint origin = s.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(s.GetCursorClip()->left, origin.x() + leftMin.cx);
    EXPECT_EQ(s.GetCursorClip()->right, origin.x() + s.width() - rightMin.cx);
    QTest::mouseMove(&s, QPoint(1, y));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(1, y));
    EXPECT_FALSE(s.GetCursorClip().has_value());
    // Position 1 is far left of the minimum, so the drag has to be held back. One bar width of
    // slack is allowed.
    EXPECT_GE(s.GetLeftWidth(), leftMin.cx - s.GetBarWidth());

    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.GetBarRect().left + 2, y));
    QTest::mouseMove(&s, QPoint(s.width() - 1, y));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(s.width() - 1, y));
    EXPECT_FALSE(s.GetCursorClip().has_value());
    // The bar width stands on both sides and cancels out: the left pane may reach the splitter's
    // width less the right minimum, which is the right limit of the clip above, and no more.
    EXPECT_LE(s.GetLeftWidth() + s.GetBarWidth(), s.width() - rightMin.cx + s.GetBarWidth());
    EXPECT_GE(m_host->thumbnails->width() + s.GetBarWidth(), rightMin.cx - s.GetBarWidth());
}

TEST_F(Furniture, TheBarIsDrawnInItsColoursWithADarkerLeftColumn)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& s = *m_host->splitter;
    const QImage picture = Render(s);
    const auto bar = s.GetBarRect();
    // At least two columns are needed, or the darker left column and the lighter rest could not
    // both be seen.
    ASSERT_GE(bar.Width(), 2);
    EXPECT_EQ(picture.pixelColor(bar.left, 50), QColor(0xAE, 0xAE, 0xAE));
    EXPECT_EQ(picture.pixelColor(bar.left + 1, 50), QColor(0xF8, 0xF8, 0xF8));
    EXPECT_EQ(picture.pixelColor(bar.right - 1, 50), QColor(0xF8, 0xF8, 0xF8));
}

TEST_F(Furniture, TheStatusBarSizesByTheDpiAndDrawsItsTopLine)
{
    NewClassroom(L"Physics", true);
    ASSERT_TRUE(Start());
    auto& bar = *m_host->statusBar;
    // The values at 96 dpi are the base and the others scale by 1.5 and 2: the slider pane goes
    // 130, 195, 260. The top line rounds 1.5 up, so it is 2 pixels high at 144 as well as at 192.
    struct Case {
        unsigned dpi;
        int minHeight, text, slider, line;
    } cases[] = {{96, 20, 12, 130, 1}, {144, 30, 18, 195, 2}, {192, 40, 24, 260, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        SendDpiToHost(c.dpi);
        EXPECT_EQ(bar.GetMinHeight(), c.minHeight);
        EXPECT_GE(bar.height(), c.minHeight);
        EXPECT_EQ(bar.font().pixelSize(), c.text);
        EXPECT_EQ(bar.GetPaneRect(bar.CommandToIndex(666)).Width(), c.slider);
        const QImage picture = Render(bar);
        for (int y = 0; y < c.line; ++y)
            EXPECT_EQ(picture.pixelColor(20, y), QColor(0xC8, 0xC8, 0xC8)) << y;
        // The row just below must differ, which catches a line that is drawn too thick.
        EXPECT_NE(picture.pixelColor(20, c.line), QColor(0xC8, 0xC8, 0xC8));
    }
}

TEST_F(Furniture, PicturesOfTheMainWindowsPanesAt96And144Dpi)
{
    const auto physics = NewClassroom(L"Physics", true);
    const auto anna = AddStudent(physics, L"ANNA-PC", 0x0A00000A);
    AddStudent(physics, L"BEN-PC", 0x0B00000A);
    AddStudent(physics, L"CLARA-PC", 0x0C00000A);
    for (unsigned dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        // The screen gets its new dpi before the host is rebuilt. The old host is dropped first,
        // so that nothing laid out at 96 is carried over into the picture at 144.
        ui::SetScreenSource(ui::ScriptedScreens::Single(1920, 1080, float(dpi)));
        m_host.reset();
        // The client is scaled along with the dpi, 1000 by 560 becoming 1500 by 840, so both
        // pictures show the same layout.
        ASSERT_TRUE(Start({}, int(ui::Scale(1000, float(dpi))), int(ui::Scale(560, float(dpi)))));
        SendDpiToHost(dpi);
        Discover(L"LAB-01", 0x0100000A);
        Discover(L"LAB-02", 0x0200000A);
        Discover(L"LAB-03", 0x0300000A);
        CUpdateHintThumbnailInfo thumbnail(anna, PngThumbnail(QColor(0x30, 0x60, 0x90)));
        m_doc.UpdateAllViews(nullptr, eThumbnailReceived, &thumbnail);
        m_host->statusBar->SetPaneText(0, L"3 students, 1 connected");
        m_host->splitter->SetLeftIdealWidth(ui::Scale(300, float(dpi)));
        m_host->splitter->RecalcLayout();
        ProcessPosted();
        QImage picture = Render(*m_host);
        SavePicture(picture, "classroom_views_" + std::to_string(dpi));
        ExpectFurnitureColours(picture, *m_host, *m_host->splitter, *m_host->statusBar, float(dpi));
        QTest::keyClicks(&m_host->computers->Search(), "GHOST");
        m_timers->Advance(2000);
        ProcessPosted();
        picture = Render(*m_host);
        SavePicture(picture, "classroom_views_link_" + std::to_string(dpi));
        ExpectFurnitureColours(picture, *m_host, *m_host->splitter, *m_host->statusBar, float(dpi));
        // The live link's own colour shows in its text.
        const auto& link = m_host->computers->Link();
        // This is the grid's selection colour 0x3FA984 with its bytes in red, green, blue order.
        // The text may be blended at its edges, so one exact pixel anywhere in the link is enough.
        bool green = false;
        for (int y = 0; y < link.height() && !green; ++y)
            for (int x = 0; x < link.width() && !green; ++x)
                green = picture.pixelColor(link.mapTo(m_host.get(), QPoint(x, y))) == QColor(0x84, 0xA9, 0x3F);
        EXPECT_TRUE(green);
        m_host->computers->Search().clear();
    }
}

}  // namespace
}  // namespace orvel::test
