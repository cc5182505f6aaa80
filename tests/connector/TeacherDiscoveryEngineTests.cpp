// The teacher discovery engine on loopback against simulated students on
// 127.0.0.2: what it sends and when, what it hands its listener, and how its
// socket closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "command/network/OrvelAsioLayer.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/connector/DiscoveryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tools/student-sim/SimDiscoveryStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimDiscoveryStudent;

namespace {

// The datagrams of a teacher "T1"/"TEA", version "10.0" build 0x102, type 4,
// in classroom "C1"/"Lab", written out by hand.
const char* const kOpenAnnounce =
    "01 04 | 00 80 00 00 | 02 54 31 | 03 54 00 45 00 41 00 | 02 43 31 | 03 4C 00 61 00 62 00 |"
    " 04 31 30 2E 30 | 02 01 00 00 | 04 | 00 00 00 00";
// ... inviting student "S1"/"PC".
const char* const kConnectRequestS1 =
    "4E 01 | 02 54 31 | 03 54 00 45 00 41 00 | 02 43 31 | 03 4C 00 61 00 62 00 | 02 53 31 | 02 50 00 43 00 |"
    " 04 31 30 2E 30 | 02 01 00 00 | 04 | 00 00 00 00";
const char* const kLeaving = "03 04 | 02 54 31 | 02 43 31";

const std::uint32_t kStudentAddress = Ip(127, 0, 0, 2);

// Keeps every network thread busy, so that completions wait: sends stay in
// flight until Release.
class CHeldNetworkThreads {
public:
    CHeldNetworkThreads()
    {
        auto& io = GetNetworkLayer().GetIoService();
        for (std::size_t i = 0; i < COrvelAsioLayer::kWorkerThreads; ++i)
            boost::asio::post(io, [this] {
                std::unique_lock lock(m_mutex);
                ++m_nHeld;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_bReleased; });
                --m_nHeld;
                m_changed.notify_all();
            });
        std::unique_lock lock(m_mutex);
        m_bAllHeld = m_changed.wait_for(lock, 5s, [this] { return m_nHeld == COrvelAsioLayer::kWorkerThreads; });
    }
    ~CHeldNetworkThreads() { Release(); }

    bool AllHeld() const { return m_bAllHeld; }
    void Release()
    {
        std::unique_lock lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_nHeld == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_nHeld = 0;
    bool m_bReleased = false;
    bool m_bAllHeld = false;
};

// A socket that only tells the sender of the datagram being delivered.
class CSenderSocket : public COrvelBaseSocket {
public:
    explicit CSenderSocket(std::uint32_t sender) : m_nSender(sender) {}
    std::uint32_t GetIPAddress(bool) override { return m_nSender; }

private:
    std::uint32_t m_nSender;
};

class TeacherDiscoveryEngineTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_nPort = FreeUdpPort();
        m_spData->discoveryPort = m_nPort;
        m_spEngine = std::make_shared<COrvelTeacherDiscoveryEngine>(m_spData);
        m_spEngine->SetAnnouncePeriod(1);
        m_spEngine->AddListener(m_spListener);
        ASSERT_TRUE(m_student.Open(m_nPort));
    }
    void TearDown() override
    {
        if (m_spEngine)
            m_spEngine->Stop(true);
        m_student.Close();
    }

    // S1 (unconnected, on the simulated student's address), S2 (connected),
    // S3 (unconnected, no address).
    std::shared_ptr<IOrvelEntityClassroom> ThreeStudents(bool openEnrollment = true)
    {
        return MakeClassroom("C1", L"Lab", openEnrollment,
                             {{"u1", "S1", L"PC", kStudentAddress, false},
                              {"u2", "S2", L"PC2", Ip(127, 0, 0, 3), true},
                              {"u3", "S3", L"PC3", 0, false}});
    }
    bool AllSendsCompleted() const
    {
        return WaitUntil([&] { return m_spEngine->GetSocketUserCount() == 1; });
    }

    std::uint16_t m_nPort = 0;
    std::shared_ptr<CFakeTeacherData> m_spData = std::make_shared<CFakeTeacherData>();
    std::shared_ptr<CRecordingListener> m_spListener = std::make_shared<CRecordingListener>();
    std::shared_ptr<COrvelTeacherDiscoveryEngine> m_spEngine;
    CSimDiscoveryStudent m_student{{"S1", u"PC"}, "127.0.0.2"};
};

