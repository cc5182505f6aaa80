// The controller's own start and stop, and the start and stop of a classroom
// on loopback: the states the application sees and on which thread, the
// class code, the leaving datagram, and a bring-up that fails half-way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/manager/TeacherController.h"
#include "command/messages/OrvelNetworkConverter.h"
#include "command/network/OrvelAsioLayer.h"
#include "command/network/OrvelNetworkHelpers.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/manager/RecordingClassroomEvents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimDiscoveryStudent;

namespace {

// The state numbers as the recorder's States() and State calls hold them. They do not follow the
// life cycle: one full class reports 1, 0, 3, 2.
constexpr int kStarted = 0, kStarting = 1, kStopped = 2, kStopping = 3;

// A socket without address reuse that keeps a port to itself.
class CPortHolder {
public:
    // Takes SOCK_DGRAM or SOCK_STREAM and a port in host byte order. Binding to every local
    // address makes the claim collide with a later bind to any single address on that port,
    // loopback ones included. Failure does not throw; callers read Bound().
    CPortHolder(int type, std::uint16_t port)
    {
        m_fd = socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bBound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // A stream socket must listen as well, and a failure there counts as not holding the port.
        // Nobody accepts, yet the kernel completes a connection into the backlog, so CanConnect()
        // succeeds against a held stream port.
        if (m_bBound && type == SOCK_STREAM)
            m_bBound = listen(m_fd, 1) == 0;
    }
    // Closing gives the port back, so a holder made as a temporary probes a port and frees it
    // within one expression.
    ~CPortHolder() { close(m_fd); }
    bool Bound() const { return m_bBound; }

private:
    int m_fd = -1;
    bool m_bBound = false;
};

// Tells whether something listens on `port` of 127.0.0.1. The connect blocks, but loopback refuses
// at once when there is no listener.
bool CanConnect(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Connects from the local address `from` to `port` on 127.0.0.1; whether the
// connection was taken.
bool CanConnectFrom(const std::string& from, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                           connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A teacher computer whose data source is slow to name the session port, as
// a busy one may be: its session layer takes a while to come up.
class CSlowSessionPortData : public CConnectorTeacherData {
public:
    std::uint16_t GetConnectorPort() override
    {
        // Each query through the interface pays this delay, so a session layer that asks for its
        // port before opening it opens it at least 300 ms late. The members of the invitation test
        // read `connectorPort` directly and are not slowed.
        std::this_thread::sleep_for(300ms);
        return connectorPort;
    }
};

// Gives each test one stored classroom, "C1", a controller that is made but not yet started, and a
// simulated student listening on the discovery port. Tests start the controller themselves, since
// several of them are about what happens before or around that call.
class TeacherControllerLifecycleTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        // Chosen before the controller is made and the student opened, because both take the port
        // from this one data object.
        m_data->discoveryPort = FreeUdpPort();
        ASSERT_TRUE(m_repository->CreateClassroom(m_classroom));
        m_classroom->SetId("C1");
        m_classroom->SetName(L"Lab");
        // Eight characters, the length of a generated code. A start replaces it when a local
        // address is found; otherwise it must still be there afterwards.
        m_classroom->SetClassroomCode("XKEEPME1");
        ASSERT_TRUE(m_repository->AddClassroom(m_classroom));
        m_controller = std::make_shared<CTeacherController>(m_data, m_events, m_repository);
        ASSERT_TRUE(m_student.Open(m_data->discoveryPort));
    }
    void TearDown() override
    {
        // Printed ahead of the stop below, so that the dump ends with what the test itself caused.
        if (HasFailure())
            for (const auto& [level, text] : m_log.Lines())
                std::printf("log %d: %s\n", level, text.c_str());
        // The pointer is null when SetUp gave up before making the controller. A controller that
        // never started, or that the test already stopped, takes this call too: Stop then returns
        // true and does nothing visible.
        if (m_controller)
            m_controller->Stop(true);
        m_student.Close();
    }

    // True means that the start was accepted and that the classroom handed back is the very object
    // the repository stored. It does not mean the class is up: Started is reported later from
    // another thread, so callers go on to WaitForStates().
    bool StartClass()
    {
        std::shared_ptr<IOrvelEntityClassroom> started;
        return m_controller->StartClassroom("C1", nullptr, started) && started == m_classroom;
    }
    bool WaitForStates(const std::vector<int>& states)
    {
        // Compares the whole list recorded since the last Clear(), not its tail. Waiting for {1,
        // 0} fails if a further state has slipped in, so each wait also proves that nothing else
        // was reported.
        return WaitUntil([&] { return m_events->States() == states; });
    }
    // The thread of the last report of `state`.
    std::thread::id ThreadOf(int state) const
    {
        // Stays a default id, which belongs to no running thread, if `state` was never reported.
        // An inequality check on the result therefore means something only after the state has
        // been waited for.
        std::thread::id thread;
        for (const auto& call : m_events->Calls())
            if (call.name == "State" && call.value == state)
                thread = call.thread;
        return thread;
    }

    std::shared_ptr<CConnectorTeacherData> m_data = std::make_shared<CConnectorTeacherData>();
    std::shared_ptr<CRecordingClassroomEvents> m_events = std::make_shared<CRecordingClassroomEvents>();
    std::shared_ptr<IOrvelClassroomManager> m_repository = CreateClassroomManager(1);
    std::shared_ptr<IOrvelEntityClassroom> m_classroom;
    std::shared_ptr<CTeacherController> m_controller;
    CSimDiscoveryStudent m_student{{"S1", u"PC"}, "127.0.0.2"};
};

TEST_F(TeacherControllerLifecycleTest, AClassStartsAndStopsThroughItsFourStatesOnTheRightThreads)
{
    // Starting the controller is no classroom event: the application hears nothing, and the
    // classroom counts as stopped.
    ASSERT_TRUE(m_controller->Start());
    EXPECT_TRUE(m_events->Calls().empty());
    EXPECT_TRUE(m_controller->IsClassroomStopped());

    ASSERT_TRUE(StartClass());
    // Starting is known before StartClassroom returns, on this thread.
    ASSERT_FALSE(m_events->States().empty());
    // Just the first entry is compared, as the other thread may already have added Started by now.
    EXPECT_EQ(m_events->States().front(), kStarting);
    EXPECT_EQ(ThreadOf(kStarting), std::this_thread::get_id());
    ASSERT_TRUE(WaitForStates({kStarting, kStarted}));
    EXPECT_NE(ThreadOf(kStarted), std::this_thread::get_id());
    EXPECT_TRUE(m_classroom->IsConnected());
    EXPECT_TRUE(m_controller->IsClassroomStarted());
    std::string id;
    EXPECT_TRUE(m_controller->GetStartedClassroomId(id));
    EXPECT_EQ(id, "C1");

    // The class code is the local address in base 36 behind one random
    // character, or the code the classroom had when there is no address.
    std::uint32_t address = 0;
    // The same lookup decides which result is expected, so the test holds on a machine with an
    // outside address and on one without.
    if (GetBestInterfaceIP(address)) {
        std::string expected;
        ASSERT_TRUE(orvel::Base36IPEncode(address, expected));
        // One random character and seven base-36 digits. Seven are needed for a 32-bit address:
        // 36^6 is 2,176,782,336, less than 2^32, while 36^7 is more.
        ASSERT_EQ(m_classroom->GetClassroomCode().size(), 8u);
        // The first character is left out on both sides: it is drawn at random, so two encodings
        // of one address need to agree only from the second on.
        EXPECT_EQ(m_classroom->GetClassroomCode().substr(1), expected.substr(1));
    } else {
        EXPECT_EQ(m_classroom->GetClassroomCode(), "XKEEPME1");
    }

    std::shared_ptr<IOrvelEntityClassroom> again;
    // A second start is refused with a warning that names the current state, and the output
    // pointer stays empty even though the same classroom is running.
    EXPECT_FALSE(m_controller->StartClassroom("C1", nullptr, again));
    EXPECT_LOGGED(2, "CTeacherController::StartClassroom - classroom should be in Stopped state [current state is "
                     "Started].");
    EXPECT_FALSE(again);

    ASSERT_TRUE(m_controller->StopClassroom());
    // Index 2 follows Starting and Started. Stopping is recorded before StopClassroom returns, on
    // the caller's thread, and Stopped may already stand behind it, so the whole list is not
    // compared yet.
    EXPECT_EQ(m_events->States().at(2), kStopping);
    EXPECT_EQ(ThreadOf(kStopping), std::this_thread::get_id());
    ASSERT_TRUE(WaitForStates({kStarting, kStarted, kStopping, kStopped}));
    EXPECT_NE(ThreadOf(kStopped), std::this_thread::get_id());
    // Stopped is reported once the leaving datagram has been sent.
    EXPECT_TRUE(m_student.WaitFor(orvel::sim::kTeacherLeaving));
    EXPECT_FALSE(m_classroom->IsConnected());
    EXPECT_FALSE(m_controller->GetStartedClassroomId(id));

    // Started again at once: the previous class's discovery has drained or is
    // closed, and the same classroom comes up again.
    m_events->Clear();
    // The recorder was cleared first because WaitForStates() compares complete lists; the first
    // run's four states would otherwise stand in front of the new ones.
    ASSERT_TRUE(StartClass());
    EXPECT_TRUE(WaitForStates({kStarting, kStarted}));
}

TEST_F(TeacherControllerLifecycleTest, WhatAControllerRefusesBeforeItRunsOrForAnUnknownClassroom)
{
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    std::string id;
    // Nothing has called Start() yet, so each of these calls returns false and leaves its own
    // warning.
    EXPECT_FALSE(m_controller->StartClassroom("C1", nullptr, classroom));
    EXPECT_LOGGED(2, "CTeacherController::StartClassroom - controller is not started.");
    EXPECT_FALSE(m_controller->StopClassroom());
    EXPECT_LOGGED(2, "CTeacherController::StopClassroom - controller is not started.");
    // False here means that the controller is not running, not that a class is up. The same query
    // gives true further down, once the controller runs without a class.
    EXPECT_FALSE(m_controller->IsClassroomStopped());
    EXPECT_LOGGED(2, "CTeacherController::IsClassroomStopped - controller is not started.");
    EXPECT_FALSE(m_controller->GetStartedClassroomId(id));
    EXPECT_LOGGED(2, "CTeacherController::GetStartedClassroomId - controller is not started.");
    m_log.Clear();
    // Stopping what never started succeeds and writes no line. The log was emptied just before, so
    // the refusals above do not count.
    EXPECT_TRUE(m_controller->Stop(false));
    EXPECT_TRUE(m_log.Lines().empty());

    ASSERT_TRUE(m_controller->Start());
    // A repeated Start() on a running controller returns true as well.
    EXPECT_TRUE(m_controller->Start());
    // An unknown id is logged as an error, one level above the refusals before the start, and
    // reports no state: the classroom never enters Starting.
    EXPECT_FALSE(m_controller->StartClassroom("C9", nullptr, classroom));
    EXPECT_LOGGED(3, "CTeacherController::StartClassroom - specified classroom is not started.");
    EXPECT_TRUE(m_controller->IsClassroomStopped());
    EXPECT_TRUE(m_events->Calls().empty());

    // Without the application's data source nothing starts.
    auto orphan = std::make_shared<CTeacherController>(std::make_shared<CConnectorTeacherData>(), m_events,
                                                       m_repository);
    // The data object's one owner was the temporary in the constructor call, gone when that
    // statement ended. The controller does not keep its data source alive, so the application has
    // to hold it for as long as the controller is used.
    EXPECT_FALSE(orphan->Start());
    EXPECT_LOGGED(3, "CTeacherController::Start - null teacher data.");
}

TEST_F(TeacherControllerLifecycleTest, AControllerStoppedAndStartedAgainRunsAClassAgain)
{
    ASSERT_TRUE(m_controller->Start());
    // The same object goes through start, stop and start. Everything the stop took down, such as
    // the network side, must be built anew for the class that follows.
    ASSERT_TRUE(m_controller->Stop(true));
    ASSERT_TRUE(m_controller->Start());
    ASSERT_TRUE(StartClass());
    EXPECT_TRUE(WaitForStates({kStarting, kStarted}));
}

TEST_F(TeacherControllerLifecycleTest, AStartingClassroomCannotBeStopped)
{
    // Begins as true, so that false at the end proves two things: the callback ran, and the stop
    // was refused.
    bool stopped = true;
    // The callback calls back into the controller from inside the Starting report, on the thread
    // that is still within StartClassroom. A controller that held a non-recursive lock while
    // reporting would deadlock here.
    m_events->onState = [&](int state) {
        if (state == kStarting)
            stopped = m_controller->StopClassroom();
    };
    ASSERT_TRUE(m_controller->Start());
    ASSERT_TRUE(StartClass());
    // Read without a lock, since Starting is reported on this thread before StartClass() returns
    // and the later states do not touch the variable.
    EXPECT_FALSE(stopped);
    EXPECT_LOGGED(2, "CTeacherController::StopClassroom - classroom should be in Started state [current state is "
                     "Starting].");
    EXPECT_TRUE(WaitForStates({kStarting, kStarted}));
}

TEST_F(TeacherControllerLifecycleTest, AClassThatCannotComeUpIsStoppedAgainAndCanStartLater)
{
    struct Case {
        const char* what;
        int type;
        // A pointer to member, so the port number is read from the fixture's data when a case runs
        // and not when the table is built.
        std::uint16_t CConnectorTeacherData::*port;
    };
    const Case cases[] = {
        {"discovery port taken", SOCK_DGRAM, &CConnectorTeacherData::discoveryPort},
        {"session port taken", SOCK_STREAM, &CConnectorTeacherData::connectorPort},
    };
    ASSERT_TRUE(m_controller->Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_events->Clear();
        // The student's own socket sits on the discovery port, and the holder binds without
        // address reuse, so it would fail while the student is open.
        m_student.Close();
        {
            CPortHolder holder(c.type, (*m_data).*c.port);
            ASSERT_TRUE(holder.Bound());
            std::shared_ptr<IOrvelEntityClassroom> started;
            // The failure is known when the call returns: the result is false, no classroom is
            // handed out, and both states below are compared without waiting.
            EXPECT_FALSE(m_controller->StartClassroom("C1", nullptr, started));
            EXPECT_FALSE(started);
            // Never left Starting, never Started without discovery.
            EXPECT_EQ(m_events->States(), (std::vector<int>{kStarting, kStopped}));
            EXPECT_TRUE(m_controller->IsClassroomStopped());
            EXPECT_FALSE(m_classroom->IsConnected());
            // With the discovery port taken, the session port must not have been left listening.
            // The other case is exempt because there the holder itself listens on that port and
            // takes the connection.
            EXPECT_FALSE(CanConnect(m_data->connectorPort) && c.type == SOCK_DGRAM);
        }
        // The discovery port is free again (the socket closes on the network
        // thread): nothing of the failed start holds it.
        EXPECT_TRUE(WaitUntil([&] { return CPortHolder(SOCK_DGRAM, m_data->discoveryPort).Bound(); }));
        std::this_thread::sleep_for(50ms);
        // Here the wait has to time out. Two states, Starting and Stopped, are recorded; a third
        // would be a late report from the failed start's leftovers on another thread.
        EXPECT_FALSE(WaitUntil([&] { return m_events->States().size() > 2; }, 200ms));
        ASSERT_TRUE(m_student.Open(m_data->discoveryPort));
        m_events->Clear();
        // The same controller and classroom must start normally now that the port is free, which
        // shows that the failure left nothing behind.
        ASSERT_TRUE(StartClass());
        ASSERT_TRUE(WaitForStates({kStarting, kStarted}));
        ASSERT_TRUE(m_controller->StopClassroom());
        // The class is brought to Stopped before the next case, as a start is refused in any other
        // state.
        ASSERT_TRUE(WaitForStates({kStarting, kStarted, kStopping, kStopped}));
    }
}

TEST_F(TeacherControllerLifecycleTest, SavedMembersInvitedAtTheStartFindTheSessionPortOpenAtTheirFirstTry)
{
    m_student.Close();
    const auto data = std::make_shared<CSlowSessionPortData>();
    // The slow data source gets a controller of its own, while the fixture's controller stays
    // unstarted. Both share the free port that SetUp found.
    data->discoveryPort = m_data->discoveryPort;
    // What each member's first attempt found, by its address.
    std::mutex mutex;
    std::map<std::string, bool> firstTries;
    std::vector<std::unique_ptr<CSimDiscoveryStudent>> members;
    for (const std::uint8_t host : {2, 3, 4}) {
        const std::string address = "127.0.0." + std::to_string(host);
        std::shared_ptr<IOrvelEntityUser> user;
        ASSERT_TRUE(m_repository->CreateUser(user));
        user->SetId("M" + std::to_string(host));
        // Persistent marks a saved member: it belongs to the classroom before any session exists.
        user->SetPersistent(true);
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineId("PC-" + std::to_string(host));
        // The same address the simulated member listens on, so an invitation sent to the saved
        // address reaches its socket.
        info->SetIPAddress(Ip(127, 0, 0, host));
        ASSERT_TRUE(m_classroom->AddUser(user));
        // A member that answers its invitation by connecting at once.
        members.push_back(std::make_unique<CSimDiscoveryStudent>(
            orvel::sim::StudentIdentity{"PC-" + std::to_string(host), u"PC"}, address));
        // `address` is local to the loop and therefore copied. The map, the mutex and the data are
        // captured by reference and are declared before `members`, so they outlive the callbacks.
        members.back()->OnArrival([&, address](const CSimDiscoveryStudent::Datagram& datagram) {
            if (datagram.bytes.empty() || datagram.bytes[0] != orvel::sim::kTeacherConnectRequest)
                return;
            std::lock_guard lock(mutex);
            // One attempt is kept for each address. A retry that succeeded later must not hide
            // that the first invitation came while the session port was still closed.
            if (!firstTries.count(address))
                firstTries[address] = CanConnectFrom(address, data->connectorPort);
        });
        // Open before the controller starts, so that the first invitation cannot go by unheard.
        ASSERT_TRUE(members.back()->Open(data->discoveryPort));
    }
    const auto controller = std::make_shared<CTeacherController>(data, m_events, m_repository);
    ASSERT_TRUE(controller->Start());
    std::shared_ptr<IOrvelEntityClassroom> started;
    ASSERT_TRUE(controller->StartClassroom("C1", nullptr, started));

    // Waits until all three members have tried, whatever they found; whether the tries succeeded
    // is judged separately below, with the address in the message.
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return firstTries.size() == members.size();
    }));
    {
        std::lock_guard lock(mutex);
        for (const auto& [address, connected] : firstTries)
            EXPECT_TRUE(connected) << address;
    }
    EXPECT_TRUE(WaitForStates({kStarting, kStarted}));
    // TearDown stops the fixture's controller, not this one, so it is stopped here while the
    // members are still open.
    EXPECT_TRUE(controller->Stop(true));
    members.clear();
}

