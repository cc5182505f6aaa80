/*
 * Exercises COrvelBaseQueue, which hands pushed items to a callback on a worker thread, through
 * its starts, stops, restarts and destruction. Callbacks record what they receive in a Delivered
 * object, which the test thread polls until enough has arrived and then compares with the exact
 * expected sequence. Weak pointers to items show whether the queue has let go of them. Promises
 * hold a callback at a known point where a test depends on timing, and the last test lets several
 * threads race instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "command/messages/OrvelBaseQueue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

namespace {

// Declared ahead because Item holds a shared_ptr to the queue type, which is itself named in terms
// of Item.
struct Item;
using Queue = COrvelBaseQueue<Item>;

// Counts its living instances and cannot be copied, so the queue has to pass on the very object
// that was pushed.
struct Item {
    explicit Item(int n) : value(n) { ++s_nLive; }
    ~Item() { --s_nLive; }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Atomic because items are created and destroyed on different threads. The restart test reads
    // it to limit how many items wait.
    static inline std::atomic<int> s_nLive{0};
    int value;
    std::shared_ptr<Queue> spOwner;  // for the tests in which an item keeps its queue alive
};

std::shared_ptr<Item> MakeItem(int value)
{
    return std::make_shared<Item>(value);
}

const char* const kSelfStopLine = "COrvelBaseQueue::Stop - called on the queue's own worker thread, the thread is detached.";

// What the worker handed out, in order, and on which threads.
class Delivered {
public:
    // Runs on the worker while the test thread polls, so the value and the thread id are stored
    // under one lock.
    void Add(int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(value);
        m_threads.insert(std::this_thread::get_id());
    }
    // Returns a copy, so that the caller can compare it without holding the lock.
    std::vector<int> Values() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.size();
    }
    std::set<std::thread::id> Threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    // Waits for at least `count` items, so a surplus item does not fail here; the comparison of
    // the values afterwards has to catch it.
    bool WaitFor(std::size_t count) const
    {
        return orvel::test::WaitUntil([&] { return Count() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_values;
    std::set<std::thread::id> m_threads;
};

class QueueTest : public orvel::test::LoggedTest {
protected:
    // The callback captures the fixture. The queues are locals of the test bodies and so are gone
    // before m_delivered is.
    Queue::Callback Record()
    {
        return [this](const std::shared_ptr<Item>& spItem) { m_delivered.Add(spItem->value); };
    }

    Delivered m_delivered;
};

// Per producer p the values p * kStride + i come out with i rising.
constexpr int kStride = 100000;

// Splits each value back into producer and index: 200007 is index 7 of producer 2. Each index must
// exceed the previous one of that producer, so repeats fail as well as swaps, while gaps are
// allowed because Stop drops items. Negative values are markers and are skipped.
void ExpectOrderPerProducer(const std::vector<int>& values)
{
    // Starting at -1 lets index 0 pass as a producer's first item.
    std::vector<int> last(16, -1);
    for (int value : values) {
        if (value < 0)
            continue;
        const int producer = value / kStride, index = value % kStride;
        ASSERT_LT(producer, 16);
        EXPECT_GT(index, last[producer]) << "producer " << producer << " reordered";
        last[producer] = index;
    }
}

TEST_F(QueueTest, DeliversEveryItemInPushOrderOnOneWorkerThread)
{
    Queue queue(Record());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(queue.Push(MakeItem(i)));  // these wait for Start
    ASSERT_TRUE(queue.Start());

    constexpr int kProducers = 4, kPerProducer = 500;
    std::vector<std::thread> producers;
    // Numbered from 1 because the values 0 to 49 pushed before Start already count as producer 0.
    for (int p = 1; p <= kProducers; ++p)
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kPerProducer; ++i)
                EXPECT_TRUE(queue.Push(MakeItem(p * kStride + i)));
        });
    for (auto& producer : producers)
        producer.join();

    ASSERT_TRUE(m_delivered.WaitFor(50 + kProducers * kPerProducer));
    queue.Stop();
    const auto values = m_delivered.Values();
    ASSERT_EQ(values.size(), 50u + kProducers * kPerProducer);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(values[i], i);
    ExpectOrderPerProducer(values);
    const auto threads = m_delivered.Threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(QueueTest, StartsOnceUntilStoppedAndRefusesPushesWhileStopped)
{
    Queue queue(Record());
    EXPECT_TRUE(queue.Start());
    EXPECT_FALSE(queue.Start());
    ASSERT_TRUE(queue.Push(MakeItem(1)));
    ASSERT_TRUE(m_delivered.WaitFor(1));

    queue.Stop();
    queue.Stop();  // does nothing
    auto spRefused = MakeItem(2);
    EXPECT_FALSE(queue.Push(spRefused));
    // Only the test's own reference may remain after the refusal.
    EXPECT_EQ(spRefused.use_count(), 1) << "a refused item must not be kept";

    EXPECT_TRUE(queue.Start());
    EXPECT_FALSE(queue.Start());
    ASSERT_TRUE(queue.Push(MakeItem(3)));
    ASSERT_TRUE(m_delivered.WaitFor(2));
    queue.Stop();
    EXPECT_EQ(m_delivered.Values(), (std::vector<int>{1, 3}));
    EXPECT_EQ(m_log.Lines().size(), 0u);
}

TEST_F(QueueTest, StopBeforeStartDropsQueuedItemsAndAStartRevivesTheQueue)
{
    Queue queue(Record());
    // The local shared_ptr ends with each pass of the loop, leaving the queue as the only owner;
    // the weak pointers expire only if Stop really drops the items.
    std::vector<std::weak_ptr<Item>> queued;
    for (int i = 0; i < 3; ++i) {
        auto spItem = MakeItem(i);
        queued.push_back(spItem);
        ASSERT_TRUE(queue.Push(spItem));
    }
    queue.Stop();
    for (const auto& wpItem : queued)
        EXPECT_TRUE(wpItem.expired());
    // Stop closes even a queue that never ran: pushes were accepted before it and are refused
    // until the next Start.
    EXPECT_FALSE(queue.Push(MakeItem(7)));

    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(queue.Push(MakeItem(8)));
    ASSERT_TRUE(m_delivered.WaitFor(1));
    queue.Stop();
    EXPECT_EQ(m_delivered.Values(), std::vector<int>{8});
}

TEST_F(QueueTest, StopWhileTheCallbackRunsWaitsForItAndDropsWhatIsQueuedBehind)
{
    // `entered` reports that the callback for item 1 is running, and `release` lets it finish.
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    std::atomic<bool> finished{false};
    Queue queue([&](const std::shared_ptr<Item>& spItem) {
        m_delivered.Add(spItem->value);
        if (spItem->value == 1) {
            entered.set_value();
            releaseFuture.wait();
            finished = true;
        }
    });
    ASSERT_TRUE(queue.Push(MakeItem(1)));
    ASSERT_TRUE(queue.Start());
    // Without this wait the worker might not have taken item 1 yet, and Stop could drop it along
    // with the others.
    entered.get_future().wait();
    std::vector<std::weak_ptr<Item>> behind;
    for (int i = 2; i <= 4; ++i) {
        auto spItem = MakeItem(i);
        behind.push_back(spItem);
        ASSERT_TRUE(queue.Push(spItem));
    }

    // Stop blocks until the callback ends, so it needs a thread of its own; this one must stay
    // free to release the callback.
    auto stopped = std::async(std::launch::async, [&] { queue.Stop(); });
    // Push is refused from the moment Stop has taken the queue down.
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return !queue.Push(MakeItem(-1)); }));
    // The refused push has shown that Stop is under way, so a zero wait is enough to see that it
    // has not returned. Any -1 accepted before that must be dropped too, as the final comparison
    // checks.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "Stop returned while the callback still ran";

    release.set_value();
    stopped.get();
    EXPECT_TRUE(finished);
    EXPECT_EQ(m_delivered.Values(), std::vector<int>{1});
    for (const auto& wpItem : behind)
        EXPECT_TRUE(wpItem.expired());
}

TEST_F(QueueTest, QueueWithoutCallbackReleasesEveryItem)
{
    Queue queue(nullptr);
    auto spItem = MakeItem(1);
    std::weak_ptr<Item> wpItem = spItem;
    ASSERT_TRUE(queue.Push(spItem));
    // Leaves the queue as the only owner, so expiry means that the worker took the item and
    // released it.
    spItem.reset();
    ASSERT_TRUE(queue.Start());
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return wpItem.expired(); }));
}

TEST_F(QueueTest, ExceptionFromTheCallbackIsLoggedAndTheWorkerCarriesOn)
{
    Queue queue([&](const std::shared_ptr<Item>& spItem) {
        if (spItem->value == 1)
            throw std::runtime_error("callback failed");
        m_delivered.Add(spItem->value);
    });
    ASSERT_TRUE(queue.Push(MakeItem(1)));
    ASSERT_TRUE(queue.Push(MakeItem(2)));
    ASSERT_TRUE(queue.Start());
    // One is enough: item 1 throws before it is recorded, and only item 2 can arrive.
    ASSERT_TRUE(m_delivered.WaitFor(1));
    queue.Stop();
    EXPECT_EQ(m_delivered.Values(), std::vector<int>{2});
    EXPECT_CAUGHT_IN("OrvelBaseQueue.h");
}

TEST_F(QueueTest, StopFromItsOwnCallbackDetachesAndTheQueueStartsAgain)
{
    // The callback needs the queue's address before the queue is constructed. The pointer is set
    // before Start, so the worker finds it filled in.
    Queue* pQueue = nullptr;
    Queue queue([&](const std::shared_ptr<Item>& spItem) {
        m_delivered.Add(spItem->value);
        if (spItem->value == 1) {
            // Stop cannot join the thread it runs on. It drops item 2, the push of -1 is refused,
            // and after Start item 3 is accepted, which gives {1, 3}.
            pQueue->Stop();
            // The callback carries on; nothing else may be handed out meanwhile.
            EXPECT_FALSE(pQueue->Push(MakeItem(-1)));
            EXPECT_TRUE(pQueue->Start());
            EXPECT_TRUE(pQueue->Push(MakeItem(3)));
        }
    });
    pQueue = &queue;
    ASSERT_TRUE(queue.Push(MakeItem(1)));
    ASSERT_TRUE(queue.Push(MakeItem(2)));
    ASSERT_TRUE(queue.Start());

    ASSERT_TRUE(m_delivered.WaitFor(2));
    queue.Stop();
    EXPECT_EQ(m_delivered.Values(), (std::vector<int>{1, 3}));
    EXPECT_LOGGED(3, kSelfStopLine);
}

// The owner's last reference goes on the worker thread, either inside the
// callback or with the item afterwards; the queue is destroyed there and the
// worker must end without touching it.
class QueueDestroyedOnItsWorker : public QueueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QueueDestroyedOnItsWorker, EndsWithoutJoiningItselfOrTouchingTheQueue)
{
    const bool bReleaseInCallback = GetParam();
    // Holds the callback back until the test has given up its own reference; otherwise the one in
    // the item might not be the last.
    std::promise<void> ownerDropped;
    auto ownerDroppedFuture = ownerDropped.get_future().share();
    auto spSentinel = std::make_shared<int>(0);  // lives as long as some copy of the callback
    std::weak_ptr<int> wpSentinel = spSentinel;

    auto spQueue = std::make_shared<Queue>([&, spSentinel, ownerDroppedFuture](const std::shared_ptr<Item>& spItem) {
        ownerDroppedFuture.wait();
        m_delivered.Add(spItem->value);
        // When this is false, the reference goes only when the worker releases the item after the
        // callback.
        if (bReleaseInCallback)
            spItem->spOwner.reset();
    });
    // From now on only copies of the callback keep the sentinel alive, so its expiry shows that
    // the queue and the worker have both let go of it.
    spSentinel.reset();
    auto spFirst = MakeItem(1);
    // Queue and item now own each other; the cycle ends when item 1 gives up its reference.
    spFirst->spOwner = spQueue;
    ASSERT_TRUE(spQueue->Push(spFirst));
    spFirst.reset();
    // Must never be delivered, because the queue is destroyed while this item is still waiting.
    ASSERT_TRUE(spQueue->Push(MakeItem(2)));
    ASSERT_TRUE(spQueue->Start());

    spQueue.reset();
    ownerDropped.set_value();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return wpSentinel.expired(); }));
    EXPECT_EQ(m_delivered.Values(), std::vector<int>{1});
    EXPECT_LOGGED(3, kSelfStopLine);
}

INSTANTIATE_TEST_SUITE_P(LastReference, QueueDestroyedOnItsWorker, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ReleasedInCallback" : "ReleasedWithItem"; });

TEST_F(QueueTest, RestartsUnderLoadNeverOverlapCallbacksNorReorderItems)
{
    std::atomic<int> inFlight{0}, maxInFlight{0};
    Queue queue([&](const std::shared_ptr<Item>& spItem) {
        const int n = ++inFlight;
        int seen = maxInFlight;
        // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
        // once n is no longer larger.
        while (n > seen && !maxInFlight.compare_exchange_weak(seen, n)) {
        }
        // A callback long enough for Stop and Start to meet it. Bounded by
        // time, not by a count of yields: on a loaded machine each yield can
        // take a whole time slice, and every Stop waits for the callback.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        do
            std::this_thread::yield();
        while (std::chrono::steady_clock::now() < until);
        m_delivered.Add(spItem->value);
        --inFlight;
    });
    ASSERT_TRUE(queue.Start());

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < 3; ++p)
        threads.emplace_back([&, p] {
            // The index advances only after an accepted push, so a refusal repeats the same
            // number. The limit kStride keeps one producer's values out of the next one's range.
            for (int i = 0; !done && i < kStride;) {
                if (queue.Push(MakeItem(p * kStride + i)))
                    ++i;
                while (!done && Item::s_nLive > 1000)  // keeps the backlog small
                    std::this_thread::yield();
            }
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            for (int round = 0; round < 300; ++round) {
                // Two threads do this at once, so either call may find its work already done by
                // the other; the results are therefore ignored.
                queue.Stop();
                queue.Start();
                // The next Stop (here or on the other thread) should meet a running callback.
                // Bounded by time, not by a count of yields: on a loaded machine a
                // yield can take a whole time slice.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
                while (inFlight == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
        });
    // Threads 0 to 2 are producers and 3 and 4 restart the queue. The restarters are joined first
    // because the producers run until `done` is set.
    for (std::size_t t = 3; t < threads.size(); ++t)
        threads[t].join();
    done = true;
    for (std::size_t t = 0; t < 3; ++t)
        threads[t].join();
    queue.Start();
    // Queued behind the whole backlog, so its arrival means everything before it was handed out.
    // Being negative, it is ignored by the order check.
    ASSERT_TRUE(queue.Push(MakeItem(-2)));
    // The backlog left by the producers goes first, one callback after the
    // other: on a loaded machine that takes its time.
    EXPECT_TRUE(orvel::test::WaitUntil(
        [&] {
            const auto values = m_delivered.Values();
            return !values.empty() && values.back() == -2;
        },
        std::chrono::seconds(60)))
        << "the queue no longer delivers";
    queue.Stop();

    // Exactly 1 means that callbacks did run and that no two ever overlapped, not even across a
    // restart.
    EXPECT_EQ(maxInFlight, 1);
    ExpectOrderPerProducer(m_delivered.Values());
}

}  // namespace
