// The session layer against simulated students over loopback TCP: binding,
// user ids, joins, private channels, admits and expels, data both ways,
// disconnects and leaves, and the faults a dishonest or silent peer could
// otherwise cause.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FreePort.h"
#include "command/mcs/OrvelMCSNodeController.h"
#include "command/messages/MessageType.h"
#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/network/OrvelBaseListenerEngine.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDomainDisconnect.h"
#include "command/messages/OrvelSendDataIndication.h"
#include "tests/support/LineFlood.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/Wait.h"
#include "tests/support/DoorLimits.h"
#include "tests/support/LowestFirstIds.h"
#include "tools/student-sim/SimStudent.h"

using namespace orvel::sim;
using orvel::mcs::kGlobalDomainId;

namespace {

// Records every indication; may call back into the provider like the class
// connector does.
class CRecordingSink : public IOrvelMCSIndicationEvents {
public:
    using DataHook = std::function<void(COrvelMCSProvider&, const COrvelSendDataIndication&)>;

    bool OnIndicationEvent(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        DataHook hook;
        std::function<void()> handedOn;
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
            hook = m_onData;
            const auto leave = std::dynamic_pointer_cast<COrvelEventStudentLeave>(message);
            if (leave && leave->m_bIdHandedOn)
                handedOn = m_onHandedOn;
        }
        if (handedOn)
            handedOn();
        auto provider = m_wpProvider.lock();
        if (!provider)
            return true;
        provider->CheckConnection(kGlobalDomainId, {0, 1002});
        if (auto data = std::dynamic_pointer_cast<COrvelSendDataIndication>(message); data && hook)
            hook(*provider, *data);
        return true;
    }
    // Runs on the I/O thread for every data indication, like the connector's
    // send-data handling.
    void OnData(DataHook hook)
    {
        std::lock_guard lock(m_mutex);
        m_onData = std::move(hook);
    }
    // Runs on the I/O thread for every notice of an id handed on.
    void OnHandedOn(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_onHandedOn = std::move(hook);
    }
    std::vector<std::shared_ptr<COrvelMessageBase>> OfType(MessageType type)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<COrvelMessageBase>> out;
        for (const auto& message : m_messages)
            if (message->m_nMsgType == MessageTypeCode(type))
                out.push_back(message);
        return out;
    }
    std::weak_ptr<COrvelMCSProvider> m_wpProvider;

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_messages;
    DataHook m_onData;
    std::function<void()> m_onHandedOn;
};

std::uint16_t FreePort()
{
    return orvel::test::FreeTestPort();
}

class SessionLoopback : public orvel::test::LoggedTest {
protected:
    // The tests follow sessions by their ids, and an id freed is the next one's.
    orvel::test::ScopedLowestFirstIds m_lowestFirst;
    // The sessions here never send a join, and none of these tests is of
    // the door's deadlines: a loaded machine may run one past them.
    orvel::test::ScopedDoorLimits m_doorDeadlines{[](COrvelConnectionDoor::Limits& limits) {
        limits.firstMessageDeadline = limits.joinDeadline = std::chrono::minutes(10);
    }};
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_sink = std::make_shared<CRecordingSink>();
        m_teacher = std::make_shared<COrvelMCSNodeController>(m_sink, true);
        m_sink->m_wpProvider = m_teacher;
        m_port = FreePort();
        ASSERT_TRUE(m_teacher->Initialize(m_port, m_nSocketTimeout));
        ASSERT_TRUE(m_teacher->CreateDomain(kGlobalDomainId));
        ASSERT_TRUE(m_teacher->AttachUser(kGlobalDomainId, m_nTeacherId));
        ASSERT_EQ(m_nTeacherId, 1001);
    }
    void TearDown() override
    {
        if (m_teacher) {
            m_teacher->DeleteDomain(kGlobalDomainId);
            m_teacher->Uninitialize();
        }
    }
    std::unique_ptr<CSimStudent> Enrolled(std::uint64_t node)
    {
        auto student = std::make_unique<CSimStudent>(node);
        EXPECT_TRUE(student->Enroll("127.0.0.1", m_port));
        return student;
    }
    // The students' own leaves, without the notices of ids handed on.
    std::vector<std::shared_ptr<COrvelEventStudentLeave>> Leaves(bool handedOn = false)
    {
        std::vector<std::shared_ptr<COrvelEventStudentLeave>> out;
        for (auto& m : m_sink->OfType(MessageType::COrvelEventStudentLeave)) {
            auto leave = std::static_pointer_cast<COrvelEventStudentLeave>(m);
            if (leave->m_bIdHandedOn == handedOn)
                out.push_back(leave);
        }
        return out;
    }
    std::vector<std::shared_ptr<COrvelSendDataIndication>> DataIndications()
    {
        std::vector<std::shared_ptr<COrvelSendDataIndication>> out;
        for (auto& m : m_sink->OfType(MessageType::COrvelSendDataIndication))
            out.push_back(std::static_pointer_cast<COrvelSendDataIndication>(m));
        return out;
    }

    std::shared_ptr<CRecordingSink> m_sink;
    std::shared_ptr<COrvelMCSNodeController> m_teacher;
    std::uint16_t m_port = 0;
    std::uint16_t m_nTeacherId = 0;
    int m_nSocketTimeout = 1;  // seconds
};

const Bytes kConfirmation = orvel::test::Confirmation();

TEST_F(SessionLoopback, StudentsBindGetIdsAndAreAnswered)
{
    const auto node = m_teacher->GetNodeId();
    EXPECT_EQ(node >> 32, static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(COrvelMCSNodeController::MakeNodeId(0x1234, 0x2A6B), 0x0000123400002A6Bull);

    CSimStudent first(0x77), second(0x78);
    ASSERT_TRUE(first.Connect("127.0.0.1", m_port));
    const auto response = first.DomainConnect();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->callingNode, node);
    EXPECT_EQ(response->calledDomain, kGlobalDomainId);
    EXPECT_EQ(response->segmentation, 0xC0);
    EXPECT_EQ(response->upConnection, 1);
    EXPECT_EQ(first.RequestUserId(), 1002);
    const auto join = first.JoinChannel(1002);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->result, 0);
    ASSERT_TRUE(second.Enroll("127.0.0.1", m_port));
    EXPECT_EQ(second.UserId(), 1003);

    std::uint32_t address = 0;
    ASSERT_TRUE(m_teacher->GetConnectionIPAddress(kGlobalDomainId, {0, 1003}, address));
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(m_teacher->CheckConnection(kGlobalDomainId, {0, 1002}));
}

