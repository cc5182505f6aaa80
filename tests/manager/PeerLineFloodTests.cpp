// A student that sends the same refused thing thousands of times, through
// every way in the teacher has, makes it write its line once, and once more
// only after a minute, carrying how often it happened since: the log, whose
// folder is bounded, keeps the teacher's own history of the day.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tests/support/DoorLimits.h"
#include "tests/support/LineFlood.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/McsBuilders.h"
#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

using namespace orvel::test;
using namespace orvel::sim;

namespace {

const std::uint32_t kHeader[5] = {1, 2, 3, 4, 5};

enum class Way {
    StrangerContainers,         // a session connection that never joined sends containers
    ForgedSenderIds,            // a member's containers name another sender
    UnsolicitedAdmits,          // a session connection sends what only the teacher sends
    FramesOfNoMember,           // a thumbnail connection names a session that never joined
    ThumbnailConnectionsOfAnother,  // connection after connection names a student of another computer
    WrongClassCodes,            // requests to join with a wrong code
    Reconnects,                 // the same computer takes its node id again and again
    NodeOfAnotherComputer,      // another computer takes a live node id
    ThumbnailConnectionsDropped,  // a member's computer opens thumbnail connections and drops them
    SessionConnectionsDropped,    // a computer attaches to the session and drops the connection
    UnloadablePackets,            // a session connection sends packets of a known type and no body
    MalformedLeaveLists,          // a session connection sends leaves that name no user, or two
    ContainersOfManySessions,     // a computer sends containers on many sessions that never joined
};

// The sessions one computer opens for the flood of containers.
constexpr int kSessionsOfOneComputer = 64;
// How long a session may take to be made or closed beside the flood on a
// busy machine: a bound for failing, not a wait.
constexpr CSimStudent::Timeout kPatience{20000};

using Case = LineFloodCase<Way>;

class PeerLineFloodTest : public StartedControllerTest, public ::testing::WithParamInterface<Case> {
protected:
    // A computer joined as a member at `address`, on the class's session.
    std::unique_ptr<CSimStudent> JoinMember(const std::string& address, std::uint64_t node, const std::string& id)
    {
        auto session = std::make_unique<CSimStudent>(node);
        session->BindTo(address);
        if (!session->Enroll("127.0.0.1", m_data->connectorPort, kPatience))
            return nullptr;
        MachineInfo machine;
        machine.machineName = std::wstring(id.begin(), id.end());
        machine.userName = L"pupil";
        UserInfo user;
        user.machineId = id;
        if (!session->SendData(session->UserId(), XcBlock(guidClientInfo, 0,
                                                          TokenList()
                                                              .ClientInfo(session->UserId())
                                                              .Machine(machine)
                                                              .User(user)
                                                              .Build(),
                                                          true)))
            return nullptr;
        return session;
    }

    std::unique_ptr<CSimStudent> Attached(const std::string& address, std::uint64_t node)
    {
        auto session = std::make_unique<CSimStudent>(node);
        session->BindTo(address);
        return session->Enroll("127.0.0.1", m_data->connectorPort, kPatience) ? std::move(session) : nullptr;
    }

