// The broker with scripted sessions and a stand-in teacher application.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "common/RunProcess.h"
#include "platform/ipc/OrvelBroadcastMessage.h"
#include "platform/ipc/OrvelNamedEvent.h"
#include "platform/session/OrvelScriptedSessionSource.h"
#include "system/broker/BrokerMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/StandIn.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

// POSIX leaves this declaration to the program. It hands the test's environment to the spawned
// broker.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace ps = platform::session;

constexpr const char* kApplication = "OrvelTeacher";
constexpr auto kPeriod = 20ms;

// Runs the broker on a thread of the test process against scripted sessions. Members are destroyed
// in reverse order, so m_broker goes first, and the future of std::async blocks there until the
// thread has ended, while the sessions and the event it uses still exist.
class Broker : public orvel::test::LoggedTest {
protected:
    // The variables are set before a test starts the broker's thread, as the environment should
    // not change while another thread reads it.
    Broker()
    {
        ::setenv("ORVEL_RUNTIME_MACHINE_DIR", (m_standIns.Root() / "run").c_str(), 1);
        ::setenv("ORVEL_PROGRAM_DATA_DIR", (m_standIns.Root() / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_standIns.Root() / "state").c_str(), 1);
        // The broker and the application share the session's runtime folder.
        ::setenv("XDG_RUNTIME_DIR", m_userRuntime.c_str(), 1);
        EXPECT_TRUE(m_stopEvent.Create(orvel::broker::kStopEventName)) << "errno " << m_stopEvent.LastError();
    }
    ~Broker() override
    {
        // The future is invalid if StartBroker was never called or BrokerEnded has already taken
        // the result, and waiting on it would then be undefined. The wait keeps the variables in
        // place while the broker finishes.
        if (m_broker.valid())
            m_broker.wait_for(10s);
        ::unsetenv("ORVEL_RUNTIME_MACHINE_DIR");
        ::unsetenv("ORVEL_PROGRAM_DATA_DIR");
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    // The session's variables are for the programs started in it. The runtime folder must equal
    // the broker's, because the close request travels through sockets below it.
    void AddSession(std::uint32_t id, bool hasUser = true)
    {
        ps::SessionInfo session;
        session.id = id;
        session.state = ps::SessionState::Active;
        session.hasUser = hasUser;
        session.uid = ::getuid();
        session.variables["ORVEL_TEST_REPORT_DIR"] = m_standIns.Reports().string();
        session.variables["ORVEL_TEST_CLOSE_MESSAGE"] = orvel::broker::kCloseMessageName;
        session.variables["XDG_RUNTIME_DIR"] = m_userRuntime.string();
        m_sessions.AddSession(session, false);
    }

    // The session is set before the thread starts, so the broker finds it on its first look. The
    // async policy forces a real thread; a deferred one would not run until get().
    void StartBroker(std::uint32_t session)
    {
        m_sessions.SetCurrentSession(session);
        m_broker = std::async(std::launch::async, [this] {
            orvel::broker::BrokerEnvironment environment{m_sessions, kPeriod, 2s, m_standIns.Programs().wstring(), false};
            return orvel::broker::RunBroker(environment);
        });
    }
    // Call once for each StartBroker, because get() empties the future. On a timeout get() is
    // skipped and the result is false.
    bool BrokerEnded() { return m_broker.wait_for(10s) == std::future_status::ready && m_broker.get() == 0; }
    // Ten periods, 200 ms, give an unwanted start time to show.
    static void Idle() { std::this_thread::sleep_for(kPeriod * 10); }

    // Must stay ahead of m_userRuntime, whose initialiser opens a folder in it.
    orvel::test::StandInFolder m_standIns{{kApplication}};
    std::filesystem::path m_userRuntime = m_standIns.Open("user-runtime");
    orvel::test::RegistryHives m_hives;
    ps::ScriptedSessionSource m_sessions;
    platform::ipc::NamedEvent m_stopEvent;
    std::future<int> m_broker;
};

TEST_F(Broker, StartsTheApplicationOnceAndRelaysTheStopAsACloseRequest)
{
    AddSession(9);
    StartBroker(9);
    ASSERT_TRUE(m_standIns.WaitForReports(kApplication, 1));
    const auto report = m_standIns.ReportsOf(kApplication).at(0);
    EXPECT_EQ(report.environment.at("XDG_SESSION_ID"), "9");

    // The user closes the application: the broker does not start it again.
    orvel::test::StandInFolder::Kill(report.pid);
    Idle();
    EXPECT_EQ(m_standIns.ReportsOf(kApplication).size(), 1u);

    // A second instance of the user, then the service stops.
    CRunProcess again(m_sessions);
    // Started directly through the scripted sessions, not by the broker, which still has to reach
    // it with the close request.
    again.m_dwSessionId = 9;
    again.m_strFolder = m_standIns.Programs().wstring();
    again.m_strFileName = L"OrvelTeacher";
    ASSERT_TRUE(again.RunAsUser());
    ASSERT_TRUE(m_standIns.WaitForReports(kApplication, 2));
    // The socket named after the process id shows that this instance is listening. A stop sent
    // earlier could miss it.
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        return std::filesystem::exists(m_userRuntime / "orvel/messages" / orvel::broker::kCloseMessageName /
                                       (std::to_string(again.m_dwProcessId) + ".sock"));
    }));
    ASSERT_TRUE(m_stopEvent.Set());
    EXPECT_TRUE(BrokerEnded());
    // Matched by process id, since the killed first instance has a report as well. The reports are
    // read again on each try because closed changes later.
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        for (const auto& r : m_standIns.ReportsOf(kApplication))
            if (r.pid == static_cast<pid_t>(again.m_dwProcessId))
                return r.closed;
        return false;
    }));
}