TEST_F(TeacherControllerLifecycleTest, StoppingTheControllerReportsNoStateAndSilentlySendsNoLeaving)
{
    for (const bool silently : {true, false}) {
        SCOPED_TRACE(silently ? "silently" : "not silently");
        auto controller = std::make_shared<CTeacherController>(m_data, m_events, m_repository);
        ASSERT_TRUE(controller->Start());
        std::shared_ptr<IOrvelEntityClassroom> started;
        ASSERT_TRUE(controller->StartClassroom("C1", nullptr, started));
        ASSERT_TRUE(WaitForStates({kStarting, kStarted}));  // reported after it is stored
        // All three recorders are emptied, so whatever they hold afterwards comes from the Stop()
        // below and not from the start.
        m_events->Clear();
        m_student.Clear();
        m_log.Clear();

        EXPECT_TRUE(controller->Stop(silently));
        EXPECT_LOGGED(1, silently ? "TeacherController silently stopped successfully."
                                  : "TeacherController stopped successfully.");
        // In the silent round the wait must run out: no datagram, has_value() is false, and its
        // negation equals true. In the other round one must arrive, giving false on both sides.
        // The absence is watched for 300 ms, while an expected datagram is allowed 5 s.
        EXPECT_EQ(silently, !m_student.WaitFor(orvel::sim::kTeacherLeaving, {}, silently ? 300ms : 5s).has_value());
        // Unlike StopClassroom, stopping the whole controller reports neither Stopping nor
        // Stopped, even with a class running.
        EXPECT_TRUE(m_events->Calls().empty());
        m_log.Clear();
        // A second stop succeeds without a line, whichever way the first was done.
        EXPECT_TRUE(controller->Stop(silently));
        EXPECT_TRUE(m_log.Lines().empty());
        controller.reset();
    }
}

