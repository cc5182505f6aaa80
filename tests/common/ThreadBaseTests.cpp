/*
 * Drives CThreadBase through a recording subclass and checks when its worker starts, receives
 * messages, ends and may be started again. Begin starts a thread that calls PreMessageLoop, hands
 * posted messages to ProcessThreadMsg and calls PostMessageLoop at the end; a post without a
 * running thread goes to ProcessMsgWhenStopped on the caller's thread instead. The recorder keeps
 * its notes under a mutex or in atomics, because the test thread reads while the worker writes.
 * Tests of a waiting or timed-out End first hold the loop with a blocking message, so that the
 * worker can't finish too early.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/ThreadBase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

namespace {

using orvel::platform::GetCurrentThreadId;
using orvel::test::WaitUntil;

constexpr UINT kTestMsg = orvel::platform::kWmApp + 1;
constexpr UINT kBlockMsg = orvel::platform::kWmApp + 2;

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::uint32_t thread;
};

// Records every hook with the thread it ran on. kBlockMsg holds the loop
// until Release() is called.
class Recorder : public CThreadBase, public std::enable_shared_from_this<Recorder> {
public:
    explicit Recorder(bool keepAlive = false, bool failStart = false)
        : m_bKeepAlive(keepAlive), m_bFailStart(failStart) {}
    // The thread calls virtual hooks that use this class's members, so it has to end here, before
    // the members and the overrides are gone. The thread id is stored last, as the sign that
    // destruction got past End.
    ~Recorder() override
    {
        End(kInfinite);
        if (m_pDestroyedOn)
            m_pDestroyedOn->store(GetCurrentThreadId());
    }

    // Returns a copy, so the caller can walk it while the worker keeps appending.
    std::vector<Seen> Messages() const { std::lock_guard l(m_mutex); return m_vMessages; }
    std::vector<Seen> Stopped() const { std::lock_guard l(m_mutex); return m_vStopped; }
    // A promise takes one value and gives out its future once, so a Recorder can handle one
    // kBlockMsg and one Release() in its life; a second would throw std::future_error.
    void Release() { m_release.set_value(); }
    bool WaitBlocked() { return m_blocked.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready; }

    std::atomic<int> m_nPre{0}, m_nPost{0};
    std::atomic<std::uint32_t> m_nLoopThread{0};
    // Points outside the object, because the test reads the value after the object is gone. The
    // pointer itself is not atomic, so it is set before Begin.
    std::atomic<std::uint32_t>* m_pDestroyedOn = nullptr;

protected:
    bool PreMessageLoop() override
    {
        ++m_nPre;
        m_nLoopThread = GetCurrentThreadId();
        return !m_bFailStart;
    }
    bool PostMessageLoop() override { ++m_nPost; return true; }
    // A null result leaves ownership with the test alone. Otherwise the object must already belong
    // to a shared_ptr, or shared_from_this throws std::bad_weak_ptr.
    std::shared_ptr<CThreadBase> GetThisShared() override
    {
        return m_bKeepAlive ? std::shared_ptr<CThreadBase>(shared_from_this()) : nullptr;
    }
    bool ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The wait comes before the lock and the recording: Messages() and Stopped() stay usable
        // while the loop is held, and kBlockMsg shows up in Messages() only after Release().
        if (message == kBlockMsg) {
            m_blocked.set_value();
            m_release.get_future().wait();
        }
        std::lock_guard l(m_mutex);
        m_vMessages.push_back({message, wParam, lParam, GetCurrentThreadId()});
        return true;
    }
    int ProcessMsgWhenStopped(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard l(m_mutex);
        m_vStopped.push_back({message, wParam, lParam, GetCurrentThreadId()});
        return 0;
    }

private:
    bool m_bKeepAlive;
    bool m_bFailStart;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_vMessages, m_vStopped;
    std::promise<void> m_blocked, m_release;
};

TEST(ThreadBase, RunsTheLoopOnItsOwnThreadAndReceivesMessagesInOrder)
{
    auto worker = std::make_shared<Recorder>();
    ASSERT_TRUE(worker->Begin());
    EXPECT_FALSE(worker->Begin()) << "a second Begin starts nothing";
    // Posted at once, before the worker waits for messages: the retries carry it.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(worker->PostThreadMsg(kTestMsg, i, -i, kThreadMsgTries));
    EXPECT_FALSE(worker->PostThreadMsg(kTestMsg, 999, 0, 0)) << "0 tries posts nothing";

    ASSERT_TRUE(WaitUntil([&] { return worker->Messages().size() == 200; }));
    EXPECT_TRUE(worker->End(5000));
    EXPECT_EQ(worker->GetThreadId(), 0u);

    const auto seen = worker->Messages();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[i].wParam, WPARAM(i));
        EXPECT_EQ(seen[i].lParam, LPARAM(-i));
        EXPECT_EQ(seen[i].thread, worker->m_nLoopThread.load());
    }
    EXPECT_NE(worker->m_nLoopThread.load(), GetCurrentThreadId());
    EXPECT_EQ(worker->m_nPre, 1);
    EXPECT_EQ(worker->m_nPost, 1);
    // Empty although a post was refused above: with zero tries the message is neither queued nor
    // diverted.
    EXPECT_TRUE(worker->Stopped().empty());

    // Idle again: it can be started anew.
    ASSERT_TRUE(worker->Begin());
    EXPECT_TRUE(worker->PostThreadMsg(kTestMsg, 7, 0, kThreadMsgTries));
    EXPECT_TRUE(worker->End(5000));
    EXPECT_EQ(worker->m_nPre, 2);
}

TEST(ThreadBase, MessagesWithoutARunningThreadGoToProcessMsgWhenStoppedOnTheCallersThread)
{
    auto worker = std::make_shared<Recorder>();
    EXPECT_TRUE(worker->End(5000)) << "End without a thread";
    EXPECT_FALSE(worker->PostThreadMsg(kTestMsg, 1, 11, kThreadMsgTries));
    ASSERT_TRUE(worker->Begin());
    ASSERT_TRUE(worker->End(5000));
    EXPECT_FALSE(worker->PostThreadMsg(kTestMsg, 2, 22, kThreadMsgTries));

    const auto stopped = worker->Stopped();
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].wParam, 1u);
    EXPECT_EQ(stopped[0].lParam, 11);
    EXPECT_EQ(stopped[1].wParam, 2u);
    for (const auto& s : stopped) {
        EXPECT_EQ(s.message, kTestMsg);
        EXPECT_EQ(s.thread, GetCurrentThreadId());
    }
    EXPECT_TRUE(worker->Messages().empty());
}

TEST(ThreadBase, ASecondEndWhileOneWaitsIsRefusedAndPostsAreDiverted)
{
    auto worker = std::make_shared<Recorder>();
    ASSERT_TRUE(worker->Begin());
    ASSERT_TRUE(worker->PostThreadMsg(kBlockMsg, 0, 0, kThreadMsgTries));
    ASSERT_TRUE(worker->WaitBlocked());

    auto firstEnd = std::async(std::launch::async, [&] { return worker->End(kInfinite); });
    // The first End is waiting for the blocked loop from now on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(worker->End(0));
    EXPECT_FALSE(worker->PostThreadMsg(kTestMsg, 3, 0, kThreadMsgTries));
    EXPECT_EQ(worker->Stopped().size(), 1u);

    // The first End waits without a limit, so it can only return once the loop is let go.
    worker->Release();
    EXPECT_TRUE(firstEnd.get());
    EXPECT_EQ(worker->m_nPost, 1);
    EXPECT_EQ(worker->GetThreadId(), 0u);
}

TEST(ThreadBase, AnOwnerMayReleaseAfterATimedOutEndAndTheWorkerDestroysTheObject)
{
    std::atomic<std::uint32_t> destroyedOn{0};
    auto worker = std::make_shared<Recorder>(/*keepAlive=*/true);
    worker->m_pDestroyedOn = &destroyedOn;
    // Watches without owning, so that expired() tells whether the worker still holds the object
    // after the test let go.
    std::weak_ptr<Recorder> watch = worker;
    ASSERT_TRUE(worker->Begin());
    ASSERT_TRUE(worker->PostThreadMsg(kBlockMsg, 0, 0, kThreadMsgTries));
    ASSERT_TRUE(worker->WaitBlocked());

    // It returns while the worker is held until the Release below: it did
    // not wait for the worker, however long a busy machine took for the 100 ms.
    EXPECT_TRUE(worker->End(100)) << "a timed-out wait still reports success";
    const std::uint32_t loopThread = worker->m_nLoopThread;
    // Stays valid after the reset because the worker's share keeps the object until its loop is
    // released.
    Recorder* raw = worker.get();
    worker.reset();
    EXPECT_FALSE(watch.expired()) << "the running worker keeps its object";
    EXPECT_EQ(destroyedOn.load(), 0u);

    raw->Release();
    ASSERT_TRUE(WaitUntil([&] { return destroyedOn.load() != 0; }));
    EXPECT_EQ(destroyedOn.load(), loopThread);
}

