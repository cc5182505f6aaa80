// The class connector against simulated students over loopback: the
// connection lifecycle, commands with their confirmations, the incoming
// road (indications, network errors, leaves), dismissal, data requests and
// wake-on-LAN.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/engines/OrvelFileTransferEngine.h"
#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/LegacyCommandBlock.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventConnectionState.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/messages/OrvelSendDataIndication.h"
#include "command/network/OrvelConnectionDoor.h"
#include "command/repository/OrvelEntityUserImpl.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/DoorLimits.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/NetworkLayerHold.h"
#include "tests/support/Wait.h"
#include "tests/support/DoorLimits.h"
#include "tests/support/LowestFirstIds.h"
#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimShowcasePresenter.h"
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

using namespace orvel::sim;
using namespace orvel::test;
using std::chrono::milliseconds;

namespace {

constexpr int kState = MessageTypeCode(MessageType::COrvelEventConnectionState);
constexpr int kLeave = MessageTypeCode(MessageType::COrvelEventStudentLeave);
constexpr int kJoin = MessageTypeCode(MessageType::COrvelEventStudentJoin);

std::shared_ptr<COrvelMessageBase> Message(MessageType type)
{
    return COrvelMessageFactory::CreateMessage(MessageTypeCode(type));
}

template <class T> std::shared_ptr<T> Make(MessageType type)
{
    return std::dynamic_pointer_cast<T>(Message(type));
}

bool PortAccepts(std::uint16_t port)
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

// The start of a collection of `fileName`, as the controller makes it.
std::shared_ptr<COrvelMessageFileTransferStart> CollectStart(const std::wstring& fileName)
{
    auto collect = Make<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
    collect->m_eOperation = FileTransferOperation::eCollectStart;
    collect->SetFileName(fileName);
    return collect;
}

// Holds the connector's send of the next command of one type to a student,
// on the connector's thread, until Release (or its end).
class CHeldCommandSend {
public:
    CHeldCommandSend(COrvelTeacherClassConnectorManager& connector, MessageType type) : m_connector(connector)
    {
        connector.SetCommandSendWatch([this, code = MessageTypeCode(type)](const COrvelMessageBase& command) {
            if (command.m_nMsgType != code)
                return;
            std::unique_lock lock(m_mutex);
            m_bHeld = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bReleased; });
        });
    }
    ~CHeldCommandSend()
    {
        Release();
        m_connector.SetCommandSendWatch({});
    }
    CHeldCommandSend(const CHeldCommandSend&) = delete;
    CHeldCommandSend& operator=(const CHeldCommandSend&) = delete;

    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    COrvelTeacherClassConnectorManager& m_connector;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

class ClassConnectorTest : public LoggedTest {
protected:
    // No controller here takes a join: the sessions never count as joined at the door.
    orvel::test::ScopedWholeReads m_wholeReads;
    // Sessions are followed by their ids, and an id freed is the next one's.
    orvel::test::ScopedLowestFirstIds m_lowestFirst;
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(m_layer.Started());
        m_connector = std::make_shared<COrvelTeacherClassConnectorManager>(m_data);
        m_connector->AddListener(m_controller);
    }
    void TearDown() override
    {
        m_students.clear();
        if (m_connector)
            m_connector->DisconnectClassroom(true);
    }
    void Connect() { ASSERT_TRUE(m_connector->ConnectClassroom()); }
    CSimStudent& Enroll(std::uint64_t node, const std::string& from = {})
    {
        m_students.push_back(std::make_unique<CSimStudent>(node));
        if (!from.empty())
            m_students.back()->BindTo(from);
        EXPECT_TRUE(m_students.back()->Enroll("127.0.0.1", m_data->connectorPort));
        return *m_students.back();
    }
    // Joins the command's channel named by the next admit and confirms on it.
    std::uint16_t JoinAndConfirm(CSimStudent& student)
    {
        const auto admit = NextAdEx(student, kChannelAdmit);
        EXPECT_TRUE(admit);
        if (!admit)
            return 0;
        EXPECT_TRUE(student.JoinChannel(admit->channelId, m_connector->GetTeacherUserId()));
        student.SendData(admit->channelId, Confirmation());
        return admit->channelId;
    }
    // The demo id the student is told once it confirms the demo command's
    // next admission; 0 when it is told none.
    std::uint32_t ToldDemoId(CSimStudent& student)
    {
        const auto command = NextCommand(student, JoinAndConfirm(student));
        EXPECT_TRUE(command);
        if (!command)
            return 0;
        COrvelMessageDemoStart told;
        COrvelReadOnlyMemStorage in(command->inner.data(), static_cast<std::uint32_t>(command->inner.size()));
        EXPECT_TRUE(told.Load(in));
        return told.m_nDemoId;
    }
    // `presenting` is asked to show its screen at a port nobody listens at,
    // joins the command's channel and confirms: the channel, its command read.
    std::uint16_t StartShowcaseNobodyHears(CSimStudent& presenting)
    {
        auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
        showcase->m_nPresenterMcsId = presenting.UserId();
        showcase->m_nIpAddress = Ip(127, 0, 0, 1);
        showcase->m_nPort = FreeTcpPort();
        EXPECT_TRUE(m_connector->StartCommand(2, {presenting.UserId()}, showcase));
        const auto channel = JoinAndConfirm(presenting);
        EXPECT_TRUE(NextCommand(presenting, channel));
        return channel;
    }
    // A confirmation of `confirmedChannel` from `sender` on `presenting`'s
    // computer, handed to the connector as the session layer does.
    bool Confirm(const CSimStudent& presenting, std::uint16_t sender, std::uint16_t confirmedChannel)
    {
        auto confirm = Make<COrvelMessageCommandConfirm>(MessageType::COrvelMessageCommandConfirm);
        confirm->m_nChannelId = confirmedChannel;
        auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
        indication->m_nSendingNode = static_cast<std::int64_t>(presenting.NodeId());
        indication->m_nSenderId = sender;
        indication->SetMessage(confirm);
        return m_connector->OnIndicationEvent(indication);
    }

    // First, so that it outlives everything that uses the layer.
    NetworkLayerHold m_layer;
    std::shared_ptr<CConnectorTeacherData> m_data = std::make_shared<CConnectorTeacherData>();
    std::shared_ptr<CRecordingController> m_controller = std::make_shared<CRecordingController>();
    std::shared_ptr<COrvelTeacherClassConnectorManager> m_connector;
    std::vector<std::unique_ptr<CSimStudent>> m_students;
};

TEST_F(ClassConnectorTest, ConnectBringsUpTheSessionAndThumbnailsAndReportsItEachTime)
{
    Connect();
    ASSERT_TRUE(m_controller->WaitForType(kState));
    EXPECT_EQ(m_controller->All<COrvelEventConnectionState>(kState)[0]->nState, eClassroomConnected);
    EXPECT_EQ(m_connector->GetTeacherUserId(), 1001);
    EXPECT_TRUE(PortAccepts(m_data->thumbnailPort));
    auto& student = Enroll(0x41);
    EXPECT_EQ(student.UserId(), 1002);

    const auto node = m_connector->GetNodeId();
    Connect();  // again: nothing new, reported again
    EXPECT_EQ(m_connector->GetNodeId(), node);
    EXPECT_LOGGED(1, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - MCS node controller already "
                     "initialized.");
    const auto states = m_controller->All<COrvelEventConnectionState>(kState);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1]->nState, eClassroomConnected);

    EXPECT_TRUE(m_connector->DisconnectClassroom(false));
    EXPECT_EQ(m_controller->All<COrvelEventConnectionState>(kState).back()->nState, eClassroomDisconnected);
    EXPECT_FALSE(m_connector->IsConnected());
    EXPECT_FALSE(PortAccepts(m_data->connectorPort));
    EXPECT_FALSE(PortAccepts(m_data->thumbnailPort));
    m_controller->Clear();
    EXPECT_TRUE(m_connector->DisconnectClassroom(true));
    EXPECT_EQ(m_controller->Count(), 0u);
    // And it connects again.
    Connect();
    EXPECT_TRUE(PortAccepts(m_data->connectorPort));
}

TEST_F(ClassConnectorTest, ATakenPortDecidesWhatStarts)
{
    // The thumbnail port taken: the class connects without thumbnails.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(m_data->thumbnailPort);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    Connect();
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::StartThumbnailEngine - cannot start.");
    EXPECT_FALSE(m_connector->SetThumbnailSize(100, 50));
    EXPECT_TRUE(m_connector->DisconnectClassroom(true));

    // The connector port taken: no connection, no event.
    m_data->connectorPort = m_data->thumbnailPort;
    m_controller->Clear();
    EXPECT_FALSE(m_connector->ConnectClassroom());
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't initialize MCS node "
                     "controller.");
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::ConnectClassroom - failed to initialize MCS protocol.");
    EXPECT_EQ(m_controller->Count(), 0u);
    EXPECT_FALSE(m_connector->IsConnected());
    close(blocker);

    // The data request gone: nothing made.
    m_connector = std::make_shared<COrvelTeacherClassConnectorManager>(std::make_shared<CConnectorTeacherData>());
    EXPECT_FALSE(m_connector->ConnectClassroom());
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::Initialize - teacher data interface not found.");
    EXPECT_FALSE(m_connector->StartCommand(5, {1002}, Message(MessageType::COrvelMessageBlankScreenText)));
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::StartCommand - command manager not initialized.");
}

TEST_F(ClassConnectorTest, ACommandReachesEachStudentWrappedOnlyOnceItConfirmed)
{
    Connect();
    auto& a = Enroll(0x61);
    auto& b = Enroll(0x62);
    const auto first = Message(MessageType::COrvelMessageBlankScreenText);
    ASSERT_TRUE(m_connector->StartCommand(5, {a.UserId(), b.UserId()}, first));
    const auto admitB = NextAdEx(b, kChannelAdmit);
    ASSERT_TRUE(admitB);
    EXPECT_FALSE(NextCommand(b, 0, milliseconds(100), FrameRequests::Pass));  // not before its confirmation

    const auto channel = JoinAndConfirm(a);
    const auto got = NextCommand(a, channel);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->tag, 0x434E);
    EXPECT_EQ(got->commandId, 24u);
    EXPECT_EQ(got->innerType, 24);

    // Blank screen replaces its message; block web keeps its first one.
    ASSERT_TRUE(m_connector->StartCommand(5, {b.UserId()}, Message(MessageType::COrvelMessageBlankScreenImage)));
    ASSERT_TRUE(b.JoinChannel(admitB->channelId, 1001));
    b.SendData(admitB->channelId, Confirmation());
    const auto second = NextCommand(b, channel);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->commandId, 25u);

    ASSERT_TRUE(m_connector->StartCommand(6, {a.UserId()}, Message(MessageType::COrvelMessageWebFilterStart)));
    const auto webChannel = JoinAndConfirm(a);
    ASSERT_TRUE(NextCommand(a, webChannel));
    ASSERT_TRUE(m_connector->StartCommand(6, {a.UserId()}, Message(MessageType::COrvelMessageDemoStop)));
    a.SendData(webChannel, Confirmation());
    const auto kept = NextCommand(a, webChannel);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->commandId, 51u);

    // Stop: the stop message, the expel, and with the last student the channel.
    EXPECT_TRUE(m_connector->StopCommand(5, {a.UserId()}));
    const auto stop = NextCommand(a, channel);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->commandId, 26u);
    ASSERT_TRUE(NextAdEx(a, kChannelExpel));
    EXPECT_TRUE(m_connector->StopCommand(5, {b.UserId()}));
    ASSERT_TRUE(NextCommand(b, channel));
    // A confirmation on the disbanded channel is answered by nobody.
    EXPECT_TRUE(m_connector->StopCommand(10, {a.UserId()}));
    EXPECT_TRUE(m_connector->StopCommand(11, {a.UserId()}));
    EXPECT_TRUE(m_connector->StartCommand(11, {}, Message(MessageType::COrvelMessageWakeOnLAN)));
    EXPECT_TRUE(m_connector->StopCommand(9, {}));
    EXPECT_LOGGED(1, "COrvelTeacherClassConnectorManager::StopUserCommand - stop command called with an empty "
                     "vector ids.");
}

