// The fair store of the base queue: lanes served in turn, newest-wins slots,
// opens and closes, the bound of a lane, the byte bound of a group, a lane
// that passes to a source of another group, the fence of a kept item and the
// counts reported once a period per lane, outside the queue's lock. The
// consumer is held in its callback while producers push, so that what waits
// can be seen.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "command/messages/OrvelFairQueue.h"
#include "tests/support/Wait.h"

namespace {

struct Msg {
    std::uint32_t lane = 0;
    COrvelFairPlacement::Rule rule = COrvelFairPlacement::eKeep;
    std::uint32_t kind = 0;
    int value = 0;
    std::uint64_t group = COrvelFairPlacement::kOwnGroup;
    std::size_t bytes = 0;
};
using Store = COrvelFairStore<Msg>;
using Queue = COrvelFairQueue<Msg>;
using Clock = Store::Clock;

std::shared_ptr<Msg> M(std::uint32_t lane, COrvelFairPlacement::Rule rule, std::uint32_t kind, int value)
{
    return std::make_shared<Msg>(Msg{lane, rule, kind, value});
}

// The consumer: records (lane, value) and holds still on a value of -1 until let go.
class Consumer {
public:
    void operator()(const std::shared_ptr<Msg>& msg)
    {
        std::unique_lock lock(m_mutex);
        m_seen.emplace_back(msg->lane, msg->value);
        m_changed.notify_all();
        if (msg->value == -1)
            m_changed.wait(lock, [this] { return m_bLetGo; });
    }
    bool WaitHeld()
    {
        return orvel::test::WaitUntil([this] {
            std::lock_guard lock(m_mutex);
            return !m_seen.empty() && m_seen.back().second == -1;
        });
    }
    void LetGo()
    {
        std::lock_guard lock(m_mutex);
        m_bLetGo = true;
        m_changed.notify_all();
    }
    std::vector<std::pair<std::uint32_t, int>> Seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::uint32_t, int>> m_seen;
    bool m_bLetGo = false;
};

struct Reports {
    std::mutex mutex;
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> lines;
    auto Lines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Lets the consumer go before the queue is stopped, on every way out of a
// test: an assertion that fails returns at once, and the stop would wait for
// a held consumer for ever.
struct LetGoFirst {
    Consumer* consumer;
    void operator()(Queue* queue) const
    {
        consumer->LetGo();
        delete queue;
    }
};
using QueuePtr = std::unique_ptr<Queue, LetGoFirst>;

class FairQueueTest : public ::testing::Test {
protected:
    QueuePtr MakeQueue(std::size_t bound = Store::kDefaultBound, std::size_t groupBytes = Store::kNoByteBound)
    {
        QueuePtr queue(new Queue([this](const std::shared_ptr<Msg>& msg) { m_consumer(msg); },
                                 Store(
                                     [](const Msg& msg) {
                                         return COrvelFairPlacement{msg.lane, msg.rule, msg.kind, msg.group,
                                                                    msg.bytes};
                                     },
                                     [this](std::uint32_t lane, std::uint64_t replaced, std::uint64_t refused) {
                                         {
                                             std::lock_guard lock(m_reports.mutex);
                                             m_reports.lines.emplace_back(lane, replaced, refused);
                                         }
                                         if (m_fnOnReport)
                                             m_fnOnReport();
                                     },
                                     bound, [this] { return Clock::time_point(std::chrono::seconds(m_nNow.load())); },
                                     groupBytes)),
                       LetGoFirst{&m_consumer});
        queue->Start();
        return queue;
    }
    // Holds the worker in a callback of lane `lane`.
    void Hold(Queue& queue, std::uint32_t lane = 99)
    {
        ASSERT_TRUE(queue.Push(M(lane, COrvelFairPlacement::eKeep, 0, -1)));
        ASSERT_TRUE(m_consumer.WaitHeld());
    }
    std::vector<int> ValuesOf(std::uint32_t lane)
    {
        std::vector<int> values;
        for (const auto& [l, v] : m_consumer.Seen())
            if (l == lane)
                values.push_back(v);
        return values;
    }

    std::vector<int> AllValues()
    {
        std::vector<int> values;
        for (const auto& [lane, value] : m_consumer.Seen())
            values.push_back(value);
        return values;
    }