TEST(ThreadBase, ABeginAfterATimedOutEndKeepsItsThreadWhenTheOldWorkerEnds)
{
    auto worker = std::make_shared<Recorder>(/*keepAlive=*/true);
    ASSERT_TRUE(worker->Begin());
    ASSERT_TRUE(worker->PostThreadMsg(kBlockMsg, 0, 0, kThreadMsgTries));
    ASSERT_TRUE(worker->WaitBlocked());
    const std::uint32_t oldThread = worker->GetThreadId();
    EXPECT_TRUE(worker->End(100));

    ASSERT_TRUE(worker->Begin()) << "the timed-out End left the object idle";
    const std::uint32_t newThread = worker->GetThreadId();
    ASSERT_NE(newThread, 0u);
    ASSERT_NE(newThread, oldThread);

    // The old worker ends now, while the new thread runs.
    worker->Release();
    // PostMessageLoop runs before the old thread is quite done, so the next wait posts straight to
    // its id until that fails, the sign that its queue is gone. Such a post comes too late for the
    // old loop and is not recorded.
    ASSERT_TRUE(WaitUntil([&] { return worker->m_nPost == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !orvel::platform::PostThreadMessage(oldThread, kTestMsg, 0, 0); }));

    EXPECT_EQ(worker->GetThreadId(), newThread) << "the old worker left the new run's members alone";
    EXPECT_FALSE(worker->Begin()) << "the new thread still counts as running";
    ASSERT_TRUE(worker->PostThreadMsg(kTestMsg, 5, 0, kThreadMsgTries));
    // The old thread recorded the held kBlockMsg after Release(), so the new thread's message is
    // the second one, at index 1.
    ASSERT_TRUE(WaitUntil([&] { return worker->Messages().size() == 2; }));
    EXPECT_EQ(worker->Messages()[1].thread, newThread);
    EXPECT_TRUE(worker->Stopped().empty());

    EXPECT_TRUE(worker->End(5000));
    EXPECT_EQ(worker->m_nPost, 2) << "End waited for the new loop";
    EXPECT_EQ(worker->GetThreadId(), 0u);
}