TEST_F(SessionLoopback, ReconnectKeepsUserIdAndFreedIdsAreReused)
{
    auto first = Enrolled(0x10);
    auto second = Enrolled(0x11);
    EXPECT_EQ(second->UserId(), 1003);
    // The same computer connects again while its old connection is still
    // open: the new one takes the binding and the user id over.
    auto again = Enrolled(0x10);
    EXPECT_EQ(again->UserId(), 1002);
    EXPECT_LOGGED(2, "COrvelMCSConnectionManager::InitializeConnection - close old connection and remove the link "
                     "from the map");
    EXPECT_TRUE(first->WaitClosed());
    // A student that leaves frees its id for the next one.
    again->SendDisconnect(0x10);
    ASSERT_TRUE(again->WaitClosed());
    auto newcomer = Enrolled(0x12);
    EXPECT_EQ(newcomer->UserId(), 1002);
}

// A student's id is what it names on the teacher's other ports, and behind
// one address all that tells one seat from its neighbour: ids are drawn at
// random among the free ones, so none follows from another.
TEST_F(SessionLoopback, IdsAreDrawnAtRandomAmongTheFreeOnes)
{
    COrvelMCSConnectionManager::HandOutLowestFirst(false);
    std::vector<std::unique_ptr<CSimStudent>> students;
    std::set<std::uint16_t> ids;
    // As many as one address may hold before joining.
    for (std::uint32_t node = 0x40; node < 0x40 + 12; ++node) {
        students.push_back(Enrolled(node));
        ASSERT_TRUE(students.back());
        const auto id = students.back()->UserId();
        EXPECT_GE(id, 1002);
        EXPECT_LE(id, 32767);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    }
    // Lowest first, they would be 1002 to 1013; drawn, nearly all lie above.
    EXPECT_GT(std::count_if(ids.begin(), ids.end(), [](std::uint16_t id) { return id > 1013; }), 6);
    // A node that connects again keeps its id.
    auto again = Enrolled(0x40);
    EXPECT_EQ(again->UserId(), students.front()->UserId());
}

TEST_F(SessionLoopback, ChannelDataPassesOnlyWhereTheSenderMaySend)
{
    auto student = Enrolled(0x20);
    CSimStudent idle(0x21);
    ASSERT_TRUE(idle.Connect("127.0.0.1", m_port));
    ASSERT_TRUE(idle.DomainConnect());
    ASSERT_TRUE(idle.RequestUserId());
    idle.SendData(1003, kConfirmation);  // joined nothing yet: dropped

    std::uint16_t channel = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, channel));
    EXPECT_EQ(channel, 32768);
    student->SendData(channel, kConfirmation);  // not yet a member: dropped
    student->SendData(1500, kConfirmation);     // a channel nobody holds: dropped
    student->SendData(1002, kConfirmation);     // its own channel
    student->SendData(1001, kConfirmation);     // the teacher's user channel
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 2; }));

    ASSERT_TRUE(m_teacher->AdmitUsers(kGlobalDomainId, m_nTeacherId, channel, {1002}));
    const auto admit = student->WaitFor(kChannelAdmit);
    ASSERT_TRUE(admit);
    EXPECT_EQ(ReadAdEx(admit->body)->users, std::vector<std::uint16_t>{1002});
    ASSERT_TRUE(student->JoinChannel(channel, m_nTeacherId));
    // The sender is judged, and reported, by its connection, not by the
    // sender id it writes.
    student->SendData(channel, kConfirmation, 1003);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 3; }));
    const auto last = DataIndications().back();
    EXPECT_EQ(last->m_nChannelId, channel);
    EXPECT_EQ(last->m_nSenderId, 1002);
    EXPECT_EQ(static_cast<std::uint64_t>(last->m_nSendingNode), 0x20u);
    EXPECT_TRUE(std::dynamic_pointer_cast<COrvelMessageCommandConfirm>(last->GetMessage()));

    ASSERT_TRUE(m_teacher->ExpelUsers(kGlobalDomainId, m_nTeacherId, channel, {1002}));
    EXPECT_TRUE(student->WaitFor(kChannelExpel));
    ASSERT_TRUE(m_teacher->ChannelDisband(kGlobalDomainId, channel));
    EXPECT_FALSE(m_teacher->ChannelDisband(kGlobalDomainId, channel));
    EXPECT_LOGGED(3, "COrvelMCSDomain::DoChannelDisband failed. Cannot remove channel with id 32768");
}

TEST_F(SessionLoopback, TeacherSendsToOneStudent)
{
    auto a = Enrolled(0x30);
    auto b = Enrolled(0x31);
    auto confirm = std::make_shared<COrvelMessageCommandConfirm>();
    ASSERT_TRUE(m_teacher->SendDataRequest(kGlobalDomainId, {0, 1003}, m_teacher->GetNodeId(), m_nTeacherId, 1003,
                                           confirm));
    const auto packet = b->WaitFor(kChannelSend);
    ASSERT_TRUE(packet);
    const auto send = ReadChannelSend(packet->body);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->priority, 0u);
    EXPECT_EQ(send->segmentation, 0xC0);
    EXPECT_EQ(send->senderId, m_nTeacherId);
    EXPECT_EQ(send->channelId, 1003);
    EXPECT_EQ(send->sendingNode, m_teacher->GetNodeId());
    EXPECT_EQ(send->data, orvel::test::Serialized(*confirm));
    EXPECT_FALSE(a->Received(kChannelSend, std::chrono::milliseconds(50)));
    // A student that left as the teacher sent to it: routine, below Info.
    EXPECT_FALSE(m_teacher->SendDataRequest(kGlobalDomainId, {0, 1500}, 1, 1001, 1500, confirm));
    EXPECT_LOGGED(0, "COrvelMCSConnectionManager::Send - invalid connection.");
}