TEST_F(TeacherDiscoveryEngineTest, StartInvitesEachUnconnectedStudentAndAnnouncesThenRepeatsEveryPeriod)
{
    const auto classroom = ThreeStudents();
    ASSERT_TRUE(m_spEngine->Start(classroom));

    const auto request = m_student.WaitFor(orvel::sim::kTeacherConnectRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, Hex(kConnectRequestS1));
    EXPECT_FALSE(request->toBroadcast);
    const auto announce = m_student.WaitFor(orvel::sim::kTeacherAnnounce);
    ASSERT_TRUE(announce);
    EXPECT_EQ(announce->bytes, Hex(kOpenAnnounce));
    EXPECT_TRUE(announce->toBroadcast);
    EXPECT_LOGGED(3, "COrvelTeacherDiscoveryEngine::SendTeacherConnectRequest - invalid IP address.");

    // The next cycle: again one request to S1 and one announce; S2 is
    // connected and S3 has no address, so nothing goes to them.
    EXPECT_TRUE(m_student.WaitFor(orvel::sim::kTeacherConnectRequest));
    EXPECT_TRUE(m_student.WaitFor(orvel::sim::kTeacherAnnounce));
    EXPECT_TRUE(m_spEngine->Stop(true));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_student.Count(orvel::sim::kTeacherConnectRequest), m_student.Count(orvel::sim::kTeacherAnnounce));
}

TEST_F(TeacherDiscoveryEngineTest, ClassroomWithoutUnconnectedStudentsIsOnlyAnnounced)
{
    const auto classroom = MakeClassroom("C1", L"Lab", false, {{"u2", "S2", L"PC2", kStudentAddress, true}});
    ASSERT_TRUE(m_spEngine->Start(classroom));
    const auto announce = m_student.WaitFor(orvel::sim::kTeacherAnnounce);
    ASSERT_TRUE(announce);
    const auto fields = orvel::sim::ReadTeacherAnnounce(announce->bytes);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->connectionFlag, 0u);
    EXPECT_FALSE(m_student.WaitFor(orvel::sim::kTeacherConnectRequest, {}, 1500ms));
}

// The computers that asked by the code and wait for their join are no
// students of the classroom: each cycle asks for them anew, and invites them
// as it invites an absent student, for as long as they wait.
TEST_F(TeacherDiscoveryEngineTest, TheComputersWaitingForTheirJoinAreInvitedEachCycleAsLongAsTheyWait)
{
    std::mutex mutex;
    std::vector<COrvelTeacherDiscoveryEngine::CInvitee> waiting{{kStudentAddress, "W1", L"PC-W"}};
    m_spEngine->SetInvitees([&] {
        std::lock_guard lock(mutex);
        return waiting;
    });
    const auto classroom = MakeClassroom("C1", L"Lab", false, {{"u2", "S2", L"PC2", Ip(127, 0, 0, 3), true}});
    ASSERT_TRUE(m_spEngine->Start(classroom));
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto invitation = m_student.WaitFor(orvel::sim::kTeacherConnectRequest);
        ASSERT_TRUE(invitation) << cycle;
        EXPECT_FALSE(invitation->toBroadcast);
        const auto fields = orvel::sim::ReadTeacherConnectRequest(invitation->bytes);
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->userMachineId, "W1");
        EXPECT_EQ(fields->userMachineName, u"PC-W");
        EXPECT_EQ(fields->classroomId, "C1");
    }

    {
        std::lock_guard lock(mutex);
        waiting.clear();
    }
    // A cycle under way may have asked before: the one after it has not.
    const auto announced = m_student.Count(orvel::sim::kTeacherAnnounce);
    ASSERT_TRUE(WaitUntil([&] { return m_student.Count(orvel::sim::kTeacherAnnounce) >= announced + 1; }));
    const auto invited = m_student.Count(orvel::sim::kTeacherConnectRequest);
    ASSERT_TRUE(WaitUntil([&] { return m_student.Count(orvel::sim::kTeacherAnnounce) >= announced + 3; }));
    EXPECT_EQ(m_student.Count(orvel::sim::kTeacherConnectRequest), invited);
}