// A confirmation is acted upon as sent by the connection it came on: the ids
// written inside it are not believed.
TEST_F(ClassConnectorTest, AConfirmationCountsAsTheSessionConnectionsNotAsTheIdsItCarries)
{
    Connect();
    auto& presenter = Enroll(0x71);
    auto& viewer = Enroll(0x72);
    auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
    showcase->m_nPresenterMcsId = presenter.UserId();
    ASSERT_TRUE(m_connector->StartCommand(2, {presenter.UserId(), viewer.UserId()}, showcase));
    const auto channel = NextAdEx(viewer, kChannelAdmit)->channelId;
    ASSERT_TRUE(NextAdEx(presenter, kChannelAdmit));

    // The viewer claims to be the presenter, node and id alike.
    auto confirm = Make<COrvelMessageCommandConfirm>(MessageType::COrvelMessageCommandConfirm);
    confirm->m_nSendingNode = static_cast<std::int64_t>(presenter.NodeId());
    confirm->m_nSenderId = presenter.UserId();
    confirm->m_nChannelId = channel;
    auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
    indication->m_nSendingNode = static_cast<std::int64_t>(viewer.NodeId());
    indication->m_nSenderId = viewer.UserId();
    indication->m_nChannelId = channel;
    indication->SetMessage(confirm);
    EXPECT_TRUE(m_connector->OnIndicationEvent(indication));
    EXPECT_EQ(showcase->m_nPresenterConfirmed, 0);  // a viewer, kept pending
    EXPECT_FALSE(NextCommand(presenter, 0, milliseconds(100), FrameRequests::Pass));
    EXPECT_FALSE(NextCommand(viewer, 0, milliseconds(1), FrameRequests::Pass));
    EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageCommandConfirm)).empty());
}

TEST_F(ClassConnectorTest, ShowcaseViewersWaitForThePresenterAndTheStopEndsTheChannel)
{
    Connect();
    auto& p = Enroll(0x81);
    auto& v1 = Enroll(0x82);
    auto& v2 = Enroll(0x83);
    auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
    showcase->m_nPresenterMcsId = p.UserId();
    showcase->m_nIpAddress = Ip(127, 0, 0, 1);
    showcase->m_nPort = FreeTcpPort();
    ASSERT_TRUE(m_connector->StartCommand(2, {p.UserId(), v1.UserId(), v2.UserId()}, showcase));
    const auto channel = JoinAndConfirm(v1);
    EXPECT_FALSE(NextCommand(v1, channel, milliseconds(100)));  // pending
    JoinAndConfirm(p);
    const auto toPresenter = NextCommand(p, channel);
    ASSERT_TRUE(toPresenter);
    EXPECT_EQ(toPresenter->commandId, 43u);
    EXPECT_FALSE(NextCommand(v1, channel, milliseconds(50)));
    JoinAndConfirm(v2);
    ASSERT_TRUE(NextCommand(v2, channel));  // at once
    p.SendData(channel, Confirmation());    // the presenter is ready
    ASSERT_TRUE(NextCommand(v1, channel));
    EXPECT_FALSE(NextCommand(v2, channel, milliseconds(100)));

    EXPECT_TRUE(m_connector->StopCommand(2, {}));
    for (CSimStudent* s : {&p, &v1, &v2}) {
        const auto stop = NextCommand(*s, channel);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->commandId, 56u);
        EXPECT_TRUE(NextAdEx(*s, kChannelExpel));
    }
    // The channel is free again: the next command convenes the same id.
    ASSERT_TRUE(m_connector->StartCommand(9, {v1.UserId()}, Message(MessageType::COrvelMessageLiveViewStart)));
    EXPECT_EQ(NextAdEx(v1, kChannelAdmit)->channelId, channel);
}

TEST_F(ClassConnectorTest, OnlyThePresenterLeavingEndsAShowcase)
{
    Connect();
    auto& p = Enroll(0x84);
    auto& leaving = Enroll(0x85);
    auto& staying = Enroll(0x86);
    auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
    showcase->m_nPresenterMcsId = p.UserId();
    showcase->m_nIpAddress = Ip(127, 0, 0, 1);
    showcase->m_nPort = FreeTcpPort();
    ASSERT_TRUE(m_connector->StartCommand(2, {p.UserId(), leaving.UserId(), staying.UserId()}, showcase));
    const auto channel = JoinAndConfirm(p);
    ASSERT_TRUE(NextCommand(p, channel));
    JoinAndConfirm(leaving);
    JoinAndConfirm(staying);
    ASSERT_TRUE(NextCommand(staying, channel));

    // A viewer leaves: the showcase goes on for the others.
    leaving.Reset();
    ASSERT_TRUE(m_controller->WaitForType(kLeave));
    EXPECT_FALSE(NextCommand(p, channel, milliseconds(300)));
    EXPECT_FALSE(NextCommand(staying, channel, milliseconds(50)));
    EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageDemoStop)).empty());

    // Its presenter leaves: it ends for every viewer.
    p.Reset();
    ASSERT_TRUE(m_controller->WaitForType(kLeave, 2));
    const auto stop = NextCommand(staying, channel);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->commandId, 56u);
}

TEST_F(ClassConnectorTest, NetworkErrorsBecomeOneLeaveOnlyWhenTheyMeanALostStudent)
{
    Connect();
    auto& alive = Enroll(0x91);
    struct Case {
        NetworkErrorSource source;
        NetworkErrorCategory category;
        std::uint16_t user;
        bool leave;
    };
    using S = NetworkErrorSource;
    using C = NetworkErrorCategory;
    const Case cases[] = {
        {S::eMCSConnection, C::eReceive, 2001, true},
        {S::eMCSConnection, C::eSend, 2002, true},
        {S::eThumbnailsEngine, C::eReceiveCompletion, 2003, true},
        {S::eMCSConnection, C::eConnect, 2004, true},
        {S::eMCSConnection, C::eSendTimedOut, 2005, true},
        {S::eThumbnailsEngine, C::eReceiveTimedOut, 2006, true},
        {S::eMCSConnection, C::eReceiveTimedOut, 2007, true},  // no such connection
        {S::eMCSConnection, C::eReceiveTimedOut, alive.UserId(), false},  // still open
        {S::eMCSConnection, C::eClose, 2008, false},
        {S::eMCSConnection, C::eBind, 2009, false},
        {S::eDemoEngine, C::eConnect, 2010, false},
        {S::eTransferFile, C::eReceive, 2011, false},
        {S::eMCSConnection, C::eSend, 0, false},  // names nobody
        {S::eThumbnailsEngine, C::eReceiveTimedOut, 0, false},
        // A thumbnail connection never speaks for a student whose session lives.
        {S::eThumbnailsEngine, C::eReceive, alive.UserId(), false},
        {S::eThumbnailsEngine, C::eReceiveTimedOut, alive.UserId(), false},
    };
    for (const auto& c : cases) {
        m_controller->Clear();
        auto error = Make<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError);
        error->m_eErrorSource = c.source;
        error->m_eErrorCategory = c.category;
        error->m_nGeneratorUserId = c.user;
        error->m_strErrorDescription = "broken";
        EXPECT_TRUE(c.source == S::eMCSConnection ? m_connector->OnIndicationEvent(error)
                                                  : m_connector->OnGlobalEventReceived(error));
        const auto leaves = m_controller->All<COrvelEventStudentLeave>(kLeave);
        EXPECT_EQ(leaves.size(), c.leave ? 1u : 0u) << static_cast<int>(c.source) << "/" << static_cast<int>(c.category);
        if (c.leave && !leaves.empty()) {
            EXPECT_EQ(leaves[0]->m_userId, c.user);
        }
        EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelEventNetworkError)).empty());
        // The same connection failing again raises no second leave.
        if (c.leave) {
            EXPECT_TRUE(m_connector->OnIndicationEvent(error));
            EXPECT_EQ(m_controller->OfType(kLeave).size(), 1u);
        }
    }
    EXPECT_LOGGED(1, "COrvelTeacherClassConnectorManager::HandleNetworkError from NetworkErrorSource::eMCSConnection "
                     "and NetworkErrorCategory::eReceive error [broken]");
    EXPECT_FALSE(m_connector->OnIndicationEvent(nullptr));
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::OnIndicationEvent - message is null.");
}

// An id handed to a new session before the end of the session that held it
// was handled: that session's student leaves then, once, and no command
// names the id any more.
TEST_F(ClassConnectorTest, AnIdHandedOnBeforeItsSessionsEndWasHandledEndsThatStudentOnce)
{
    Connect();
    auto& joined = Enroll(0xC5);
    const auto id = joined.UserId();
    joined.SendData(id, XcBlock(guidClientInfo, 0, TokenList().ClientInfo(id).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    ASSERT_TRUE(m_connector->StartCommand(5, {id}, Message(MessageType::COrvelMessageBlankScreenText)));
    const auto admit = NextAdEx(joined, kChannelAdmit);
    ASSERT_TRUE(admit);
    m_controller->Clear();

    for (int i = 0; i < 2; ++i) {
        auto handed = Make<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
        handed->m_userId = id;
        handed->m_nodeId = 0xC6;
        handed->m_bIdHandedOn = true;
        EXPECT_TRUE(m_connector->OnIndicationEvent(handed));
    }
    const auto leaves = m_controller->All<COrvelEventStudentLeave>(kLeave);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves.front()->m_userId, id);
    EXPECT_TRUE(Confirm(joined, id, admit->channelId));
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - user " + std::to_string(id) +
                         " confirmed the command of channel " + std::to_string(admit->channelId) +
                         ", which does not name it; ignored.");
}

// A session whose end is handled while its connection still holds its id (a
// computer taken over by a new session from its address, its old connection
// sent away) is out of the commands' channels at once: what it still sends
// on one of them reaches nobody.
TEST_F(ClassConnectorTest, ASessionEndedWhileItsConnectionHoldsTheIdIsOutOfTheCommandsChannelsAtOnce)
{
    Connect();
    auto& student = Enroll(0xC7);
    const auto id = student.UserId();
    ASSERT_TRUE(m_connector->StartCommand(5, {id}, Message(MessageType::COrvelMessageBlankScreenText)));
    const auto channel = JoinAndConfirm(student);
    ASSERT_TRUE(NextCommand(student, channel));

    auto error = Make<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError);
    error->m_eErrorSource = NetworkErrorSource::eMCSConnection;
    error->m_eErrorCategory = NetworkErrorCategory::eReceive;
    error->m_nGeneratorUserId = id;
    error->m_nGeneratorNodeId = student.NodeId();
    error->m_strErrorDescription = "reset";
    EXPECT_TRUE(m_connector->OnIndicationEvent(error));
    ASSERT_EQ(m_controller->All<COrvelEventStudentLeave>(kLeave).size(), 1u);
    m_log.Clear();

    // Its connection still open, it confirms on the command's channel and
    // then sends a container on its own, which comes after.
    const int kContainer = MessageTypeCode(MessageType::COrvelMessageDataContainer);
    student.SendData(channel, Confirmation());
    student.SendData(id, DataContainer(kDataContainerNickname, {'M', 0}));
    ASSERT_TRUE(m_controller->WaitForType(kContainer));
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("confirmed the command of channel " + std::to_string(channel)), std::string::npos)
            << "the ended session still reached the command's channel: " << text;
}

// Each student of a file command is sent the start of its own file: a file
// sent again to one student (back on a new session) changes nothing another
// student of another file is sent when it confirms.
TEST_F(ClassConnectorTest, EachStudentOfAFileCommandIsSentTheStartOfItsOwnFile)
{
    Connect();
    auto& first = Enroll(0xC8);
    auto& second = Enroll(0xC9);
    const auto send = [](const std::wstring& path, int transferId) {
        auto file = Make<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
        file->m_eOperation = FileTransferOperation::eSendStart;
        file->SetFullPath(path);
        file->m_nTransferId = transferId;
        return file;
    };
    const auto earlier = send(L"/srv/earlier.txt", 1);
    ASSERT_TRUE(m_connector->StartCommand(8, {first.UserId()}, earlier));
    ASSERT_TRUE(m_connector->StartCommand(8, {second.UserId()}, send(L"/srv/later.txt", 2)));
    ASSERT_TRUE(m_connector->StartCommand(8, {first.UserId()}, earlier));
    for (auto [student, path] : {std::pair{&second, L"/srv/later.txt"}, std::pair{&first, L"/srv/earlier.txt"}}) {
        const auto admit = NextAdEx(*student, kChannelAdmit);
        ASSERT_TRUE(admit);
        ASSERT_TRUE(student->JoinChannel(admit->channelId, m_connector->GetTeacherUserId()));
        student->SendData(admit->channelId, Confirmation());
        const auto command = NextCommand(*student, admit->channelId, std::chrono::seconds(10), FrameRequests::Pass);
        ASSERT_TRUE(command);
        COrvelMessageFileTransferStart start;
        COrvelReadOnlyMemStorage in(command->inner.data(), static_cast<std::uint32_t>(command->inner.size()));
        ASSERT_TRUE(start.Load(in));
        EXPECT_EQ(start.GetFullPath(), path) << "student " << student->UserId();
    }
}