TEST_F(SessionLoopback, DisconnectClosesOnlyTheSendersOwnConnection)
{
    auto victim = Enrolled(0x40);
    auto attacker = Enrolled(0x41);
    // It names the other node, but only its own connection goes.
    attacker->SendDisconnect(0x40, 7);
    ASSERT_TRUE(attacker->WaitClosed());
    EXPECT_FALSE(victim->WaitClosed(std::chrono::milliseconds(100)));
    EXPECT_TRUE(m_teacher->CheckConnection(kGlobalDomainId, {0x40, 0xFFFF}));
    ASSERT_TRUE(orvel::test::WaitUntil(
        [&] { return !m_sink->OfType(MessageType::COrvelMessageDomainDisconnect).empty(); }));
    auto disconnect = std::static_pointer_cast<COrvelMessageDomainDisconnect>(
        m_sink->OfType(MessageType::COrvelMessageDomainDisconnect).front());
    EXPECT_EQ(disconnect->m_nReason, 7);

    // The teacher's dismissal: the student gets the reason; the connection stays bound.
    ASSERT_TRUE(m_teacher->DisconnectUser(kGlobalDomainId, 1002, static_cast<int>(0xC065007F)));
    const auto packet = victim->WaitFor(kDomainDisconnect);
    ASSERT_TRUE(packet);
    EXPECT_EQ(static_cast<std::uint32_t>(ReadDomainDisconnect(packet->body)->reason), 0xC065007Fu);
    EXPECT_EQ(ReadDomainDisconnect(packet->body)->callingNode, m_teacher->GetNodeId());
}

TEST_F(SessionLoopback, LeaveRaisesStudentLeaveOnlyForTheSenderItself)
{
    auto student = Enrolled(0x50);
    student->SendBytes(DeleteListUsers(kGlobalDomainId, {{1009, 0x99}}));
    student->SendBytes(DeleteListUsers(kGlobalDomainId, {{1002, 0x50}, {1003, 0x51}}));
    student->SendLeave();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return !Leaves().empty(); }));
    const auto leaves = Leaves();
    ASSERT_EQ(leaves.size(), 1u);
    const auto leave = leaves.front();
    EXPECT_EQ(leave->m_userId, 1002);
    EXPECT_EQ(leave->m_nodeId, 0x50);
    EXPECT_EQ(leave->m_domain, kGlobalDomainId);
    EXPECT_LOGGED(3, "COrvelMCSDomain::OnDeleteListUsers - can handle only one userId .");
}

TEST_F(SessionLoopback, UnsolicitedAnswersFromStudentsAreIgnored)
{
    auto student = Enrolled(0x60);
    student->SendBytes(AdEx(kChannelAdmit, {kGlobalDomainId, 1002, 40000, 0, {1002}}));
    student->SendBytes(AdEx(kChannelExpel, {kGlobalDomainId, 1002, 1001, 0, {1001}}));
    student->SendBytes(UserId(kUserIdResponse, {0x60, kGlobalDomainId, 1, 1001, 0}));
    student->SendBytes(Join(kChannelJoinResponse, {kGlobalDomainId, 0x60, 1002, 1001, 0, 0}));
    student->SendBytes(DomainConnect(kDomainConnectResponse, {0x60, kGlobalDomainId, kGlobalDomainId, 1, 0xC0}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] {
        return Logged(1, "COrvelMCSNodeController::OnDomainConnectResponse - not solicited from a student; ignored.");
    }));
    EXPECT_LOGGED(1, "COrvelMCSDomain::OnChannelAdmit - not solicited from a student; ignored.");
    EXPECT_LOGGED(1, "COrvelMCSDomain::OnChannelExpel - not solicited from a student; ignored.");
    EXPECT_LOGGED(1, "COrvelMCSDomain::OnUserIdResponse - not solicited from a student; ignored.");
    EXPECT_LOGGED(1, "COrvelMCSDomain::OnChannelJoinResponse - not solicited from a student; ignored.");
    // The teacher's own channel survived the expel, and the admit made no channel.
    student->SendData(1001, kConfirmation);
    student->SendData(40000, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 1; }));
    EXPECT_EQ(DataIndications().front()->m_nChannelId, 1001);
}

