// The running service with scripted sessions, a control side driven by the
// test and stand-in brokers.
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/RunProcess.h"
#include "platform/base/OrvelMessageLoop.h"
#include "platform/ipc/OrvelNamedEvent.h"
#include "platform/session/OrvelScriptedSessionSource.h"
#include "system/service/RunBroker.h"
#include "system/service/ServiceMain.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandIn.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
namespace ps = platform::session;
namespace svc = platform::service;

constexpr const char* kBroker = "OrvelSystemBrokerTeacher";
constexpr const char* kStopEvent = "Global\\A6B7F76D-A176-475F-AFD1-F633724046E7";
// Handed to RunService as its period and used by Idle, so both scale together: ten periods are 200
// ms of waiting.
constexpr auto kPeriod = 20ms;

// Runs RunService on its own thread while the test body plays service manager and session host.
// The service works on the fixture's members until it returns, so its thread has to be joined
// before they are destroyed.
class ServiceRun : public orvel::test::LoggedTest {
protected:
    // The constructor body runs after the members are built, so m_runtime already has its folder
    // here.
    ServiceRun() { ::setenv("ORVEL_RUNTIME_MACHINE_DIR", (m_runtime / "run").c_str(), 1); }
    ~ServiceRun() override
    {
        // A test that joined the thread itself leaves nothing to do. One that left early through
        // an ASSERT still has a running thread, and destroying a joinable std::thread ends the
        // whole process.
        if (m_service.joinable())
            StopService();
        ::unsetenv("ORVEL_RUNTIME_MACHINE_DIR");
    }

    void StartService(const std::filesystem::path& brokerFolder)
    {
        // The folder is copied into the lambda: brokerFolder may refer to a temporary, such as
        // Root() / "nowhere", that is gone before the new thread reads it.
        m_service = std::thread([this, folder = brokerFolder.wstring()] {
            orvel::service::RunService({m_control, m_sessions, m_events, kPeriod, folder});
        });
    }
    void StartService() { StartService(m_standIns.Programs()); }
    // Sends a control and blocks until RunService has returned. The service must have registered
    // its handler by then; without one, Control just returns 1 and the join waits for a service
    // that was not told to stop.
    void StopService(std::uint32_t control = 234)
    {
        m_control.Control(control);
        m_service.join();
    }

    // With notify left false the service has to find the session by listing. Id 0 is added as a
    // session without a user.
    void AddSession(std::uint32_t id, ps::SessionState state = ps::SessionState::Active, uid_t uid = ::getuid(),
                    bool notify = false)
    {
        ps::SessionInfo session;
        session.id = id;
        session.state = state;
        session.hasUser = id != 0;
        session.uid = uid;
        session.variables["ORVEL_TEST_REPORT_DIR"] = m_standIns.Reports().string();
        m_sessions.AddSession(session, notify);
    }

    // A multiset keeps duplicates, so two brokers in session 3 show as {"3", "3"} and fail a
    // comparison that a set would pass.
    std::multiset<std::string> BrokerSessions()
    {
        std::multiset<std::string> out;
        for (const auto& report : m_standIns.ReportsOf(kBroker))
            out.insert(report.environment.at("XDG_SESSION_ID"));
        return out;
    }

    // Several periods pass.
    static void Idle() { std::this_thread::sleep_for(kPeriod * 10); }

    orvel::test::TempDir m_runtime;
    orvel::test::StandInFolder m_standIns{{kBroker}};
    ps::ScriptedSessionSource m_sessions;
    orvel::test::FakeServiceControl m_control;
    orvel::test::RecordingEventLog m_events;
    std::thread m_service;
};

TEST_F(ServiceRun, StartsOneBrokerInEachActiveOrDisconnectedUserSessionOnly)
{
    // The four sessions cover one case each: no user, active, disconnected and another state. Just
    // 3 and 4 may get a broker.
    AddSession(0);
    AddSession(3);
    AddSession(4, ps::SessionState::Disconnected);
    AddSession(5, ps::SessionState::Other);
    StartService();
    ASSERT_TRUE(m_control.WaitForState(svc::kServiceRunning));
    EXPECT_EQ(m_control.Name(), "OvTeacher");
    ASSERT_TRUE(m_standIns.WaitForReports(kBroker, 2));
    // Two reports end the wait above; the extra periods give a wrongly started third broker time
    // to report before the comparison.
    Idle();
    EXPECT_EQ(BrokerSessions(), (std::multiset<std::string>{"3", "4"}));

    // The fake keeps the statuses in the order they were set, so the start can be checked after
    // the fact. The size check guards the two indexes below.
    const auto statuses = m_control.Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].currentState, svc::kServiceStartPending);
    EXPECT_EQ(statuses[0].controlsAccepted, 0u);
    EXPECT_EQ(statuses[1].currentState, svc::kServiceRunning);
    EXPECT_EQ(statuses[1].controlsAccepted, svc::kAcceptSessionChange | svc::kAcceptPreshutdown);
    EXPECT_EQ(statuses[1].serviceType, svc::kServiceWin32ShareProcess);
}