// The end of a connection whose id went to a new session by the time it is
// handled is no leave of the new session: what was kept for the id was let go
// when it was handed on, and what is kept now is the newcomer's.
TEST_F(ClassConnectorTest, AnEndReportedAfterItsIdWentToANewSessionLosesNobody)
{
    Connect();
    auto& departed = Enroll(0xC1);
    const auto id = departed.UserId();
    departed.SendDisconnect(0xC1);
    ASSERT_TRUE(departed.WaitClosed());
    auto& newcomer = Enroll(0xC2);
    ASSERT_EQ(newcomer.UserId(), id);
    ASSERT_TRUE(m_connector->StartCommand(5, {id}, Message(MessageType::COrvelMessageBlankScreenText)));
    const auto admit = NextAdEx(newcomer, kChannelAdmit);
    ASSERT_TRUE(admit);
    m_controller->Clear();

    auto error = Make<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError);
    error->m_eErrorSource = NetworkErrorSource::eMCSConnection;
    error->m_eErrorCategory = NetworkErrorCategory::eReceive;
    error->m_nGeneratorUserId = id;
    error->m_nGeneratorNodeId = departed.NodeId();
    error->m_strErrorDescription = "reset";
    EXPECT_TRUE(m_connector->OnIndicationEvent(error));
    EXPECT_TRUE(m_controller->All<COrvelEventStudentLeave>(kLeave).empty()) << "the newcomer was reported gone";

    // The newcomer keeps its command.
    ASSERT_TRUE(newcomer.JoinChannel(admit->channelId, m_connector->GetTeacherUserId()));
    newcomer.SendData(admit->channelId, Confirmation());
    EXPECT_TRUE(NextCommand(newcomer, admit->channelId));
}

TEST_F(ClassConnectorTest, AnOutsiderOnTheThumbnailPortRemovesNobody)
{
    Connect();
    auto& student = Enroll(0x95, "127.0.0.4");
    const auto id = student.UserId();
    student.SendData(id, XcBlock(guidClientInfo, 0, TokenList().ClientInfo(id).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    const std::uint32_t header[5] = {1, 2, 3, 4, 5};
    const auto frames = [&] { return m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageFrameSend)).size(); };
    CSimThumbnailStudent own;
    own.BindTo("127.0.0.4");
    ASSERT_TRUE(own.Connect("127.0.0.1", m_data->thumbnailPort));
    ASSERT_TRUE(own.Identify(id));
    ASSERT_TRUE(own.Send(ThumbnailFrame(header, {})));
    ASSERT_TRUE(WaitUntil([&] { return frames() == 1; }));

    // A computer on 127.0.0.9 names the student: its connection is closed
    // at its naming, whatever it sends after, and loses the student nothing.
    LineLimiterClock clock;
    CSimThumbnailStudent outsider;
    outsider.BindTo("127.0.0.9");
    ASSERT_TRUE(outsider.Connect("127.0.0.1", m_data->thumbnailPort));
    ASSERT_TRUE(outsider.Identify(id));
    outsider.Send(ThumbnailFrame(header, {}));
    const Bytes badLength = {7, 0, 0, 0, 5, 0, 0, 0};
    outsider.Send(badLength);
    EXPECT_TRUE(outsider.WaitClosed(10000));
    EXPECT_TRUE(WaitUntil([&] {
        return m_log.Contains(2, "COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail connection from "
                                 "127.0.0.9 names user " +
                                     std::to_string(id) + ", whose session is at 127.0.0.4; connection closed.");
    }));
    // The student stays, and its thumbnails keep coming.
    ASSERT_TRUE(own.Send(ThumbnailFrame(header, {})));
    ASSERT_TRUE(WaitUntil([&] { return frames() == 2; }));
    EXPECT_FALSE(own.WaitClosed(20));
    EXPECT_TRUE(m_controller->OfType(kLeave).empty());

    // The student itself going away still leaves, once.
    own.Reset();
    student.Reset();
    ASSERT_TRUE(m_controller->WaitForType(kLeave));
    std::this_thread::sleep_for(milliseconds(200));  // room for any further report
    ASSERT_EQ(m_controller->OfType(kLeave).size(), 1u);
    EXPECT_EQ(m_controller->All<COrvelEventStudentLeave>(kLeave)[0]->m_userId, id);
}

TEST_F(ClassConnectorTest, ABrokenThumbnailConnectionFromTheStudentsOwnComputerClosesAlone)
{
    Connect();
    auto& student = Enroll(0x98, "127.0.0.4");
    const auto id = student.UserId();
    student.SendData(id, XcBlock(guidClientInfo, 0, TokenList().ClientInfo(id).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    const std::uint32_t header[5] = {1, 2, 3, 4, 5};
    const auto frames = [&] { return m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageFrameSend)).size(); };
    CSimThumbnailStudent own;
    own.BindTo("127.0.0.4");
    ASSERT_TRUE(own.Connect("127.0.0.1", m_data->thumbnailPort));
    ASSERT_TRUE(own.Identify(id));
    ASSERT_TRUE(own.Send(ThumbnailFrame(header, {})));
    ASSERT_TRUE(WaitUntil([&] { return frames() == 1; }));

    // A second connection from the same computer names the student, then
    // sends a length that cannot frame the stream.
    LineLimiterClock clock;
    std::size_t seen = 1;
    for (const std::uint32_t length : {0u, 7u, 2097153u}) {
        SCOPED_TRACE(length);
        clock.NextMinute();  // each failure has its line
        m_log.Clear();
        CSimThumbnailStudent broken;
        broken.BindTo("127.0.0.4");
        ASSERT_TRUE(broken.Connect("127.0.0.1", m_data->thumbnailPort));
        ASSERT_TRUE(broken.Identify(id));
        Bytes frame = {0, 0, 0, 0, 5, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
        ASSERT_TRUE(broken.Send(frame));
        EXPECT_TRUE(broken.WaitClosed(2000));
        ASSERT_TRUE(WaitUntil([&] {
            return m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::HandleNetworkError - thumbnail "
                                           "connection of user " + std::to_string(id) + " from 127.0.0.4 failed");
        }));
        // The working connection stays, and its thumbnails keep coming.
        EXPECT_FALSE(own.WaitClosed(20));
        ASSERT_TRUE(own.Send(ThumbnailFrame(header, {})));
        ASSERT_TRUE(WaitUntil([&] { return frames() == seen + 1; }));
        ++seen;
        EXPECT_TRUE(m_controller->OfType(kLeave).empty());
    }
}

TEST_F(ClassConnectorTest, AFileGoesOnlyToConnectionsFromTheComputerOfTheStudentTheyName)
{
    Connect();
    TempDir dir;
    auto& a = Enroll(0x96, "127.0.0.2");
    auto& b = Enroll(0x97, "127.0.0.3");
    const std::string content(70000, 'x');
    {
        std::ofstream out(dir / "test.bin", std::ios::binary);
        out << content;
    }
    auto file = Make<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
    file->m_eOperation = FileTransferOperation::eSendStart;
    file->SetFullPath((dir / "test.bin").wstring());
    file->SetFileName(L"test.bin");
    file->m_nTransferId = 1;
    ASSERT_TRUE(m_connector->StartCommand(8, {a.UserId(), b.UserId()}, file));

    // The student on 127.0.0.3 asks for the file of the one on 127.0.0.2.
    CSimFileStudent impostor(a.UserId());
    impostor.BindTo("127.0.0.3");
    ASSERT_TRUE(impostor.Request("127.0.0.1", m_data->fileTransferPort));
    EXPECT_TRUE(impostor.WaitClosed());
    EXPECT_EQ(impostor.ChunkCount(), 0u);
    EXPECT_LOGGED(3, "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.3 names user " +
                         std::to_string(a.UserId()) +
                         ", whose session connection is at 127.0.0.2; connection closed.");

    // Each from its own computer receives its own copy, once its session
    // confirmed the command.
    for (auto* student : {&a, &b}) {
        ASSERT_TRUE(NextCommand(*student, JoinAndConfirm(*student)));
        CSimFileStudent receiver(student->UserId());
        receiver.BindTo(student == &a ? "127.0.0.2" : "127.0.0.3");
        ASSERT_TRUE(receiver.Request("127.0.0.1", m_data->fileTransferPort));
        ASSERT_TRUE(receiver.WaitClosed());
        EXPECT_EQ(receiver.BytesReceived(), content.size());
    }
}

// Behind one address a computer with no session sends the handshake of the
// student there: the file goes to a connection only once the student's own
// session confirmed the command, and to one connection.
TEST_F(ClassConnectorTest, AFileIsTakenOnlyOnceItsStudentsSessionConfirmedTheCommandAndByOneConnection)
{
    Connect();
    TempDir dir;
    auto& a = Enroll(0x98, "127.0.0.2");
    auto& b = Enroll(0x99, "127.0.0.3");
    const std::string content(70000, 'y');
    {
        std::ofstream out(dir / "notes.bin", std::ios::binary);
        out << content;
    }
    auto file = Make<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
    file->m_eOperation = FileTransferOperation::eSendStart;
    file->SetFullPath((dir / "notes.bin").wstring());
    file->m_nTransferId = 2;
    ASSERT_TRUE(m_connector->StartCommand(8, {a.UserId(), b.UserId()}, file));
    const auto tries = [&](std::uint16_t id, const char* from) {
        auto attempt = std::make_unique<CSimFileStudent>(id);
        attempt->BindTo(from);
        EXPECT_TRUE(attempt->Request("127.0.0.1", m_data->fileTransferPort));
        EXPECT_TRUE(attempt->WaitClosed());
        return attempt;
    };

    // Before a's session confirmed, every connection naming a is closed at
    // once and gets nothing: the start is not sent yet, so none is a's own.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tries(a.UserId(), "127.0.0.2")->BytesReceived(), 0u) << i;
    EXPECT_EQ(tries(b.UserId(), "127.0.0.3")->BytesReceived(), 0u);
    // a confirms; the moment it has the start it fetches: the confirmation
    // was taken before the start went, so its handshake, however fast,
    // finds the file confirmed.
    ASSERT_TRUE(NextCommand(a, JoinAndConfirm(a)));
    EXPECT_EQ(tries(a.UserId(), "127.0.0.2")->BytesReceived(), content.size());
    // A second claim of a's file is refused, with the line naming both.
    EXPECT_EQ(tries(a.UserId(), "127.0.0.2")->BytesReceived(), 0u);
    EXPECT_TRUE(m_log.ContainsPrefix(2, "COrvelFileTransferEngine::OnHandShakeMsg - connection from 127.0.0.2:"));
    // b's confirmation is b's alone: until it, b's copy goes nowhere.
    EXPECT_EQ(tries(b.UserId(), "127.0.0.3")->BytesReceived(), 0u);
    ASSERT_TRUE(NextCommand(b, JoinAndConfirm(b)));
    EXPECT_EQ(tries(b.UserId(), "127.0.0.3")->BytesReceived(), content.size());
}

