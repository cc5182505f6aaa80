// The main window's messages, delivered as the running program delivers them:
// records posted through the poster the bridge and the discovery worker hold,
// the live view's and the broker's posts to the window, the classroom page's
// and the document's sends. A recording view sees every hint; the tick count
// is scripted; the records' frees are counted.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/base/OrvelTickCount.h"
#include "platform/ui/Resources.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/ui/CClassroomManagerDlg.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "teacher/ui/UiText.h"
#include "tests/bridge/FakeThumbnail.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/teacherui/MainFrameTestSupport.h"
#include "tests/teacherui/WatchedFrees.h"
#include "uikit/display/DisplayMessages.h"
#include "uikit/tiles/CTile.h"
#include "uikit/tiles/TilesMessages.h"

namespace orvel::test {
namespace {

using namespace orvel::teacher::ribbon;

// One update a view received, with what its hint object carried.
struct Update {
    long hint = -1;
    std::wstring id, machine, nickname;
    std::uint32_t address = 0;
    int persistent = 0;
    // Kept only to compare addresses. It holds no reference, so the bytes may be gone once the
    // update is over; don't dereference it.
    const COrvelMemoryBuffer* buffer = nullptr;
};

// Flattens each hint object into an Update while the object still exists, since the tests look at
// it only after the delivery is over.
class RecordingView : public ui::View {
public:
    void OnUpdate(ui::View*, long hint, ui::HintObject* object) override
    {
        Update update;
        update.hint = hint;
        // A dynamic_cast of a null object gives null, so a hint without an object falls through
        // all three branches and is still recorded, by its number alone. The same holds for an
        // object of another type.
        if (const auto* student = dynamic_cast<CUpdateHintStudentInfo*>(object)) {
            update.id = student->m_strStudentId;
            update.machine = student->m_strMachineName;
            update.nickname = student->m_strNickname;
            update.address = student->m_dwIPAddress;
            update.persistent = student->m_bPersistent;
        } else if (const auto* thumbnail = dynamic_cast<CUpdateHintThumbnailInfo*>(object)) {
            update.id = thumbnail->m_strStudentId;
            update.buffer = thumbnail->m_spImageBuffer.get();
        } else if (const auto* computer = dynamic_cast<CUpdateHintComputerInfo*>(object)) {
            update.machine = computer->m_strName;
            update.address = computer->m_dwIPAddress;
        }
        updates.push_back(update);
    }
    std::vector<long> Hints() const
    {
        std::vector<long> hints;
        for (const auto& update : updates)
            hints.push_back(update.hint);
        return hints;
    }
    // Grows until a test clears it. Tests that compare the whole list clear it just before the
    // step they watch.
    std::vector<Update> updates;
};

// The presence and the "before" flags keep the record's defaults; a test that needs them sets them
// on the returned record.
std::unique_ptr<StudentInfo> Student(const std::wstring& id, const std::wstring& machine,
                                     const std::wstring& nickname, std::uint32_t address = 0, int persistent = 0)
{
    auto student = std::make_unique<StudentInfo>();
    student->m_strStudentId = id;
    student->m_strMachineName = machine;
    student->m_strNickname = nickname;
    student->m_dwIPAddress = address;
    student->m_bPersistent = persistent;
    return student;
}

class MainFrameMessagesTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // The source reads m_tick at each call, so a test moves the time by assigning the field.
        platform::SetTickSourceForTests([this] { return std::uint64_t(m_tick); });
        // The view joins the document before any frame is made, so it misses no hint that the
        // frame's messages cause.
        m_document.AddView(&m_view);
    }
    void TearDown() override
    {
        // The scripted source captured this fixture and has to go before the fixture does.
        platform::SetTickSourceForTests(nullptr);
        ForgetWatchedFrees();
        MainFrameTest::TearDown();
    }