TEST(ThreadBase, AFailedPreMessageLoopEndsTheThreadWithoutPostMessageLoop)
{
    auto worker = std::make_shared<Recorder>(false, /*failStart=*/true);
    ASSERT_TRUE(worker->Begin());
    // Both conditions are needed: m_nPre rises inside the hook, while the thread still runs, and
    // the id returns to 0 only when the run is over.
    ASSERT_TRUE(WaitUntil([&] { return worker->m_nPre == 1 && worker->GetThreadId() == 0; }));
    EXPECT_EQ(worker->m_nPost, 0);
    EXPECT_FALSE(worker->PostThreadMsg(kTestMsg, 0, 0, kThreadMsgTries));
    EXPECT_EQ(worker->Stopped().size(), 1u);
    EXPECT_TRUE(worker->Begin()) << "Idle again";
    ASSERT_TRUE(WaitUntil([&] { return worker->m_nPre == 2 && worker->GetThreadId() == 0; }));
}

TEST(ThreadBase, DestroyingARunningWorkerEndsItsThread)
{
    auto worker = std::make_shared<Recorder>();
    ASSERT_TRUE(worker->Begin());
    ASSERT_TRUE(worker->PostThreadMsg(kTestMsg, 0, 0, kThreadMsgTries));
    // The handled message proves that the queue existed, so the failed post below means that it is
    // gone and not that it was never made.
    ASSERT_TRUE(WaitUntil([&] { return worker->Messages().size() == 1; }));
    const std::uint32_t thread = worker->GetThreadId();
    // The worker holds no share here, so this gives up the last owner and runs the destructor,
    // which waits for the thread.
    worker.reset();
    EXPECT_FALSE(orvel::platform::PostThreadMessage(thread, kTestMsg, 0, 0)) << "its queue is gone";
}

}  // namespace