// A student fetches its file as soon as it has the start, which may still be
// on its way: the teacher sends the start only once the file engine took the
// student's confirmation, so a fetch that comes while the start's send is
// held finds the file confirmed and gets it.
TEST_F(ClassConnectorTest, AFetchThatComesWhileItsStartIsOnItsWayFindsTheFileConfirmed)
{
    Connect();
    TempDir dir;
    auto& student = Enroll(0x9A, "127.0.0.2");
    const std::string content(70000, 'z');
    {
        std::ofstream out(dir / "notes.bin", std::ios::binary);
        out << content;
    }
    auto file = Make<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
    file->m_eOperation = FileTransferOperation::eSendStart;
    file->SetFullPath((dir / "notes.bin").wstring());
    file->m_nTransferId = 3;
    ASSERT_TRUE(m_connector->StartCommand(8, {student.UserId()}, file));

    CHeldCommandSend held(*m_connector, MessageType::COrvelMessageFileTransferStart);
    const auto channel = JoinAndConfirm(student);
    ASSERT_TRUE(held.WaitHeld());
    CSimFileStudent fetch(student.UserId());
    fetch.BindTo("127.0.0.2");
    ASSERT_TRUE(fetch.Request("127.0.0.1", m_data->fileTransferPort));
    // Answered while the start waits: its first chunk, or its close.
    EXPECT_TRUE(WaitUntil([&] { return fetch.ChunkCount() > 0 || fetch.Closed(); }));
    held.Release();

    const auto start = NextCommand(student, channel);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->innerType, MessageTypeCode(MessageType::COrvelMessageFileTransferStart));
    ASSERT_TRUE(fetch.WaitClosed());
    EXPECT_EQ(fetch.BytesReceived(), content.size());
}

TEST_F(ClassConnectorTest, AStudentWhoseConnectionEndsLeavesExactlyOnce)
{
    Connect();
    auto& resetting = Enroll(0xA1);
    auto& closing = Enroll(0xA2);
    auto& staying = Enroll(0xA3);
    const auto resetId = resetting.UserId();
    const auto closeId = closing.UserId();
    resetting.Reset();
    closing.Close();
    ASSERT_TRUE(m_controller->WaitForType(kLeave, 2));
    std::this_thread::sleep_for(milliseconds(300));  // room for any further report
    std::vector<std::uint16_t> gone;
    for (const auto& leave : m_controller->All<COrvelEventStudentLeave>(kLeave))
        gone.push_back(leave->m_userId);
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::uint16_t>{resetId, closeId}));
    EXPECT_NE(staying.UserId(), 0);

    // A new student that gets a freed id and joins can be lost again.
    auto& again = Enroll(0xA4);
    again.SendData(again.UserId(), XcBlock(guidClientInfo, 0, TokenList().ClientInfo(again.UserId()).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    again.Reset();
    ASSERT_TRUE(m_controller->WaitForType(kLeave, 3));
}

TEST_F(ClassConnectorTest, AJoinCarriesTheAddressOfTheSessionConnection)
{
    Connect();
    auto& student = Enroll(0xB1, "127.0.0.5");
    MachineInfo machine;
    machine.ipAddress = Ip(10, 1, 2, 3);
    machine.machineName = L"PC";
    student.SendData(student.UserId(), XcBlock(guidClientInfo, 0,
                                               TokenList().ClientInfo(999).Machine(machine).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    const auto join = m_controller->All<COrvelEventStudentJoin>(kJoin)[0];
    EXPECT_EQ(join->m_nIPAddress, Ip(127, 0, 0, 5));
    EXPECT_EQ(join->m_nMCSId, student.UserId());

    // A data container goes on stamped with its sender and the address of
    // its connection; the indication does not.
    auto container = Make<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    const std::uint8_t payload[] = {1, 2, 3};
    container->SetData(3, payload);
    student.SendData(student.UserId(), Serialized(*container));
    ASSERT_TRUE(m_controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageDataContainer)));
    EXPECT_EQ(m_controller->All<COrvelMessageDataContainer>(57)[0]->GetSenderMcsId(), student.UserId());
    EXPECT_EQ(m_controller->All<COrvelMessageDataContainer>(57)[0]->m_nPeerAddress, Ip(127, 0, 0, 5));
    EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelSendDataIndication)).empty());
}

// A join is handed to the connector some time after it came: by then its
// session may have ended, or its id gone to another session: another
// computer's, or its own node's new connection (a node that connects again
// from its computer keeps its id). Such a join joins nobody (it would stand
// for a session that is gone, and take a live one's place), and is never
// charged to the other session, at the door neither. A join on its own live
// connection carries the address of its connection; on the node's new
// connection it is a new session's, and taking the old one's changes nothing.
TEST_F(ClassConnectorTest, AJoinHandledAfterItsSessionEndedOrChangedHandsJoinsNobody)
{
    // Nothing runs out while the test looks.
    const ScopedDoorLimits limits([](COrvelConnectionDoor::Limits& l) {
        l.joinDeadline = l.joiningDeadline = l.sentAwayGrace = std::chrono::minutes(10);
    });
    const auto door = COrvelConnectionDoor::Process();
    Connect();
    const auto& other = Enroll(0xB2, "127.0.0.6");
    const std::uint64_t otherConnection = m_connector->GetSessionConnection(other.UserId());
    ASSERT_NE(otherConnection, 0u);
    // A node joins, and connects again from its computer while its old
    // connection looks open: its new connection has its id.
    const std::uint32_t kNode = Ip(127, 0, 0, 9);
    auto& first = Enroll(0xB3, "127.0.0.9");
    const std::uint16_t id = first.UserId();
    const std::uint64_t firstConnection = m_connector->GetSessionConnection(id);
    first.SendData(id, XcBlock(guidClientInfo, 0, TokenList().ClientInfo(id).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    const std::uint64_t firstSession = m_controller->All<COrvelEventStudentJoin>(kJoin).back()->m_nSession;
    const auto& again = Enroll(0xB3, "127.0.0.9");
    ASSERT_EQ(again.UserId(), id);
    const std::uint64_t againConnection = m_connector->GetSessionConnection(id);
    ASSERT_NE(againConnection, firstConnection);
    // The door holds the new connection alone, not joined.
    ASSERT_TRUE(WaitUntil([&] { return door->CountJoining(kNode) == 0 && door->CountNotJoined(kNode) == 1; }));

    struct Case {
        const char* name;
        std::uint16_t sender;
        std::uint32_t from;
        std::uint64_t node;
        std::uint64_t connection;
        bool passed;
    };
    const Case cases[] = {
        {"its session ended", 2000, Ip(127, 0, 0, 7), 0xB9, otherConnection, false},
        {"its id went to another computer's session", other.UserId(), Ip(127, 0, 0, 8), 0xB8, otherConnection, false},
        {"its id went to another session of its computer", other.UserId(), Ip(127, 0, 0, 6), 0xB7, otherConnection,
         false},
        {"its node connected again since", id, kNode, 0xB3, firstConnection, false},
        {"its connection is not known", other.UserId(), Ip(127, 0, 0, 6), other.NodeId(), 0, false},
        {"its session lives", other.UserId(), Ip(127, 0, 0, 6), other.NodeId(), otherConnection, true},
        {"its node's new connection lives", id, kNode, 0xB3, againConnection, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = m_controller->All<COrvelEventStudentJoin>(kJoin).size();
        const std::size_t notJoined = door->CountNotJoined(c.from), joining = door->CountJoining(c.from),
                          joined = door->CountJoined(c.from);
        auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
        indication->m_nSenderId = c.sender;
        indication->m_nPeerAddress = c.from;
        indication->m_nSendingNode = static_cast<std::int64_t>(c.node);
        indication->m_nConnection = c.connection;
        indication->SetMessage(Message(MessageType::COrvelEventStudentJoin));
        EXPECT_TRUE(m_connector->OnIndicationEvent(indication));
        const auto joins = m_controller->All<COrvelEventStudentJoin>(kJoin);
        EXPECT_EQ(joins.size(), before + (c.passed ? 1 : 0));
        if (c.passed) {
            EXPECT_EQ(joins.back()->m_nMCSId, c.sender);
            EXPECT_EQ(joins.back()->m_nIPAddress, c.from);
            EXPECT_EQ(door->CountJoining(c.from), 1u);
        } else {
            EXPECT_EQ(door->CountNotJoined(c.from), notJoined);
            EXPECT_EQ(door->CountJoining(c.from), joining);
            EXPECT_EQ(door->CountJoined(c.from), joined);
        }
    }
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("no peer address"), std::string::npos) << text;

    // The node's new connection joined as a session of its own: taking the
    // old session as a student marks nothing; taking the new one marks it.
    const std::uint64_t againSession = m_controller->All<COrvelEventStudentJoin>(kJoin).back()->m_nSession;
    EXPECT_NE(againSession, firstSession);
    EXPECT_FALSE(m_connector->TakenAsStudent(id, firstSession));
    EXPECT_EQ(door->CountJoined(kNode), 0u);
    EXPECT_TRUE(m_connector->TakenAsStudent(id, againSession));
    EXPECT_EQ(door->CountJoined(kNode), 1u);
    EXPECT_EQ(door->CountJoining(kNode), 0u);
}

// A join whose connection had no address as its data was read (it had
// closed) stands for a session that is gone: it joins nobody, and such
// joins share one line a minute, with the count.
TEST_F(ClassConnectorTest, JoinsWithoutAnAddressJoinNobodyAndAreWrittenOnceAMinute)
{
    LineLimiterClock clock;
    Connect();
    const auto joinWithoutAddress = [&](std::uint16_t sender) {
        auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
        indication->m_nSenderId = sender;
        indication->SetMessage(Message(MessageType::COrvelEventStudentJoin));
        m_connector->OnIndicationEvent(indication);
    };
    const auto lines = [&] {
        std::size_t n = 0;
        for (const auto& [level, text] : m_log.Lines())
            n += level == 2 && text.rfind("COrvelTeacherClassConnectorManager::OnIndicationSendData - no peer address "
                                          "for user ", 0) == 0;
        return n;
    };
    for (std::uint16_t sender = 2000; sender < 2064; ++sender)
        joinWithoutAddress(sender);
    EXPECT_EQ(lines(), 1u);
    clock.NextMinute();
    joinWithoutAddress(2064);
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::OnIndicationSendData - no peer address for user 2064; "
                     "join dropped. (64 times since the last line)");
    EXPECT_TRUE(m_controller->All<COrvelEventStudentJoin>(kJoin).empty());
}

// Only the kinds a student sends get past the one place where a student's
// session enters the teacher: whatever else it sends, in the new form or
// as a legacy block, reaches nobody, and one computer's are written once a
// minute. Above all a frame request is no round of the teacher's: the
// other students are not asked for anything.
TEST_F(ClassConnectorTest, AStudentsMessageOfAKindOnlyTheTeacherSendsReachesNobody)
{
    LineLimiterClock clock;
    Connect();
    auto& student = Enroll(0xB5, "127.0.0.5");
    auto& other = Enroll(0xB6, "127.0.0.6");
    struct Case {
        const char* name;
        Bytes data;
    };
    const auto newForm = [](MessageType type) { return Serialized(*Message(type)); };
    const Case cases[] = {
        {"frame request", newForm(MessageType::COrvelMessageGetFrame)},
        {"frame request, legacy block",
         NcBlock(guidMeUserSVTask, 0, CommandRecord(orvel::mcs::kMeUserSVTaskGetFrame, 256))},
        {"frame request, session command block",
         NcBlock(guidMCSCommandCategory, MessageTypeCode(MessageType::COrvelMessageGetFrame),
                 newForm(MessageType::COrvelMessageGetFrame))},
        {"demonstration start", newForm(MessageType::COrvelMessageDemoSetPreferences)},
        {"demonstration stop", newForm(MessageType::COrvelMessageDemoStop)},
        {"blank screen", newForm(MessageType::COrvelMessageBlankScreenText)},
        {"blank screen, legacy block",
         NcBlock(guidMeUserTask, 0,
                 CommandRecord(orvel::mcs::kMeUserTaskBlankScreen, orvel::legacy::kBlockSize,
                               {{orvel::legacy::kOffsetBlankFlags, orvel::legacy::kBlankText}}))},
        {"blank screen with a picture, legacy block",
         NcBlock(guidMeUserTask, 0,
                 CommandRecord(orvel::mcs::kMeUserTaskBlankScreen, orvel::legacy::kBlockSize,
                               {{orvel::legacy::kOffsetBlankFlags, orvel::legacy::kBlankImage}}))},
        {"showcase start", newForm(MessageType::COrvelMessageShowcaseStart)},
        {"showcase start, legacy block",
         NcBlock(guidMeUserTask, 0, CommandRecord(orvel::mcs::kMeUserTaskShowcaseStart, orvel::legacy::kBlockSize))},
        {"file transfer start", newForm(MessageType::COrvelMessageFileTransferStart)},
        {"file transfer progress", newForm(MessageType::COrvelEventFileTransferProgress)},
        {"file task", newForm(MessageType::COrvelMessageFileTask)},
        {"live view frame", newForm(MessageType::COrvelMessageLiveViewFrameSend)},
        {"thumbnail", newForm(MessageType::COrvelMessageFrameSend)},
    };
    auto container = Make<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    const std::uint8_t payload[] = {1, 2};
    container->SetData(2, payload);
    std::size_t marks = 0;
    const std::size_t base = m_controller->Count();  // the class's own states
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(student.SendData(student.UserId(), c.data));
        // A container behind them: once it is through, so are they.
        ASSERT_TRUE(student.SendData(student.UserId(), Serialized(*container)));
        ASSERT_TRUE(m_controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageDataContainer), ++marks));
        EXPECT_EQ(m_controller->Count(), base + marks) << "only the containers reach the controller";
    }
    std::size_t lines = 0;
    for (const auto& [level, text] : m_log.Lines())
        lines += text.find("which only the teacher sends; dropped.") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    // Nothing went out to the other student but the teacher's own frame requests.
    EXPECT_FALSE(NextChannelData(other, milliseconds(100)));
    EXPECT_FALSE(NextChannelData(student, milliseconds(1)));
}

