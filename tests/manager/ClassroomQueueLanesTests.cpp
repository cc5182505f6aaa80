// The controller's classroom queue with its own lanes, its consumer held
// still in a callback: what one student's flood leaves waiting (one of each
// replaceable kind, the newest, in the order last sent), what is kept and
// refused, what one computer may hold in bytes, a join on a session id that
// another computer left things under, a student's leave and join again and
// again, a presenter's cursor and frames, where the teacher's
// requests and another student's messages go, and the line that counts what
// was replaced, once a minute per student.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/engines/DeferredImage.h"
#include "command/manager/TeacherController.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/Wait.h"

using namespace orvel::test;

namespace {

using Item = CTeacherController::CClassroomItem;
using Queue = CTeacherController::ClassroomQueue;
using Store = COrvelFairStore<Item>;

class HeldConsumer {
public:
    void operator()(const std::shared_ptr<Item>& item)
    {
        std::unique_lock lock(m_mutex);
        m_seen.push_back(item->spMessage);
        if (m_seen.size() == m_nHoldAt)
            m_letGo.wait(lock, [this] { return m_bLetGo; });
    }
    // The next message holds the worker again until let go.
    void Hold()
    {
        std::lock_guard lock(m_mutex);
        m_bLetGo = false;
        m_nHoldAt = m_seen.size() + 1;
    }
    void LetGo()
    {
        std::lock_guard lock(m_mutex);
        m_bLetGo = true;
        m_letGo.notify_all();
    }
    std::vector<std::shared_ptr<COrvelMessageBase>> Seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_seen;
    std::size_t m_nHoldAt = 1;
    bool m_bLetGo = false;
};

class ClassroomQueueLanesTest : public LoggedTest {
protected:
    void SetUp() override
    {
        m_queue = std::make_unique<Queue>(
            [this](const std::shared_ptr<Item>& item) { m_consumer(item); },
            CTeacherController::ClassroomStore(
                [this] { return Store::Clock::time_point(std::chrono::seconds(m_nNow.load())); }, kComputerBytes,
                m_names));
        ASSERT_TRUE(m_queue->Start());
        // The teacher's first request holds the worker.
        ASSERT_TRUE(Push(Request()));
        ASSERT_TRUE(WaitUntil([&] { return m_consumer.Seen().size() == 1; }));
    }
    void TearDown() override
    {
        m_consumer.LetGo();
        m_queue->Stop();
    }
    bool Push(const std::shared_ptr<COrvelMessageBase>& message, std::int32_t student = Item::kNoStudent)
    {
        return m_queue->Push(std::make_shared<Item>(Item{message, student}));
    }
    std::vector<std::shared_ptr<COrvelMessageBase>> Drain()
    {
        m_consumer.LetGo();
        EXPECT_TRUE(WaitUntil([&] { return m_queue->IsIdle(); }));
        auto seen = m_consumer.Seen();
        seen.erase(seen.begin());
        return seen;
    }

    static std::shared_ptr<COrvelMessageBase> Request()
    {
        return MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageGetFrame);
    }
    static std::shared_ptr<COrvelMessageBase> Thumbnail(std::uint16_t sender, std::uint32_t peer = 0)
    {
        auto frame = MakeMessage<COrvelMessageFrameSend>(MessageType::COrvelMessageFrameSend);
        frame->m_nSenderMcsId = sender;
        frame->m_nPeerAddress = peer;
        return frame;
    }
    static std::shared_ptr<COrvelMessageBase> LiveView(std::uint16_t sender, std::uint32_t peer = 0)
    {
        auto frame = MakeMessage<COrvelMessageLiveViewFrameSend>(MessageType::COrvelMessageLiveViewFrameSend);
        frame->m_nSenderMcsId = sender;
        frame->m_nPeerAddress = peer;
        return frame;
    }
    static std::shared_ptr<COrvelMessageBase> ClientInformation(std::uint16_t sender, std::uint32_t address = 0,
                                                                const std::wstring& nickname = {})
    {
        auto join = MakeMessage<COrvelEventStudentJoin>(MessageType::COrvelEventStudentJoin);
        join->m_nMCSId = sender;
        join->m_nIPAddress = address;
        join->m_strNickname = nickname;
        return join;
    }
    static std::shared_ptr<COrvelMessageBase> Container(std::uint16_t sender, std::uint32_t kind)
    {
        auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        container->SetSenderMcsId(sender);
        container->m_nType = kind;
        return container;
    }
    // A container that holds kLargeBytes: 32 of them fill a computer's bytes.
    static std::shared_ptr<COrvelMessageBase> LargeContainer(std::uint16_t sender)
    {
        static const std::string bytes(kLargeBytes, 'x');
        auto container = std::make_shared<COrvelMessageDataContainer>();
        container->m_nType = 9;
        container->SetData(static_cast<std::uint32_t>(bytes.size()), bytes.data());
        container->SetSenderMcsId(sender);
        return container;
    }
    static std::shared_ptr<COrvelMessageBase> Leave(std::uint16_t student)
    {
        auto leave = MakeMessage<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
        leave->m_userId = student;
        return leave;
    }

