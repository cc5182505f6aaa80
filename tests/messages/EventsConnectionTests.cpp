/*
 * Exercises two forms of a listener list, one with a lock and one without. Both keep weak
 * references; an event is raised by taking a snapshot of strong ones with GetListeners and calling
 * the listeners from that copy. The typed tests run the shared behaviour against both forms. The
 * others cover the differences: the locked list erases expired entries during a snapshot, while
 * the unlocked one leaves them so that several threads can read at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/messages/EventsConnectionLock.h"
#include "command/messages/EventsConnectionNolock.h"

namespace {

class IProbeEvents {
public:
    virtual ~IProbeEvents() = default;
    virtual bool OnProbe(const std::shared_ptr<int>& spMessage) = 0;
};

// Answers with a fixed result and records its name in a log that several probes can share, which
// preserves the order of calls across them. The log is not owned and must outlive the calls; null
// turns recording off.
class CProbe : public IProbeEvents {
public:
    CProbe(std::string name, bool bResult, std::vector<std::string>* pCalls) : m_name(std::move(name)), m_bResult(bResult), m_pCalls(pCalls) {}
    bool OnProbe(const std::shared_ptr<int>&) override
    {
        if (m_pCalls)
            m_pCalls->push_back(m_name);
        return m_bResult;
    }

private:
    std::string m_name;
    bool m_bResult;
    std::vector<std::string>* m_pCalls;
};

// Both forms, with a look at the stored entries, expired ones included.
template <typename TList>
class Exposed : public TList {
public:
    // Compare with the size of a snapshot, which leaves expired entries out. The count is read
    // without taking a lock, so no other thread may be changing the list.
    std::size_t Entries() const { return this->m_listeners.size(); }
};

using LockList = Exposed<CEventsConnectionLock<IProbeEvents>>;
using NolockList = Exposed<CEventsConnectionNolock<IProbeEvents>>;

// The fan-out every event source performs over its list.
template <typename TList>
bool Raise(TList& list, const std::shared_ptr<int>& spMessage)
{
    if (!spMessage)
        return false;
    std::vector<std::shared_ptr<IProbeEvents>> listeners;
    list.GetListeners(listeners);
    bool bResult = true;
    // The listener is called before the result is combined, so a false answer does not keep later
    // listeners from being called: true, false, true calls all three and gives false. With no
    // listeners the result stays true.
    for (const auto& spListener : listeners)
        bResult = spListener->OnProbe(spMessage) && bResult;
    return bResult;
}

template <typename TList>
class EventsConnectionTest : public ::testing::Test {
protected:
    std::shared_ptr<CProbe> Probe(const std::string& name, bool bResult = true)
    {
        return std::make_shared<CProbe>(name, bResult, &m_calls);
    }
    // The strong references end on return, so the pointers serve for comparing identity and order,
    // not for calling.
    std::vector<IProbeEvents*> Snapshot()
    {
        std::vector<std::shared_ptr<IProbeEvents>> listeners;
        m_list.GetListeners(listeners);
        std::vector<IProbeEvents*> pointers;
        for (const auto& spListener : listeners)
            pointers.push_back(spListener.get());
        return pointers;
    }

    TList m_list;
    std::vector<std::string> m_calls;
};

using Forms = ::testing::Types<LockList, NolockList>;
TYPED_TEST_SUITE(EventsConnectionTest, Forms);

TYPED_TEST(EventsConnectionTest, CallsEveryLiveListenerInOrderAndAndsTheirResults)
{
    auto spA = this->Probe("a", true), spB = this->Probe("b", false);
    this->m_list.AddListener(spA);
    this->m_list.AddListener(spB);
    this->m_list.AddListener(spA);  // no duplicate test: called twice

    EXPECT_FALSE(Raise(this->m_list, std::make_shared<int>(1)));
    EXPECT_EQ(this->m_calls, (std::vector<std::string>{"a", "b", "a"}));

    this->m_calls.clear();
    EXPECT_FALSE(Raise(this->m_list, nullptr));
    EXPECT_TRUE(this->m_calls.empty());
}

TYPED_TEST(EventsConnectionTest, HoldsListenersWeaklyAndSkipsThoseThatAreGone)
{
    auto spGone = this->Probe("gone");
    std::weak_ptr<CProbe> wpGone = spGone;
    this->m_list.AddListener(spGone);
    spGone.reset();
    EXPECT_TRUE(wpGone.expired()) << "the list kept its listener alive";

    EXPECT_TRUE(this->Snapshot().empty());
    EXPECT_TRUE(Raise(this->m_list, std::make_shared<int>(1)));
    EXPECT_TRUE(this->m_calls.empty());
}

// The list starts as early, a, b, late, a, with early and late expired. The first removal drops
// early and the first a, then stops; the second passes b and drops the other a. The entry of late
// goes in a snapshot or in that second walk, depending on the form, so one entry is left in both.
TYPED_TEST(EventsConnectionTest, RemoveErasesTheFirstEntryAndTheExpiredOnesBeforeIt)
{
    auto spA = this->Probe("a"), spB = this->Probe("b");
    auto spEarly = this->Probe("early"), spLate = this->Probe("late");
    this->m_list.AddListener(spEarly);
    this->m_list.AddListener(spA);
    this->m_list.AddListener(spB);
    this->m_list.AddListener(spLate);
    this->m_list.AddListener(spA);
    spEarly.reset();
    spLate.reset();

    this->m_list.RemoveListener(spA.get());
    EXPECT_EQ(this->Snapshot(), (std::vector<IProbeEvents*>{spB.get(), spA.get()}));
    this->m_list.RemoveListener(spA.get());
    EXPECT_EQ(this->Snapshot(), (std::vector<IProbeEvents*>{spB.get()}));
    this->m_list.RemoveListener(spA.get());  // not there: only the walk's pruning
    EXPECT_EQ(this->m_list.Entries(), 1u);
}

TYPED_TEST(EventsConnectionTest, SnapshotKeepsAListenerAliveWhileItIsCalled)
{
    auto spA = this->Probe("a");
    std::weak_ptr<CProbe> wpA = spA;
    this->m_list.AddListener(spA);
    std::vector<std::shared_ptr<IProbeEvents>> listeners;
    this->m_list.GetListeners(listeners);
    spA.reset();  // its subscriber lets go between snapshot and call
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_TRUE(listeners[0]->OnProbe(std::make_shared<int>(1)));
    listeners.clear();
    EXPECT_TRUE(wpA.expired());
}

TEST(EventsConnectionLockTest, SnapshotPrunesExpiredEntries)
{
    LockList list;
    auto spLive = std::make_shared<CProbe>("live", true, nullptr);
    list.AddListener(std::make_shared<CProbe>("gone", true, nullptr));
    list.AddListener(spLive);
    std::vector<std::shared_ptr<IProbeEvents>> listeners;
    list.GetListeners(listeners);
    EXPECT_EQ(listeners.size(), 1u);
    EXPECT_EQ(list.Entries(), 1u);
}

TEST(EventsConnectionNolockTest, SnapshotsLeaveTheListAsItIs)
{
    // Several threads take snapshots at once without a lock, so none may erase.
    NolockList list;
    list.AddListener(std::make_shared<CProbe>("gone", true, nullptr));
    const NolockList& reader = list;
    std::vector<std::shared_ptr<IProbeEvents>> listeners;
    reader.GetListeners(listeners);
    EXPECT_TRUE(listeners.empty());
    EXPECT_EQ(list.Entries(), 1u);
    // No live listener matches null, yet the walk clears the expired entry that the snapshot left
    // behind.
    list.RemoveListener(nullptr);
    EXPECT_EQ(list.Entries(), 0u);
}

TEST(EventsConnectionNolockTest, ConcurrentSnapshotsSeeTheSameListeners)
{
    NolockList list;
    auto spA = std::make_shared<CProbe>("a", true, nullptr);
    list.AddListener(spA);
    list.AddListener(std::make_shared<CProbe>("gone", true, nullptr));
    std::vector<std::thread> readers;
    // The threads count mismatches in an atomic, and the verdict is given once, after the joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::vector<std::shared_ptr<IProbeEvents>> listeners;
                list.GetListeners(listeners);
                if (listeners.size() != 1 || listeners[0] != spA)
                    ++wrong;
            }
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

TEST(EventsConnectionLockTest, ListenersComeAndGoFromManyThreadsWhileEventsAreRaised)
{
    LockList list;
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};

    class CCounter : public IProbeEvents {
    public:
        explicit CCounter(std::atomic<int>& calls) : m_calls(calls) {}
        bool OnProbe(const std::shared_ptr<int>&) override { return ++m_calls > 0; }

    private:
        std::atomic<int>& m_calls;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Odd rounds remove their listener explicitly; even rounds drop their reference
                // and leave the entry to expire, so removal, expiry and snapshots overlap.
                auto spListener = std::make_shared<CCounter>(calls);
                list.AddListener(spListener);
                if (i % 2)
                    list.RemoveListener(spListener.get());
                // otherwise it just goes away and is pruned later
            }
        });
    threads.emplace_back([&] {
        while (!done)
            EXPECT_TRUE(Raise(list, std::make_shared<int>(1)));
    });
    for (int t = 0; t < 3; ++t)
        threads[t].join();
    // Set after the three writers have been joined, so events can be raised during all of their
    // work. The raising thread loops until it sees this.
    done = true;
    threads.back().join();

    std::vector<std::shared_ptr<IProbeEvents>> listeners;
    list.GetListeners(listeners);
    EXPECT_TRUE(listeners.empty());
    EXPECT_EQ(list.Entries(), 0u);
}

// A mutex that runs a hook while still held, just before it is released, and
// notes a second lock by the thread that holds it (a deadlock on a real mutex).
class CHookedMutex {
public:
    // Only the holder can find its own id in m_owner, so the comparison before taking the real
    // mutex is reliable while other threads compete. A repeated lock is counted and flagged
    // instead of blocking.
    void lock()
    {
        if (m_owner == std::this_thread::get_id()) {
            s_bReentered = true;
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner = std::this_thread::get_id();
        m_depth = 1;
    }
    void unlock()
    {
        if (--m_depth > 0)
            return;
        // The hook is taken out before it runs and so fires for a single unlock. Since m_owner is
        // still set at that point, a list call from inside the hook shows up as a repeated lock.
        if (auto fnHook = std::exchange(s_fnBeforeUnlock, nullptr))
            fnHook();
        // Cleared while the mutex is still held; afterwards the next holder may already have
        // stored its own id.
        m_owner = std::thread::id();
        m_mutex.unlock();
    }

    // Static because the list receives the mutex as a type, which leaves the test no instance to
    // set the hook on. All instances share it.
    static inline std::function<void()> s_fnBeforeUnlock;
    static inline bool s_bReentered = false;

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner;
    int m_depth = 0;
};

using HookedList = CEventsConnectionLock<IProbeEvents, CHookedMutex>;

// Unsubscribes in its destructor, as listeners commonly do.
class CUnsubscriber : public IProbeEvents {
public:
    explicit CUnsubscriber(HookedList& list) : m_list(list) {}
    // Uses the list from a destructor, so destroying this object while the list is locked would
    // lock twice. The list must outlive it.
    ~CUnsubscriber() override { m_list.RemoveListener(this); }
    bool OnProbe(const std::shared_ptr<int>&) override { return true; }

private:
    HookedList& m_list;
};

TEST(EventsConnectionLockTest, ListenerReleasedDuringRemoveIsDestroyedOutsideTheLock)
{
    HookedList list;
    // Added first, so the walk passes this entry before it reaches the one to remove.
    auto spOther = std::make_shared<CUnsubscriber>(list);
    auto spRemoved = std::make_shared<CProbe>("removed", true, nullptr);
    list.AddListener(spOther);
    list.AddListener(spRemoved);

    // The other listener's last owner lets go while the removal walk holds the list.
    CHookedMutex::s_bReentered = false;
    CHookedMutex::s_fnBeforeUnlock = [&] { spOther.reset(); };
    // The hook drops the test's reference just before the unlock. If the walk kept none of its
    // own, the destructor would run right there and set the flag; holding a reference until after
    // the unlock moves the destruction outside.
    list.RemoveListener(spRemoved.get());

    EXPECT_FALSE(CHookedMutex::s_bReentered) << "a listener was destroyed under the list's lock";
    std::vector<std::shared_ptr<IProbeEvents>> listeners;
    list.GetListeners(listeners);
    EXPECT_TRUE(listeners.empty());
}

}  // namespace