    // Posts as the bridge does and lets the window handle it; the record's
    // address, to count its frees.
    template <class Record>
    const void* Deliver(unsigned message, std::unique_ptr<Record> record)
    {
        // Taken before the move, which empties the pointer.
        const void* block = record.get();
        // The watch must stand before the delivery, because the handler may free the record inside
        // it.
        WatchFrees(block);
        DeliverUnwatched(message, std::move(record));
        // The block may already be freed here. The address serves only as a key for FreesOf and
        // for comparisons.
        return block;
    }
    // The same for a flood of records, whose frees are not counted: the
    // allocator of a sanitizer's build gives each a new address.
    template <class Record>
    void DeliverUnwatched(unsigned message, std::unique_ptr<Record> record)
    {
        EXPECT_TRUE(PostRecord(m_frame->Poster().get(), message, std::move(record)));
        // Posting only queues the message. Running the queue here means the handler has finished
        // when the helper returns, so a test can look at the result at once.
        QCoreApplication::processEvents();
    }
    void DeliverNothing(unsigned message)
    {
        // A null record under a message that should carry one, which is how the handlers'
        // complaints are provoked.
        EXPECT_TRUE(m_frame->Poster()->Post(message, 0, nullptr));
        QCoreApplication::processEvents();
    }
    void PostState(int state)
    {
        // The state travels as the number in the first parameter; there is no record to free.
        EXPECT_TRUE(m_frame->Poster()->Post(bridge::kMsgClassroomState, std::uintptr_t(state), nullptr));
        QCoreApplication::processEvents();
    }
    std::intptr_t ClickTile(const CTile* tile)
    {
        // Neither of the answers the tests expect, 0 and 13, so a click that nobody answered
        // cannot pass for one of them.
        std::intptr_t result = -1;
        // The sender is named by the tiles control's id and the tile goes as a bare pointer; it
        // must live until Send returns, and it does, as the answer is read right after.
        EXPECT_TRUE(ui::Send(m_frame->GetWindowId(), tiles::kWmTileClicked, CClassroomManagerDlg::IDC_CLASSROOM_TILES,
                             reinterpret_cast<std::intptr_t>(tile), &result));
        return result;
    }
    std::wstring Classroom(const std::wstring& name)
    {
        // The id comes from the manager, so the classroom exists there before a test opens it or
        // clicks its tile.
        const auto id = StringToCString(m_frameManager->CreateClassroom(name, L"", false, false));
        EXPECT_FALSE(id.empty());
        return id;
    }
    std::wstring StatusText() { return m_frame->StatusBar().GetPaneText(0); }
    std::wstring TileName(const std::wstring& studentId)
    {
        std::shared_ptr<CTile> tile;
        m_frame->ThumbnailsView()->Tiles().GetTile(studentId, tile);
        // A missing tile gives a text of its own, so a failed comparison shows it instead of
        // following a null pointer.
        return tile ? tile->GetName() : L"(none)";
    }

    // Kept at 32 bits although the source returns 64: the count must wrap as in the case that
    // starts at 0xFFFFFE0C and ends at 250.
    std::uint32_t m_tick = 0;
    RecordingView m_view;
};

TEST_F(MainFrameMessagesTest, AJoinLogsTheStudentsNumberNamesAndSecondsSinceTheStartAlsoAcrossTheTickWrap)
{
    LineLimiterClock clock;  // a minute between the joins: each writes its line
    MakeFrame();
    struct Case {
        std::uint32_t start, now;
        const char* seconds;
    };
    // The elapsed time is the 32-bit difference of the ticks, so a wrap does no harm: 250 -
    // 0xFFFFFE0C is 750 ms, or 0.75 s. The last case gives 0xFFFFFFFF ms, 4294967.295 s, which six
    // significant digits turn into 4.29497e+06.
    const Case cases[] = {
        {1000, 1500, "0.5"},
        {0xFFFFFE0Cu, 250, "0.75"},  // the count wrapped 500 ms after the start
        {7, 7, "0"},
        {0, 1234567, "1234.57"},                    // six significant digits
        {0x80000000u, 0x7FFFFFFFu, "4.29497e+06"},  // one millisecond short of a whole turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        clock.NextMinute();
        m_log.Clear();
        m_tick = c.start;
        // A start sets the zero point for the seconds and also begins the student numbers again,
        // which is why each case expects "Student 1".
        PostState(eStarted);
        m_tick = c.now;
        // The name goes in as a wide string and must come out as UTF-8: U+00EB becomes the two
        // bytes C3 AB.
        Deliver(bridge::kMsgStudentJoined, Student(L"S1", L"PC-07", L"Zo\u00EB"));
        EXPECT_LOGGED(1, std::string("Student 1 [PC-07] nick: 'Zo\xC3\xAB' joined after ") + c.seconds + " seconds");
    }
    // The count goes on until the next start.
    Deliver(bridge::kMsgStudentJoined, Student(L"S2", L"PC-08", L""));
    // The tick has not moved since the last case, so the seconds are the same, while the number
    // goes up to 2 because no start came between.
    EXPECT_LOGGED(1, "Student 2 [PC-08] nick: '' joined after 4.29497e+06 seconds");
}