    // Lets what waits be handled, then holds the worker again on a new
    // request of the teacher; what was handled is forgotten.
    void DrainAndHold()
    {
        Drain();
        m_consumer.Hold();
        m_nSeenBefore = m_consumer.Seen().size();
        ASSERT_TRUE(Push(Request()));
        ASSERT_TRUE(WaitUntil([&] { return m_consumer.Seen().size() == m_nSeenBefore + 1; }));
    }
    // What was handled since the worker was last held, without the holding request.
    std::vector<std::shared_ptr<COrvelMessageBase>> DrainSinceHold()
    {
        auto seen = Drain();
        seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(m_nSeenBefore));
        return seen;
    }

    // What one computer may hold waiting here: the production bound's rules
    // on a smaller scale, so that a flood that crosses it stays light.
    static constexpr std::size_t kComputerBytes = 1024 * 1024;
    static constexpr std::size_t kLargeBytes = kComputerBytes / 32;

    HeldConsumer m_consumer;
    // The computers the teacher knows the sessions by, for the lane reports.
    std::shared_ptr<CSessionComputers> m_names = std::make_shared<CSessionComputers>();
    std::size_t m_nSeenBefore = 0;
    std::atomic<long> m_nNow{5000};
    std::unique_ptr<Queue> m_queue;
};

const char* const kStudent7Line = "CTeacherController - classroom queue, student 7: ";

std::size_t LinesOf(const LogCapture& log, const std::string& prefix)
{
    std::size_t count = 0;
    for (const auto& [level, text] : log.Lines())
        count += text.rfind(prefix, 0) == 0;
    return count;
}

TEST_F(ClassroomQueueLanesTest, OfAFloodingStudentsFramesJoinsAndNicknamesTheNewestWaitsAndTheCountIsLoggedOnceAMinute)
{
    std::shared_ptr<COrvelMessageBase> last[4];
    for (int i = 0; i < 250; ++i) {
        last[0] = Thumbnail(7);
        last[1] = LiveView(7);
        last[2] = ClientInformation(7);
        last[3] = Container(7, eDataContainerNickname);
        for (const auto& message : last)
            ASSERT_TRUE(Push(message));
    }
    // Other containers wait up to the bound; a leave is kept beyond it.
    std::vector<std::shared_ptr<COrvelMessageBase>> others;
    for (std::size_t i = 0; i < CTeacherController::kStudentLaneBound; ++i) {
        others.push_back(Container(7, 9));
        ASSERT_TRUE(Push(others.back()));
    }
    EXPECT_FALSE(Push(Container(7, 9)));
    // Anything else that came on the student's session is its own, and bounded too.
    EXPECT_FALSE(Push(Request(), 7));
    const auto leave = Leave(7);
    ASSERT_TRUE(Push(leave));
    EXPECT_EQ(LinesOf(m_log, kStudent7Line), 0u);

    m_nNow += 60;
    ASSERT_TRUE(Push(Thumbnail(8)));  // the minute is over: the next push reports
    EXPECT_TRUE(m_log.Contains(2, std::string(kStudent7Line) +
                                      "995 waiting messages replaced by newer ones and 2 refused over the bound in "
                                      "the last minute."));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(Push(Thumbnail(7)));  // replaces nothing: the leave fences the waiting one
    ASSERT_TRUE(Push(Thumbnail(7)));
    EXPECT_EQ(LinesOf(m_log, kStudent7Line), 1u);

    const auto seen = Drain();
    std::vector<std::shared_ptr<COrvelMessageBase>> ofSeven;
    for (const auto& message : seen)
        if (message != seen[1])  // student 8's thumbnail takes its turn in between
            ofSeven.push_back(message);
    // The first join stays: what came after it needs it.
    ASSERT_EQ(ofSeven.size(), 1 + 4 + others.size() + 2);
    EXPECT_EQ(ofSeven[0]->m_nMsgType, MessageTypeCode(MessageType::COrvelEventStudentJoin));
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(ofSeven[1 + kind], last[kind]) << kind;
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ(ofSeven[5 + i], others[i]);
    EXPECT_EQ(ofSeven[5 + others.size()], leave);
    EXPECT_EQ(ofSeven.back()->m_nMsgType, MessageTypeCode(MessageType::COrvelMessageFrameSend));
}