// A command goes only to the students it names: another session that
// confirms on its channel (in the confirmation's legacy or new form, having
// tried to join the channel too) gets nothing, now or when the command's own
// students confirm, and is never kept among a showcase's waiting viewers.
TEST_F(ClassConnectorTest, AConfirmationGetsACommandOnlyForAStudentItNames)
{
    LineLimiterClock clock;
    Connect();
    auto& named = Enroll(0xB7, "127.0.0.5");
    auto& outsider = Enroll(0xB8, "127.0.0.6");
    const auto fileSend = [] {
        auto start = Make<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
        start->m_eOperation = FileTransferOperation::eCollectStart;
        start->SetFileName(L"marks.txt");
        return start;
    };
    struct Case {
        const char* name;
        int command;
        std::shared_ptr<COrvelMessageBase> message;
    };
    auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
    showcase->m_nPresenterMcsId = named.UserId();
    showcase->m_nIpAddress = Ip(127, 0, 0, 1);
    showcase->m_nPort = FreeTcpPort();
    const Case cases[] = {
        {"blank screen", 5, Message(MessageType::COrvelMessageBlankScreenText)},
        {"file collection", 7, fileSend()},
        {"showcase", 2, showcase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_connector->StartCommand(c.command, {named.UserId()}, c.message));
        const auto admit = NextAdEx(named, kChannelAdmit);
        ASSERT_TRUE(admit);
        const std::uint16_t channel = admit->channelId;
        // The outsider heard the admit too: it joins and confirms every way it can.
        ASSERT_TRUE(outsider.JoinChannel(channel, 1001));
        ASSERT_TRUE(outsider.SendData(channel, Confirmation()));
        auto confirm = Make<COrvelMessageCommandConfirm>(MessageType::COrvelMessageCommandConfirm);
        confirm->m_nChannelId = channel;
        confirm->m_nSenderId = named.UserId();
        confirm->m_nSendingNode = static_cast<std::int64_t>(named.NodeId());
        ASSERT_TRUE(outsider.SendData(outsider.UserId(), Serialized(*confirm)));
        ASSERT_TRUE(WaitUntil([&] {
            return m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - user " +
                                               std::to_string(outsider.UserId()) + " confirmed the command of "
                                                                                   "channel " +
                                               std::to_string(channel));
        }));
        // Its own students get it as always; for a showcase the presenter's
        // confirmations send the pending viewers theirs.
        ASSERT_TRUE(named.JoinChannel(channel, 1001));
        ASSERT_TRUE(named.SendData(channel, Confirmation()));
        ASSERT_TRUE(NextCommand(named, channel, std::chrono::seconds(10), FrameRequests::Pass));
        if (c.command == 2) {
            ASSERT_TRUE(named.SendData(channel, Confirmation()));
        }
        // A container behind all that: once it is through, so is the rest.
        auto container = Make<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        const std::uint8_t payload[] = {1, 2};
        container->SetData(2, payload);
        const auto containers = m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageDataContainer)).size();
        ASSERT_TRUE(named.SendData(named.UserId(), Serialized(*container)));
        ASSERT_TRUE(
            m_controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageDataContainer), containers + 1));
        EXPECT_FALSE(NextChannelData(outsider, milliseconds(200)));
        clock.NextMinute();  // the next row's line is written again
        ASSERT_TRUE(m_connector->StopCommand(c.command, {named.UserId()}));
    }
}

TEST_F(ClassConnectorTest, DismissalSendsTheReasonCodeOfEachReason)
{
    const std::pair<int, std::uint32_t> table[] = {{0, 0xC065006C}, {1, 0xC065007F}, {2, 0xC065007B},
                                                   {3, 0xC0650078}, {4, 0xC065007E}, {7, 0xC065006C}};
    EXPECT_FALSE(m_connector->DismissStudent(1002, 1));
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::DismissStudent - invalid node controller.");
    Connect();
    for (const auto& [reason, code] : table) {
        auto& student = Enroll(0xC0 + reason);
        EXPECT_TRUE(m_connector->DismissStudent(student.UserId(), reason));
        const auto packet = student.WaitFor(kDomainDisconnect);
        ASSERT_TRUE(packet) << reason;
        EXPECT_EQ(static_cast<std::uint32_t>(ReadDomainDisconnect(packet->body)->reason), code) << reason;
    }
}

TEST_F(ClassConnectorTest, DataRequestsGoRawForContainersAndWrappedOtherwise)
{
    EXPECT_FALSE(m_connector->SendDataRequest({}, Message(MessageType::COrvelMessageGetFrame)));
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::SendDataRequest - invalid node controller.");
    Connect();
    auto& a = Enroll(0xD1);
    auto& b = Enroll(0xD2);
    EXPECT_FALSE(m_connector->SendDataRequest({}, nullptr));
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::SendDataRequest - null message.");
    EXPECT_TRUE(m_connector->SendDataRequest({}, Message(MessageType::COrvelMessageGetFrame)));

    auto container = Make<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    const std::uint8_t payload[] = {9};
    container->SetData(1, payload);
    EXPECT_TRUE(m_connector->SendDataRequest({a.UserId(), b.UserId()}, container));
    for (CSimStudent* s : {&a, &b}) {
        const auto packet = NextChannelData(*s);
        ASSERT_TRUE(packet);
        const auto send = ReadChannelSend(packet->body);
        EXPECT_EQ(send->channelId, s->UserId());
        EXPECT_EQ(send->senderId, 1001);
        EXPECT_EQ(send->data, Serialized(*container));
    }
    EXPECT_TRUE(m_connector->SendDataRequest({a.UserId()}, Message(MessageType::COrvelMessageGetFrame)));
    const auto wrapped = NextCommand(a, a.UserId());
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->commandId, 28u);
    // One student out of reach does not stop the others.
    EXPECT_FALSE(m_connector->SendDataRequest({2999, b.UserId()}, Message(MessageType::COrvelMessageGetFrame)));
    ASSERT_TRUE(NextCommand(b, b.UserId()));
}

TEST_F(ClassConnectorTest, AFileReadyNoticeIsAnsweredOnlyForTheSendersOwnAddress)
{
    Connect();
    auto& student = Enroll(0xE1);
    auto collect = CollectStart(L"essay.txt");
    collect->m_nTransferId = 77;
    ASSERT_TRUE(m_connector->StartCommand(7, {student.UserId()}, collect));
    EXPECT_EQ(collect->m_nPort, m_data->fileTransferPort);
    EXPECT_EQ(collect->m_nSenderMcsId, 1001);

    CSimFileStudent files(student.UserId());
    ASSERT_TRUE(files.Listen(m_data->fileTransferPort));

    auto ready = Make<COrvelMessageFileTransferReady>(MessageType::COrvelMessageFileTransferReady);
    ready->m_nIpAddr = 0x0A000001;  // 10.0.0.1: another computer
    ready->m_nSenderMcsId = 4242;
    student.SendData(student.UserId(), Serialized(*ready));
    EXPECT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(3, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - address of user");
    }));
    EXPECT_FALSE(files.Accept(milliseconds(200)));

    ready->m_nIpAddr = 0x7F000001;
    student.SendData(student.UserId(), Serialized(*ready));
    ASSERT_TRUE(files.Accept());
    EXPECT_EQ(files.WaitHandShake(), 1001u);
    const auto request = NextCommand(student, student.UserId(), std::chrono::seconds(10), FrameRequests::Pass);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->commandId, 71u);
    EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageFileTransferReady)).empty());
}

// Ids go to the next session once a student has left. What a session sent
// speaks for its id only while that session holds it: the departed student's
// command passes to nobody, and a notice read from the departed student but
// handled once its id named the newcomer makes the teacher connect nowhere,
// even where the collection asks the newcomer under that id.
TEST_F(ClassConnectorTest, WhatASessionSentSpeaksForItsIdOnlyWhileItHoldsIt)
{
    Connect();
    auto& departed = Enroll(0xF1);
    const auto id = departed.UserId();
    auto collect = CollectStart(L"essay.txt");
    ASSERT_TRUE(m_connector->StartCommand(7, {id}, collect));
    const auto admit = NextAdEx(departed, kChannelAdmit);
    ASSERT_TRUE(admit);
    departed.SendDisconnect(0xF1);
    ASSERT_TRUE(departed.WaitClosed());

    auto& newcomer = Enroll(0xF2, "127.0.0.2");
    ASSERT_EQ(newcomer.UserId(), id);
    // Its confirmation on the departed student's channel, as if the channel
    // had let it through.
    EXPECT_TRUE(Confirm(newcomer, id, admit->channelId));
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - user " +
                                           std::to_string(id) + " confirmed the command of channel");
    }));
    EXPECT_FALSE(NextCommand(newcomer, 0, milliseconds(1), FrameRequests::Pass))
        << "the departed student's command reached the newcomer";

    CSimFileStudent files(id);
    ASSERT_TRUE(files.Listen(m_data->fileTransferPort));
    ASSERT_TRUE(m_connector->StartCommand(7, {id}, collect));
    auto ready = Make<COrvelMessageFileTransferReady>(MessageType::COrvelMessageFileTransferReady);
    ready->m_nIpAddr = 0x7F000001;
    auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
    indication->m_nSendingNode = static_cast<std::int64_t>(departed.NodeId());
    indication->m_nSenderId = id;
    indication->m_nChannelId = id;
    indication->m_nPeerAddress = htonl(INADDR_LOOPBACK);
    indication->SetMessage(ready);
    m_connector->OnIndicationEvent(indication);
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - user " +
                                           std::to_string(id) + " is not asked");
    }));
    EXPECT_FALSE(files.Accept(milliseconds(200))) << "connected to the departed computer for the newcomer's id";

    // The collection names the newcomer: a confirmation read from the
    // departed student's connection, handled now, gets nothing either.
    auto confirm = Make<COrvelMessageCommandConfirm>(MessageType::COrvelMessageCommandConfirm);
    confirm->m_nChannelId = admit->channelId;
    auto late = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
    late->m_nSendingNode = static_cast<std::int64_t>(departed.NodeId());
    late->m_nSenderId = id;
    late->m_nChannelId = admit->channelId;
    late->m_nPeerAddress = Ip(127, 0, 0, 9);
    late->SetMessage(confirm);
    m_log.Clear();
    EXPECT_TRUE(m_connector->OnIndicationEvent(late));
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - user " + std::to_string(id) +
                         " confirmed the command of channel " + std::to_string(admit->channelId) +
                         ", which does not name it; ignored.");
    EXPECT_FALSE(NextCommand(newcomer, 0, milliseconds(1), FrameRequests::Pass))
        << "the departed student's confirmation gave the newcomer a command";

    // Nor does a data container (a nickname) read from it speak for the
    // newcomer; one from the newcomer's own session does.
    const auto nickname = [&](std::uint64_t node, std::uint32_t from) {
        auto container = Make<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        container->m_nType = 1;
        const std::uint8_t name[] = {'M', 0};
        container->SetData(2, name);
        auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
        indication->m_nSendingNode = static_cast<std::int64_t>(node);
        indication->m_nSenderId = id;
        indication->m_nChannelId = id;
        indication->m_nPeerAddress = from;
        indication->SetMessage(container);
        return indication;
    };
    const int kContainer = MessageTypeCode(MessageType::COrvelMessageDataContainer);
    EXPECT_TRUE(m_connector->OnIndicationEvent(nickname(departed.NodeId(), Ip(127, 0, 0, 1))));
    EXPECT_TRUE(m_controller->OfType(kContainer).empty()) << "a departed session's nickname spoke for its id";
    EXPECT_LOGGED(1, "COrvelTeacherClassConnectorManager::OnIndicationSendData - data container of user " +
                         std::to_string(id) + " came after its session ended; dropped.");
    EXPECT_TRUE(m_connector->OnIndicationEvent(nickname(newcomer.NodeId(), Ip(127, 0, 0, 2))));
    EXPECT_EQ(m_controller->OfType(kContainer).size(), 1u);
}