// A computer may join again and again, each time on a new session: its join
// line is written once a minute, with how often it joined since. Every join
// is counted, and another computer's join has a line of its own.
TEST_F(MainFrameMessagesTest, AComputersJoinsAreWrittenOnceAMinuteWithTheCount)
{
    // The clock stands still through the whole flood, so all of its joins fall into one minute.
    LineLimiterClock clock;
    MakeFrame();
    m_tick = 1000;
    PostState(eStarted);
    m_log.Clear();
    // The first of these writes its line; the other 999 are only counted. They go unwatched
    // because of their number.
    for (int i = 0; i < 1000; ++i)
        DeliverUnwatched(bridge::kMsgStudentJoined, Student(L"S1", L"PC-07", L"", 0x0700007F));
    Deliver(bridge::kMsgStudentJoined, Student(L"S2", L"PC-08", L"", 0x0800007F));
    // Picks out the join lines alone, so other lines in the log don't disturb the counts.
    const auto joins = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (text.find(" joined after ") != std::string::npos)
                found.push_back(text);
        return found;
    };
    // The second computer gets number 1001: the joins that wrote no line still used up their
    // numbers.
    EXPECT_EQ(joins(), (std::vector<std::string>{"Student 1 [PC-07] nick: '' joined after 0 seconds",
                                                 "Student 1001 [PC-08] nick: '' joined after 0 seconds"}));

    clock.NextMinute();
    // This join is number 1002. Its line reports 1000 times: the 999 that were held back and this
    // one.
    Deliver(bridge::kMsgStudentJoined, Student(L"S1", L"PC-07", L"", 0x0700007F));
    // Stops the test here if the line is missing, since the next statement indexes it.
    ASSERT_EQ(joins().size(), 3u);
    EXPECT_EQ(joins()[2], "Student 1002 [PC-07] nick: '' joined after 0 seconds (1000 times since the last line)");
}

// A student names itself and its computer: what it chose cannot start a line
// of its own in the teacher's log, and the escapes read back unambiguously.
TEST_F(MainFrameMessagesTest, AJoinLineQuotesTheStudentsNamesWithTheirControlsEscaped)
{
    MakeFrame();
    m_tick = 1000;
    PostState(eStarted);
    m_tick = 1500;
    m_log.Clear();
    // Covers a backslash, a carriage return, a line feed and a bell. The nickname also imitates a
    // whole join line, which would look real if its line feed reached the log as it is.
    Deliver(bridge::kMsgStudentJoined,
            Student(L"S1", L"PC\\07\r", L"Zo\n\aStudent 2 [PC-08] nick: 'x' joined after 0 seconds"));
    // The backslash is doubled, so an escape can be told from the same characters typed by the
    // student. Single quotes stay as they are. The 0.5 seconds are 1500 - 1000 ms.
    EXPECT_LOGGED(1, "Student 1 [PC\\\\07\\r] nick: 'Zo\\n\\x07Student 2 [PC-08] nick: 'x' joined after 0 seconds' "
                     "joined after 0.5 seconds");
    // Looks at every line logged, not just the expected one, for a raw control character.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find_first_of("\r\n\a"), std::string::npos) << text;
}