    void Prepare(Way way)
    {
        switch (way) {
        case Way::StrangerContainers:
        case Way::UnsolicitedAdmits:
        case Way::UnloadablePackets:
        case Way::MalformedLeaveLists:
            m_session = Attached("127.0.0.3", 0x901);
            ASSERT_TRUE(m_session);
            break;
        case Way::ContainersOfManySessions:
            // The door keeps a computer to a few sessions that have not
            // joined; this flood is of their containers, many sessions' worth.
            m_doorLimits.emplace([](COrvelConnectionDoor::Limits& limits) {
                limits.nNotJoinedPerAddress = kSessionsOfOneComputer;
                limits.joinDeadline = std::chrono::minutes(10);
            });
            for (int i = 0; i < kSessionsOfOneComputer; ++i) {
                m_sessions.push_back(Attached("127.0.0.3", 0xA00 + i));
                ASSERT_TRUE(m_sessions.back()) << i;
            }
            break;
        case Way::ForgedSenderIds:
        case Way::ThumbnailConnectionsOfAnother:
        case Way::NodeOfAnotherComputer:
        case Way::ThumbnailConnectionsDropped:
            m_classroom->SetOpenEnrollment(true);
            m_session = JoinMember("127.0.0.2", 0x902, "MA");
            ASSERT_TRUE(m_session);
            ASSERT_TRUE(m_events->WaitFor("Join"));
            break;
        case Way::FramesOfNoMember:
            // A naming of an id that no session of its computer holds is
            // refused at once; one of its own session is taken.
            m_session = Attached("127.0.0.3", 0x901);
            ASSERT_TRUE(m_session);
            m_thumbnails = std::make_unique<CSimThumbnailStudent>();
            m_thumbnails->BindTo("127.0.0.3");
            ASSERT_TRUE(m_thumbnails->Connect("127.0.0.1", m_data->thumbnailPort));
            ASSERT_TRUE(m_thumbnails->Identify(m_session->UserId()));
            break;
        case Way::WrongClassCodes:
            m_discovery = std::make_unique<CSimDiscoveryStudent>(StudentIdentity{"MC", u"PCC"}, "127.0.0.3");
            ASSERT_TRUE(m_discovery->Open(m_data->discoveryPort));
            break;
        case Way::Reconnects:
            m_session = Attached("127.0.0.3", 0x903);
            ASSERT_TRUE(m_session);
            break;
        case Way::SessionConnectionsDropped: break;
        }
    }

    // One message (or connection) of the flood.
    bool SendOne(Way way)
    {
        switch (way) {
        case Way::StrangerContainers:
            return m_session->SendData(m_session->UserId(), DataContainer(kDataContainerNickname, {'S', 0}));
        case Way::ForgedSenderIds:
            return m_session->SendData(m_session->UserId(), DataContainer(kDataContainerNickname, {'F', 0}),
                                       static_cast<std::uint16_t>(m_session->UserId() + 100));
        case Way::UnsolicitedAdmits: {
            AdExFields admit;
            admit.domain = kGlobalDomain;
            admit.ownerId = m_session->UserId();
            admit.channelId = m_session->UserId();
            admit.users = {m_session->UserId()};
            return m_session->SendBytes(AdEx(kChannelAdmit, admit));
        }
        case Way::FramesOfNoMember:
            return m_thumbnails->Send(ThumbnailFrame(kHeader, {0xFF, 0xD8, 0xFF, 0xD9}));
        case Way::ThumbnailConnectionsOfAnother: {
            CSimThumbnailStudent other;
            other.BindTo("127.0.0.3");
            if (!other.Connect("127.0.0.1", m_data->thumbnailPort) || !other.Identify(m_session->UserId()))
                return false;
            other.Send(ThumbnailFrame(kHeader, {0x0B}));  // it may be closed for its naming by now
            return other.WaitClosed(5000);
        }
        case Way::WrongClassCodes:
            return m_discovery->RequestConnection("ZZZZZZZZ", "127.0.0.1");
        case Way::Reconnects: {
            // The new connection takes the node over; the old one is closed.
            auto again = Attached("127.0.0.3", 0x903);
            if (!again)
                return false;
            m_session = std::move(again);
            return true;
        }
        case Way::NodeOfAnotherComputer: {
            CSimStudent other(0x902);
            other.BindTo("127.0.0.3");
            if (!other.Connect("127.0.0.1", m_data->connectorPort))
                return false;
            // Refused: no answer comes, the connection is closed.
            other.DomainConnect(std::chrono::milliseconds(0));
            return other.WaitClosed(kPatience);
        }
        case Way::ThumbnailConnectionsDropped: {
            CSimThumbnailStudent again;
            again.BindTo("127.0.0.2");
            if (!again.Connect("127.0.0.1", m_data->thumbnailPort) || !again.Identify(m_session->UserId()))
                return false;
            again.Reset();
            return true;
        }
        case Way::SessionConnectionsDropped: {
            auto dropped = Attached("127.0.0.3", 0x904 + (m_nDropped++ % 2));
            if (!dropped)
                return false;
            dropped->Reset();
            return true;
        }
        case Way::UnloadablePackets:
            return m_session->SendBytes(PacketHeader(16, 109));
        case Way::MalformedLeaveLists: {
            using Entries = std::vector<std::pair<std::uint16_t, std::uint64_t>>;
            const Entries noUser;
            const Entries twoUsers{{m_session->UserId(), m_session->NodeId()}, {0x3FF, 0x9FF}};
            return m_session->SendBytes(DeleteListUsers(kGlobalDomain, m_nSent++ % 2 == 0 ? noUser : twoUsers));
        }
        case Way::ContainersOfManySessions: {
            const auto& session = m_sessions[m_nSent++ % kSessionsOfOneComputer];
            return session->SendData(session->UserId(), DataContainer(kDataContainerNickname, {'M', 0}));
        }
        }
        return false;
    }