// The teacher names a student's id with the session that joined as that
// student (the number its join carried). Once the id went to another session
// (whose leave the teacher has not handled yet), even one of the same node
// id, a command, a data request and a dismissal named so reach nobody; named
// on the newcomer's own session, they reach it.
TEST_F(ClassConnectorTest, WhatTheTeacherSendsReachesAnIdOnlyOnTheSessionItNamed)
{
    Connect();
    // The session each one's join names.
    const auto joined = [&](CSimStudent& student) -> std::uint64_t {
        const auto before = m_controller->All<COrvelEventStudentJoin>(kJoin).size();
        student.SendData(student.UserId(), XcBlock(guidClientInfo, 0, TokenList().ClientInfo(student.UserId()).Build(), true));
        if (!m_controller->WaitForType(kJoin, before + 1))
            return 0;
        return m_controller->All<COrvelEventStudentJoin>(kJoin).back()->m_nSession;
    };
    auto& departed = Enroll(0xE1);
    const auto id = departed.UserId();
    const std::uint64_t departedSession = joined(departed);
    ASSERT_NE(departedSession, 0u);
    departed.SendDisconnect(0xE1);
    ASSERT_TRUE(departed.WaitClosed());
    auto& newcomer = Enroll(0xE1);
    ASSERT_EQ(newcomer.UserId(), id);
    const std::uint64_t newcomerSession = joined(newcomer);
    ASSERT_NE(newcomerSession, 0u);
    ASSERT_NE(newcomerSession, departedSession);

    const auto link = [](std::uint8_t mark) {
        auto container = Make<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        container->m_nType = 2;
        container->SetData(1, &mark);
        return container;
    };
    const auto departedLink = link(1);
    const auto ownLink = link(2);
    ASSERT_TRUE(
        m_connector->StartCommand(5, {id}, Message(MessageType::COrvelMessageBlankScreenText), {departedSession}));
    EXPECT_TRUE(m_connector->SendDataRequest({id}, departedLink, {departedSession}));
    EXPECT_TRUE(m_connector->DismissStudent(id, 1, departedSession));
    // What the teacher sends the newcomer on its own session comes after
    // whatever the calls above sent it.
    EXPECT_TRUE(m_connector->SendDataRequest({id}, ownLink, {newcomerSession}));
    const Bytes own = Serialized(*ownLink);
    ASSERT_TRUE(newcomer.WaitFor(kChannelSend, [&](const orvel::sim::Packet& p) {
        const auto send = ReadChannelSend(p.body);
        return send && send->data == own;
    }));
    EXPECT_FALSE(NextAdEx(newcomer, kChannelAdmit, milliseconds(0))) << "admitted to the departed student's command";
    const Bytes departedBytes = Serialized(*departedLink);
    EXPECT_FALSE(newcomer.WaitFor(
        kChannelSend,
        [&](const orvel::sim::Packet& p) {
            const auto send = ReadChannelSend(p.body);
            return send && send->data == departedBytes;
        },
        milliseconds(0)))
        << "sent what was meant for the departed student";
    EXPECT_FALSE(newcomer.Received(kDomainDisconnect)) << "sent away for the departed student";

    ASSERT_TRUE(
        m_connector->StartCommand(5, {id}, Message(MessageType::COrvelMessageBlankScreenText), {newcomerSession}));
    const auto channel = JoinAndConfirm(newcomer);
    EXPECT_TRUE(NextCommand(newcomer, channel));
}

// While a collection runs, a ready notice makes the teacher connect out only
// for a student the collection asks, and only once while that connection is
// open or connecting: any other session, and the same student again and
// again, get no connection, and each is written once a minute.
TEST_F(ClassConnectorTest, AFileReadyNoticeConnectsOnlyForAnAskedStudentAndOnlyOnceAtATime)
{
    LineLimiterClock clock;
    Connect();
    auto& asked = Enroll(0xE4);
    auto& outsider = Enroll(0xE5);
    auto collect = CollectStart(L"essay.txt");
    ASSERT_TRUE(m_connector->StartCommand(7, {asked.UserId()}, collect));
    CSimFileStudent files(asked.UserId());
    ASSERT_TRUE(files.Listen(m_data->fileTransferPort));

    auto ready = Make<COrvelMessageFileTransferReady>(MessageType::COrvelMessageFileTransferReady);
    ready->m_nIpAddr = 0x7F000001;  // both come from 127.0.0.1, where the listener is
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(outsider.SendData(outsider.UserId(), Serialized(*ready)));
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - user " +
                                           std::to_string(outsider.UserId()) + " is not asked");
    }));
    EXPECT_FALSE(files.Accept(milliseconds(200))) << "connected out for a student nobody asked";

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(asked.SendData(asked.UserId(), Serialized(*ready)));
    ASSERT_TRUE(files.Accept());
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(1, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - a connection to "
                                       "user " + std::to_string(asked.UserId()) + " is already open");
    }));
    EXPECT_FALSE(files.Accept(milliseconds(200))) << "a second connection for one student";
    std::size_t lines = 0;
    for (const auto& [level, text] : m_log.Lines())
        lines += text.rfind("COrvelTeacherClassConnectorManager::HandleFileTransferReady", 0) == 0;
    EXPECT_EQ(lines, 2u);
}

// A student whose connection ended without its file is connected to again
// only once its back-off (a second at first) has ended: then on the notice
// it sent meanwhile, without another, and it is asked for the file again.
TEST_F(ClassConnectorTest, AFileReadyNoticeDuringTheBackOffIsActedOnWhenItEnds)
{
    Connect();
    auto& student = Enroll(0xE6);
    auto collect = CollectStart(L"essay.txt");
    ASSERT_TRUE(m_connector->StartCommand(7, {student.UserId()}, collect));
    auto ready = Make<COrvelMessageFileTransferReady>(MessageType::COrvelMessageFileTransferReady);
    ready->m_nIpAddr = 0x7F000001;

    auto files = std::make_unique<CSimFileStudent>(student.UserId());
    ASSERT_TRUE(files->Listen(m_data->fileTransferPort));
    ASSERT_TRUE(student.SendData(student.UserId(), Serialized(*ready)));
    ASSERT_TRUE(files->Accept());
    ASSERT_TRUE(files->WaitHandShake());
    ASSERT_TRUE(NextCommand(student, student.UserId(), std::chrono::seconds(10), FrameRequests::Pass));
    // It closes without a file, and says at once that it is ready again.
    const auto closed = std::chrono::steady_clock::now();
    files.reset();
    files = std::make_unique<CSimFileStudent>(student.UserId());
    ASSERT_TRUE(files->Listen(m_data->fileTransferPort));
    ASSERT_TRUE(student.SendData(student.UserId(), Serialized(*ready)));
    ASSERT_TRUE(files->Accept(std::chrono::seconds(10)));
    EXPECT_GE(std::chrono::steady_clock::now() - closed, COrvelFileTransferEngine::kFirstBackOff);
    ASSERT_TRUE(files->WaitHandShake());
    const auto request = NextCommand(student, student.UserId(), std::chrono::seconds(10), FrameRequests::Pass);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->commandId, 71u);
}

// A notice whose file the teacher has nowhere to receive (no folder can be
// made) asks the student for nothing: no connection would take the file the
// request makes it offer. Once there is a folder, the next notice connects
// and asks.
TEST_F(ClassConnectorTest, AFileReadyNoticeTheTeacherCannotReceiveAFileForAsksTheStudentForNothing)
{
    TempDir data;
    const std::filesystem::path aFile = data.Path() / "not a folder";
    std::ofstream(aFile) << "x";
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    struct CRestore {
        const char* previous;
        const std::string& saved;
        ~CRestore()
        {
            if (previous)
                ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
        }
    } restore{previous, saved};
    // The collection names no folder: the files would go below the user's
    // data folder, which is a file here.
    ::setenv("XDG_DATA_HOME", aFile.c_str(), 1);

    Connect();
    auto& student = Enroll(0xE8);
    ASSERT_TRUE(m_connector->StartCommand(7, {student.UserId()}, CollectStart(L"essay.txt")));
    CSimFileStudent files(student.UserId());
    ASSERT_TRUE(files.Listen(m_data->fileTransferPort));
    auto ready = Make<COrvelMessageFileTransferReady>(MessageType::COrvelMessageFileTransferReady);
    ready->m_nIpAddr = 0x7F000001;

    ASSERT_TRUE(student.SendData(student.UserId(), Serialized(*ready)));
    ASSERT_TRUE(WaitUntil(
        [&] { return m_log.Contains(3, "COrvelFileTransferEngine::StartReceiving - no folder to receive files into."); }));
    EXPECT_FALSE(NextCommand(student, student.UserId(), milliseconds(500), FrameRequests::Pass))
        << "asked for a file no connection takes";
    EXPECT_FALSE(files.Accept(milliseconds(1)));

    ::setenv("XDG_DATA_HOME", data.Str().c_str(), 1);
    ASSERT_TRUE(student.SendData(student.UserId(), Serialized(*ready)));
    ASSERT_TRUE(files.Accept());
    const auto request = NextCommand(student, student.UserId(), std::chrono::seconds(10), FrameRequests::Pass);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->commandId, 71u);
}

// A student sends file transfer notices at will, asked or not: while no
// collection runs, one computer's notices are written once a minute, with
// how often they came since.
TEST_F(ClassConnectorTest, UnaskedFileReadyNoticesOfOneComputerAreWrittenOnceAMinute)
{
    LineLimiterClock clock;
    Connect();
    auto& student = Enroll(0xE2, "127.0.0.5");
    auto& other = Enroll(0xE3, "127.0.0.6");
    const auto notice = [&](const CSimStudent& from) {
        auto ready = Make<COrvelMessageFileTransferReady>(MessageType::COrvelMessageFileTransferReady);
        ready->m_nIpAddr = 0x7F000005;
        auto indication = Make<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
        indication->m_nSenderId = from.UserId();
        indication->m_nPeerAddress = &from == &student ? Ip(127, 0, 0, 5) : Ip(127, 0, 0, 6);
        indication->SetMessage(ready);
        m_connector->OnIndicationEvent(indication);
    };
    const std::string line = "COrvelTeacherClassConnectorManager::HandleFileTransferReady - command not found.";
    const auto lines = [&] {
        std::size_t n = 0;
        for (const auto& [level, text] : m_log.Lines())
            n += level == 3 && text.rfind(line, 0) == 0;
        return n;
    };
    constexpr int kFlood = 1000;
    for (int i = 0; i < kFlood; ++i)
        notice(student);
    EXPECT_EQ(lines(), 1u);
    notice(other);  // another computer has a line of its own
    EXPECT_EQ(lines(), 2u);
    clock.NextMinute();
    notice(student);
    EXPECT_LOGGED(3, line + " (" + std::to_string(kFlood) + " times since the last line)");
    EXPECT_EQ(lines(), 3u);
}