// Controllers made one after the other in one process, as a library user
// that restarts the teacher manager makes them. The old one's last reference
// (its discovery engine, which a queued completion may hold) goes only once
// the next one's class has started: its end must not stop the network under
// that class, which answers a member's enrolment in every round.
TEST_F(TeacherControllerLifecycleTest, AControllerEndedAfterTheNextClassStartedLeavesThatClassServed)
{
    // Declared outside the loop to keep one round's stopped controller alive into the next. It is
    // empty in round 0, so the overlap is exercised in rounds 1 to 3.
    std::shared_ptr<CTeacherController> ended;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m_events->Clear();
        auto controller = std::make_shared<CTeacherController>(m_data, m_events, m_repository);
        ASSERT_TRUE(controller->Start());
        std::shared_ptr<IOrvelEntityClassroom> started;
        ASSERT_TRUE(controller->StartClassroom("C1", nullptr, started));
        ASSERT_TRUE(WaitForStates({kStarting, kStarted}));
        // Drops the previous controller at the critical moment, when the new class is already up
        // and uses the same network layer.
        ended.reset();

        EXPECT_TRUE(GetNetworkLayer().IsRunning());
        orvel::sim::CSimStudent member(0x500 + round);
        // The running flag alone would not show that connections are still served; a complete
        // enrolment over the session port does.
        ASSERT_TRUE(member.Enroll("127.0.0.1", m_data->connectorPort, 10s));
        member.Close();
        ASSERT_TRUE(controller->Stop(true));
        // Kept after its stop instead of being destroyed here, so that its end falls into the next
        // round.
        ended = std::move(controller);
    }
}

}  // namespace