// A computer that asked is invited when it asks, between two cycles, with
// the very datagram a cycle sends it; a stopped engine invites nobody.
TEST_F(TeacherDiscoveryEngineTest, AComputerWaitingForItsJoinIsInvitedAtOnceWithTheDatagramOfACycle)
{
    m_spEngine->SetAnnouncePeriod(60000);
    const COrvelTeacherDiscoveryEngine::CInvitee invitee{kStudentAddress, "W1", L"PC-W"};
    // Waiting at the start only: no cycle after it invites it again.
    auto waiting = std::make_shared<std::vector<COrvelTeacherDiscoveryEngine::CInvitee>>(1, invitee);
    m_spEngine->SetInvitees([waiting] { return std::exchange(*waiting, {}); });
    const auto classroom = MakeClassroom("C1", L"Lab", false, {{"u2", "S2", L"PC2", Ip(127, 0, 0, 3), true}});
    ASSERT_TRUE(m_spEngine->Start(classroom));
    const auto ofTheCycle = m_student.WaitFor(orvel::sim::kTeacherConnectRequest);
    ASSERT_TRUE(ofTheCycle);
    ASSERT_TRUE(m_student.WaitFor(orvel::sim::kTeacherAnnounce));

    ASSERT_TRUE(m_spEngine->InviteNow(invitee));
    const auto atOnce = m_student.WaitFor(orvel::sim::kTeacherConnectRequest);
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(atOnce->bytes, ofTheCycle->bytes);
    EXPECT_FALSE(atOnce->toBroadcast);
    EXPECT_EQ(m_student.Count(orvel::sim::kTeacherAnnounce), 1u);

    ASSERT_TRUE(m_spEngine->Stop(true));
    EXPECT_FALSE(m_spEngine->InviteNow(invitee));
    EXPECT_FALSE(m_student.WaitFor(orvel::sim::kTeacherConnectRequest, {}, 300ms));
}

TEST_F(TeacherDiscoveryEngineTest, StudentDatagramsReachTheListenerWithTheSendersAddress)
{
    const auto classroom = ThreeStudents();
    ASSERT_TRUE(m_spEngine->Start(classroom));
    ASSERT_TRUE(m_student.Announce());
    ASSERT_TRUE(m_student.RequestConnection("K7", "127.0.0.1"));
    ASSERT_TRUE(m_student.Leave());

    ASSERT_TRUE(m_spListener->WaitForType(2));
    ASSERT_TRUE(m_spListener->WaitForType(18));
    ASSERT_TRUE(m_spListener->WaitForType(4));
    const auto announce = std::dynamic_pointer_cast<COrvelMessageStudentAnnounce>(m_spListener->OfType(2).front());
    ASSERT_TRUE(announce);
    EXPECT_EQ(announce->m_strMachineId, "S1");
    EXPECT_EQ(announce->m_strMachineName, L"PC");
    EXPECT_EQ(announce->m_nSenderIpAddress, kStudentAddress);
    const auto request =
        std::dynamic_pointer_cast<COrvelMessageStudentConnectRequest>(m_spListener->OfType(18).front());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->m_strClassroomCode, "K7");
    EXPECT_EQ(request->m_nSenderIpAddress, kStudentAddress);
    const auto leaving = std::dynamic_pointer_cast<COrvelMessageStudentLeaving>(m_spListener->OfType(4).front());
    ASSERT_TRUE(leaving);
    EXPECT_EQ(leaving->m_strMachineId, "S1");
}