// A frame replaces only the waiting frame of its kind that came from the same
// computer: another computer that names the student has a place of its own
// beside the student's frame and never pushes it out.
TEST_F(ClassroomQueueLanesTest, AFrameReplacesOnlyAFrameOfItsKindFromTheSameComputer)
{
    const std::uint32_t own = 0x0500007F;
    const std::uint32_t other = 0x0600007F;
    std::vector<std::shared_ptr<COrvelMessageBase>> newest;
    for (const auto make : {&Thumbnail, &LiveView}) {
        ASSERT_TRUE(Push(make(7, own)));
        ASSERT_TRUE(Push(make(7, other)));
        newest.push_back(make(7, own));
        ASSERT_TRUE(Push(newest.back()));
        newest.push_back(make(7, other));
        ASSERT_TRUE(Push(newest.back()));
    }
    EXPECT_EQ(Drain(), newest);
}

// A message waits in the lane of the student whose session brought it,
// whatever student it names; only one that came on no session goes by the
// student it names.
TEST_F(ClassroomQueueLanesTest, AMessageWaitsInTheLaneOfTheSessionThatBroughtItNotOfTheStudentItNames)
{
    for (std::size_t i = 0; i < CTeacherController::kStudentLaneBound; ++i)
        ASSERT_TRUE(Push(Container(7, 9), 7));
    EXPECT_FALSE(Push(Container(8, 9), 7)) << "brought by 7's session: 7's lane, full";
    EXPECT_FALSE(Push(Container(7, 9))) << "on no session, naming 7: 7's lane";
    EXPECT_TRUE(Push(Container(7, 9), 8)) << "brought by 8's session: 8's lane";
    EXPECT_TRUE(Push(Container(8, 9)));
}

TEST_F(ClassroomQueueLanesTest, TheTeachersRequestAndAnotherStudentsFrameGoBeforeAFloodAndOneRequestWaits)
{
    // Two students of two computers join.
    ASSERT_TRUE(Push(ClientInformation(7, 0x0500007F), 7));
    ASSERT_TRUE(Push(ClientInformation(8, 0x0600007F), 8));
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(Push(Container(7, 9)));
    ASSERT_TRUE(Push(Thumbnail(7)));
    const auto other = Thumbnail(8);
    ASSERT_TRUE(Push(other));
    const auto first = Request();
    const auto newest = Request();
    ASSERT_TRUE(Push(first));
    ASSERT_TRUE(Push(newest));  // one request serves everybody: the newest waits in its place

    const auto seen = Drain();
    ASSERT_EQ(seen.size(), 2 + 255u + 1 + 1 + 1);
    // The joins, the request, one of the flood, then the other's frame.
    EXPECT_EQ(seen[2], newest);
    EXPECT_EQ(seen[4], other);
}