TEST_F(SessionLoopback, UnboundConnectionsEndOnErrorsAndUnknownDomains)
{
    CSimStudent silent(0x70);
    ASSERT_TRUE(silent.Connect("127.0.0.1", m_port));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return m_teacher->GetNotAssignedCount() == 1; }));
    // The 1-second receive time-out ends it.
    EXPECT_TRUE(silent.WaitClosed(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(orvel::test::WaitUntil([&] { return m_teacher->GetNotAssignedCount() == 0; }));

    CSimStudent lost(0x71, 1234);
    ASSERT_TRUE(lost.Connect("127.0.0.1", m_port));
    EXPECT_FALSE(lost.DomainConnect());
    EXPECT_TRUE(lost.WaitClosed());
    EXPECT_LOGGED(3, "COrvelMCSProvider::CreateConnection - domain doesn't exist.");
    EXPECT_EQ(m_teacher->GetNotAssignedCount(), 0u);
}

TEST_F(SessionLoopback, SecondDomainConnectLeavesOneEntry)
{
    auto student = Enrolled(0x80);
    ASSERT_TRUE(student->DomainConnect());
    EXPECT_EQ(student->RequestUserId(), 1002);
    // Bound under one node id, rebinding under another: still one entry.
    CSimStudent other(0x81);
    ASSERT_TRUE(other.Connect("127.0.0.1", m_port));
    ASSERT_TRUE(other.DomainConnect());
    EXPECT_EQ(other.RequestUserId(), 1003);
    ASSERT_TRUE(m_teacher->AdmitUsers(kGlobalDomainId, 1001, 32768, {1002, 1003}));
    EXPECT_TRUE(student->WaitFor(kChannelAdmit));
    EXPECT_TRUE(other.WaitFor(kChannelAdmit));
    EXPECT_FALSE(student->Received(kChannelAdmit, std::chrono::milliseconds(50)));
}


// A student's id is what it names on the teacher's other ports: an admission
// or expulsion is told to each student it names, naming that student alone,
// and to no other.
TEST_F(SessionLoopback, PrivateChannelsAreAnnouncedToEachStudentNamedOfItselfAlone)
{
    std::vector<std::unique_ptr<CSimStudent>> students;
    for (std::uint64_t node : {0x90, 0x91, 0x92})
        students.push_back(Enrolled(node));  // users 1002, 1003, 1004
    std::uint16_t first = 0, second = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, first));
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, second));
    EXPECT_EQ(first, 32768);
    EXPECT_EQ(second, 32769);

    const auto announced = [&](std::uint32_t code, std::uint16_t channel, const std::vector<std::uint16_t>& users) {
        for (auto& student : students) {
            const bool named = std::find(users.begin(), users.end(), student->UserId()) != users.end();
            if (!named)
                continue;
            const auto packet = student->WaitFor(code);
            ASSERT_TRUE(packet) << "node " << student->NodeId();
            const auto fields = ReadAdEx(packet->body);
            ASSERT_TRUE(fields);
            EXPECT_EQ(fields->domain, kGlobalDomainId);
            EXPECT_EQ(fields->ownerId, m_nTeacherId);
            EXPECT_EQ(fields->channelId, channel);
            EXPECT_EQ(fields->users, std::vector<std::uint16_t>{student->UserId()});
        }
        // Whoever was not named is sent something after it: that comes,
        // and nothing came before it.
        for (auto& student : students) {
            if (std::find(users.begin(), users.end(), student->UserId()) != users.end())
                continue;
            const auto id = student->UserId();
            ASSERT_TRUE(m_teacher->SendDataRequest(kGlobalDomainId, {0, id}, m_teacher->GetNodeId(), m_nTeacherId,
                                                   id, std::make_shared<COrvelMessageCommandConfirm>()));
            ASSERT_TRUE(student->WaitFor(kChannelSend));
            EXPECT_FALSE(student->Received(code, std::chrono::milliseconds(0))) << "node " << student->NodeId();
        }
    };
    ASSERT_TRUE(m_teacher->AdmitUsers(kGlobalDomainId, m_nTeacherId, first, {1002, 1003}));
    announced(kChannelAdmit, first, {1002, 1003});
    for (int i : {0, 1}) {
        const auto join = students[i]->JoinChannel(first, m_nTeacherId);
        ASSERT_TRUE(join);
        EXPECT_EQ(join->result, 0);
    }
    students[2]->SendData(first, kConfirmation);  // announced, but never joined: dropped
    students[0]->SendData(first, kConfirmation);
    students[1]->SendData(second, kConfirmation);  // joined the other channel only: dropped
    students[1]->SendData(first, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 2; }));
    std::vector<std::uint16_t> senders;
    for (const auto& data : DataIndications()) {
        EXPECT_EQ(data->m_nChannelId, first);
        senders.push_back(data->m_nSenderId);
    }
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(senders, (std::vector<std::uint16_t>{1002, 1003}));

    ASSERT_TRUE(m_teacher->ExpelUsers(kGlobalDomainId, m_nTeacherId, first, {1003}));
    announced(kChannelExpel, first, {1003});

    // A disbanded channel carries nothing, and its id is free for the next command.
    ASSERT_TRUE(m_teacher->ChannelDisband(kGlobalDomainId, first));
    students[0]->SendData(first, kConfirmation);
    students[0]->SendData(1001, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 3; }));
    EXPECT_EQ(DataIndications().back()->m_nChannelId, 1001);
    std::uint16_t again = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, again));
    EXPECT_EQ(again, first);
    EXPECT_TRUE(m_teacher->ChannelDisband(kGlobalDomainId, again));
    EXPECT_TRUE(m_teacher->ChannelDisband(kGlobalDomainId, second));
}

// Ids go lowest-free-first: the next session gets a departed student's id.
// It is told upward before the session hears its id, and inherits no
// invitation or membership of a private channel.
TEST_F(SessionLoopback, AnIdHandedToANewSessionIsToldFirstAndNamesItInNoChannel)
{
    auto departed = Enrolled(0xA0);
    ASSERT_EQ(departed->UserId(), 1002);
    ASSERT_EQ(Leaves(true).size(), 1u);
    std::uint16_t channel = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, channel));
    ASSERT_TRUE(m_teacher->AdmitUsers(kGlobalDomainId, m_nTeacherId, channel, {1002}));
    const auto joined = departed->JoinChannel(channel, m_nTeacherId);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->result, 0);
    departed->SendDisconnect(0xA0);
    ASSERT_TRUE(departed->WaitClosed());

    CSimStudent newcomer(0xA1);
    ASSERT_TRUE(newcomer.Connect("127.0.0.1", m_port));
    ASSERT_TRUE(newcomer.DomainConnect());
    // The notice was raised before the connect response went out.
    const auto handed = Leaves(true);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed.back()->m_userId, 1002);
    EXPECT_EQ(handed.back()->m_nodeId, 0xA1);
    ASSERT_EQ(newcomer.RequestUserId(), 1002);
    ASSERT_TRUE(newcomer.JoinChannel(1002));
    ASSERT_TRUE(newcomer.JoinChannel(channel, m_nTeacherId));
    newcomer.SendData(channel, kConfirmation);
    newcomer.SendData(1002, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return !DataIndications().empty(); }));
    for (const auto& data : DataIndications())
        EXPECT_NE(data->m_nChannelId, channel) << "the newcomer sent on the departed student's channel";
    std::uint64_t node = 0;
    EXPECT_TRUE(m_teacher->GetUserNode(kGlobalDomainId, 1002, node));
    EXPECT_EQ(node, 0xA1u);
}

// The notice that an id goes to a new session is handled before that session
// hears of it: the sink holds the notice until the test has looked for the
// session's connect response, which must not have come meanwhile.
TEST_F(SessionLoopback, TheNoticeOfAnIdHandedOnIsHandledBeforeTheConnectResponseGoesOut)
{
    CSimStudent newcomer(0xA4);
    ASSERT_TRUE(newcomer.Connect("127.0.0.1", m_port));
    std::mutex mutex;
    std::condition_variable changed;
    int notices = 0;
    bool looked = false;
    m_sink->OnHandedOn([&] {
        std::unique_lock lock(mutex);
        ++notices;
        changed.notify_all();
        changed.wait(lock, [&] { return looked; });
    });
    // Whatever fails below, the notice is let go.
    const auto letGo = [&] {
        std::lock_guard lock(mutex);
        looked = true;
        changed.notify_all();
    };
    struct LetGo {
        std::function<void()> go;
        ~LetGo() { go(); }
    } guard{[&] {
        letGo();
        m_sink->OnHandedOn({});
    }};
    DomainParameters request;
    request.callingNode = newcomer.NodeId();
    request.callingDomain = newcomer.Domain();
    request.calledDomain = newcomer.Domain();
    request.upConnection = 1;
    request.segmentation = 0xC0;
    ASSERT_TRUE(newcomer.SendBytes(DomainConnect(kDomainConnectRequest, request)));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return notices > 0; }))
            << "no notice of the id handed on";
    }
    EXPECT_FALSE(newcomer.Received(kDomainConnectResponse, std::chrono::seconds(2)))
        << "the new session had its connect response while its id's notice was still being handled";
    letGo();
    ASSERT_TRUE(newcomer.WaitFor(kDomainConnectResponse, {}, std::chrono::seconds(30)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(notices, 1);
}

TEST_F(SessionLoopback, SinkMaySendFromInsideTheIndication)
{
    // The connector answers data on the I/O thread that indicated it: it
    // tests the sender's connection and sends back through the provider.
    const auto node = m_teacher->GetNodeId();
    const std::uint16_t teacher = m_nTeacherId;
    m_sink->OnData([node, teacher](COrvelMCSProvider& provider, const COrvelSendDataIndication& data) {
        const MCSConnectionKey sender{0, data.m_nSenderId};
        EXPECT_TRUE(provider.CheckConnection(kGlobalDomainId, sender));
        EXPECT_TRUE(provider.SendDataRequest(kGlobalDomainId, sender, node, teacher, data.m_nSenderId,
                                             std::make_shared<COrvelMessageCommandConfirm>()));
    });
    std::vector<std::unique_ptr<CSimStudent>> students;
    for (std::uint64_t n = 0xA0; n < 0xA4; ++n)
        students.push_back(Enrolled(n));
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round)
        for (auto& student : students)
            student->SendData(student->UserId(), kConfirmation);
    for (auto& student : students) {
        for (int round = 0; round < kRounds; ++round) {
            const auto packet = student->WaitFor(kChannelSend);
            ASSERT_TRUE(packet) << "node " << student->NodeId() << " round " << round;
            const auto send = ReadChannelSend(packet->body);
            ASSERT_TRUE(send);
            EXPECT_EQ(send->channelId, student->UserId());
            EXPECT_EQ(send->senderId, m_nTeacherId);
        }
    }
    m_sink->OnData({});
}