TEST_F(MainFrameMessagesTest, JoinsLeavesAndNicknamesReachTheViewsAndOnlyJoinsAndLeavesRefreshTheStatusText)
{
    MakeFrame();
    m_frameManager->started = true;
    m_frameManager->connected = 1;
    PostState(eStarted);
    const std::wstring ready = StatusText();

    // Counts how often the frame asks the manager for its status; a join may add exactly one
    // query.
    int queries = m_frameManager->statusQueries;
    m_view.updates.clear();
    Deliver(bridge::kMsgStudentJoined, Student(L"S1", L"PC-1", L"Ann", 0x0100007F));
    EXPECT_EQ(m_frameManager->statusQueries, queries + 1);
    const std::wstring oneConnected = StatusText();
    EXPECT_NE(oneConnected, ready);
    // An assertion, because the lines below index the first update.
    ASSERT_EQ(m_view.Hints(), std::vector<long>{eStudentJoined});
    EXPECT_EQ(m_view.updates[0].id, L"S1");
    EXPECT_EQ(m_view.updates[0].machine, L"PC-1");
    EXPECT_EQ(m_view.updates[0].nickname, L"Ann");
    EXPECT_EQ(m_view.updates[0].address, 0x0100007Fu);
    EXPECT_EQ(TileName(L"S1"), L"Ann");

    // A new name renames the tile; the status text is not asked again.
    m_frameManager->connected = 2;
    // The manager's count was just raised to 2 without telling the window. A refresh caused by the
    // nickname would therefore show up in the text as well as in this counter.
    queries = m_frameManager->statusQueries;
    m_view.updates.clear();
    Deliver(bridge::kMsgNicknameUpdated, Student(L"S1", L"", L"Bea"));
    EXPECT_EQ(m_frameManager->statusQueries, queries);
    EXPECT_EQ(StatusText(), oneConnected);
    ASSERT_EQ(m_view.Hints(), std::vector<long>{eNicknameUpdated});
    EXPECT_EQ(m_view.updates[0].nickname, L"Bea");
    EXPECT_EQ(TileName(L"S1"), L"Bea");

    m_view.updates.clear();
    Deliver(bridge::kMsgStudentLeft, Student(L"S1", L"", L"", 0, 1));
    // The leave is the first message since the join to ask again, and only now does the changed
    // count of 2 reach the text.
    EXPECT_EQ(m_frameManager->statusQueries, queries + 1);
    EXPECT_EQ(StatusText(), teacher::FormatInserts(ui::LoadResString(CMainFrame::IDS_STATUS_CONNECTED),
                                                   {L"2", ui::LoadResString(CMainFrame::IDS_STATUS_STUDENTS)}));
    ASSERT_EQ(m_view.Hints(), std::vector<long>{eStudentLeft});
    EXPECT_EQ(m_view.updates[0].persistent, 1);

    // A record that waited in the student's slot says what the student is
    // now, whichever of the two messages brought it.
    m_view.updates.clear();
    // The message says left but the record says joined. The record wins, so the view gets
    // eStudentJoined; the next two records contradict their messages in the same way.
    auto back = Student(L"S1", L"PC-1", L"Bea");
    back->m_ePresence = StudentPresence::Joined;
    Deliver(bridge::kMsgStudentLeft, std::move(back));
    auto gone = Student(L"S1", L"", L"", 0, 1);
    gone->m_ePresence = StudentPresence::Left;
    Deliver(bridge::kMsgStudentJoined, std::move(gone));
    auto renamed = Student(L"S1", L"", L"Cy");
    renamed->m_ePresence = StudentPresence::Renamed;
    Deliver(bridge::kMsgStudentJoined, std::move(renamed));
    EXPECT_EQ(m_view.Hints(), (std::vector<long>{eStudentJoined, eStudentLeft, eNicknameUpdated}));
    EXPECT_EQ(TileName(L"S1"), L"Cy");

    // A leave that carries a name the window has not shown renames the tile first.
    m_view.updates.clear();
    // One record leads to two hints here, the new name and then the leave. The name has to come
    // first for the tile to be renamed by it.
    auto renamedAndGone = Student(L"S1", L"", L"Dee", 0, 1);
    renamedAndGone->m_ePresence = StudentPresence::Left;
    renamedAndGone->m_bRenamedBeforeLeaving = true;
    Deliver(bridge::kMsgStudentLeft, std::move(renamedAndGone));
    EXPECT_EQ(m_view.Hints(), (std::vector<long>{eNicknameUpdated, eStudentLeft}));
    // The tile is still found after this leave, which was a persistent one.
    EXPECT_EQ(TileName(L"S1"), L"Dee");

    // A join that carries a leave the window had not taken leaves first.
    m_view.updates.clear();
    auto again = Student(L"S1", L"PC-1", L"Dee");
    again->m_ePresence = StudentPresence::Joined;
    again->m_bLeftBefore = true;
    // Belongs to the earlier leave, not to the join. The record's own persistent flag is 0, so the
    // 1 seen in the first update can only come from here.
    again->m_bLeftPersistent = 1;
    Deliver(bridge::kMsgStudentLeft, std::move(again));
    ASSERT_EQ(m_view.Hints(), (std::vector<long>{eStudentLeft, eStudentJoined}));
    EXPECT_EQ(m_view.updates[0].persistent, 1);
}

TEST_F(MainFrameMessagesTest, AThumbnailGoesToTheViewsWithItsBytesSharedThenTheRecordLetsThemGo)
{
    MakeFrame();
    // The test holds one reference and the record will hold another; the use count at the end
    // tells whether anyone kept theirs.
    auto bytes = std::make_shared<COrvelMemoryBuffer>();
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(bytes->Append(data, sizeof data));
    auto thumbnail = std::make_unique<ThumbnailInfo>();
    thumbnail->m_strStudentId = L"S7";
    thumbnail->m_spImageBuffer = bytes;
    const void* record = Deliver(bridge::kMsgThumbnail, std::move(thumbnail));
    ASSERT_EQ(m_view.Hints(), std::vector<long>{eThumbnailReceived});
    EXPECT_EQ(m_view.updates[0].id, L"S7");
    // The same address means the view saw the very buffer that was posted, not a copy.
    EXPECT_EQ(m_view.updates[0].buffer, bytes.get());
    EXPECT_EQ(FreesOf(record), 1);
    // Only the test's reference is left: the record, its hint and the views have let go of the
    // bytes.
    EXPECT_EQ(bytes.use_count(), 1);
}