// A computer that attaches, joins and closes again and again has a session
// (and a lane) for each time: all of them together take one turn beside
// another computer's student. Sessions that never join (a computer that
// opens hundreds and only sends) share one turn too.
TEST_F(ClassroomQueueLanesTest, TheSessionsOfOneComputerShareOneTurnBesideAnotherComputersStudent)
{
    const auto other = ClientInformation(8, 0x0500007F);
    ASSERT_TRUE(Push(other, 8));
    for (std::uint16_t session = 100; session < 400; ++session) {
        ASSERT_TRUE(Push(ClientInformation(session, 0x0600007F), session));
        ASSERT_TRUE(Push(Leave(session), session));
    }
    for (std::uint16_t session = 500; session < 800; ++session)
        ASSERT_TRUE(Push(Container(session, 9), session));
    const auto thumbnail = Thumbnail(8);
    ASSERT_TRUE(Push(thumbnail));

    const auto seen = Drain();
    ASSERT_EQ(seen.size(), 2u + 600 + 300);
    EXPECT_EQ(seen[0], other);
    const auto* first = dynamic_cast<const COrvelEventStudentJoin*>(seen[1].get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_nMCSId, 100);
    const auto* unjoined = dynamic_cast<const COrvelMessageDataContainer*>(seen[2].get());
    ASSERT_TRUE(unjoined);
    EXPECT_EQ(unjoined->GetSenderMcsId(), 500);
    EXPECT_EQ(seen[3], thumbnail);
}

// A session's computer is forgotten at its leave: the next session the id
// goes to has not joined until it joins. A join that tells no address names
// no computer either.
TEST_F(ClassroomQueueLanesTest, ASessionIdThatLeftIsNoLongerItsComputers)
{
    ASSERT_TRUE(Push(ClientInformation(8, 0x0600007F), 8));
    ASSERT_TRUE(Push(ClientInformation(100, 0x0600007F), 100));
    ASSERT_TRUE(Push(Leave(100), 100));
    ASSERT_TRUE(Push(ClientInformation(600, 0), 600));
    Drain();
    m_consumer.Hold();
    ASSERT_TRUE(Push(Request()));
    ASSERT_TRUE(WaitUntil([&] { return m_consumer.Seen().size() == 6; }));
    // Student 8 of that computer sends two, the reused id, another session
    // that has not joined and the one that joined from no address send one
    // each: those three share the not-joined turn.
    const auto own = Container(8, 9);
    ASSERT_TRUE(Push(own, 8));
    ASSERT_TRUE(Push(Container(8, 9), 8));
    ASSERT_TRUE(Push(Container(100, 9), 100));
    ASSERT_TRUE(Push(Container(500, 9), 500));
    ASSERT_TRUE(Push(Container(600, 9), 600));
    const auto seen = Drain();
    ASSERT_EQ(seen.size(), 5u + 5);
    EXPECT_EQ(seen[5], own);
    const auto sender = [&](std::size_t i) {
        return dynamic_cast<const COrvelMessageDataContainer&>(*seen[i]).GetSenderMcsId();
    };
    EXPECT_EQ(sender(6), 100);
    EXPECT_EQ(sender(7), 8);
    EXPECT_EQ(sender(8), 500);
    EXPECT_EQ(sender(9), 600);
}