    Consumer m_consumer;
    Reports m_reports;
    std::atomic<long> m_nNow{1000};
    std::function<void()> m_fnOnReport;  // called by the reporter after it recorded its line
};

constexpr auto eReplace = COrvelFairPlacement::eReplace;
constexpr auto eBounded = COrvelFairPlacement::eBounded;
constexpr auto eKeep = COrvelFairPlacement::eKeep;
constexpr auto eOpen = COrvelFairPlacement::eOpen;
constexpr auto eClose = COrvelFairPlacement::eClose;

TEST_F(FairQueueTest, OfEachReplaceableKindOneWaitsTheNewestAtTheTailAndTheCountIsReportedOnceAMinute)
{
    auto queue = MakeQueue();
    Hold(*queue);
    // Four kinds, a hundred each, interleaved: 1xx, 2xx, 3xx, 4xx.
    for (int i = 0; i < 100; ++i)
        for (std::uint32_t kind = 1; kind <= 4; ++kind)
            ASSERT_TRUE(queue->Push(M(7, eReplace, kind, static_cast<int>(kind) * 1000 + i)));
    EXPECT_TRUE(m_reports.Lines().empty());  // counting, not yet reporting

    m_nNow += 59;
    ASSERT_TRUE(queue->Push(M(7, eReplace, 1, 1100)));
    EXPECT_TRUE(m_reports.Lines().empty());
    m_nNow += 1;  // a minute after the first replacement
    ASSERT_TRUE(queue->Push(M(7, eReplace, 2, 2100)));
    const auto first = m_reports.Lines();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], std::make_tuple(7u, 397u, 0u));  // 396 replaced in the flood, one more at +59 s

    // The next report comes a minute after the next replacement, not sooner.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(queue->Push(M(7, eReplace, 3, 3200 + i)));
    m_nNow += 30;
    ASSERT_TRUE(queue->Push(M(7, eReplace, 4, 4100)));
    EXPECT_EQ(m_reports.Lines().size(), 1u);

    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    EXPECT_EQ(ValuesOf(7), (std::vector<int>{1100, 2100, 4199, 4100}));
    // The stop reports what is still counted: 1 (the 2100 replaced) + 1000 + 1.
    queue->Stop();
    const auto all = m_reports.Lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], std::make_tuple(7u, 1002u, 0u));
}

TEST_F(FairQueueTest, AKeptItemFencesReplacementAndABoundedLaneRefusesBeyondItsBound)
{
    auto queue = MakeQueue(3);
    Hold(*queue);
    // join, leave, join: the second join may not take the first one's place.
    ASSERT_TRUE(queue->Push(M(5, eReplace, 3, 1)));
    ASSERT_TRUE(queue->Push(M(5, eKeep, 0, 2)));
    ASSERT_TRUE(queue->Push(M(5, eReplace, 3, 3)));
    ASSERT_TRUE(queue->Push(M(5, eReplace, 3, 4)));  // replaces 3 only
    // Three bounded ones wait, the fourth is refused; kept ones never are.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue->Push(M(5, eBounded, 0, 10 + i)));
    EXPECT_FALSE(queue->Push(M(5, eBounded, 0, 13)));
    EXPECT_TRUE(queue->Push(M(5, eKeep, 0, 14)));
    m_nNow += 60;
    EXPECT_FALSE(queue->Push(M(5, eBounded, 0, 15)));
    ASSERT_EQ(m_reports.Lines().size(), 1u);
    EXPECT_EQ(m_reports.Lines()[0], std::make_tuple(5u, 1u, 1u));

    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    EXPECT_EQ(ValuesOf(5), (std::vector<int>{1, 2, 4, 10, 11, 12, 14}));
    // Taken ones free their places in the bound.
    ASSERT_TRUE(queue->Push(M(5, eBounded, 0, 20)));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return ValuesOf(5).back() == 20; }));
}

TEST_F(FairQueueTest, AnotherLanesOneItemAndTheOwnersRequestGoBeforeTheRestOfAFlood)
{
    auto queue = MakeQueue(2000);
    // The flooding lane's first item holds the worker; the rest waits.
    ASSERT_TRUE(queue->Push(M(1, eBounded, 0, -1)));
    ASSERT_TRUE(m_consumer.WaitHeld());
    for (int i = 1; i < 1000; ++i)
        ASSERT_TRUE(queue->Push(M(1, eBounded, 0, i)));
    ASSERT_TRUE(queue->Push(M(2, eBounded, 0, 5000)));
    ASSERT_TRUE(queue->Push(M(0x10000, eReplace, 5, 7000)));
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    const auto seen = m_consumer.Seen();
    ASSERT_EQ(seen.size(), 1002u);
    EXPECT_EQ(seen[1], std::make_pair(2u, 5000));
    EXPECT_EQ(seen[2], std::make_pair(0x10000u, 7000));
    // The flood itself keeps its order.
    for (int i = 1; i < 1000; ++i)
        ASSERT_EQ(seen[2 + i], std::make_pair(1u, i));
}

