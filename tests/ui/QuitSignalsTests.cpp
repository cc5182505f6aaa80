// The signals that end a session's programs, held and handed to the GUI
// thread: the process lives on, and the watch hears each one once, with its
// number, also one that came before the watch was made and one raised on
// another thread. Once the hold ends, or is let go, the handler found before
// is back.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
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

const char* SignalName(int signal)
{
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, QuitSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return SignalName(info.param); });

// A program started with a signal ignored (as `nohup` starts it, for SIGHUP)
// keeps it ignored once the hold is let go: the next one leaves it running.
// Started with the signal at its default, it dies of the next one. A program
// of its own, started each way, holds, lets go and raises the signal.
class QuitSignalsAtTheStart : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(QuitSignalsAtTheStart, AfterTheLetGoTheNextOneDoesWhatItDidWhenTheProgramStarted)
{
    const auto [signal, ignored] = GetParam();
    std::string program = ORVEL_QUIT_SIGNALS_PEER;
    std::string number = std::to_string(signal);
    char* const argv[] = {program.data(), number.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only what a child of a threaded process may do before its exec.
        struct sigaction start {};
        start.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        sigemptyset(&start.sa_mask);
        sigset_t none;
        sigemptyset(&none);
        if (::sigaction(signal, &start, nullptr) == 0 && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0)
            ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (ignored) {
        ASSERT_FALSE(WIFSIGNALED(status)) << "died of signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, QuitSignalsAtTheStart,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT, SIGHUP), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(SignalName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Ignored" : "Default");
                         });

}  // namespace