TEST_F(SessionLoopback, DismissalCarriesEachReasonAndLeavesTheConnectionBound)
{
    auto student = Enrolled(0xB0);
    for (const std::uint32_t reason : {0xC065007Fu, 0xC065007Bu, 0xC0650078u, 0xC065007Eu, 0xC065006Cu}) {
        ASSERT_TRUE(m_teacher->DisconnectUser(kGlobalDomainId, 1002, static_cast<int>(reason)));
        const auto packet = student->WaitFor(kDomainDisconnect);
        ASSERT_TRUE(packet);
        const auto fields = ReadDomainDisconnect(packet->body);
        ASSERT_TRUE(fields);
        EXPECT_EQ(static_cast<std::uint32_t>(fields->reason), reason);
        EXPECT_EQ(fields->callingNode, m_teacher->GetNodeId());
        EXPECT_EQ(fields->callingDomain, kGlobalDomainId);
    }
    // The teacher leaves closing to the student: still open, still heard.
    EXPECT_FALSE(student->WaitClosed(std::chrono::milliseconds(100)));
    EXPECT_TRUE(m_teacher->CheckConnection(kGlobalDomainId, {0, 1002}));
    student->SendData(1002, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 1; }));
    EXPECT_TRUE(m_sink->OfType(MessageType::COrvelEventGeneral).empty());

    EXPECT_FALSE(m_teacher->DisconnectUser(kGlobalDomainId, 1009, 0));
    EXPECT_FALSE(m_teacher->DisconnectUser(1234, 1002, 0));
    EXPECT_LOGGED(3, "COrvelMCSProvider::Disconnect - domain doesn't exist.");
}

TEST_F(SessionLoopback, PeerAddressIsTheSockets)
{
    auto student = Enrolled(0xC0);
    for (const MCSConnectionKey key : {MCSConnectionKey{0, 1002}, MCSConnectionKey{0xC0, 0xFFFF}}) {
        std::uint32_t address = 0;
        ASSERT_TRUE(m_teacher->GetConnectionIPAddress(kGlobalDomainId, key, address));
        EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    }
    std::uint32_t address = 0;
    EXPECT_FALSE(m_teacher->GetConnectionIPAddress(kGlobalDomainId, {0, 1003}, address));
    EXPECT_FALSE(m_teacher->GetConnectionIPAddress(1234, {0, 1002}, address));
    EXPECT_LOGGED(3, "COrvelMCSProvider::GetConnectionIPAddress - domain doesn't exist.");
}

TEST_F(SessionLoopback, LargeDataGoesToOneStudentAsOneWholeSend)
{
    auto a = Enrolled(0xD0);
    auto b = Enrolled(0xD1);
    std::uint16_t channel = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, channel));
    auto container = std::make_shared<COrvelMessageDataContainer>();
    container->m_nType = 3;
    std::vector<std::uint8_t> payload(300 * 1024);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(container->SetData(static_cast<std::uint32_t>(payload.size()), payload.data()));
    // A command's data goes on its private channel to the one student.
    ASSERT_TRUE(m_teacher->SendDataRequest(kGlobalDomainId, {0, 1002}, m_teacher->GetNodeId(), m_nTeacherId,
                                           channel, container));
    const auto packet = a->WaitFor(kChannelSend);
    ASSERT_TRUE(packet);
    const auto send = ReadChannelSend(packet->body);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->domain, kGlobalDomainId);
    EXPECT_EQ(send->channelId, channel);
    EXPECT_EQ(send->senderId, m_nTeacherId);
    EXPECT_EQ(send->sendingNode, m_teacher->GetNodeId());
    EXPECT_EQ(send->priority, 0u);
    EXPECT_EQ(send->segmentation, 0xC0);  // first and last segment: never split
    EXPECT_EQ(send->data, orvel::test::Serialized(*container));
    EXPECT_FALSE(a->Received(kChannelSend, std::chrono::milliseconds(50)));
    EXPECT_FALSE(b->Received(kChannelSend, std::chrono::milliseconds(50)));
}