// Every message the window handles is followed by an update of every
// command's state, and a student sends thumbnail after thumbnail: those
// updates write nothing, with or without students connected.
TEST_F(MainFrameMessagesTest, AFloodOfThumbnailsWritesNoLineThroughTheCommandsUpdates)
{
    const std::wstring lab = Classroom(L"Lab");
    MakeFrame();
    m_document.SetClassroomId(lab);
    Deliver(bridge::kMsgStudentJoined, Student(L"S7", L"PC-07", L""));
    // Both rounds run in a started class, first with nobody connected and then with one student,
    // as the commands' states may depend on either.
    for (const int connected : {0, 1}) {
        SCOPED_TRACE(connected);
        m_frameManager->started = true;
        m_frameManager->connected = connected;
        PostState(eStarted);
        // Cleared after the state change, whose own lines are not in question here.
        m_log.Clear();
        const std::size_t before = m_view.Hints().size();
        for (int i = 0; i < 1000; ++i) {
            auto thumbnail = std::make_unique<ThumbnailInfo>();
            thumbnail->m_strStudentId = L"S7";
            DeliverUnwatched(bridge::kMsgThumbnail, std::move(thumbnail));
        }
        // Every thumbnail must still reach the views, or a quiet log would prove only that nothing
        // was handled.
        EXPECT_EQ(m_view.Hints().size(), before + 1000);
        for (const auto& [level, text] : m_log.Lines())
            EXPECT_EQ(level, 0) << text;
    }
}

// A thumbnail that its student's leave withdrew before the window took it
// shows nothing and is no error.
TEST_F(MainFrameMessagesTest, AWithdrawnThumbnailShowsNothingAndLogsNothing)
{
    MakeFrame();
    auto waiting = CNewestWinsSlots<ThumbnailInfo>::Create({});
    auto thumbnail = std::make_unique<ThumbnailInfo>();
    thumbnail->m_strStudentId = L"S7";
    // The message is queued while the record waits in the student's slot. Events must not run
    // before the withdrawal below, or the thumbnail would simply be shown.
    ASSERT_TRUE(PostNewestRecord(m_frame->Poster().get(), bridge::kMsgThumbnail, *waiting, L"S7", std::move(thumbnail)));
    waiting->Withdraw(L"S7");
    m_log.Clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_view.updates.empty());
    // Lines of a lower level may appear; the handlers' complaints about a missing record come at
    // level 3 and would fail here.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_LT(level, 2) << text;
}

TEST_F(MainFrameMessagesTest, ADiscoveredComputerIsKeptByTheDocumentItselfNotACopy)
{
    MakeFrame();
    // The document sorts found computers by the open classroom, so one is opened before the
    // computer arrives.
    m_document.SetClassroomId(Classroom(L"Alpha"));
    auto computer = std::make_unique<CComputerInfo>();
    computer->m_strName = L"PC-9";
    computer->m_dwIPAddress = 0x0900000A;
    const void* record = Deliver(bridge::kMsgComputerFound, std::move(computer));
    std::list<std::shared_ptr<CComputerInfo>> kept;
    m_document.GetComputersNotInClassroom(kept);
    ASSERT_EQ(kept.size(), 1u);
    // Deliver returned the posted record's address, so equality shows that the document took over
    // that very block.
    EXPECT_EQ(kept.front().get(), record);
    // No free yet, because the document still shares the computer. This is the one record here
    // that outlives its handler.
    EXPECT_EQ(FreesOf(record), 0);
    ASSERT_EQ(m_view.Hints(), std::vector<long>{eComputerDiscovered});
    EXPECT_EQ(m_view.updates[0].machine, L"PC-9");
}

// Every record is freed once: after it was handled, when it came without a
// record or with one of another kind, and when its handler ended in an exception.
TEST_F(MainFrameMessagesTest, EveryRecordIsFreedOnceOnEveryRoad)
{
    MakeFrame();
    struct Message {
        unsigned number;
        const char* nullLine;
        bool throwsOnStatus;  // its handler asks for the status text
    };
    // Joins and leaves ask the manager for the status text, so only they can be made to fail
    // through it; the other three don't ask.
    const Message messages[] = {
        {bridge::kMsgStudentJoined, "CMainFrame::OnStudentJoined - invalid student param", true},
        {bridge::kMsgStudentLeft, "CMainFrame::OnStudentDisconnected - invalid student param", true},
        {bridge::kMsgNicknameUpdated, "CMainFrame::OnNicknameUpdated - invalid student param", false},
        {bridge::kMsgThumbnail, "CMainFrame::OnThumbnailReceived - invalid thumbnail param", false},
        {bridge::kMsgComputerFound, "CMainFrame::OnComputerDiscovered - invalid computer param", false},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.nullLine);
        // Handled (the document keeps a computer, see above).
        if (m.number != bridge::kMsgComputerFound) {
            const void* record = m.number == bridge::kMsgThumbnail
                                     ? Deliver(m.number, std::make_unique<ThumbnailInfo>())
                                     : Deliver(m.number, Student(L"S1", L"PC-1", L"Ann"));
            EXPECT_EQ(FreesOf(record), 1);
        }
        // Without a record, and with a record of another kind.
        m_log.Clear();
        DeliverNothing(m.number);
        EXPECT_LOGGED(3, m.nullLine);
        m_log.Clear();
        // A number posted where a record is expected is treated like no record, with the same
        // line, but it is still an allocation that must be freed once.
        EXPECT_EQ(FreesOf(Deliver(m.number, std::make_unique<std::uint64_t>(7))), 1);
        EXPECT_LOGGED(3, m.nullLine);
        // An exception inside the handler: logged, no hint, freed.
        if (m.throwsOnStatus) {
            m_log.Clear();
            m_view.updates.clear();
            // Set for this one delivery and taken back at once, so the messages of the next rounds
            // are handled normally.
            m_frameManager->throwOnStatus = true;
            EXPECT_EQ(FreesOf(Deliver(m.number, Student(L"S1", L"PC-1", L"Ann"))), 1);
            m_frameManager->throwOnStatus = false;
            EXPECT_CAUGHT_IN("CMainFrameMessages.cpp");
            // The status is asked for before the views are told, so the exception leaves them
            // without a hint.
            EXPECT_TRUE(m_view.updates.empty());
        }
    }
}