// Many sessions of one computer, joined or not, each sending large
// containers: what waits of that computer stays within its bytes, and
// another computer's student is served at the next turn.
TEST_F(ClassroomQueueLanesTest, WhatWaitsOfOneComputerStaysWithinItsBytesHoweverManySessionsItOpens)
{
    const std::uint32_t flooder = 0x0600007F;
    ASSERT_TRUE(Push(ClientInformation(8, 0x0500007F), 8));
    for (std::uint16_t session = 200; session < 264; ++session)
        ASSERT_TRUE(Push(ClientInformation(session, flooder), session));
    DrainAndHold();

    std::size_t taken[2] = {0, 0};  // sessions that never joined, sessions that did
    for (int round = 0; round < 4; ++round)
        for (std::uint16_t i = 0; i < 64; ++i)
            for (const int joined : {0, 1}) {
                const auto session = static_cast<std::uint16_t>((joined ? 200 : 100) + i);
                taken[joined] += Push(LargeContainer(session), session);
            }
    for (const std::size_t count : taken) {
        EXPECT_GT(count, 0u);
        EXPECT_LE(count * kLargeBytes, kComputerBytes);
    }
    const auto thumbnail = Thumbnail(8);
    ASSERT_TRUE(Push(thumbnail));

    const auto seen = DrainSinceHold();
    ASSERT_EQ(seen.size(), taken[0] + taken[1] + 1);
    EXPECT_EQ(seen[2], thumbnail) << "one of each flooding group, then the other computer";
}

// A student's lane report names the computer the teacher knows its session
// by beside its random id, the name escaped; an id the teacher knows no
// computer of is named alone.
TEST_F(ClassroomQueueLanesTest, AStudentsLaneReportNamesItsComputerBesideItsId)
{
    m_names->Note(9, L"PC\n9", 0x0900007F);
    for (const std::uint16_t session : {9, 10}) {
        // Two computers: each has its report.
        ASSERT_TRUE(Push(ClientInformation(session, 0x0000007F | std::uint32_t(session) << 24), session));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Push(Container(session, eDataContainerNickname), session));
    }
    m_nNow += 60;
    ASSERT_TRUE(Push(Thumbnail(8)));
    const std::string replaced =
        ": 2 waiting messages replaced by newer ones and 0 refused over the bound in the last minute.";
    EXPECT_TRUE(m_log.Contains(2, "CTeacherController - classroom queue, student 9 (PC\\n9[127.0.0.9])" + replaced));
    EXPECT_TRUE(m_log.Contains(2, "CTeacherController - classroom queue, student 10" + replaced));
}

// Every session is a lane with a report of its own: those of one computer's
// sessions are written once a minute for the computer, with how many there
// were, and so are those of all sessions that have not joined; another
// computer's student keeps its own line.
TEST_F(ClassroomQueueLanesTest, TheLaneReportsOfOneComputersSessionsAreWrittenOnceAMinuteWithTheCount)
{
    LineLimiterClock clock;
    ASSERT_TRUE(Push(ClientInformation(8, 0x0500007F), 8));
    for (std::uint16_t session = 200; session < 264; ++session)
        ASSERT_TRUE(Push(ClientInformation(session, 0x0600007F), session));
    DrainAndHold();
    // Each lane's newer nickname replaces the waiting one; the minute of the
    // store over, the next push reports the lanes.
    const auto replaceAndReport = [&] {
        for (const std::uint16_t first : {100, 200})  // never joined, joined from one computer
            for (std::uint16_t session = first; session < first + 64; ++session)
                for (int i = 0; i < 2; ++i)
                    ASSERT_TRUE(Push(Container(session, eDataContainerNickname), session));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(Push(Container(8, eDataContainerNickname), 8));
        m_nNow += 60;
        ASSERT_TRUE(Push(Thumbnail(8)));
    };
    const std::string prefix = "CTeacherController - classroom queue, student ";
    replaceAndReport();
    EXPECT_EQ(LinesOf(m_log, prefix), 3u);

    clock.NextMinute();
    replaceAndReport();
    std::size_t lines = 0, counted = 0;
    for (const auto& [level, text] : m_log.Lines()) {
        if (text.rfind(prefix, 0) != 0)
            continue;
        ++lines;
        counted += text.find(" in the last minute. (64 times since the last line)") != std::string::npos;
    }
    EXPECT_EQ(lines, 6u);
    EXPECT_EQ(counted, 2u);
}