TEST_F(FairQueueTest, LanesTakeTurnsOneItemEachAfterTheUrgentOnes)
{
    auto queue = MakeQueue();
    Hold(*queue);
    for (int i = 0; i < 3; ++i)
        for (std::uint32_t lane = 1; lane <= 3; ++lane)
            ASSERT_TRUE(queue->Push(M(lane, eKeep, 0, static_cast<int>(lane) * 10 + i)));
    ASSERT_TRUE(queue->Push(M(2, COrvelFairPlacement::eUrgent, 0, 100)));
    ASSERT_TRUE(queue->Push(M(9, COrvelFairPlacement::eUrgent, 0, 101)));
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    std::vector<int> values;
    for (const auto& [lane, value] : m_consumer.Seen())
        values.push_back(value);
    EXPECT_EQ(values, (std::vector<int>{-1, 100, 101, 10, 20, 30, 11, 21, 31, 12, 22, 32}));
}

// A source that opens lane after lane in one group (a computer that
// reconnects again and again) takes one turn among the groups, however many
// of its lanes wait; within the group its lanes take turns.
TEST_F(FairQueueTest, TheLanesOfOneGroupShareOneTurn)
{
    auto queue = MakeQueue();
    Hold(*queue, 1000);
    const auto push = [&](std::uint32_t lane, int value, std::uint64_t group) {
        auto msg = M(lane, eKeep, 0, value);
        msg->group = group;
        return queue->Push(msg);
    };
    for (std::uint32_t lane = 1; lane <= 100; ++lane)
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(push(lane, static_cast<int>(lane) * 10 + i, 7));
    ASSERT_TRUE(push(200, 2000, 8));
    ASSERT_TRUE(push(200, 2001, 8));
    ASSERT_TRUE(push(300, 3000, COrvelFairPlacement::kOwnGroup));
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    std::vector<int> values;
    for (const auto& [lane, value] : m_consumer.Seen())
        values.push_back(value);
    ASSERT_EQ(values.size(), 1u + 200 + 3);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 7),
              (std::vector<int>{-1, 10, 2000, 3000, 20, 2001, 30}));
    // The group's own order: its lanes in turn, each lane's items in order.
    std::vector<int> ofGroup;
    for (const int value : values)
        if (value >= 10 && value < 2000)
            ofGroup.push_back(value);
    ASSERT_EQ(ofGroup.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(ofGroup[i], (i % 100 + 1) * 10 + i / 100) << i;
}

TEST_F(FairQueueTest, AStopDropsWhatWaitsAndReportsWhatWasCounted)
{
    auto queue = MakeQueue();
    Hold(*queue);
    ASSERT_TRUE(queue->Push(M(3, eReplace, 1, 1)));
    ASSERT_TRUE(queue->Push(M(3, eReplace, 1, 2)));
    ASSERT_TRUE(queue->Push(M(4, COrvelFairPlacement::eUrgent, 0, 3)));
    std::thread stopper([&] { queue->Stop(); });
    // Pushes are refused once the stop has dropped what waited.
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return !queue->Push(M(5, eKeep, 0, 9)); }));
    m_consumer.LetGo();
    stopper.join();
    EXPECT_EQ(m_consumer.Seen().size(), 1u);  // only the held one
    EXPECT_TRUE(queue->IsIdle());
    ASSERT_EQ(m_reports.Lines().size(), 1u);
    EXPECT_EQ(m_reports.Lines()[0], std::make_tuple(3u, 1u, 0u));
    // Started again, it takes new items.
    ASSERT_TRUE(queue->Start());
    ASSERT_TRUE(queue->Push(M(3, eReplace, 1, 4)));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return ValuesOf(3) == std::vector<int>{4}; }));
}