TEST_F(MainFrameMessagesTest, StartedAndStoppedSetTheClassButtonsTextsAndStartedSendsTheStoredZoomsTileSize)
{
    MakeFrame();
    auto* button = Control(ID_GROUP_CLASS, ID_CLASS_START_STOP);
    ASSERT_NE(button, nullptr);
    // The tip's text serves both as the tooltip and as the description.
    const auto expectTexts = [&](unsigned caption, unsigned tip) {
        EXPECT_EQ(button->GetCaption(), ui::LoadResString(caption));
        EXPECT_EQ(button->GetTooltip(), ui::LoadResString(tip));
        EXPECT_EQ(button->GetDescription(), ui::LoadResString(tip));
    };
    const std::pair<unsigned, const wchar_t*> sizes[] = {
        {0, L"thumbnail size 170 x 102"}, {1, L"thumbnail size 300 x 180"}, {2, L"thumbnail size 366 x 219"}};
    for (const auto& [position, size] : sizes) {
        SCOPED_TRACE(position);
        // Stored before the start is posted, because the started state reads the position when it
        // arrives.
        ASSERT_TRUE(CTeacherRegSettings(false).SetZoomSliderPosition(position));
        m_frameManager->calls.clear();
        m_view.updates.clear();
        PostState(eStarted);
        EXPECT_EQ(m_frameManager->calls, std::vector<std::wstring>{size});
        EXPECT_EQ(m_document.m_nClassroomState, eStarted);
        EXPECT_EQ(m_view.Hints(), std::vector<long>{eClassroomStateChanged});
        expectTexts(140, 165);
        // Between states the button keeps its texts; stopped, it offers the start.
        for (const int between : {eStarting, eStopping}) {
            PostState(between);
            EXPECT_EQ(m_document.m_nClassroomState, between);
            expectTexts(140, 165);
        }
        PostState(::eStopped);
        EXPECT_EQ(m_frameManager->calls, std::vector<std::wstring>{size});  // no pending restart: no start
        // Once stopped, the caption is again the string that has the command's own id.
        expectTexts(ID_CLASS_START_STOP, 156);
    }
    // Only the last position's updates are left, as each round clears the list: started, starting,
    // stopping and stopped make four.
    EXPECT_EQ(m_view.Hints(), std::vector<long>(4, eClassroomStateChanged));

    // Without settings the middle size; without a manager no size at all.
    ASSERT_TRUE(CTeacherRegSettings(false).SetZoomSliderPosition(0));
    // The stored position is now 0, which would give 170 x 102. Getting 300 x 180 shows that it is
    // not read without settings.
    m_app.settings = nullptr;
    m_frameManager->calls.clear();
    PostState(eStarted);
    EXPECT_EQ(m_frameManager->calls, std::vector<std::wstring>{L"thumbnail size 300 x 180"});
    m_app.manager = nullptr;
    m_frameManager->calls.clear();
    // Stopped comes first so that the texts really change and the started texts checked below must
    // have been set anew, even without a manager.
    PostState(::eStopped);
    PostState(eStarted);
    EXPECT_TRUE(m_frameManager->calls.empty());
    expectTexts(140, 165);
    SavePicture(*m_frame, "mainframe_class_started");
}

TEST_F(MainFrameMessagesTest, EveryStateProtectsOnlyTheOpenClassroomsTileOnTheClassroomPage)
{
    const std::wstring alpha = Classroom(L"Alpha"), beta = Classroom(L"Beta");
    auto& frame = MakeFrame();
    m_document.SetClassroomId(alpha);
    // The system button brings up the classroom page, whose tiles are looked up next.
    frame.GetRibbonBar()->GetSystemButton()->Click();
    QCoreApplication::processEvents();
    std::shared_ptr<CTile> alphaTile, betaTile;
    frame.ClassroomManager().Tiles().GetTile(alpha, alphaTile);
    frame.ClassroomManager().Tiles().GetTile(beta, betaTile);
    ASSERT_TRUE(alphaTile && betaTile);
    bool open = false;
    for (const int state : {eStarted, eStarting, ::eStopped, eStopping, 9}) {
        SCOPED_TRACE(state);
        // Flips each round, so the protection must move from one tile to the other every time:
        // beta, alpha, beta, alpha, beta. A tile that kept its old protection would fail in the
        // next round.
        open = !open;
        // The open classroom changes before the state is posted, since the handler protects the
        // tile of whichever is open then.
        m_document.SetClassroomId(open ? beta : alpha);
        PostState(state);
        EXPECT_EQ(betaTile->IsProtectedForEdit(), open);
        EXPECT_EQ(betaTile->IsProtectedForDelete(), open);
        EXPECT_EQ(alphaTile->IsProtectedForEdit(), !open);
        EXPECT_EQ(alphaTile->IsProtectedForDelete(), !open);
    }
}