// A student that writes another student's ids into what it sends still acts
// only as itself: every message made of its data carries its own ids, and an
// answer addressed by them goes back to it alone.
TEST_F(SessionLoopback, MessagesMadeOfUserDataCarryTheSendersOwnIds)
{
    auto victim = Enrolled(0x20);  // 1002
    auto forger = Enrolled(0x21);  // 1003
    const auto node = m_teacher->GetNodeId();
    const std::uint16_t teacher = m_nTeacherId;
    // Answered as the connector answers a confirmation: to the node it names.
    m_sink->OnData([node, teacher](COrvelMCSProvider& provider, const COrvelSendDataIndication& data) {
        if (auto confirm = std::dynamic_pointer_cast<COrvelMessageCommandConfirm>(data.GetMessage()))
            provider.SendDataRequest(kGlobalDomainId, {static_cast<std::uint64_t>(confirm->m_nSendingNode), 0xFFFF},
                                     node, teacher, confirm->m_nSenderId, std::make_shared<COrvelMessageCommandConfirm>());
    });

    // An honest student's ids pass unchanged and unremarked.
    forger->SendData(1003, kConfirmation);
    ASSERT_TRUE(forger->WaitFor(kChannelSend));
    EXPECT_NOT_LOGGED("COrvelMCSDomain::OnChannelSend - user 1003 wrote ids other than its own; its own are used.");

    COrvelMessageDemoStartLegacy legacyDemo;
    legacyDemo.m_nSenderId = 1002;
    COrvelMessageDemoStart demo;
    demo.m_nSenderId = 1002;
    COrvelMessageShowcaseStart showcase;
    showcase.m_nSenderUserId = 1002;
    const Bytes forgedData[] = {
        kConfirmation,
        orvel::test::NcBlock(guidMeUserTask, 0, orvel::test::Serialized(legacyDemo)),
        orvel::test::NcBlock(guidMCSCommandCategory, 43, orvel::test::Serialized(showcase)),
        orvel::test::Serialized(demo),
        orvel::test::XcBlock(guidClientInfo, 0, orvel::test::TokenList().ClientInfo(1002).Build(), true),
    };
    for (const Bytes& data : forgedData)
        forger->SendBytes(ChannelSend({0x20, kGlobalDomainId, 1002, 1003, 0, 0xC0, data}));
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 6; }));
    m_sink->OnData({});

    for (const auto& data : DataIndications()) {
        EXPECT_EQ(data->m_nSenderId, 1003);
        EXPECT_EQ(static_cast<std::uint64_t>(data->m_nSendingNode), 0x21u);
        const auto inner = data->GetMessage();
        ASSERT_TRUE(inner);
        if (auto* confirm = dynamic_cast<COrvelMessageCommandConfirm*>(inner.get())) {
            EXPECT_EQ(confirm->m_nSenderId, 1003);
            EXPECT_EQ(static_cast<std::uint64_t>(confirm->m_nSendingNode), 0x21u);
        } else if (auto* start = dynamic_cast<COrvelMessageDemoStart*>(inner.get())) {
            EXPECT_EQ(start->m_nSenderId, 1003) << inner->GetClassName();
        } else if (auto* presented = dynamic_cast<COrvelMessageShowcaseStart*>(inner.get())) {
            EXPECT_EQ(presented->m_nSenderUserId, 1003);
        } else if (auto* join = dynamic_cast<COrvelEventStudentJoin*>(inner.get())) {
            EXPECT_EQ(join->m_nMCSId, 1003);
        } else {
            ADD_FAILURE() << "unexpected " << inner->GetClassName();
        }
    }
    EXPECT_LOGGED(1, "COrvelMCSDomain::OnChannelSend - user 1003 wrote ids other than its own; its own are used.");
    // Both confirmations were answered to the forger; the other student heard nothing.
    EXPECT_TRUE(forger->WaitFor(kChannelSend));
    EXPECT_FALSE(victim->Received(kChannelSend, std::chrono::milliseconds(100)));
}

// Requests that name another student act for the sender alone.
TEST_F(SessionLoopback, RequestsNamingAnotherStudentActForTheSender)
{
    auto victim = Enrolled(0x22);  // 1002
    auto forger = Enrolled(0x23);  // 1003

    // A user-id request naming the other node is answered with the sender's own id.
    forger->SendBytes(UserId(kUserIdRequest, {0x22, kGlobalDomainId, 5, 0, 0}));
    const auto response = forger->WaitFor(kUserIdResponse);
    ASSERT_TRUE(response);
    EXPECT_EQ(ReadUserId(response->body)->userId, 1003);

    // A join of a private channel under the other's user id admits the sender, not the other.
    std::uint16_t channel = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, channel));
    ASSERT_TRUE(m_teacher->AdmitUsers(kGlobalDomainId, m_nTeacherId, channel, {1002, 1003}));
    forger->SendBytes(Join(kChannelJoinRequest, {kGlobalDomainId, 0x22, 1002, channel, 0, m_nTeacherId}));
    ASSERT_TRUE(forger->WaitFor(kChannelJoinResponse));
    victim->SendData(channel, kConfirmation);
    forger->SendData(channel, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 1; }));
    EXPECT_EQ(DataIndications().front()->m_nSenderId, 1003);
    EXPECT_FALSE(orvel::test::WaitUntil([&] { return DataIndications().size() > 1; }, std::chrono::milliseconds(100)));

    // A removal naming its own node with another user id, or its own user id
    // with another node, is no leave.
    forger->SendBytes(DeleteListUsers(kGlobalDomainId, {{1002, 0x23}}));
    forger->SendBytes(DeleteListUsers(kGlobalDomainId, {{1003, 0x22}}));
    forger->SendLeave();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return !Leaves().empty(); }));
    const auto leaves = Leaves();
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves.front()->m_userId, 1003);
    EXPECT_EQ(leaves.front()->m_nodeId, 0x23);
}