TEST_F(TeacherDiscoveryEngineTest, DatagramsThatAreNotDiscoveryMessagesAreRefused)
{
    const auto socket = std::make_shared<CSenderSocket>(kStudentAddress);
    struct Case {
        const char* name;
        ByteVector bytes;
    };
    const Case cases[] = {
        {"unknown first byte", Hex("07 04 02 4D 31")},
        {"student announce cut short", Hex("02 04 02 4D 31 02 50")},
        {"empty datagram", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COrvelAsioReadBuffer buffer(c.bytes.begin(), c.bytes.end());
        buffer.resize(1024);
        EXPECT_FALSE(m_spEngine->OnDataReceived(static_cast<std::uint32_t>(c.bytes.size()), buffer, socket));
    }
    EXPECT_TRUE(m_spListener->Messages().empty());

    // A student leaving is passed on like any other discovery datagram.
    const ByteVector leaving = Hex("04 04 01 78");
    COrvelAsioReadBuffer buffer(leaving.begin(), leaving.end());
    EXPECT_TRUE(m_spEngine->OnDataReceived(static_cast<std::uint32_t>(leaving.size()), buffer, socket));
    EXPECT_EQ(m_spListener->OfType(4).size(), 1u);
}

// A datagram that comes again at once from its source, byte for byte, is a
// copy: the listener gets it once (a forger that sends each datagram twice
// costs the teacher one). The same bytes from another source, and other
// bytes from the same source, are read.
TEST_F(TeacherDiscoveryEngineTest, ADatagramItsSourceSendsAgainAtOnceReachesTheListenerOnce)
{
    const auto receive = [&](std::uint32_t from, const ByteVector& bytes) {
        const auto socket = std::make_shared<CSenderSocket>(from);
        COrvelAsioReadBuffer buffer(bytes.begin(), bytes.end());
        buffer.resize(1024);
        return m_spEngine->OnDataReceived(static_cast<std::uint32_t>(bytes.size()), buffer, socket);
    };
    const ByteVector leaving = Hex("04 04 01 78");
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_TRUE(receive(kStudentAddress, leaving)) << copy;
    EXPECT_EQ(m_spListener->OfType(4).size(), 1u);
    EXPECT_TRUE(receive(kStudentAddress + 1, leaving));
    EXPECT_TRUE(receive(kStudentAddress, Hex("04 04 01 79")));
    EXPECT_EQ(m_spListener->OfType(4).size(), 3u);
}

// A session-layer packet whose size byte happens to be a discovery code
// (274 bytes: 18, a student connect request) and whose bytes would load as one.
TEST_F(TeacherDiscoveryEngineTest, SessionLayerPacketIsNotADiscoveryDatagram)
{
    orvel::sim::Writer body;
    body.Zeros(274 - orvel::sim::kHeaderSize);
    const orvel::sim::Bytes packet = body.Packet(orvel::sim::kChannelSend);
    ASSERT_EQ(packet[0], 18);
    const auto socket = std::make_shared<CSenderSocket>(kStudentAddress);
    COrvelAsioReadBuffer buffer(packet.begin(), packet.end());
    buffer.resize(1024);
    EXPECT_FALSE(m_spEngine->OnDataReceived(static_cast<std::uint32_t>(packet.size()), buffer, socket));
    EXPECT_TRUE(m_spListener->Messages().empty());
}

TEST_F(TeacherDiscoveryEngineTest, StopSendsOneLeavingAndClosesAfterTheLastSendCompletes)
{
    const auto classroom = ThreeStudents();
    ASSERT_TRUE(m_spEngine->Start(classroom));
    ASSERT_TRUE(AllSendsCompleted());
    {
        CHeldNetworkThreads held;
        ASSERT_TRUE(held.AllHeld());
        EXPECT_TRUE(m_spEngine->Stop(false));
        // The leaving datagram's completion cannot run yet: draining.
        EXPECT_TRUE(m_spEngine->IsSocketOpen());
        EXPECT_FALSE(m_spEngine->Start(ThreeStudents()));
        EXPECT_LOGGED(2, "COrvelTeacherDiscoveryEngine::Start - connection is still alive; stop it first");
        // A second stop while draining (the controller stops its engine
        // again when it shuts down) succeeds and takes no second hold away.
        EXPECT_TRUE(m_spEngine->Stop(false));
        EXPECT_TRUE(m_spEngine->IsSocketOpen());
        EXPECT_EQ(m_spEngine->GetSocketUserCount(), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return !m_spEngine->IsSocketOpen(); }));
    const auto leaving = m_student.WaitFor(orvel::sim::kTeacherLeaving);
    ASSERT_TRUE(leaving);
    EXPECT_EQ(leaving->bytes, Hex(kLeaving));
    EXPECT_TRUE(leaving->toBroadcast);

    // Nothing more goes out, and a new run starts on a new socket.
    m_student.Clear();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_student.Count(orvel::sim::kTeacherAnnounce), 0u);
    EXPECT_EQ(m_student.Count(orvel::sim::kTeacherLeaving), 0u);
    EXPECT_TRUE(m_spEngine->Start(classroom));
    EXPECT_TRUE(m_student.WaitFor(orvel::sim::kTeacherAnnounce));
}

