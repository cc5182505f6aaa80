/*
 * Checks the per-thread message loop through its public calls. Other threads post into it, while
 * the thread that owns it fetches with GetMessage, which gives 1 for a message and 0 for quit.
 * Timers and a wait on a file descriptor feed the same loop.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/OrvelMessageLoop.h"

namespace {

using namespace std::chrono_literals;
using platform::MessageLoop;

TEST(MessageLoop, PostedMessagesComeInOrderAndQuitEndsTheLoop)
{
    MessageLoop loop;
    ASSERT_TRUE(loop.IsValid());
    // The lambda holds the loop by reference, so the thread must be joined before loop goes out of
    // scope.
    std::thread poster([&] {
        loop.Post(platform::kMsgUser + 1, 7, 8);
        loop.Post(platform::kMsgUser + 2, 9);
        loop.Post(platform::kMsgQuit);
    });
    platform::ThreadMessage message;
    ASSERT_EQ(loop.GetMessage(message), 1);
    EXPECT_EQ(message.message, platform::kMsgUser + 1);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, 8);
    ASSERT_EQ(loop.GetMessage(message), 1);
    EXPECT_EQ(message.message, platform::kMsgUser + 2);
    EXPECT_EQ(loop.GetMessage(message), 0);
    poster.join();
}

TEST(MessageLoop, TimerTicksWithItsIdUntilKilled)
{
    MessageLoop loop;
    const auto id = loop.SetTimer(10ms);
    ASSERT_NE(id, 0u);
    const auto start = std::chrono::steady_clock::now();
    platform::ThreadMessage message;
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_EQ(loop.GetMessage(message), 1);
        EXPECT_EQ(message.message, platform::kMsgTimer);
        EXPECT_EQ(message.wParam, id);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_TRUE(loop.KillTimer(id));
    EXPECT_FALSE(loop.KillTimer(id));
    // Two timer periods pass, so a timer that was still running would have left a tick to find.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(loop.PeekMessage(message));
}

TEST(MessageLoop, WaitTellsAReadyObjectFromWaitingInput)
{
    MessageLoop loop;
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread poster([&] { loop.Post(platform::kMsgUser); });
    EXPECT_EQ(loop.WaitForObjectOrInput(fd), MessageLoop::WaitResult::Input);
    poster.join();
    platform::ThreadMessage message;
    ASSERT_TRUE(loop.PeekMessage(message));

    // The eventfd starts at 0 and becomes readable only with this write, so the first wait could
    // end only through the posted message.
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(loop.WaitForObjectOrInput(fd), MessageLoop::WaitResult::Object);
    ::close(fd);
}

TEST(MessageLoop, QuitFromASignalHandlerWinsOverWaitingMessages)
{
    MessageLoop loop;
    // This message is posted first and still waits when quit is asked for. A kMsgQuit sent with
    // Post, by contrast, keeps its place behind earlier messages.
    loop.Post(platform::kMsgUser);
    loop.PostQuitFromSignal();
    platform::ThreadMessage message;
    EXPECT_EQ(loop.GetMessage(message), 0);
}

}  // namespace