// What one lane hands out after a sequence pushed while the consumer is held:
// the newest of a kind at the tail, the first open kept while something waits
// behind it, closes that undo nothing merged, and an open that supersedes the
// leave and join before it. Each letter is one item: R<kind> replaceable,
// O open, C close, B bounded, K kept; values count up from 1.
TEST_F(FairQueueTest, WhatALaneHandsOutAfterASequence)
{
    struct Case {
        const char* name;
        std::string sequence;
        std::vector<int> handed;
    };
    const Case cases[] = {
        {"the newest of a kind waits behind the others", "R1 R2 R1", {2, 3}},
        {"a thumbnail after a join waits behind the join", "R1 O R1", {2, 3}},
        {"the first open stays while something waits behind it", "O R4 O", {1, 2, 3}},
        {"of the later opens the newest waits", "O B O R4 O", {1, 2, 4, 5}},
        {"a lone open is replaced", "O O", {2}},
        {"a close fences what came before it", "R1 C R1", {1, 2, 3}},
        {"a close after a close with no open between is merged", "C B R1 C", {1, 2, 3}},
        {"leave and join again and again: the last join after the first leave", "O C O C O C O C O", {1, 2, 9}},
        {"and ending on a leave", "O C O C O C O C", {1, 2, 7, 8}},
        {"a bounded item between keeps the leave and join", "C O B C O", {1, 2, 3, 4, 5}},
        {"a kept item between keeps them", "C O K C O C O", {1, 2, 3, 4, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Consumer consumer;
        const QueuePtr queue(new Queue([&](const std::shared_ptr<Msg>& msg) { consumer(msg); },
                                       Store([](const Msg& msg) {
                                           return COrvelFairPlacement{msg.lane, msg.rule, msg.kind};
                                       })),
                             LetGoFirst{&consumer});
        ASSERT_TRUE(queue->Start());
        ASSERT_TRUE(queue->Push(M(99, eKeep, 0, -1)));
        ASSERT_TRUE(consumer.WaitHeld());
        int value = 0;
        std::istringstream tokens(c.sequence);
        std::string token;
        while (tokens >> token) {
            const auto rule = token[0] == 'R'   ? eReplace
                              : token[0] == 'O' ? eOpen
                              : token[0] == 'C' ? eClose
                              : token[0] == 'B' ? eBounded
                                                : eKeep;
            const auto kind = static_cast<std::uint32_t>(token.size() > 1 ? token[1] - '0' : 9);
            ASSERT_TRUE(queue->Push(M(5, rule, kind, ++value)));
        }
        consumer.LetGo();
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
        std::vector<int> handed;
        for (const auto& [lane, v] : consumer.Seen())
            if (lane == 5)
                handed.push_back(v);
        EXPECT_EQ(handed, c.handed);
    }
}

// Of a group's lanes, what waits is bounded in bytes: past the bound a
// bounded item, a new replaceable one or a replacement that grows is refused
// and counted; a replacement that shrinks and a kept item are taken; a group
// with nothing waiting takes any one item.
TEST_F(FairQueueTest, AGroupsWaitingBytesAreBoundedAndCountedLikeTheItemBound)
{
    auto queue = MakeQueue(Store::kDefaultBound, 1000);
    Hold(*queue);
    const auto push = [&](std::uint32_t lane, COrvelFairPlacement::Rule rule, int value, std::size_t bytes,
                          std::uint64_t group = 7) {
        auto msg = M(lane, rule, 1, value);
        msg->group = group;
        msg->bytes = bytes;
        return queue->Push(msg);
    };
    EXPECT_TRUE(push(1, eBounded, 1, 400));
    EXPECT_TRUE(push(2, eBounded, 2, 400));
    EXPECT_FALSE(push(3, eBounded, 3, 400)) << "another lane of the group";
    EXPECT_TRUE(push(3, eReplace, 4, 150));
    EXPECT_FALSE(push(3, eReplace, 5, 300)) << "a replacement that grows past the bound";
    EXPECT_TRUE(push(3, eReplace, 6, 50)) << "a replacement that shrinks";
    EXPECT_TRUE(push(3, eClose, 7, 500)) << "a close is never refused";
    EXPECT_TRUE(push(1, eKeep, 8, 500)) << "nor a kept item";
    EXPECT_FALSE(push(2, eOpen, 9, 10));
    EXPECT_TRUE(push(4, eBounded, 10, 5000, 8)) << "a group with nothing waiting";
    EXPECT_FALSE(push(4, eBounded, 11, 1, 8));
    m_nNow += 60;
    EXPECT_FALSE(push(4, eBounded, 12, 1, 8));
    const auto lines = m_reports.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::make_tuple(3u, 1u, 2u)), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::make_tuple(2u, 0u, 1u)), lines.end());

    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    EXPECT_EQ(AllValues(), (std::vector<int>{-1, 1, 10, 2, 6, 8, 7}));
    // What was taken frees its bytes.
    EXPECT_TRUE(push(3, eBounded, 13, 900));
    EXPECT_TRUE(push(4, eBounded, 14, 900, 8));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return AllValues().size() == 9; }));
}