// The controller's own store holds what one computer's sessions wait with
// at most kComputerBytesBound: a session that never joined, sending
// containers of a mebibyte with nothing handled, has 31 taken (each holds a
// little more than its payload) and the next one refused.
TEST(ClassroomQueueStore, TheControllersStoreHoldsThirtyTwoMebibytesOfAComputer)
{
    HeldConsumer consumer;
    Queue queue([&consumer](const std::shared_ptr<Item>& item) { consumer(item); },
                CTeacherController::ClassroomStore());
    ASSERT_TRUE(queue.Start());
    const auto push = [&queue](const std::shared_ptr<COrvelMessageBase>& message, std::int32_t student) {
        return queue.Push(std::make_shared<Item>(Item{message, student}));
    };
    // The teacher's request holds the worker.
    ASSERT_TRUE(push(MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageGetFrame), Item::kNoStudent));
    ASSERT_TRUE(WaitUntil([&] { return consumer.Seen().size() == 1; }));
    const std::string mebibyte(1024 * 1024, 'x');
    int taken = 0;
    for (int i = 0; i < 40; ++i) {
        auto container = std::make_shared<COrvelMessageDataContainer>();
        container->m_nType = 9;
        container->SetData(static_cast<std::uint32_t>(mebibyte.size()), mebibyte.data());
        container->SetSenderMcsId(100);
        taken += push(container, 100);
    }
    consumer.LetGo();
    queue.Stop();
    EXPECT_EQ(taken, 31);
}

// A frame end's picture is made at its first look, which weighing it must
// not be; until then it still holds the picture and what makes it, so a
// frame end with a picture not made yet takes more of the bytes than one
// with no picture at all.
TEST(ClassroomQueueStore, AFrameEndWithAPictureNotMadeYetCountsForMoreThanOneWithNone)
{
    constexpr std::size_t kBytes = 16 * 1024;
    int asked = 0;
    const auto framesTaken = [&asked](bool withPicture) {
        auto store = CTeacherController::ClassroomStore({}, kBytes);
        std::size_t taken = 0;
        for (; taken < CTeacherController::kStudentLaneBound; ++taken) {
            auto frame = MakeMessage<COrvelMessageDemoUpdateFrame>(MessageType::COrvelMessageDemoUpdateFrame);
            if (withPicture)
                frame->SetImage(std::make_unique<CDeferredImage>(1024, 768, 32, [&asked] {
                    ++asked;
                    return std::make_shared<COrvelMemoryBuffer>(1024 * 768 * 4);
                }));
            if (!store.Add(std::make_shared<Item>(Item{frame, Item::kNoStudent})))
                break;
        }
        return taken;
    };
    const std::size_t withoutPicture = framesTaken(false);
    const std::size_t notMade = framesTaken(true);
    EXPECT_LT(withoutPicture, CTeacherController::kStudentLaneBound) << "the bytes bound the frames, not their count";
    EXPECT_LT(notMade, withoutPicture);
    EXPECT_GT(notMade, 0u);
    EXPECT_EQ(asked, 0) << "weighing made a picture";
}