// A student joins a command's channel only when the teacher admitted it
// there, and of the other channels only its own: any other join is answered
// as before, result 0, and changes nothing of what the student may send.
TEST_F(SessionLoopback, AStudentJoinsOnlyTheChannelsTheTeacherAdmittedItTo)
{
    orvel::test::LineLimiterClock clock;
    auto admitted = Enrolled(0x24);  // 1002
    auto other = Enrolled(0x25);     // 1003
    std::uint16_t channel = 0;
    ASSERT_TRUE(m_teacher->ChannelConvene(kGlobalDomainId, m_nTeacherId, channel));
    ASSERT_TRUE(m_teacher->AdmitUsers(kGlobalDomainId, m_nTeacherId, channel, {1002}));

    struct Case {
        const char* name;
        CSimStudent* student;
        std::uint16_t channel;
        std::uint16_t owner;
        bool passes;  // its data on that channel afterwards
    };
    const Case cases[] = {
        {"a command's channel it is not admitted to", other.get(), channel, m_nTeacherId, false},
        {"the same, naming itself the manager", other.get(), channel, 1003, false},
        {"another student's user channel", other.get(), 1002, 0, false},
        {"a channel nobody holds", other.get(), 2000, 0, false},
        {"the channel it is admitted to, naming another manager", admitted.get(), channel, 4242, true},
    };
    std::size_t passed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto join = c.student->JoinChannel(c.channel, c.owner);
        ASSERT_TRUE(join);
        EXPECT_EQ(join->result, 0);
        EXPECT_EQ(join->channelId, c.channel);
        c.student->SendData(c.channel, kConfirmation);
        // Its own channel still carries what it sends: a mark behind the data.
        c.student->SendData(c.student->UserId(), kConfirmation);
        passed += c.passes ? 2 : 1;
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() >= passed; }));
        EXPECT_EQ(DataIndications().size(), passed);
        EXPECT_EQ(DataIndications().back()->m_nChannelId, c.student->UserId());
    }
    // The refused joins of one computer are written once a minute.
    std::size_t lines = 0;
    for (const auto& [level, text] : m_log.Lines())
        lines += text.rfind("COrvelMCSDomain::OnChannelJoinRequest - user 1003 ", 0) == 0;
    EXPECT_EQ(lines, 2u);

    // Once the teacher expels it, a member neither sends there nor joins again.
    ASSERT_TRUE(m_teacher->ExpelUsers(kGlobalDomainId, m_nTeacherId, channel, {1002}));
    ASSERT_TRUE(admitted->JoinChannel(channel, m_nTeacherId));
    admitted->SendData(channel, kConfirmation);
    admitted->SendData(admitted->UserId(), kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() >= passed + 1; }));
    EXPECT_EQ(DataIndications().size(), passed + 1);
    EXPECT_EQ(DataIndications().back()->m_nChannelId, admitted->UserId());
}

// A node id is a number the student picks: another computer cannot take over
// a live student's node by naming it.
TEST_F(SessionLoopback, ALiveNodeIsNotTakenOverFromAnotherAddress)
{
    auto owner = Enrolled(0x30);  // 1002 from 127.0.0.1
    CSimStudent intruder(0x30);
    intruder.BindTo("127.0.0.2");
    ASSERT_TRUE(intruder.Connect("127.0.0.1", m_port));
    EXPECT_FALSE(intruder.DomainConnect());
    EXPECT_TRUE(intruder.WaitClosed());
    EXPECT_LOGGED(1, "COrvelMCSConnectionManager::InitializeConnection - node 48 is bound to a live connection of "
                     "another computer; refused.");
    EXPECT_TRUE(m_teacher->CheckConnection(kGlobalDomainId, {0, 1002}));
    EXPECT_FALSE(owner->WaitClosed(std::chrono::milliseconds(50)));
    owner->SendData(1002, kConfirmation);
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return DataIndications().size() == 1; }));
    EXPECT_EQ(DataIndications().front()->m_nSenderId, 1002);

    // Once the node's connection has closed, a computer with another address may take it.
    owner->Close();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return !m_teacher->CheckConnection(kGlobalDomainId, {0x30, 0xFFFF}); }));
    CSimStudent moved(0x30);
    moved.BindTo("127.0.0.2");
    ASSERT_TRUE(moved.Enroll("127.0.0.1", m_port));
    std::uint32_t address = 0;
    ASSERT_TRUE(m_teacher->GetConnectionIPAddress(kGlobalDomainId, {0x30, 0xFFFF}, address));
    EXPECT_EQ(address, htonl(0x7F000002));
}

// A student whose connection is closed or reset is seen gone at once: the
// error goes up, the connection leaves the domain and its user id is free.
TEST_F(SessionLoopback, AVanishedStudentIsDroppedAndReported)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        auto student = Enrolled(reset ? 0x41 : 0x40);
        ASSERT_EQ(student->UserId(), 1002);
        const auto errorsBefore = m_sink->OfType(MessageType::COrvelEventNetworkError).size();
        if (reset)
            student->Reset();
        else
            student->Close();
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return !m_teacher->CheckConnection(kGlobalDomainId, {0, 1002}); }));
        ASSERT_TRUE(orvel::test::WaitUntil(
            [&] { return m_sink->OfType(MessageType::COrvelEventNetworkError).size() > errorsBefore; }));
        const auto error = std::static_pointer_cast<COrvelEventNetworkError>(
            m_sink->OfType(MessageType::COrvelEventNetworkError).back());
        EXPECT_EQ(error->m_eErrorSource, NetworkErrorSource::eMCSConnection);
        EXPECT_EQ(error->m_nGeneratorUserId, 1002);
        // The session layer raises no leave of its own.
        EXPECT_TRUE(Leaves().empty());
    }
    // The freed id goes to the next student.
    EXPECT_EQ(Enrolled(0x42)->UserId(), 1002);
}

// A student reads packets of at most 2 MiB; a larger one is never sent.
TEST_F(SessionLoopback, APacketLargerThanAStudentCanReadIsRefused)
{
    auto student = Enrolled(0xE0);
    const auto container = [](std::uint32_t size) {
        auto message = std::make_shared<COrvelMessageDataContainer>();
        std::vector<std::uint8_t> payload(size, 0x5A);
        EXPECT_TRUE(message->SetData(size, payload.data()));
        return message;
    };
    // What a packet adds to its payload, measured on a small one.
    ASSERT_TRUE(m_teacher->SendDataRequest(kGlobalDomainId, {0, 1002}, 1, m_nTeacherId, 1002, container(10)));
    const auto small = student->WaitFor(kChannelSend, {}, orvel::test::kWaitCeiling);
    ASSERT_TRUE(small);
    const std::uint32_t overhead = kHeaderSize + static_cast<std::uint32_t>(small->body.size()) - 10;
    const std::uint32_t largest = 2097152 - overhead;

    ASSERT_TRUE(m_teacher->SendDataRequest(kGlobalDomainId, {0, 1002}, 1, m_nTeacherId, 1002, container(largest)));
    const auto full = student->WaitFor(kChannelSend, {}, orvel::test::kWaitCeiling);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->body.size() + kHeaderSize, 2097152u);

    EXPECT_FALSE(m_teacher->SendDataRequest(kGlobalDomainId, {0, 1002}, 1, m_nTeacherId, 1002, container(largest + 1)));
    EXPECT_LOGGED(2, "COrvelMCSDomain::SendDataRequest - packet of 2097153 bytes is larger than 2097152 bytes; not "
                     "sent.");
    EXPECT_FALSE(student->Received(kChannelSend, std::chrono::milliseconds(100)));
    EXPECT_FALSE(student->WaitClosed(std::chrono::milliseconds(10)));
}

