// The signals that end a session's programs, held and handed to the GUI
// thread: the process lives on, and the watch hears each one once, with its
// number, also one that came before the watch was made and one raised on
// another thread. Once the hold ends, or is let go, the handler found before
// is back.
#include <csignal>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include "platform/ui/QuitSignals.h"

namespace {

std::atomic<int> g_formerSeen{0};

void FormerHandler(int signal)
{
    g_formerSeen = signal;
}

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalsTest, ReachTheWatchOnTheGuiThreadOnceEachThenTheFormerHandlerAgain)
{
    const int signal = GetParam();
    struct sigaction former {}, original {};
    former.sa_handler = FormerHandler;
    sigemptyset(&former.sa_mask);
    ASSERT_EQ(::sigaction(signal, &former, &original), 0);
    g_formerSeen = 0;
    {
        orvel::ui::QuitSignals hold;
        ASSERT_TRUE(hold.IsHolding());
        ASSERT_EQ(std::raise(signal), 0);

        std::vector<int> seen;
        bool onGuiThread = true;
        const auto gui = std::this_thread::get_id();
        orvel::ui::QuitSignalWatch watch([&](int number) {
            seen.push_back(number);
            onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; })) << "the signal from before the watch";
        std::thread([signal] { std::raise(signal); }).join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; })) << "the signal from another thread";
        EXPECT_EQ(seen, std::vector<int>(2, signal));
        EXPECT_TRUE(onGuiThread);
        EXPECT_EQ(g_formerSeen, 0);
    }
    ASSERT_EQ(std::raise(signal), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_formerSeen == signal; })) << "the former handler is not back";
    ::sigaction(signal, &original, nullptr);
}

// A program that has begun to end on a signal lets the hold go: the next
// signal meets the handler found before at once (in a program, by default,
// the end of the process), and one that came before still reaches the watch.
TEST_P(QuitSignalsTest, AfterTheLetGoTheNextOneMeetsTheFormerHandlerAtOnce)
{
    const int signal = GetParam();
    struct sigaction former {}, original {};
    former.sa_handler = FormerHandler;
    sigemptyset(&former.sa_mask);
    ASSERT_EQ(::sigaction(signal, &former, &original), 0);
    g_formerSeen = 0;
    {
        orvel::ui::QuitSignals hold;
        ASSERT_TRUE(hold.IsHolding());
        std::vector<int> seen;
        orvel::ui::QuitSignalWatch watch([&](int number) { seen.push_back(number); });
        ASSERT_EQ(std::raise(signal), 0);
        orvel::ui::QuitSignals::LetGo();
        ASSERT_EQ(std::raise(signal), 0);
        // A handler runs before raise returns.
        EXPECT_EQ(g_formerSeen, signal) << "the signal after the let-go was held";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); })) << "the signal before the let-go was lost";
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, std::vector<int>{signal});
    }
    ::sigaction(signal, &original, nullptr);
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, QuitSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM  ? "SIGTERM"
                                    : info.param == SIGINT ? "SIGINT"
                                                           : "SIGHUP";
                         });

}  // namespace