TEST_F(ClassConnectorTest, AnOutOfRangeDisplayIndexFallsBackToTheFirstDisplay)
{
    EXPECT_EQ(COrvelTeacherClassConnectorManager::SelectDisplay({0, 1}, 1), 1);
    EXPECT_EQ(COrvelTeacherClassConnectorManager::SelectDisplay({0, 1}, 0), 0);
    m_log.Clear();
    EXPECT_EQ(COrvelTeacherClassConnectorManager::SelectDisplay({0, 1}, 2), 0);
    EXPECT_TRUE(m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::StartDemoEngine - display index 2"));
    EXPECT_EQ(COrvelTeacherClassConnectorManager::SelectDisplay({}, 0), 0);
}

// The blank-screen text as a student reads it off the command's channel:
// the 48-byte command header, then the 432-byte legacy block with no type or
// version byte of its own (the header names the type), two zero bytes and
// the text.
TEST_F(ClassConnectorTest, ABlankScreenTextTravelsAsTheLegacyBlockInsideTheCommandHeader)
{
    Connect();
    auto& student = Enroll(0xF0);
    auto text = Make<COrvelMessageBlankScreenText>(MessageType::COrvelMessageBlankScreenText);
    text->m_strText = L"Hi";
    text->m_strFontName = L"Ar";
    text->m_nFontSize = 20;
    text->m_nTextColor = 0x00FFFFFF;
    text->m_nBackColor = 0x00202020;
    text->m_eTextAlign = BlankScreenTextAlign::eRight;
    text->m_bBold = true;
    text->m_bItalic = true;
    ASSERT_TRUE(m_connector->StartCommand(5, {student.UserId()}, text));
    const auto channel = JoinAndConfirm(student);
    const auto packet = student.WaitFor(kChannelSend, [&](const orvel::sim::Packet& p) {
        const auto send = ReadChannelSend(p.body);
        return send && send->channelId == channel;
    });
    ASSERT_TRUE(packet);

    Bytes block(432, 0);
    const auto put = [&](std::size_t at, const char* hex) {
        const Bytes part = Hex(hex);
        std::copy(part.begin(), part.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0, "ED 03 00 00");    // 1005: blank screen
    put(92, "00 80 00 00");   // right-aligned
    put(296, "20 20 20 00");  // background
    put(320, "FF FF FF 00");  // text colour
    put(328, "14 00 00 00");  // font height
    put(344, "BC 02 00 00");  // bold
    put(348, "01 00");        // italic, not underlined
    put(356, "41 00 72 00");  // "Ar"
    Bytes expected = Hex("4E 43 01 00 1D 44 DA 8B 92 06 BC 43 92 A2 BE D1 4B D7 81 C3 00 00 00 00 00 00 18 00"
                         "00 00 00 00 18 00 00 00 B7 01 00 00 00 00 00 00 00 00 00 00");
    expected.insert(expected.end(), block.begin(), block.end());
    const Bytes tail = Hex("00 00 02 48 00 69 00");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadChannelSend(packet->body)->data, expected);
}

std::shared_ptr<COrvelMessageDemoStart> DemoStart(std::uint32_t demoId, std::uint8_t displayIndex = 0)
{
    auto demo = Make<COrvelMessageDemoStart>(MessageType::COrvelMessageDemoStart);
    demo->m_nDemoId = demoId;
    demo->m_nDisplayIndex = displayIndex;
    return demo;
}

// A student's viewer on the teacher's demo port, greeted for that demo.
std::unique_ptr<CSimDemoViewer> Watch(std::uint16_t port, std::uint16_t userId, std::uint32_t demoId,
                                      const std::string& from = {})
{
    auto viewer = std::make_unique<CSimDemoViewer>();
    EXPECT_TRUE(viewer->Connect("127.0.0.1", port, from));
    EXPECT_TRUE(viewer->SendHello(1, userId, demoId));
    return viewer;
}

TEST_F(ClassConnectorTest, ADemoRestartsItsEngineOnlyForAnotherDemoId)
{
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    Connect();
    auto& student = Enroll(0xF1);
    ASSERT_TRUE(m_connector->StartCommand(1, {student.UserId()}, DemoStart(3)));
    const std::uint32_t told = ToldDemoId(student);
    auto first = Watch(m_data->demoPort, student.UserId(), told);
    ASSERT_TRUE(first->WaitFrames(1));

    // The same demonstration again: its viewers watch on, undisturbed, and
    // the student is told the id it watches with.
    ASSERT_TRUE(m_connector->StartCommand(1, {student.UserId()}, DemoStart(3)));
    EXPECT_EQ(ToldDemoId(student), told);
    ASSERT_TRUE(first->WaitFrames(first->Frames() + 2));

    // Another one: the old engine ends before the new one takes the port, and
    // only viewers of the new demonstration are kept.
    ASSERT_TRUE(m_connector->StartCommand(1, {student.UserId()}, DemoStart(4)));
    EXPECT_TRUE(first->WaitClosed());
    auto second = Watch(m_data->demoPort, student.UserId(), ToldDemoId(student));
    ASSERT_TRUE(second->WaitFrames(1));

    // The last student stopped: the engine with it.
    EXPECT_TRUE(m_connector->StopCommand(1, {student.UserId()}));
    EXPECT_TRUE(second->WaitClosed());
    EXPECT_FALSE(PortAccepts(m_data->demoPort));
}

// The demo port follows the demo command: a student it does not name, or a
// named student's id on another computer, gets nothing; a student admitted
// later watches; one stopped is closed at once while the others watch on.
TEST_F(ClassConnectorTest, TheDemoPortShowsTheScreenOnlyToTheStudentsTheDemoCommandNamesNow)
{
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    Connect();
    auto& named = Enroll(0xF5, "127.0.0.2");
    auto& other = Enroll(0xF6, "127.0.0.3");
    ASSERT_TRUE(m_connector->StartCommand(1, {named.UserId()}, DemoStart(5)));
    const std::uint32_t told = ToldDemoId(named);
    auto watching = Watch(m_data->demoPort, named.UserId(), told, "127.0.0.2");
    ASSERT_TRUE(watching->WaitFrames(1));

    auto unnamed = Watch(m_data->demoPort, other.UserId(), told, "127.0.0.3");
    auto borrowed = Watch(m_data->demoPort, named.UserId(), told, "127.0.0.4");
    for (auto* refused : {unnamed.get(), borrowed.get()}) {
        EXPECT_TRUE(refused->WaitClosed());
        EXPECT_TRUE(refused->Packets().empty());
    }

    ASSERT_TRUE(m_connector->StartCommand(1, {other.UserId()}, DemoStart(5)));
    auto admitted = Watch(m_data->demoPort, other.UserId(), ToldDemoId(other), "127.0.0.3");
    ASSERT_TRUE(admitted->WaitFrames(1));

    ASSERT_TRUE(m_connector->StopCommand(1, {named.UserId()}));
    EXPECT_TRUE(watching->WaitClosed());
    EXPECT_TRUE(admitted->WaitFrames(admitted->Frames() + 2));
}

// Each student of a demonstration is told a demo id of its own, none of
// another's: a classmate behind the same address, watching itself, that
// names a student's session with the id it was told is refused, and the
// student watches with its own.
TEST_F(ClassConnectorTest, EachStudentOfADemoIsToldADemoIdOfItsOwn)
{
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    Connect();
    auto& seat = Enroll(0xF7, "127.0.0.5");
    auto& classmate = Enroll(0xF8, "127.0.0.5");
    ASSERT_TRUE(m_connector->StartCommand(1, {seat.UserId(), classmate.UserId()}, DemoStart(9)));
    const std::uint32_t seats = ToldDemoId(seat);
    const std::uint32_t classmates = ToldDemoId(classmate);
    EXPECT_NE(seats, classmates);
    EXPECT_NE(seats, 9u);
    auto watching = Watch(m_data->demoPort, classmate.UserId(), classmates, "127.0.0.5");
    ASSERT_TRUE(watching->WaitFrames(1));

    auto guess = Watch(m_data->demoPort, seat.UserId(), classmates, "127.0.0.5");
    EXPECT_TRUE(guess->WaitClosed());
    EXPECT_TRUE(guess->Packets().empty());
    auto own = Watch(m_data->demoPort, seat.UserId(), seats, "127.0.0.5");
    EXPECT_TRUE(own->WaitFrames(1));
    EXPECT_TRUE(watching->WaitFrames(watching->Frames() + 2));
}

TEST_F(ClassConnectorTest, ADemoCommandThatCannotStartLeavesNoEngineListening)
{
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    Connect();
    auto& student = Enroll(0xF2);
    // Every private channel taken: no further command can get one of its own.
    const auto blank = Message(MessageType::COrvelMessageBlankScreenText);
    int command = 1000;
    while (command < 1000 + 0x10000 && m_connector->StartCommand(command, {}, blank))
        ++command;
    ASSERT_LT(command, 1000 + 0x10000);
    m_log.Clear();

    EXPECT_FALSE(m_connector->StartCommand(1, {student.UserId()}, DemoStart(8)));
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::StartCommand - the demo command failed; its demo engine is "
                     "stopped.");
    EXPECT_FALSE(PortAccepts(m_data->demoPort));
}

TEST_F(ClassConnectorTest, ADemoShowsTheDisplayItsIndexNames)
{
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    screen->AddDisplay(64, 128, 128, 0);
    Connect();
    auto& student = Enroll(0xF2);
    struct Case {
        std::uint8_t index;
        std::uint16_t width, height;
        bool warned;
    };
    const Case cases[] = {{1, 64, 128, false}, {0, 128, 64, false}, {2, 128, 64, true}};
    std::uint32_t demoId = 20;
    for (const auto& c : cases) {
        m_log.Clear();
        ++demoId;
        ASSERT_TRUE(m_connector->StartCommand(1, {student.UserId()}, DemoStart(demoId, c.index)));
        auto viewer = Watch(m_data->demoPort, student.UserId(), ToldDemoId(student));
        ASSERT_TRUE(viewer->WaitFrames(1)) << int(c.index);
        std::uint16_t width = 0, height = 0;
        viewer->Screen(width, height);
        EXPECT_EQ(width, c.width) << int(c.index);
        EXPECT_EQ(height, c.height) << int(c.index);
        EXPECT_EQ(m_log.ContainsPrefix(2, "COrvelTeacherClassConnectorManager::StartDemoEngine - display index"),
                  c.warned)
            << int(c.index);
    }
}

TEST_F(ClassConnectorTest, AShowcaseViewWaitsUntilTheTeachersDemonstrationEnds)
{
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    Connect();
    auto& presenting = Enroll(0xF3);
    auto& watching = Enroll(0xF4);
    ASSERT_TRUE(m_connector->StartCommand(1, {watching.UserId()}, DemoStart(7)));
    auto viewer = Watch(m_data->demoPort, watching.UserId(), ToldDemoId(watching));
    ASSERT_TRUE(viewer->WaitFrames(1));

    CSimShowcasePresenter presenter;
    ASSERT_TRUE(presenter.Listen("127.0.0.1"));
    auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
    showcase->m_nPresenterMcsId = presenting.UserId();
    showcase->m_nIpAddress = Ip(127, 0, 0, 1);
    showcase->m_nPort = presenter.Port();
    showcase->m_eDisplayOption = 1;
    ASSERT_TRUE(m_connector->StartCommand(2, {presenting.UserId()}, showcase));
    const auto channel = JoinAndConfirm(presenting);
    ASSERT_TRUE(NextCommand(presenting, channel));

    // The presenter is ready while the demonstration runs: refused, and the
    // demonstration goes on.
    presenting.SendData(channel, Confirmation());
    EXPECT_TRUE(WaitUntil([&] {
        return m_log.Contains(2, "COrvelTeacherClassConnectorManager::StartReceivingShowcase - a demo engine is running.");
    }));
    EXPECT_FALSE(presenter.Accept(milliseconds(200)));
    ASSERT_TRUE(viewer->WaitFrames(viewer->Frames() + 2));
    EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageDemoStart)).empty());

    // Once it is stopped, the presenter's next readiness opens the view.
    EXPECT_TRUE(m_connector->StopCommand(1, {watching.UserId()}));
    EXPECT_TRUE(viewer->WaitClosed());
    presenting.SendData(channel, Confirmation());
    ASSERT_TRUE(presenter.Accept());
    std::uint32_t kind = 0, teacher = 0, demoId = 0;
    ASSERT_TRUE(presenter.ReadHello(kind, teacher, demoId));
    EXPECT_EQ(teacher, m_connector->GetTeacherUserId());
    ASSERT_TRUE(m_controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageDemoStart)));
    EXPECT_EQ(m_controller->All<COrvelMessageDemoStart>(MessageTypeCode(MessageType::COrvelMessageDemoStart))[0]
                  ->m_eDisplayOption,
              1);
    ASSERT_TRUE(presenter.SendScreen(std::vector<std::uint32_t>(64 * 64, 0xFF2040A0u), 64, 64));
    EXPECT_TRUE(m_controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageDemoUpdateFrame)));

    EXPECT_TRUE(m_connector->StopCommand(2, {}));
    EXPECT_EQ(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageDemoStop)).size(), 1u);
}