// A group takes what fills its bytes exactly, and refuses one byte more.
TEST_F(FairQueueTest, AGroupTakesExactlyItsByteBoundAndNotOneByteMore)
{
    auto queue = MakeQueue(Store::kDefaultBound, 1000);
    Hold(*queue);
    const auto push = [&](std::uint32_t lane, int value, std::size_t bytes) {
        auto msg = M(lane, eBounded, 1, value);
        msg->group = 7;
        msg->bytes = bytes;
        return queue->Push(msg);
    };
    EXPECT_TRUE(push(1, 1, 600));
    EXPECT_TRUE(push(2, 2, 400)) << "exactly the bound";
    EXPECT_FALSE(push(3, 3, 1)) << "one byte past it";
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
}

// What an item handed out held goes back to its group: while it is handled
// its 600 bytes no longer count, and 500 and 400 more are taken.
TEST_F(FairQueueTest, TheBytesOfAnItemHandedOutAreGivenBackToItsGroup)
{
    auto queue = MakeQueue(Store::kDefaultBound, 1000);
    const auto push = [&](std::uint32_t lane, int value, std::size_t bytes) {
        auto msg = M(lane, eBounded, 0, value);
        msg->group = 7;
        msg->bytes = bytes;
        return queue->Push(msg);
    };
    ASSERT_TRUE(push(1, -1, 600));
    ASSERT_TRUE(m_consumer.WaitHeld());
    EXPECT_TRUE(push(2, 1, 500));
    EXPECT_TRUE(push(3, 2, 400));
}

// A lane may hold what a source of one group left (its close last) when a
// source of another group takes the lane's id. Each item is judged by the
// group its own placement names: the newcomer's open and items go in though
// the lane's first group is full and its bounded items are at the lane's
// bound, and a replacement of an item charged to another group frees
// nothing of the newcomer's group. The lane keeps its one order.
TEST_F(FairQueueTest, AnItemIsJudgedByItsOwnGroupWhateverElseItsLaneHolds)
{
    auto queue = MakeQueue(2, 1000);
    Hold(*queue);
    const auto push = [&](std::uint32_t lane, COrvelFairPlacement::Rule rule, std::uint32_t kind, int value,
                          std::size_t bytes, std::uint64_t group) {
        auto msg = M(lane, rule, kind, value);
        msg->group = group;
        msg->bytes = bytes;
        return queue->Push(msg);
    };
    ASSERT_TRUE(push(5, eReplace, 1, 1, 400, 7));
    ASSERT_TRUE(push(5, eBounded, 0, 2, 100, 7));
    ASSERT_TRUE(push(5, eBounded, 0, 3, 100, 7));
    ASSERT_TRUE(push(5, eClose, 0, 4, 0, 7));
    ASSERT_TRUE(push(6, eBounded, 0, 5, 400, 7));
    ASSERT_FALSE(push(6, eBounded, 0, 6, 1, 7)) << "group 7 is full";
    ASSERT_TRUE(push(9, eReplace, 1, 7, 900, 8));
    EXPECT_TRUE(push(5, eOpen, 3, 8, 50, 8)) << "judged by group 8";
    EXPECT_TRUE(push(5, eBounded, 0, 9, 50, 8)) << "group 7's items are not group 8's in the lane's bound";
    ASSERT_TRUE(push(12, eReplace, 1, 10, 500, 10));
    EXPECT_FALSE(push(12, eReplace, 1, 11, 200, 8)) << "replacing group 10's item frees nothing of group 8";
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    EXPECT_EQ(ValuesOf(5), (std::vector<int>{1, 2, 3, 4, 8, 9}));
    EXPECT_EQ(ValuesOf(12), std::vector<int>{10});
}