// The session layer gives an id again once its session is gone, while what
// that session sent may still wait, and its computer may have filled its
// bytes from other sessions (a stranger that never joined fills those of
// the sessions that have not joined, one that joined its own computer's),
// before or after it left. The join of the student that gets the id is
// judged by the student's own computer, and what the student sends next is
// charged to it. The student is handled after the stranger's leftovers (its
// leave first) but not behind the stranger's round robin: one item of the
// flood a turn.
TEST_F(ClassroomQueueLanesTest, AJoinOnAReusedSessionIdIsNeverRefusedForAnotherComputersBytes)
{
    struct Case {
        const char* name;
        bool strangerJoined;
        bool floodFirst;
    };
    const Case cases[] = {
        {"a stranger that never joined leaves, then floods", false, false},
        {"a stranger that never joined floods, then leaves", false, true},
        {"a joined stranger leaves, then floods", true, false},
        {"a joined stranger floods, then leaves", true, true},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        const auto session = static_cast<std::uint16_t>(5 + row);
        const auto floodBase = static_cast<std::uint16_t>(1000 * (row + 1));
        const std::uint32_t stranger = 0x0A00007F + (static_cast<std::uint32_t>(row) << 8);
        const std::uint32_t student = 0x0B00007F + (static_cast<std::uint32_t>(row) << 8);
        const auto isFlood = [&](const std::shared_ptr<COrvelMessageBase>& message) {
            const auto* container = dynamic_cast<const COrvelMessageDataContainer*>(message.get());
            const auto* join = dynamic_cast<const COrvelEventStudentJoin*>(message.get());
            const auto sender = container ? container->GetSenderMcsId() : join ? join->m_nMCSId : 0;
            return sender >= floodBase;
        };
        const auto floodSession = [&](std::size_t i) { return static_cast<std::uint16_t>(floodBase + i % 64); };
        const auto flood = [&] {
            for (std::size_t i = 0; c.strangerJoined && i < 64; ++i)
                ASSERT_TRUE(Push(ClientInformation(floodSession(i), stranger), floodSession(i)));
            // Large containers, then the smallest, until not even those fit.
            for (std::size_t i = 0; Push(LargeContainer(floodSession(i)), floodSession(i)); ++i) {
                ASSERT_LT(i, 64u) << "the flood is never refused";
            }
            for (std::size_t i = 0; Push(Container(floodSession(i), 9), floodSession(i)); ++i) {
                ASSERT_LT(i, kLargeBytes) << "the flood is never refused";
            }
        };
        if (c.strangerJoined) {
            ASSERT_TRUE(Push(ClientInformation(session, stranger), session));
        }
        if (c.floodFirst) {
            ASSERT_NO_FATAL_FAILURE(flood());
        }
        Push(LargeContainer(session), session);  // refused once the flood came first
        const auto leave = Leave(session);
        ASSERT_TRUE(Push(leave, session));
        if (!c.floodFirst) {
            ASSERT_NO_FATAL_FAILURE(flood());
        }

        const auto join = ClientInformation(session, student);
        EXPECT_TRUE(Push(join, session));
        std::size_t taken = 0;
        while (taken < 64 && Push(LargeContainer(session), session))
            ++taken;
        EXPECT_GT(taken, 0u) << "the student's containers are charged to its own computer";
        EXPECT_LE(taken * kLargeBytes, kComputerBytes);

        const auto seen = DrainSinceHold();
        const auto at = [&](const std::shared_ptr<COrvelMessageBase>& message) {
            return std::find(seen.begin(), seen.end(), message) - seen.begin();
        };
        ASSERT_LT(at(join), static_cast<std::ptrdiff_t>(seen.size()));
        EXPECT_LT(at(leave), at(join));
        const auto floodBefore = std::count_if(seen.begin(), seen.begin() + at(join), isFlood);
        EXPECT_LE(floodBefore, 4) << "one item of the flood a turn";
        DrainAndHold();
    }
}

// A join the queue refused (its computer holds all it may) tells nothing:
// the session is still one that has not joined, not that computer's.
TEST_F(ClassroomQueueLanesTest, AJoinTheQueueRefusedDoesNotMakeTheSessionItsComputers)
{
    const std::uint32_t address = 0x0600007F;
    ASSERT_TRUE(Push(ClientInformation(7, address), 7));
    // Large containers, then the smallest, until not even those fit.
    std::size_t taken = 0;
    while (taken < 64 && Push(LargeContainer(7), 7))
        ++taken;
    while (taken < CTeacherController::kStudentLaneBound && Push(Container(7, 9), 7))
        ++taken;
    ASSERT_LT(taken, CTeacherController::kStudentLaneBound);
    EXPECT_FALSE(Push(ClientInformation(9, address), 9));
    EXPECT_TRUE(Push(LargeContainer(9), 9));
}