TEST_F(ServiceRun, RemovalAndPreShutdownSetTheStopEventBeforeTheServiceEnds)
{
    // Both controls must end the service in the same way. The second pass reuses m_control, whose
    // last status is then "stopped", so the wait for "running" cannot pass on the first run's
    // statuses.
    for (std::uint32_t control : {234u, svc::kControlPreshutdown}) {
        SCOPED_TRACE(control);
        StartService();
        ASSERT_TRUE(m_control.WaitForState(svc::kServiceRunning));
        platform::ipc::NamedEvent stop;
        // Opened and found unset before the control is sent, so a set event afterwards is the work
        // of that control.
        ASSERT_TRUE(stop.Open(kStopEvent));
        EXPECT_FALSE(stop.IsSet());

        EXPECT_EQ(m_control.Control(control), 0u);
        // Control calls the handler on the test's own thread, so the event has to be set when it
        // returns, without any waiting.
        EXPECT_TRUE(stop.IsSet()) << "set by the handler itself";
        m_service.join();
        const auto statuses = m_control.Statuses();
        EXPECT_EQ(statuses.back().currentState, svc::kServiceStopped);
        EXPECT_EQ(statuses.back().controlsAccepted, 0u);
        EXPECT_EQ(statuses.at(statuses.size() - 2).currentState, svc::kServiceStopPending);
    }
}

TEST_F(ServiceRun, LogonsStartBrokersAndALogoffForgetsTheSession)
{
    StartService();
    ASSERT_TRUE(m_control.WaitForState(svc::kServiceRunning));
    AddSession(6, ps::SessionState::Active, ::getuid(), true);
    ASSERT_TRUE(m_standIns.WaitForReports(kBroker, 1));
    EXPECT_EQ(m_standIns.ReportsOf(kBroker).at(0).environment.at("XDG_SESSION_ID"), "6");
    // Session 0 was not added here and has no user; the final count of one report shows that this
    // logon starts nothing.
    m_sessions.Notify(ps::SessionEvent::Logon, 0);

    // Logoff, then the broker ends with its session: no restart.
    const pid_t broker = m_standIns.ReportsOf(kBroker).at(0).pid;
    // The order matters: the service gets time to handle the logoff before the broker dies. Killed
    // first, the broker would count as lost in a living session and be started again.
    m_sessions.RemoveSession(6);
    Idle();
    orvel::test::StandInFolder::Kill(broker);
    Idle();
    EXPECT_EQ(m_standIns.ReportsOf(kBroker).size(), 1u);
}

TEST_F(ServiceRun, ABrokerThatExitsIsStartedAgainWhileItsSessionLives)
{
    AddSession(3);
    StartService();
    ASSERT_TRUE(m_standIns.WaitForReports(kBroker, 1));
    const pid_t first = m_standIns.ReportsOf(kBroker).at(0).pid;
    ASSERT_TRUE(orvel::test::StandInFolder::KillWatched(first));
    ASSERT_TRUE(m_standIns.WaitForReports(kBroker, 2));
    // Leaves time for a surplus restart to report, so that the count of exactly two means one
    // restart for one exit.
    Idle();
    const auto reports = m_standIns.ReportsOf(kBroker);
    ASSERT_EQ(reports.size(), 2u);
    // The order of the reports is not relied on: the killed process is skipped by its pid and the
    // other one must still be running.
    for (const auto& report : reports) {
        if (report.pid != first) {
            EXPECT_TRUE(orvel::test::IsRunning(report.pid));
        }
    }
}

TEST_F(ServiceRun, ABrokerStartedByAnotherPathIsNeitherDoubledNorWatched)
{
    AddSession(3);
    // Starts the broker directly, before the service exists, so the service meets a session that
    // already has one.
    CRunProcess other(m_sessions);
    other.m_dwSessionId = 3;
    other.m_strFolder = m_standIns.Programs().wstring();
    other.m_strFileName = L"OrvelSystemBrokerTeacher";
    ASSERT_TRUE(other.RunAsUser());
    ASSERT_TRUE(m_standIns.WaitForReports(kBroker, 1));

    StartService();
    ASSERT_TRUE(m_control.WaitForState(svc::kServiceRunning));
    Idle();
    EXPECT_EQ(m_standIns.ReportsOf(kBroker).size(), 1u);
    // A watched broker would be replaced after this kill, as the test above shows; the count
    // staying at one proves that the service did not adopt it.
    orvel::test::StandInFolder::Kill(static_cast<pid_t>(other.m_dwProcessId));
    Idle();
    EXPECT_EQ(m_standIns.ReportsOf(kBroker).size(), 1u);
}