// A click answers 0 when the clicked classroom is open afterwards and 13 when it was turned down.
// A started class is first stopped silently after a yes, and starts again in the new classroom
// only when its stopped state arrives.
TEST_F(MainFrameMessagesTest, ClickingAClassroomTileOpensItAndStartsRestartsOrLeavesTheClassByItsState)
{
    const std::wstring alpha = Classroom(L"Alpha"), beta = Classroom(L"Beta");
    MakeFrame();
    m_frameManager->listed = 0;
    // Names beta outright, because in every case that leads to a start the clicked classroom is
    // beta.
    const std::vector<std::wstring> start = {L"start " + beta, L"hit MainToolbar StartClass '' 0"};
    const std::vector<std::wstring> silentStop = {L"stop silently", L"hit MainToolbar StopClass '' 0"};
    struct Case {
        const char* name;
        int state;
        std::wstring open, clicked;
        int answer;  // to the question before a started class's classroom changes
        std::intptr_t result;
        std::wstring openAfter;
        std::vector<std::wstring> calls;
    };
    // An answer of 0 means that no question may be asked. With a class starting or stopping, the
    // click is refused while a classroom is open, but with none open it opens the clicked one
    // without starting anything.
    const Case cases[] = {
        {"stopped", ::eStopped, alpha, beta, 0, 0, beta, start},
        {"same tile", eStarted, alpha, alpha, 0, 0, alpha, {}},
        {"no such classroom", ::eStopped, alpha, L"{NOT-SAVED}", 0, 13, alpha, {}},
        {"started, switch refused", eStarted, alpha, beta, ui::kIdNo, 13, alpha, {}},
        {"started", eStarted, alpha, beta, ui::kIdYes, 0, beta, silentStop},
        {"starting", eStarting, alpha, beta, 0, 13, alpha, {}},
        {"stopping", eStopping, alpha, beta, 0, 13, alpha, {}},
        {"starting, none open", eStarting, L"", beta, 0, 0, beta, {}},
        {"stopping, none open", eStopping, L"", beta, 0, 0, beta, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_document.SetClassroomId(c.open);
        // Set directly rather than posted, so no handler runs and no call gets into the list
        // before the click.
        m_document.m_nClassroomState = c.state;
        m_answers.clear();
        if (c.answer)
            m_answers.push_back(c.answer);
        m_boxes.clear();
        m_frameManager->calls.clear();
        // A tile of the test's own is enough, since it is the id that tells the window which
        // classroom was meant.
        CTile tile(nullptr, L"tile", false);
        tile.SetID(c.clicked);
        EXPECT_EQ(ClickTile(&tile), c.result);
        EXPECT_EQ(m_document.GetClassroomId(), c.openAfter);
        EXPECT_EQ(m_frameManager->calls, c.calls);
        EXPECT_EQ(m_boxes.size(), c.answer ? 1u : 0u);
        // Stopped arrives: only the silently stopped class starts again, once.
        m_frameManager->calls.clear();
        PostState(::eStopped);
        // The second one must find no restart left, as the first has used it up; otherwise the
        // class would start again at every stop.
        PostState(::eStopped);
        // For the case "stopped" the list stays empty here: its start was already made by the
        // click itself.
        EXPECT_EQ(m_frameManager->calls, c.calls == silentStop ? start : std::vector<std::wstring>{});
    }

    EXPECT_EQ(ClickTile(nullptr), 13);
    EXPECT_LOGGED(3, "CMainFrame::OnClassroomTileClicked - invalid pTile");
}

// A thumbnail as the command library hands it to the bridge.
TEST_F(MainFrameMessagesTest, TheBridgesAndTheDiscoveryWorkersOwnPostsFromTheirThreadsReachTheHandlers)
{
    auto& frame = MakeFrame();
    m_document.SetClassroomId(Classroom(L"Alpha"));
    const auto bytes = std::make_shared<COrvelMemoryBuffer>();
    // These calls only post. The handlers run on the test's thread, in processEvents, so the views
    // are not touched from this one.
    std::thread library([&] {
        m_frameManager->OnClassroomStateChanged(eStarted);
        m_frameManager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(bytes, "S9"));
        frame.DiscoveryService()->OnServiceResolved(L"PC-3", 0x0300000A);
    });
    // Joined before the events run, so all three posts are queued by then and the lambda's
    // references stay valid.
    library.join();
    QCoreApplication::processEvents();
    // Posts from a single thread to one window arrive in the order they were made.
    EXPECT_EQ(m_view.Hints(), (std::vector<long>{eClassroomStateChanged, eThumbnailReceived, eComputerDiscovered}));
    EXPECT_EQ(m_document.m_nClassroomState, eStarted);
    EXPECT_EQ(m_view.updates[1].buffer, bytes.get());
    // The fake thumbnail, the record and the hint have all dropped their share.
    EXPECT_EQ(bytes.use_count(), 1);
    EXPECT_EQ(m_view.updates[2].machine, L"PC-3");
}