    // The floods come from sessions that never join.
    orvel::test::ScopedWholeReads m_wholeReads;
    std::optional<orvel::test::ScopedDoorLimits> m_doorLimits;
    std::unique_ptr<CSimStudent> m_session;
    std::unique_ptr<CSimThumbnailStudent> m_thumbnails;
    std::unique_ptr<CSimDiscoveryStudent> m_discovery;
    std::vector<std::unique_ptr<CSimStudent>> m_sessions;
    int m_nDropped = 0;
    int m_nSent = 0;
};

TEST_P(PeerLineFloodTest, AFloodWritesItsLineOnceAMinuteWithTheCount)
{
    const Case& c = GetParam();
    LineLimiterClock clock;
    Prepare(c.way);
    ASSERT_FALSE(HasFatalFailure());
    m_log.Clear();

    for (int i = 0; i < c.count; ++i)
        ASSERT_TRUE(SendOne(c.way)) << i;
    ExpectTheLineOnceAMinuteUntilOneCounts(
        clock, [&] { return LinesStartingWith(m_log, c.level, c.line); }, [&] { return SendOne(c.way); });
    // Nothing else the flood caused is written at each message either.
    EXPECT_LE(m_log.Lines().size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(
    WaysIn, PeerLineFloodTest,
    ::testing::Values(
        Case{"StrangerContainers", Way::StrangerContainers, 3000, 3,
             "CTeacherController::OnMsgDataContainer - cannot get the users in class."},
        Case{"ForgedSenderIds", Way::ForgedSenderIds, 3000, 1, "COrvelMCSDomain::OnChannelSend - user "},
        Case{"UnsolicitedAdmits", Way::UnsolicitedAdmits, 3000, 1,
             "COrvelMCSDomain::OnChannelAdmit - not solicited from a student; ignored."},
        Case{"FramesOfNoMember", Way::FramesOfNoMember, 3000, 3,
             "CTeacherController::OnMsgScreenFrameReceived cannot get the users in class"},
        Case{"ThumbnailConnectionsOfAnother", Way::ThumbnailConnectionsOfAnother, 300, 2,
             "COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail connection from 127.0.0.3 names user "},
        Case{"WrongClassCodes", Way::WrongClassCodes, 3000, 1,
             "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code ZZZZZZZZ from PCC"},
        Case{"Reconnects", Way::Reconnects, 200, 2,
             "COrvelMCSConnectionManager::InitializeConnection - close old connection"},
        Case{"NodeOfAnotherComputer", Way::NodeOfAnotherComputer, 200, 1,
             "COrvelMCSConnectionManager::InitializeConnection - node "},
        Case{"ThumbnailConnectionsDropped", Way::ThumbnailConnectionsDropped, 300, 2,
             "COrvelTeacherClassConnectorManager::HandleNetworkError - thumbnail connection of user "},
        Case{"SessionConnectionsDropped", Way::SessionConnectionsDropped, 200, 1,
             "COrvelTeacherClassConnectorManager::HandleNetworkError from "},
        Case{"UnloadablePackets", Way::UnloadablePackets, 3000, 3,
             "COrvelMCSUtils::ReceivePacket - load message failed. MessageType: "},
        Case{"MalformedLeaveLists", Way::MalformedLeaveLists, 1000, 3,
             "COrvelMCSDomain::OnDeleteListUsers - can handle only one userId ."},
        Case{"ContainersOfManySessions", Way::ContainersOfManySessions, 3000, 3,
             "CTeacherController::OnMsgDataContainer - cannot get the users in class."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