TEST_F(ServiceRun, FailuresGoToTheEventLog)
{
    AddSession(3);
    // The session is fine but the folder does not exist, so it is the start of the broker that
    // fails.
    StartService(m_standIns.Root() / "nowhere");
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        return m_events.Contains("OvTeacher/13: CRunBroker::Start - failed to start broker application in session 3");
    }));
    // Switched on while the service runs, after it has already tried session 3, so the message can
    // come only from a later listing.
    m_sessions.FailListing(true);
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        return m_events.Contains("OvTeacher/13: CRunBroker::RunOnActiveSessions - WTSEnumerateSessions failed with "
                                 "code 5");
    }));
    StopService();

    orvel::test::FakeServiceControl refusing;
    refusing.Refuse();
    // Called on the test's own thread: with registration refused, RunService has to return by
    // itself, without a control and without setting a status.
    orvel::service::RunService({refusing, m_sessions, m_events, kPeriod, L""});
    EXPECT_TRUE(m_events.Contains("OvTeacher/13: RegisterServiceCtrlHandler failed with code 13"));
    EXPECT_TRUE(refusing.Statuses().empty());
}

TEST_F(ServiceRun, TheBrokerRunsAsTheSessionsUserNotAsTheService)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a program as another user";
    ::setenv("ORVEL_SERVICE_ONLY", "1", 1);
    // The uid differs from the service's own, so the checks below can tell whose identity the
    // broker got.
    AddSession(3, ps::SessionState::Active, 65534);
    StartService();
    ASSERT_TRUE(m_standIns.WaitForReports(kBroker, 1));
    const auto report = m_standIns.ReportsOf(kBroker).at(0);
    EXPECT_EQ(report.uid, 65534u);
    EXPECT_EQ(report.euid, 65534u);
    EXPECT_EQ(report.environment.at("USER"), "nobody");
    // The variable was set in the service's process before the start; its absence shows that the
    // broker's environment is not a copy of the service's.
    EXPECT_EQ(report.environment.count("ORVEL_SERVICE_ONLY"), 0u);
    ::unsetenv("ORVEL_SERVICE_ONLY");
}

// The runner on its own loop, driven message by message.
class Runner : public ServiceRun {
protected:
    // The test pumps this loop itself or calls OnMessage directly. No service thread is started,
    // so the base destructor has nothing to join.
    platform::MessageLoop m_loop;
};

TEST_F(Runner, TheStartUpPassGivesUpAfterItsLastTick)
{
    CRunBroker runner(m_loop, m_sessions, m_events, 1ms);
    int ticks = 0;
    platform::ThreadMessage message;
    // The bound of 1000 ends the loop even if the timer were not to stop; the count is then
    // compared with kMaxTicks. Only messages the runner accepts are counted.
    while (runner.IsStartTimerRunning() && ticks < 1000) {
        ASSERT_EQ(m_loop.GetMessage(message), 1);
        if (runner.OnMessage(message.message, message.wParam, message.lParam))
            ++ticks;
    }
    EXPECT_EQ(ticks, CRunBroker::kMaxTicks);
    // A timer id that is not the runner's is left unhandled.
    EXPECT_FALSE(runner.OnMessage(platform::kMsgTimer, 12345));
}

TEST_F(Runner, AnExitOfAReplacedBrokerDoesNotEndTheWatchOfTheNewOne)
{
    AddSession(3);
    // With a period of one hour no tick interferes, so each change below comes from the message
    // just passed in.
    CRunBroker runner(m_loop, m_sessions, m_events, 1h);
    runner.m_strBrokerFolder = m_standIns.Programs().wstring();
    runner.m_strBrokerFileName = L"OrvelSystemBrokerTeacher";
    ASSERT_TRUE(runner.OnMessage(CRunBroker::kMsgSessionLogon, 3));
    // The result has three forms: no value when the session is not known, 0 when it is known but
    // its broker has ended, otherwise the number that identifies the watched broker.
    const auto watched = runner.WatchedBroker(3);
    ASSERT_TRUE(watched.has_value());
    ASSERT_NE(*watched, 0u);

    // An exit message carries the session and the broker it is about. A number other than the
    // watched one stands for an earlier broker, so the watch stays and no restart is scheduled.
    EXPECT_FALSE(runner.OnMessage(CRunBroker::kMsgBrokerExited, 3, *watched + 1));
    EXPECT_EQ(runner.WatchedBroker(3), watched);
    EXPECT_FALSE(runner.IsRestartTimerRunning());

    EXPECT_TRUE(runner.OnMessage(CRunBroker::kMsgBrokerExited, 3, *watched));
    EXPECT_EQ(runner.WatchedBroker(3), 0u);
    EXPECT_TRUE(runner.IsRestartTimerRunning());
    // The logoff arrives while a restart is pending; it must drop both the session and the timer,
    // or a broker would be started for a session that has gone.
    EXPECT_TRUE(runner.OnMessage(CRunBroker::kMsgSessionLogoff, 3));
    EXPECT_FALSE(runner.WatchedBroker(3).has_value());
    EXPECT_FALSE(runner.IsRestartTimerRunning()) << "no other session waits for a restart";
}

}  // namespace
