// Starting programs as a session's user, and watching them end.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/session/OrvelProcessLauncher.h"
#include "platform/session/OrvelProcessWatch.h"
#include "tests/support/StandIn.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
namespace ps = platform::session;

// The account that the root test switches to; it expects USER to be "nobody" there.
constexpr uid_t kNobody = 65534;

// Builds an active X session with user by hand, so no logind is needed. The report folder travels
// as a session variable, which is how it gets into the environment of the started program.
ps::SessionInfo Session(uid_t uid, const std::string& reports)
{
    ps::SessionInfo session;
    session.id = 4;
    session.name = "4";
    session.state = ps::SessionState::Active;
    session.hasUser = true;
    session.uid = uid;
    session.variables = {{"XDG_SESSION_ID", "4"}, {"DISPLAY", ":4"}, {"ORVEL_TEST_REPORT_DIR", reports}};
    return session;
}

class ProcessLauncher : public ::testing::Test {
protected:
    // Puts a marker into the test's own environment. If it turns up in a token or in a started
    // program, the caller's environment has leaked.
    ProcessLauncher() { ::setenv("ORVEL_CALLERS_OWN", "secret", 1); }
    ~ProcessLauncher() override { ::unsetenv("ORVEL_CALLERS_OWN"); }

    orvel::test::StandInFolder m_standIns{{"OrvelTeacher"}};
};

TEST_F(ProcessLauncher, TheTokenCarriesTheAccountAndTheSessionButNothingOfTheCaller)
{
    ps::UserToken token;
    int error = 0;
    ASSERT_TRUE(ps::QuerySessionUserToken(Session(::getuid(), "/r"), token, error));
    EXPECT_EQ(token.uid, ::getuid());
    const std::vector<std::string>& env = token.environment;
    for (const char* wanted : {"DISPLAY=:4", "XDG_SESSION_ID=4", "ORVEL_TEST_REPORT_DIR=/r"})
        EXPECT_NE(std::find(env.begin(), env.end(), wanted), env.end()) << wanted;
    // Each name includes its "=", and rfind(name, 0) matches only at the start of an entry, so the
    // count is exact. Two entries of one name would leave it open which one the program sees.
    for (const char* name : {"HOME=", "USER=", "LOGNAME=", "SHELL=", "PATH="})
        EXPECT_EQ(std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }), 1)
            << name;
    for (const auto& entry : env)
        EXPECT_EQ(entry.rfind("ORVEL_CALLERS_OWN=", 0), std::string::npos);
}

TEST_F(ProcessLauncher, AnXSessionGivesTheDisplayManagersCookieElseTheUsersOwn)
{
    auto xauthority = [](const ps::SessionInfo& session) {
        ps::UserToken token;
        int error = 0;
        EXPECT_TRUE(ps::QuerySessionUserToken(session, token, error));
        std::string home, found = "<none>";
        for (const auto& entry : token.environment) {
            if (entry.rfind("HOME=", 0) == 0)
                home = entry.substr(5);
            if (entry.rfind("XAUTHORITY=", 0) == 0)
                found = entry.substr(11);
        }
        return std::make_pair(home, found);
    };
    ps::SessionInfo session = Session(::getuid(), "/r");
    session.variables["XAUTHORITY"] = "/run/user/1000/gdm/Xauthority";
    EXPECT_EQ(xauthority(session).second, "/run/user/1000/gdm/Xauthority");

    session.variables.erase("XAUTHORITY");
    const auto [home, own] = xauthority(session);
    // An account whose home is "/" must give "/.Xauthority" and not "//.Xauthority".
    EXPECT_EQ(own, (home == "/" ? "" : home) + "/.Xauthority");

    // Only the display changes from X to Wayland here, so the missing cookie can be put down to
    // that alone.
    session.variables.erase("DISPLAY");
    session.variables["WAYLAND_DISPLAY"] = "wayland-0";
    EXPECT_EQ(xauthority(session).second, "<none>") << "no X display, no cookie";
}