TEST_F(MainFrameMessagesTest, TheLastLiveViewClosingStopsTheLiveViewWhileThereIsAManager)
{
    auto& frame = MakeFrame();
    ASSERT_TRUE(ui::Post(frame.GetWindowId(), display::kMsgLiveViewClosed, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frameManager->liveViewStops, 1);
    // Only the application's pointer is cleared. The test's manager still exists, so its counter
    // can be read below.
    m_app.manager = nullptr;
    ASSERT_TRUE(ui::Post(frame.GetWindowId(), display::kMsgLiveViewClosed, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frameManager->liveViewStops, 1);
}

TEST_F(MainFrameMessagesTest, ASelectionChangeRefreshesTheStatusText)
{
    auto& frame = MakeFrame();
    m_frameManager->started = true;
    m_frameManager->connected = 3;
    m_frameManager->selected = 1;
    // Sent, not posted: the handler has run by the time this returns, so no events need
    // processing.
    ASSERT_TRUE(ui::Send(frame.GetWindowId(), teacher::kWmStudentSelection, 0, 0));
    // The selected count comes first and the connected one second, here 1 and 3.
    EXPECT_EQ(StatusText(), teacher::FormatInserts(ui::LoadResString(CMainFrame::IDS_STATUS_SELECTED), {L"1", L"3"}));
    EXPECT_TRUE(frame.HasSelectedStudents());
}

TEST_F(MainFrameMessagesTest, TheBrokersCloseMessageClosesTheWindowAsTheUserWould)
{
    auto& frame = MakeFrame();
    const unsigned close = ui::RegisterMessage("E8BA5909-7521-41F8-9865-FFC45D347DBE");
    // The frame must know the number before the message arrives; it is registered at run time.
    frame.SetCloseMessage(close);
    ASSERT_TRUE(ui::Post(frame.GetWindowId(), close, 0));
    QCoreApplication::processEvents();
    // Qt holds back a deferred delete while processEvents runs outside an event loop, so it has to
    // be sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window is destroyed by now; the reference taken from MakeFrame must not be used any
    // more.
    EXPECT_TRUE(m_frame.isNull());
}

// A frame whose ribbon could not be made.
class RibbonlessFrame : public CMainFrame {
protected:
    bool CreateRibbonBar() override { return false; }
};

TEST_F(MainFrameMessagesTest, CaptionsOfAMissingRibbonGroupOrControlAreLogged)
{
    auto& frame = MakeFrame();
    // Each call fails at a different step: first a group that doesn't exist, then a control that
    // is not in an existing group.
    frame.SetRibbonControlCaption(9999, ID_CLASS_START_STOP, L"a", L"b");
    EXPECT_LOGGED(3, "CMainFrame::SetRibbonControlCaption - invalid pRibbonGroup");
    frame.SetRibbonControlCaption(ID_GROUP_CLASS, ID_PRESENTATION_DEMO, L"a", L"b");
    EXPECT_LOGGED(3, "CMainFrame::SetRibbonControlCaption - invalid pRibbonControl");
    // Neither failed call has touched the caption of the real button.
    EXPECT_EQ(Control(ID_GROUP_CLASS, ID_CLASS_START_STOP)->GetCaption(), ui::LoadResString(ID_CLASS_START_STOP));

    // Made outside the fixture's MakeFrame, so the test owns it and deletes it itself.
    auto* ribbonless = new RibbonlessFrame;
    EXPECT_FALSE(ribbonless->LoadFrame(&m_document));
    // Group and control are valid ids here, so the missing ribbon bar is the only thing left to
    // complain about.
    ribbonless->SetRibbonControlCaption(ID_GROUP_CLASS, ID_CLASS_START_STOP, L"a", L"b");
    EXPECT_LOGGED(3, "CMainFrame::SetRibbonControlCaption - invalid m_pRibbonBar");
    delete ribbonless;
}

}  // namespace
}  // namespace orvel::test