// A computer that sends the same refused thing again and again, on one
// connection or on one after the other, makes the session layer write its
// line once, and once more a minute later with how often it came since.
enum class SessionWay {
    PacketsBeforeBinding,   // a connection that never bound sends requests
    BindsToAnUnknownDomain,  // connection after connection names a domain nobody has
    JoinsOfNodeZero,        // a student bound as node 0 asks to join, and the join finds no node
    UnknownTokensInJoins,   // a student's client information holds tokens nobody knows
    LookUpsOfNobody,        // the teacher's side asks about a session nobody has
};

using SessionCase = orvel::test::LineFloodCase<SessionWay>;

class SessionPeerLineTest : public SessionLoopback, public ::testing::WithParamInterface<SessionCase> {
protected:
    // The flood comes before any join.
    orvel::test::ScopedWholeReads m_wholeReads;
    // The connection that never binds must outlive the flood on a busy machine.
    SessionPeerLineTest() { m_nSocketTimeout = 60; }

    void Prepare(SessionWay way)
    {
        switch (way) {
        case SessionWay::PacketsBeforeBinding:
            m_student = std::make_unique<CSimStudent>(0x30);
            ASSERT_TRUE(m_student->Connect("127.0.0.1", m_port));
            break;
        case SessionWay::JoinsOfNodeZero:
            m_student = Enrolled(0);
            break;
        case SessionWay::UnknownTokensInJoins:
            m_student = Enrolled(0x31);
            break;
        default: break;
        }
    }

    bool SendOne(SessionWay way)
    {
        switch (way) {
        case SessionWay::PacketsBeforeBinding:
            return m_student->SendBytes(UserId(kUserIdRequest, {0x30, kGlobalDomainId, 1, 0, 0}));
        case SessionWay::BindsToAnUnknownDomain: {
            CSimStudent lost(0x32, 1234);
            if (!lost.Connect("127.0.0.1", m_port))
                return false;
            lost.DomainConnect(std::chrono::milliseconds(0));
            return lost.WaitClosed();
        }
        case SessionWay::JoinsOfNodeZero:
            return m_student->SendBytes(
                Join(kChannelJoinRequest, {kGlobalDomainId, 0, m_student->UserId(), m_student->UserId(), 0, 0}));
        case SessionWay::UnknownTokensInJoins: {
            const COrvelGuid unknown(std::string("01234567-89AB-CDEF-0123-456789ABCDEF"));
            orvel::test::TokenList tokens;
            tokens.ClientInfo(m_student->UserId());
            for (int i = 0; i < 50; ++i)
                tokens.Token(unknown, {9, 9, 9, 9});
            return m_student->SendData(m_student->UserId(),
                                       orvel::test::XcBlock(guidClientInfo, 0, tokens.Build(), true));
        }
        case SessionWay::LookUpsOfNobody:
            return !m_teacher->CheckConnection(kGlobalDomainId, {0, 999});
        }
        return false;
    }

    std::unique_ptr<CSimStudent> m_student;
};

TEST_P(SessionPeerLineTest, AFloodWritesItsLineOnceAMinuteWithTheCount)
{
    const SessionCase& c = GetParam();
    orvel::test::LineLimiterClock clock;
    Prepare(c.way);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < c.count; ++i)
        ASSERT_TRUE(SendOne(c.way)) << i;
    orvel::test::ExpectTheLineOnceAMinuteUntilOneCounts(
        clock, [&] { return orvel::test::LinesStartingWith(m_log, c.level, c.line); }, [&] { return SendOne(c.way); },
        std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SessionPeerLineTest,
    ::testing::Values(
        SessionCase{"PacketsBeforeBinding", SessionWay::PacketsBeforeBinding, 1000, 3,
                    "COrvelMCSProvider::OnReceiveEvent - domain doesn't exist."},
        SessionCase{"BindsToAnUnknownDomain", SessionWay::BindsToAnUnknownDomain, 100, 3,
                    "COrvelMCSProvider::CreateConnection - domain doesn't exist."},
        SessionCase{"JoinsOfNodeZero", SessionWay::JoinsOfNodeZero, 1000, 3,
                    "COrvelMCSConnectionManager::FindConnection - invalid connection id."},
        SessionCase{"UnknownTokensInJoins", SessionWay::UnknownTokensInJoins, 300, 3,
                    "COrvelLegacyDeserializeToken::DeserializeToken - unknown token."},
        SessionCase{"LookUpsOfNobody", SessionWay::LookUpsOfNobody, 1000, 3,
                    "COrvelMCSConnectionManager::IsOpen - invalid connection."}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST(SessionProvider, ListenerStartsAndStopsAsAListenerEngine)
{
    static_assert(std::is_base_of_v<COrvelBaseListenerEngine, COrvelMCSProvider>);
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    orvel::test::LogCapture log;
    auto sink = std::make_shared<CRecordingSink>();
    auto teacher = std::make_shared<COrvelMCSNodeController>(sink, true);
    // Stopping what never started succeeds, so an end before the start does.
    EXPECT_TRUE(teacher->Uninitialize());
    EXPECT_TRUE(log.Contains(1, "COrvelBaseListenerEngine::StopListening - listener is not started."));
    EXPECT_EQ(teacher->GetNodeId(), 0u);

    // A start that failed keeps its listener: the next start is refused until a stop.
    const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_FALSE(teacher->Initialize(ntohs(address.sin_port), 1));
    // The identity is set all the same; its random half has 15 bits.
    EXPECT_EQ(teacher->GetNodeId() >> 32, static_cast<std::uint64_t>(::getpid()));
    EXPECT_LE(teacher->GetNodeId() & 0xFFFFFFFFu, 32767u);
    const std::uint16_t port = FreePort();
    EXPECT_FALSE(teacher->Initialize(port, 1));
    EXPECT_TRUE(log.Contains(2, "COrvelBaseListenerEngine::StartListening - close listener before starting a new one."));
    ::close(busy);
    teacher->Uninitialize();

    ASSERT_TRUE(teacher->Initialize(port, 1));
    log.Clear();
    EXPECT_FALSE(teacher->Initialize(port, 1));
    EXPECT_TRUE(log.Contains(2, "COrvelBaseListenerEngine::StartListening - close listener before starting a new one."));
    CSimStudent student(0x99);
    ASSERT_TRUE(student.Connect("127.0.0.1", port));
    EXPECT_FALSE(student.DomainConnect(std::chrono::milliseconds(200)));  // no domain yet
    EXPECT_TRUE(teacher->Uninitialize());
}

}  // namespace
