/*
 * Tests how messages, payloads and work reach a window known by its id, often from a worker
 * thread. Payloads count their own destruction and the recording window counts deliveries, both in
 * one Counters object, so accepted, dropped and refused posts can be told apart. Posted messages
 * wait until the test processes events by hand, while a send calls the handler at once. Counters
 * must outlive the windows and payloads that refer to it, so the tests declare it first.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtWidgets/QApplication>

#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace orvel::ui;

namespace {

// Atomic because a refused payload is freed on the posting thread while others are freed on the
// GUI thread.
struct Counters {
    std::atomic<int> freed{0};
    std::atomic<int> delivered{0};
};

class CountedPayload final : public IPayload {
public:
    CountedPayload(Counters& counters, int value) : m_counters(counters), m_value(value) {}
    ~CountedPayload() override { ++m_counters.freed; }
    int Value() const { return m_value; }

private:
    Counters& m_counters;
    int m_value;
};

class Recorder : public Window {
public:
    explicit Recorder(Counters& counters, QWidget* parent = nullptr) : Window(parent), m_counters(counters) {}

    // Returns the sum so that one result proves both parameters arrived.
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        sent.push_back(message);
        return std::intptr_t(wParam) + lParam;
    }
    // The payload belongs to this call and is freed as it ends. A post without one adds to order
    // but not to values, so the two lists can differ in length.
    void OnPostedMessage(unsigned, std::uintptr_t wParam, std::unique_ptr<IPayload> payload) override
    {
        ++m_counters.delivered;
        order.push_back(int(wParam));
        if (auto* counted = dynamic_cast<CountedPayload*>(payload.get()))
            values.push_back(counted->Value());
    }

    std::vector<unsigned> sent;
    std::vector<int> order;
    std::vector<int> values;

private:
    Counters& m_counters;
};

void DrainEvents()
{
    QCoreApplication::sendPostedEvents();
    // A general pass can leave deferred deletions in the queue, so they are asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(Messages, PostToAWindowDestroyedMeanwhileFailsAndFreesThePayloadOnce)
{
    Counters counters;
    auto* window = new Recorder(counters);
    const auto id = window->GetWindowId();
    delete window;

    // Starts as true so that only a refusal by Post can make it false. Post takes the payload over
    // even when it fails, so it is freed once, before any events are processed.
    bool posted = true;
    std::thread worker([&] { posted = Post(id, kWmApp + 1, 0, std::make_unique<CountedPayload>(counters, 1)); });
    worker.join();

    EXPECT_FALSE(posted);
    EXPECT_EQ(counters.freed, 1);
    DrainEvents();
    EXPECT_EQ(counters.freed, 1);
    EXPECT_EQ(counters.delivered, 0);
}

TEST(Messages, PayloadsQueuedWhenTheWindowIsDestroyedAreFreedAndNeverDelivered)
{
    Counters counters;
    auto* window = new Recorder(counters);
    std::thread worker([&, id = window->GetWindowId()] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(Post(id, kWmApp + 1, 0, std::make_unique<CountedPayload>(counters, i)));
    });
    worker.join();
    // No events have been processed since the posts, so all 50 payloads are still waiting.
    EXPECT_EQ(counters.freed, 0);

    // Destroying the window frees its queue at once, with no event pass needed. The drain
    // afterwards must find nothing left to free or deliver.
    delete window;
    EXPECT_EQ(counters.freed, 50);
    DrainEvents();
    EXPECT_EQ(counters.freed, 50);
    EXPECT_EQ(counters.delivered, 0);
}

TEST(Messages, EveryPayloadIsFreedOnceWhileAWorkerPostsAcrossTheWindowsEnd)
{
    Counters counters;
    auto* window = new Recorder(counters);
    const auto id = window->GetWindowId();
    std::atomic<int> accepted{0}, refused{0};
    // Posts until the window is gone.
    std::thread worker([&] {
        // The first refusal ends the loop. The upper bound only keeps the test from running
        // forever if none comes.
        for (int i = 0; refused == 0 && i < 10'000'000; ++i) {
            // Slower while much is waiting, so that a slow window thread
            // (a sanitizer build) is not buried under posts it must free.
            if (accepted - counters.freed > 1000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (Post(id, kWmApp + 1, 0, std::make_unique<CountedPayload>(counters, i)))
                ++accepted;
            else
                ++refused;
        }
    });
    while (accepted < 100)
        std::this_thread::yield();
    // Delivers part of the queue while the worker goes on posting, so the window ends with some
    // posts handled, some waiting and others still being made.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
    delete window;
    worker.join();
    DrainEvents();

    EXPECT_GT(refused, 0);
    // Every post creates one payload, so accepted plus refused is the number made. Deliveries may
    // be fewer than accepted posts, since those still queued at the end are dropped.
    EXPECT_EQ(counters.freed, accepted + refused);
    EXPECT_LE(counters.delivered, accepted);
}

TEST(Messages, AWindowThatDestroysItselfInItsHandlerDropsWhatFollows)
{
    Counters counters;
    class SelfDestroying : public Recorder {
    public:
        using Recorder::Recorder;
        // The window must be on the heap, and no member may be touched after the delete. The
        // payload has been moved into the base call and is already freed by then.
        void OnPostedMessage(unsigned message, std::uintptr_t wParam, std::unique_ptr<IPayload> payload) override
        {
            Recorder::OnPostedMessage(message, wParam, std::move(payload));
            delete this;
        }
    };
    auto* window = new SelfDestroying(counters);
    const auto id = window->GetWindowId();
    ASSERT_TRUE(Post(id, kWmApp + 1, 1, std::make_unique<CountedPayload>(counters, 1)));
    ASSERT_TRUE(Post(id, kWmApp + 1, 2, std::make_unique<CountedPayload>(counters, 2)));
    // The first message destroys the window while the second is queued for it, hence one delivery
    // but two payloads freed.
    DrainEvents();
    EXPECT_EQ(counters.delivered, 1);
    EXPECT_EQ(counters.freed, 2);
    EXPECT_FALSE(Post(id, kWmApp + 1, 3));
}

TEST(Messages, PostsFromOneThreadArriveInOrderWithTheirPayloads)
{
    Counters counters;
    Recorder window(counters);
    std::thread worker([&, id = window.GetWindowId()] {
        // Odd numbers carry a payload and even ones none, so 300 posts give 300 entries in order
        // and 150 in values.
        for (int i = 0; i < 300; ++i)
            Post(id, kWmApp + 2, std::uintptr_t(i), i % 2 ? std::make_unique<CountedPayload>(counters, i) : nullptr);
    });
    worker.join();
    DrainEvents();
    ASSERT_EQ(window.order.size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(window.order[std::size_t(i)], i);
    EXPECT_EQ(window.values.size(), 150u);
    EXPECT_EQ(counters.freed, 150);
}

// Qt orders a post or a queued call before its delivery with its own locks,
// which the thread sanitizer cannot see; the layer states that order itself.
// The worker and the GUI thread share nothing else here that orders them
// (the flag is relaxed, the delivery bypasses the dispatcher's wake-up), so
// under the sanitizer a hand-over the layer did not state is reported as a
// race on the payload or on the work's captures.
TEST(Messages, WhatAWorkerHandsToTheGuiThreadIsOrderedByTheLayerItself)
{
    Counters counters;
    Recorder window(counters);
    std::vector<int> ran;
    std::atomic<bool> handed{false};
    std::thread worker([&, id = window.GetWindowId()] {
        EXPECT_TRUE(Post(id, kWmApp + 3, 7, std::make_unique<CountedPayload>(counters, 42)));
        // The work owns its vector, which is filled on the worker and read on the GUI thread.
        EXPECT_TRUE(RunOnGuiThread([&ran, captured = std::vector<int>{1, 2, 3}] { ran = captured; }));
        handed.store(true, std::memory_order_relaxed);
    });
    // Joining here would itself order the two threads and hide a missing hand-over, so the test
    // spins on the flag and joins only at the end.
    while (!handed.load(std::memory_order_relaxed))
        std::this_thread::yield();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.values, std::vector<int>{42});
    EXPECT_EQ(counters.freed, 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    worker.join();
}

TEST(Messages, SendRunsTheHandlerOnTheGuiThreadOnly)
{
    Counters counters;
    Recorder window(counters);
    std::intptr_t result = 0;
    // On the GUI thread the handler has run by the time Send returns, so 40 + 2 is there to read.
    EXPECT_TRUE(Send(window.GetWindowId(), kWmApp + 5, 40, 2, &result));
    EXPECT_EQ(result, 42);

    bool fromWorker = true;
    // A send from another thread is refused, not queued, so sent still holds one entry afterwards.
    std::thread worker([&] { fromWorker = Send(window.GetWindowId(), kWmApp + 5, 0, 0); });
    worker.join();
    EXPECT_FALSE(fromWorker);
    EXPECT_EQ(window.sent.size(), 1u);

    // The window dies as the lambda returns, which leaves an id that was once valid.
    const auto gone = [&] {
        Recorder temporary(counters);
        return temporary.GetWindowId();
    }();
    EXPECT_FALSE(Send(gone, kWmApp + 5, 0, 0));
}

TEST(Messages, SendToDescendantsReachesEveryWindowBelowButNotTheWindowItself)
{
    Counters counters;
    Recorder top(counters);
    auto* child = new Recorder(counters, &top);
    auto* plain = new QWidget(&top);
    // The plain widget in between is no message window. The walk down must pass through it, and
    // the search for a parent must skip it and find top.
    auto* grandchild = new Recorder(counters, plain);

    SendToDescendants(top.GetWindowId(), kWmApp + 35, 144u << 16, 0);

    EXPECT_TRUE(top.sent.empty());
    EXPECT_EQ(child->sent, std::vector<unsigned>{kWmApp + 35});
    EXPECT_EQ(grandchild->sent, std::vector<unsigned>{kWmApp + 35});
    EXPECT_EQ(ParentWindowId(grandchild), top.GetWindowId());
}

TEST(Messages, ARegisteredNameKeepsItsNumber)
{
    const auto first = RegisterMessage("E8BA5909-7521-41F8-9865-FFC45D347DBE");
    EXPECT_GE(first, kFirstRegisteredMessage);
    EXPECT_EQ(RegisterMessage("E8BA5909-7521-41F8-9865-FFC45D347DBE"), first);
    EXPECT_NE(RegisterMessage("another name"), first);
}

TEST(Messages, WorkRunsOnTheGuiThread)
{
    std::atomic<bool> onGui{false};
    // A true result means the work was taken, not that it has run. It runs in the drain below, so
    // onGui has to live until then.
    std::thread worker([&] { EXPECT_TRUE(RunOnGuiThread([&] { onGui = IsGuiThread(); })); });
    worker.join();
    DrainEvents();
    EXPECT_TRUE(onGui);
}