TEST_F(ProcessLauncher, NoTokenForASessionWithoutUserOrForAUserWithoutAccount)
{
    ps::UserToken token;
    int error = 0;
    auto session = Session(::getuid(), "/r");
    // The uid still belongs to a real account, so the refusal must come from hasUser.
    session.hasUser = false;
    EXPECT_FALSE(ps::QuerySessionUserToken(session, token, error));
    // A number chosen so that no account is expected to have it; the failed lookup is reported as
    // ENOENT.
    session = Session(static_cast<uid_t>(3999999), "/r");
    EXPECT_FALSE(ps::QuerySessionUserToken(session, token, error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(ProcessLauncher, AProgramThatCannotRunFailsTheStartAndLeavesNoChild)
{
    ps::UserToken token;
    int error = 0;
    ASSERT_TRUE(ps::QuerySessionUserToken(Session(::getuid(), m_standIns.Reports()), token, error));
    pid_t pid = 0;
    // The failure has to be known when StartProcessAsUser returns, with its reason in error, and
    // not only through a child that ends early.
    EXPECT_FALSE(ps::StartProcessAsUser(token, (m_standIns.Programs() / "Missing").string(), {}, pid, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ps::StartProcessAsUser(token, "relative/path", {}, pid, error));
    // waitpid gives the pid of a dead child, 0 if children are still running and -1 if there are
    // none. Only a positive value would show an unreaped child.
    EXPECT_LE(::waitpid(-1, nullptr, WNOHANG), 0) << "no dead child left behind";
}

TEST_F(ProcessLauncher, RootStartsTheProgramAsTheUnprivilegedUserWithOnlyItsEnvironment)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program as another user";
    ps::UserToken token;
    int error = 0;
    ASSERT_TRUE(ps::QuerySessionUserToken(Session(kNobody, m_standIns.Reports()), token, error));
    pid_t pid = 0;
    ASSERT_TRUE(ps::StartProcessAsUser(token, m_standIns.Program("OrvelTeacher"), {}, pid, error)) << error;
    // The program writes its report after the start has returned, so the test has to wait before
    // it reads it.
    ASSERT_TRUE(m_standIns.WaitForReports("OrvelTeacher", 1));
    const auto report = m_standIns.ReportsOf("OrvelTeacher").at(0);
    EXPECT_EQ(report.pid, pid);
    EXPECT_EQ(report.uid, kNobody);
    EXPECT_EQ(report.euid, kNobody);
    EXPECT_EQ(report.gid, token.gid);
    EXPECT_EQ(report.egid, token.gid);
    EXPECT_EQ(report.groups, token.groups);
    EXPECT_EQ(std::count(report.groups.begin(), report.groups.end(), 0u), 0) << "root's group is dropped";
    std::map<std::string, std::string> expected;
    // Splits at the first "=" only, so a value that contains one stays whole: "A=b=c" gives "A"
    // and "b=c". Comparing whole maps also catches a variable too many.
    for (const auto& entry : token.environment)
        expected[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    EXPECT_EQ(report.environment, expected);
    EXPECT_EQ(report.environment.at("USER"), "nobody");
    EXPECT_EQ(report.environment.count("ORVEL_CALLERS_OWN"), 0u);
}

TEST_F(ProcessLauncher, AWatchCallsBackOnceWhenTheProcessEndsAndReapsIt)
{
    ps::UserToken token;
    int error = 0;
    ASSERT_TRUE(ps::QuerySessionUserToken(Session(::getuid(), m_standIns.Reports()), token, error));
    // Added to the token after the query, so that this program ends by itself after a short time.
    // Even if it ends before Open, its pid stays taken until someone reaps it.
    token.environment.push_back("ORVEL_TEST_LIFETIME_MS=50");
    pid_t pid = 0;
    ASSERT_TRUE(ps::StartProcessAsUser(token, m_standIns.Program("OrvelTeacher"), {}, pid, error));

    std::atomic<int> calls{0};
    ps::ProcessWatch watch;
    ASSERT_TRUE(watch.Open(pid, error));
    ASSERT_TRUE(watch.Start([&] { ++calls; }, error));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return calls == 1; }));
    // -1 means that this process is no longer a child to wait for: the watch has already collected
    // it. Code that uses a watch must therefore not wait for the pid itself.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
    watch.Stop();
    EXPECT_EQ(calls, 1);
}

TEST_F(ProcessLauncher, AStoppedWatchNeverCallsBack)
{
    ps::UserToken token;
    int error = 0;
    ASSERT_TRUE(ps::QuerySessionUserToken(Session(::getuid(), m_standIns.Reports()), token, error));
    pid_t pid = 0;
    ASSERT_TRUE(ps::StartProcessAsUser(token, m_standIns.Program("OrvelTeacher"), {}, pid, error));
    // Declared outside the inner block because the callback refers to it and it is read after the
    // watch is gone.
    std::atomic<int> calls{0};
    {
        // The block ends while the program is still running, so the destructor has to end the
        // watch without a call to Stop.
        ps::ProcessWatch watch;
        ASSERT_TRUE(watch.Open(pid, error));
        ASSERT_TRUE(watch.Start([&] { ++calls; }, error));
    }
    // Only now does the process end. The count must stay 0, and the later Open fails because Kill
    // has also reaped it.
    orvel::test::StandInFolder::Kill(pid);
    EXPECT_EQ(calls, 0);
    ps::ProcessWatch none;
    EXPECT_FALSE(none.Open(pid, error)) << "a reaped process cannot be watched";
}

}  // namespace