TEST_F(Broker, AnApplicationAlreadyRunningInTheSessionCountsAsStarted)
{
    AddSession(9);
    CRunProcess first(m_sessions);
    first.m_dwSessionId = 9;
    first.m_strFolder = m_standIns.Programs().wstring();
    first.m_strFileName = L"OrvelTeacher";
    ASSERT_TRUE(first.RunAsUser());
    ASSERT_TRUE(m_standIns.WaitForReports(kApplication, 1));

    StartBroker(9);
    Idle();
    EXPECT_EQ(m_standIns.ReportsOf(kApplication).size(), 1u);
    // One report alone could also mean a second start that failed, so the log must show no failed
    // attempt either.
    EXPECT_FALSE(m_log.ContainsPrefix(3, "COrvelTeacherWatcherWnd::RunApplication"));
    ASSERT_TRUE(m_stopEvent.Set());
    EXPECT_TRUE(BrokerEnded());
}

TEST_F(Broker, TheEndOfItsSessionEndsTheBrokerWithoutACloseRequest)
{
    AddSession(9);
    StartBroker(9);
    ASSERT_TRUE(m_standIns.WaitForReports(kApplication, 1));
    const pid_t application = m_standIns.ReportsOf(kApplication).at(0).pid;
    // Once the application listens, a close request would reach it, which gives the later check
    // that it was not closed its meaning.
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        return std::filesystem::exists(m_userRuntime / "orvel/messages" / orvel::broker::kCloseMessageName /
                                       (std::to_string(application) + ".sock"));
    }));
    m_sessions.RemoveSession(9);
    EXPECT_TRUE(BrokerEnded());
    // Set only after the broker has ended, so nobody is left to relay it.
    m_stopEvent.Set();
    Idle();
    EXPECT_FALSE(m_standIns.ReportsOf(kApplication).at(0).closed);
    EXPECT_TRUE(orvel::test::IsRunning(application));
}