// An open of another group takes its lane to that group's turns, also when
// the lane's item is being handled as the open comes: the lane's next turn
// is its new group's, beside the group it was served in.
TEST_F(FairQueueTest, AnOpenOfAnotherGroupTakesALaneBeingServedToThatGroupsTurns)
{
    auto queue = MakeQueue(Store::kDefaultBound, 1000);
    const auto push = [&](std::uint32_t lane, COrvelFairPlacement::Rule rule, int value, std::size_t bytes,
                          std::uint64_t group) {
        auto msg = M(lane, rule, 3, value);
        msg->group = group;
        msg->bytes = bytes;
        return queue->Push(msg);
    };
    ASSERT_TRUE(push(5, eBounded, -1, 600, 7));
    ASSERT_TRUE(m_consumer.WaitHeld());
    ASSERT_TRUE(push(5, eClose, 1, 0, 7));
    ASSERT_TRUE(push(10, eBounded, 10, 500, 7));
    ASSERT_TRUE(push(11, eBounded, 11, 500, 7));
    EXPECT_TRUE(push(5, eOpen, 2, 100, 8));
    EXPECT_TRUE(push(5, eBounded, 3, 100, 8));
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    EXPECT_EQ(AllValues(), (std::vector<int>{-1, 1, 10, 2, 11, 3}));
}

// An item of one group that is handed out, or replaced, after an open of
// another group took its lane gives its bytes back to the group it was
// charged to, not to the one whose turns the lane now takes: once all is
// handled, that group takes as much as ever.
TEST_F(FairQueueTest, AnItemLeftInALaneThatWentToAnotherGroupGivesItsBytesBackToItsOwnGroup)
{
    auto queue = MakeQueue(Store::kDefaultBound, 1000);
    Hold(*queue);
    const auto push = [&](std::uint32_t lane, COrvelFairPlacement::Rule rule, std::uint32_t kind, int value,
                          std::size_t bytes, std::uint64_t group) {
        auto msg = M(lane, rule, kind, value);
        msg->group = group;
        msg->bytes = bytes;
        return queue->Push(msg);
    };
    // Handed out: group 7's item is the lane's first when group 8's turn takes it.
    ASSERT_TRUE(push(5, eBounded, 0, 1, 600, 7));
    ASSERT_TRUE(push(5, eOpen, 3, 2, 100, 8));
    // Replaced: group 18's newer item of the kind takes the place of group 17's.
    ASSERT_TRUE(push(15, eReplace, 1, 11, 600, 17));
    ASSERT_TRUE(push(15, eOpen, 3, 12, 100, 18));
    ASSERT_TRUE(push(15, eReplace, 1, 13, 100, 18));
    m_consumer.LetGo();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return queue->IsIdle(); }));
    EXPECT_EQ(ValuesOf(5), (std::vector<int>{1, 2}));
    EXPECT_EQ(ValuesOf(15), (std::vector<int>{12, 13}));

    EXPECT_TRUE(push(6, eBounded, 0, 3, 1000, 7)) << "group 7 still holds the bytes of the item handed out";
    EXPECT_TRUE(push(16, eBounded, 0, 14, 1000, 17)) << "group 17 still holds the bytes of the item replaced";
}

// The reporter runs once the queue's mutex is released: a push from another
// thread, made while the reporter runs, gets through.
TEST_F(FairQueueTest, TheReporterRunsWithoutTheQueuesMutex)
{
    std::atomic<bool> reported{false};
    std::atomic<bool> pushed{false};
    std::atomic<bool> pushedDuringReport{false};
    std::jthread other;
    auto queue = MakeQueue();
    Hold(*queue);
    ASSERT_TRUE(queue->Push(M(3, eReplace, 1, 1)));
    ASSERT_TRUE(queue->Push(M(3, eReplace, 1, 2)));
    m_fnOnReport = [&] {
        if (reported.exchange(true))
            return;
        other = std::jthread([&] { pushed = queue->Push(M(4, eKeep, 0, 3)); });
        pushedDuringReport = orvel::test::WaitUntil([&] { return pushed.load(); });
    };
    m_nNow += 60;
    ASSERT_TRUE(queue->Push(M(3, eReplace, 1, 4)));
    ASSERT_TRUE(reported);
    EXPECT_TRUE(pushedDuringReport);
    ASSERT_EQ(m_reports.Lines().size(), 1u);
    EXPECT_EQ(m_reports.Lines()[0], std::make_tuple(3u, 1u, 0u));
}

}  // namespace