TEST_F(TeacherDiscoveryEngineTest, StopImmediatelyClosesAtOnceAndSendsNoLeaving)
{
    const auto classroom = ThreeStudents();
    {
        CHeldNetworkThreads held;
        ASSERT_TRUE(held.AllHeld());
        ASSERT_TRUE(m_spEngine->Start(classroom));
        const auto holds = m_spEngine->GetSocketUserCount();
        EXPECT_EQ(holds, 3);  // the run, the request to S1, the announce
        EXPECT_TRUE(m_spEngine->Stop(true));
        EXPECT_FALSE(m_spEngine->IsSocketOpen());
    }
    // The completions of the sends no longer reach the engine.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_spEngine->GetSocketUserCount(), 3);
    EXPECT_FALSE(m_student.WaitFor(orvel::sim::kTeacherLeaving, {}, 500ms));
    EXPECT_TRUE(m_spEngine->Start(ThreeStudents()));
}

TEST_F(TeacherDiscoveryEngineTest, LeavingThatCannotBeSentDoesNotLeaveTheSocketDraining)
{
    auto classroom = ThreeStudents();
    ASSERT_TRUE(m_spEngine->Start(classroom));
    ASSERT_TRUE(AllSendsCompleted());
    ASSERT_TRUE(m_student.WaitFor(orvel::sim::kTeacherAnnounce));

    // The classroom goes away while the engine runs: the ticks send nothing.
    classroom.reset();
    m_student.Clear();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_student.Count(orvel::sim::kTeacherAnnounce), 0u);
    EXPECT_FALSE(m_spEngine->InviteNow({kStudentAddress, "W1", L"PC-W"}));
    EXPECT_LOGGED(3, "COrvelTeacherDiscoveryEngine::InviteNow - classroom interface not found.");

    EXPECT_FALSE(m_spEngine->Stop(false));
    EXPECT_LOGGED(3, "COrvelTeacherDiscoveryEngine::SendTeacherLeaving - classroom interface not found.");
    EXPECT_FALSE(m_spEngine->IsSocketOpen());
    EXPECT_TRUE(m_spEngine->Start(ThreeStudents()));
}

TEST_F(TeacherDiscoveryEngineTest, IdleEngineRefusesWhatItCannotDo)
{
    EXPECT_TRUE(m_spEngine->Stop(false));
    EXPECT_LOGGED(1, "COrvelTeacherDiscoveryEngine::Stop() - no running socket");
    EXPECT_FALSE(m_spEngine->Start(nullptr));
    EXPECT_LOGGED(3, "COrvelTeacherDiscoveryEngine::Start - Invalid active classroom object.");

    std::weak_ptr<CFakeTeacherData> gone;
    std::shared_ptr<COrvelTeacherDiscoveryEngine> orphan;
    {
        auto data = std::make_shared<CFakeTeacherData>();
        gone = data;
        orphan = std::make_shared<COrvelTeacherDiscoveryEngine>(data);
    }
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(orphan->Start(ThreeStudents()));
    EXPECT_LOGGED(3, "COrvelTeacherDiscoveryEngine::Start - teacher data interface not found.");
    // The second engine's end leaves the layer running for the fixture's.
    orphan.reset();
    EXPECT_TRUE(GetNetworkLayer().IsRunning());
}

TEST_F(TeacherDiscoveryEngineTest, PortTakenMakesStartFailAndLeavesTheEngineIdle)
{
    // A socket without address reuse keeps the port to itself.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_nPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    m_student.Close();
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_FALSE(m_spEngine->Start(ThreeStudents()));
    EXPECT_LOGGED(3, "COrvelTeacherDiscoveryEngine::SendMessage - no connection.");
    EXPECT_TRUE(m_spEngine->Stop(false));
    EXPECT_LOGGED(1, "COrvelTeacherDiscoveryEngine::Stop() - no running socket");
    close(holder);
    EXPECT_TRUE(m_spEngine->Start(ThreeStudents()));
}

// Engines of controllers made one after the other: the network layer runs
// as long as any of them lives, whichever goes first.
TEST_F(TeacherDiscoveryEngineTest, NetworkLayerLivesAsLongAsAnyEngine)
{
    m_spEngine->Stop(true);
    m_spEngine.reset();
    EXPECT_FALSE(GetNetworkLayer().IsRunning());
    auto engine = std::make_shared<COrvelTeacherDiscoveryEngine>(m_spData);
    EXPECT_TRUE(GetNetworkLayer().IsRunning());
    auto next = std::make_shared<COrvelTeacherDiscoveryEngine>(m_spData);
    engine.reset();
    EXPECT_TRUE(GetNetworkLayer().IsRunning());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), COrvelAsioLayer::kWorkerThreads);
    next.reset();
    EXPECT_FALSE(GetNetworkLayer().IsRunning());
}

}  // namespace