TEST_F(Broker, WithoutAUserEveryTickFailsAndIsLoggedUntilTheStop)
{
    AddSession(9, false);
    StartBroker(9);
    // Three equal lines show that the broker tries again after a failure. The count starts from
    // zero on each try because all lines are read anew.
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        int failures = 0;
        for (const auto& [level, text] : m_log.Lines())
            failures += level == 3 && text == "COrvelTeacherWatcherWnd::RunApplication - can't run OrvelTeacher "
                                              "application.";
        return failures >= 3;
    }));
    ASSERT_TRUE(m_stopEvent.Set());
    EXPECT_TRUE(BrokerEnded());
    EXPECT_TRUE(m_standIns.ReportsOf().empty());
}

TEST_F(Broker, WithoutASessionTheBrokerEndsAtOnce)
{
    // With no current session RunBroker returns by itself, so it can be called on the test's own
    // thread without a stop event being set.
    m_sessions.SetCurrentSession(std::nullopt);
    orvel::broker::BrokerEnvironment environment{m_sessions, kPeriod, 2s, m_standIns.Programs().wstring(), false};
    EXPECT_EQ(orvel::broker::RunBroker(environment), 0);
    EXPECT_LOGGED(3, "COrvelTeacherWatcherWnd::InitializeSessionId - can't get session id for current process.");
}

TEST_F(Broker, ItsLogIsInTheSessionUsersStateFolderNotTheMachines)
{
    m_sessions.SetCurrentSession(std::nullopt);
    orvel::broker::BrokerEnvironment environment{m_sessions, kPeriod, 2s, m_standIns.Programs().wstring(), false};
    EXPECT_EQ(orvel::broker::RunBroker(environment), 0);
    EXPECT_TRUE(std::filesystem::is_directory(m_standIns.Root() / "state/orvel/OrvelSystemBrokerTeacher/Log"));
    EXPECT_FALSE(std::filesystem::exists(m_standIns.Root() / "data/Korvan"));
}

// The logger runs before the broker reads its level: a damaged logger
// setting reaches the broker's log file, and the level read then holds.
TEST_F(Broker, ADamagedLoggerSettingIsWrittenToTheBrokersLog)
{
    // The last character is the letter O, not a zero, so the value is not a valid hexadecimal
    // number.
    m_hives.WriteKeyFile(true, "Software/Korvan/OrvelTeacher/Logger", "\"SeverityLevel\"=dword:1O\n");
    m_sessions.SetCurrentSession(std::nullopt);
    orvel::broker::BrokerEnvironment environment{m_sessions, kPeriod, 2s, m_standIns.Programs().wstring(), false};
    EXPECT_EQ(orvel::broker::RunBroker(environment), 0);

    std::string logged;
    // Every log file below the root is joined, so the check does not depend on the file's name or
    // folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_standIns.Root()))
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
            std::ifstream in(entry.path());
            logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    EXPECT_NE(logged.find("Software/Korvan/OrvelTeacher/Logger/values.reg line 1: "), std::string::npos) << logged;
}

// The program itself: the service has set the stop event before the
// broker even looked; it relays the close request and ends with 0.
TEST_F(Broker, TheProgramRelaysAStopThatCameBeforeItStarted)
{
    // A promise can be set only once; a second close request would make set_value throw.
    std::promise<void> closed;
    platform::ipc::MessageReceiver application;
    // Listening starts before the broker is spawned, so the request has a receiver.
    ASSERT_TRUE(application.Start(orvel::broker::kCloseMessageName, [&] { closed.set_value(); }));
    ASSERT_TRUE(m_stopEvent.Set());

    ::setenv("XDG_SESSION_ID", "9", 1);
    std::string program = ORVEL_BROKER_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    // The child gets its own copy of the environment, including the session id, which can
    // therefore be unset right after.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ::unsetenv("XDG_SESSION_ID");
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The zero wait demands that the request was already handled when the broker's exit was
    // collected.
    EXPECT_EQ(closed.get_future().wait_for(0s), std::future_status::ready);
}

}  // namespace