TEST_F(ClassConnectorTest, AFailedShowcaseConnectionHoldsTheViewUntilTheStop)
{
    Connect();
    auto& presenting = Enroll(0xF5);
    const auto channel = StartShowcaseNobodyHears(presenting);
    ASSERT_FALSE(HasFailure());
    presenting.SendData(channel, Confirmation());

    // The connection fails: logged, and the view counts as begun. The failure
    // may be logged before the view's start reaches the controller: both come
    // from the handling of the confirmation.
    EXPECT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(1, "COrvelTeacherClassConnectorManager::HandleNetworkError from "
                                       "NetworkErrorSource::eDemoEngine and NetworkErrorCategory::eConnect");
    }));
    ASSERT_TRUE(m_controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageDemoStart)));
    EXPECT_EQ(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageDemoStart)).size(), 1u);

    // A confirmation that names no command but comes from the showcase's
    // channel asks for the view again: refused while the slot is taken.
    const auto confirmFromShowcaseChannel = [&] { return Confirm(presenting, channel, 0x7FFF); };
    m_log.Clear();
    EXPECT_FALSE(confirmFromShowcaseChannel());
    // The connector handled the failure whole before it took this call: nobody was lost.
    EXPECT_TRUE(m_controller->OfType(kLeave).empty());
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::StartReceivingShowcase - a demo engine is running.");
    EXPECT_LOGGED(3, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - failed to start receiving Showcase.");
    EXPECT_TRUE(m_controller->OfType(MessageTypeCode(MessageType::COrvelEventGeneral)).empty());

    // The stop empties the slot; the next showcase reaches its presenter.
    EXPECT_TRUE(m_connector->StopCommand(2, {}));
    EXPECT_EQ(m_controller->OfType(MessageTypeCode(MessageType::COrvelMessageDemoStop)).size(), 1u);
    CSimShowcasePresenter presenter;
    ASSERT_TRUE(presenter.Listen("127.0.0.1"));
    auto showcase = Make<COrvelMessageShowcaseStart>(MessageType::COrvelMessageShowcaseStart);
    showcase->m_nPresenterMcsId = presenting.UserId();
    showcase->m_nIpAddress = Ip(127, 0, 0, 1);
    showcase->m_nPort = presenter.Port();
    ASSERT_TRUE(m_connector->StartCommand(2, {presenting.UserId()}, showcase));
    EXPECT_EQ(NextAdEx(presenting, kChannelAdmit)->channelId, channel);
    EXPECT_TRUE(confirmFromShowcaseChannel());
    ASSERT_TRUE(presenter.Accept());
    const auto general = m_controller->All<COrvelEventGeneral>(MessageTypeCode(MessageType::COrvelEventGeneral));
    ASSERT_EQ(general.size(), 1u);
    EXPECT_EQ(general[0]->nType, eGeneralShowcaseReceiving);
}

// A presenter that confirms again and again while the engine is taken, on
// its command's channel or from the showcase's, is named once a minute with
// how often it came since.
TEST_F(ClassConnectorTest, APresentersRepeatedConfirmationsAreWrittenOnceAMinute)
{
    LineLimiterClock clock;
    Connect();
    auto& presenting = Enroll(0xF6);
    const auto channel = StartShowcaseNobodyHears(presenting);
    ASSERT_FALSE(HasFailure());

    const auto fromPresenter = [&] { Confirm(presenting, presenting.UserId(), channel); };
    const auto fromShowcaseChannel = [&] { Confirm(presenting, channel, 0x7FFF); };
    const std::string running =
        "COrvelTeacherClassConnectorManager::StartReceivingShowcase - a demo engine is running.";
    const std::string notStarted =
        "COrvelTeacherClassConnectorManager::HandleCommandConfirm - failed to start receiving Showcase.";
    const auto lines = [&](int level, const std::string& text) {
        std::size_t n = 0;
        for (const auto& [logged, line] : m_log.Lines())
            n += logged == level && line.rfind(text, 0) == 0;
        return n;
    };

    fromPresenter();  // the view begins
    for (int i = 0; i < 500; ++i) {
        fromPresenter();
        fromShowcaseChannel();
    }
    EXPECT_EQ(lines(2, running), 1u);
    EXPECT_EQ(lines(3, notStarted), 1u);

    clock.NextMinute();
    fromShowcaseChannel();
    EXPECT_EQ(lines(2, running), 2u);
    EXPECT_LOGGED(2, running + " (1000 times since the last line)");
    EXPECT_LOGGED(3, notStarted + " (500 times since the last line)");
    fromPresenter();
    EXPECT_EQ(lines(2, running), 2u);
}

// A computer that is not a student computer has no MAC address to wake.
class CBareUser : public COrvelEntityUserImpl {};

TEST_F(ClassConnectorTest, WakeOnLANSendsOneMagicPacketPerComputer)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(9);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const auto manager = CreateClassroomManager(1);
    std::list<std::shared_ptr<IOrvelEntityUser>> users;
    const std::uint64_t macs[] = {0x8877'0605'0403'0201ull, 0x0000'AABB'CCDD'EEFFull};
    for (const auto mac : macs) {
        std::shared_ptr<IOrvelEntityUser> user;
        ASSERT_TRUE(manager->CreateUser(user));
        std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetMACAddress(mac);
        users.push_back(user);
    }
    users.insert(std::next(users.begin()), std::make_shared<CBareUser>());
    EXPECT_TRUE(m_connector->WakeOnLAN(users));
    EXPECT_LOGGED(2, "COrvelTeacherClassConnectorManager::WakeOnLAN - can't get info object.");
    for (const auto mac : macs) {
        std::uint8_t packet[200];
        ASSERT_EQ(recv(fd, packet, sizeof packet, 0), 102);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(packet[i], 0xFF);
        for (int i = 6; i < 102; ++i)
            EXPECT_EQ(packet[i], static_cast<std::uint8_t>(mac >> (8 * ((i - 6) % 6)))) << i;
    }
    // Opened and closed anew by every call.
    EXPECT_TRUE(m_connector->WakeOnLAN({}));
    close(fd);
}

// The door counts a session by what the teacher made of its join: one that
// sent its join is joining until the teacher takes it as a student, and a
// join the teacher drops or refuses never counts as joined.
TEST_F(ClassConnectorTest, AJoinCountsAtTheDoorAsJoinedOnlyOnceTheTeacherTookItsStudent)
{
    // Nothing runs out while the test looks.
    const ScopedDoorLimits limits([](COrvelConnectionDoor::Limits& l) {
        l.joinDeadline = l.joiningDeadline = l.sentAwayGrace = std::chrono::minutes(10);
    });
    const auto door = COrvelConnectionDoor::Process();
    Connect();
    // Each student from an address of its own: the door counts by address.
    const std::uint32_t kDropped = Ip(127, 0, 0, 71), kTaken = Ip(127, 0, 0, 72);
    auto& dropped = Enroll(0xD1, "127.0.0.71");
    auto& taken = Enroll(0xD2, "127.0.0.72");
    EXPECT_EQ(door->CountNotJoined(kDropped), 1u);
    for (CSimStudent* student : {&dropped, &taken})
        student->SendData(student->UserId(),
                          XcBlock(guidClientInfo, 0, TokenList().ClientInfo(student->UserId()).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin, 2));
    std::map<std::uint16_t, std::uint64_t> sessions;
    for (const auto& join : m_controller->All<COrvelEventStudentJoin>(kJoin))
        sessions[join->m_nMCSId] = join->m_nSession;
    ASSERT_EQ(sessions.size(), 2u);

    // Their joins reached the teacher, which has taken neither.
    for (const std::uint32_t address : {kDropped, kTaken}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(door->CountJoining(address), 1u);
        EXPECT_EQ(door->CountJoined(address), 0u);
        EXPECT_EQ(door->CountNotJoined(address), 0u);
    }

    // Taken under another session's number: nothing changes.
    EXPECT_FALSE(m_connector->TakenAsStudent(taken.UserId(), sessions[taken.UserId()] + 1));
    EXPECT_EQ(door->CountJoined(kTaken), 0u);
    EXPECT_TRUE(m_connector->TakenAsStudent(taken.UserId(), sessions[taken.UserId()]));
    EXPECT_EQ(door->CountJoined(kTaken), 1u);
    EXPECT_EQ(door->CountJoining(kTaken), 0u);

    // The other one's join refused: sent away, among those not joined.
    EXPECT_TRUE(m_connector->DismissStudent(dropped.UserId(), 1, sessions[dropped.UserId()]));
    EXPECT_EQ(door->CountNotJoined(kDropped), 1u);
    EXPECT_EQ(door->CountJoining(kDropped), 0u);
    EXPECT_EQ(door->CountJoined(kDropped), 0u);
}

// The connections of this process from `address` (network byte order) to its local `port`.
std::size_t TeacherConnections(std::uint32_t address, std::uint16_t port)
{
    std::size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own)
            continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 && local.sin_family == AF_INET &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && ntohs(local.sin_port) == port &&
            peer.sin_addr.s_addr == address)
            ++count;
    }
    closedir(dir);
    return count;
}

// Sessions of an address that named themselves and never joined, or sent a
// join the teacher has not taken, give its thumbnail connections no room:
// the spare only.
// A session of an address that sent its join pays for one side connection,
// held at its window until the join is taken; one that never sent it pays
// for none: beyond those and the spare, the address's side connections are
// closed.
TEST_F(ClassConnectorTest, AJoiningSessionOfAnAddressPaysForOneSideConnectionAndOneThatNeverJoinedForNone)
{
    // The session that never joins is stalled at once: one that bound itself
    // a moment ago pays for a side connection as a joining one does.
    const ScopedDoorLimits limits([](COrvelConnectionDoor::Limits& l) {
        l.joinDeadline = l.joiningDeadline = std::chrono::minutes(10);
        l.onTheirWay = std::chrono::milliseconds(0);
    });
    const std::size_t spare = COrvelConnectionDoor::Process()->GetLimits().nSparePerAddress;
    Connect();
    const std::uint32_t kAddress = Ip(127, 0, 0, 73);
    auto& named = Enroll(0xD3, "127.0.0.73");
    auto& joining = Enroll(0xD4, "127.0.0.73");
    joining.SendData(joining.UserId(),
                     XcBlock(guidClientInfo, 0, TokenList().ClientInfo(joining.UserId()).Build(), true));
    ASSERT_TRUE(m_controller->WaitForType(kJoin));
    ASSERT_EQ(COrvelConnectionDoor::Process()->CountNotJoined(kAddress), 1u);
    ASSERT_EQ(COrvelConnectionDoor::Process()->CountJoining(kAddress), 1u);

    const std::size_t opened = spare + 3;
    std::vector<std::unique_ptr<CSimThumbnailStudent>> screens;
    for (std::size_t i = 0; i < opened; ++i) {
        screens.push_back(std::make_unique<CSimThumbnailStudent>());
        screens.back()->BindTo("127.0.0.73");
        ASSERT_TRUE(screens.back()->Connect("127.0.0.1", m_data->thumbnailPort));
        ASSERT_TRUE(screens.back()->Identify(i % 2 ? named.UserId() : joining.UserId()));
    }
    const auto closed = [&] {
        std::size_t count = 0;
        for (auto& screen : screens)
            count += screen->WaitClosed(2);
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return closed() == opened - spare - 1; }, std::chrono::seconds(30)))
        << closed() << " of " << opened << " thumbnail connections closed; the address has no joined session, "
        << "one joining and " << spare << " spare";
    EXPECT_TRUE(WaitUntil([&] { return TeacherConnections(kAddress, m_data->thumbnailPort) == spare + 1; }))
        << "the teacher holds " << TeacherConnections(kAddress, m_data->thumbnailPort) << " of them";
    EXPECT_EQ(COrvelConnectionDoor::Process()->CountWindowed(kAddress), spare + 1);
}

}  // namespace