// A session that sends its own leave, then its client information, again
// and again: a leave and a join wait at most besides the first ones, the
// last join is handled last, as taking each in order would leave it, and
// another computer's student is served at the next turn.
TEST_F(ClassroomQueueLanesTest, ASessionsLeaveAndJoinAgainAndAgainKeepAFewWaitingAndEndOnTheLastJoin)
{
    const std::uint32_t address = 0x0600007F;
    ASSERT_TRUE(Push(ClientInformation(8, 0x0500007F), 8));
    ASSERT_TRUE(Push(ClientInformation(7, address), 7));
    DrainAndHold();

    std::shared_ptr<COrvelMessageBase> lastJoin;
    for (int pair = 0; pair < 200000; ++pair) {
        ASSERT_TRUE(Push(Leave(7), 7));
        lastJoin = ClientInformation(7, address, L"nickname " + std::to_wstring(pair));
        ASSERT_TRUE(Push(lastJoin, 7));
    }
    const auto thumbnail = Thumbnail(8);
    ASSERT_TRUE(Push(thumbnail));

    const auto seen = DrainSinceHold();
    ASSERT_LE(seen.size(), 1u + 3u);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0]->m_nMsgType, MessageTypeCode(MessageType::COrvelEventStudentLeave));
    EXPECT_EQ(seen[1], thumbnail);
    EXPECT_EQ(seen.back(), lastJoin);
}

// What a student says last about itself is handled last: client information
// A, a nickname update B, client information C leave it named C. And nothing
// of a student goes before its join: a thumbnail sent after the join waits
// behind it.
TEST_F(ClassroomQueueLanesTest, AStudentsLastWordIsHandledLastAndNothingOfItBeforeItsJoin)
{
    ASSERT_TRUE(Push(ClientInformation(7, 0, L"A"), 7));
    auto nickname = std::dynamic_pointer_cast<COrvelMessageDataContainer>(Container(7, eDataContainerNickname));
    ASSERT_TRUE(Push(nickname, 7));
    const auto last = ClientInformation(7, 0, L"C");
    ASSERT_TRUE(Push(last, 7));

    ASSERT_TRUE(Push(Thumbnail(9), 9));
    const auto join = ClientInformation(9);
    ASSERT_TRUE(Push(join, 9));
    ASSERT_TRUE(Push(Thumbnail(9), 9));

    std::shared_ptr<COrvelMessageBase> lastOfSeven;
    bool joinedNine = false;
    for (const auto& message : Drain()) {
        const int type = message->m_nMsgType;
        const bool aboutItself = type == MessageTypeCode(MessageType::COrvelEventStudentJoin) ||
                                 type == MessageTypeCode(MessageType::COrvelMessageDataContainer);
        if (aboutItself && message != join)
            lastOfSeven = message;
        if (message == join)
            joinedNine = true;
        if (type == MessageTypeCode(MessageType::COrvelMessageFrameSend)) {
            EXPECT_TRUE(joinedNine) << "a thumbnail of student 9 before its join";
        }
    }
    EXPECT_EQ(lastOfSeven, last);
}

// A presenting student's cursor moves and frames go to the showcase's own
// lane: of the moves the newest waits, the frames wait up to the bound of a
// student's messages, and the teacher's frame request is not held up by
// them.
TEST_F(ClassroomQueueLanesTest, OfAPresentersCursorMovesTheNewestWaitsItsFramesAreBoundedAndTheTeachersRequestGoesFirst)
{
    std::shared_ptr<COrvelMessageBase> lastCursor;
    std::size_t frames = 0;
    for (int i = 0; i < 1000; ++i) {
        lastCursor = MakeMessage<COrvelMessageDemoMoveCursor>(MessageType::COrvelMessageDemoMoveCursor);
        ASSERT_TRUE(Push(lastCursor));
        frames += Push(MakeMessage<COrvelMessageDemoUpdateFrame>(MessageType::COrvelMessageDemoUpdateFrame));
    }
    EXPECT_EQ(frames, CTeacherController::kStudentLaneBound);
    const auto request = Request();
    ASSERT_TRUE(Push(request));

    const auto seen = Drain();
    ASSERT_EQ(seen.size(), frames + 2);
    EXPECT_EQ(seen[1], request);
    std::vector<std::shared_ptr<COrvelMessageBase>> cursors;
    for (const auto& message : seen)
        if (message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageDemoMoveCursor))
            cursors.push_back(message);
    EXPECT_EQ(cursors, std::vector<std::shared_ptr<COrvelMessageBase>>{lastCursor});
}

}  // namespace
