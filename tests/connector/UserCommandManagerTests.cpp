// The user command manager against a real session layer and simulated
// students: channels convened per command, admits, stops with their stop
// message and expel, and the ends of commands.
#include <gtest/gtest.h>

#include "command/connector/OrvelUserCommand.h"
#include "command/connector/OrvelUserCommandManager.h"
#include "command/mcs/OrvelMCSNodeController.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkLayerHold.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::sim;
using namespace orvel::test;
using orvel::mcs::kGlobalDomainId;

namespace {

// Drives a command manager bound to a real session layer on loopback and reads, at three enrolled
// simulated students, what its calls send. The fixture builds the provider, the domain and the
// teacher's user first, because the manager is initialised with all of them, and enrolls the
// students last. Tests then start and stop commands by number and compare the packets received
// with the manager's own bookkeeping of channels, users and messages. The sink declared here
// accepts indications without looking at them. The closing test works on a bare command object and
// needs no network.
class CNoIndications : public IOrvelMCSIndicationEvents {
public:
    bool OnIndicationEvent(const std::shared_ptr<COrvelMessageBase>&) override { return true; }
};

// The widening test compares messages by pointer, so it tells two messages of one type apart only
// as long as they are separate objects.
std::shared_ptr<COrvelMessageBase> Message(MessageType type)
{
    return COrvelMessageFactory::CreateMessage(MessageTypeCode(type));
}

class UserCommandManagerTest : public LoggedTest {
protected:
    // A failed assertion here skips the test body but not TearDown, which therefore has to cope
    // with a half-built fixture.
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(m_layer.Started());
        m_provider = std::make_shared<COrvelMCSNodeController>(m_sink, true);
        m_port = FreeTcpPort();
        ASSERT_TRUE(m_provider->Initialize(m_port, 5));
        ASSERT_TRUE(m_provider->CreateDomain(kGlobalDomainId));
        // Writes the teacher's user id into m_nTeacher. The manager is initialised with it next,
        // and admits are later expected to name it as the channel's owner.
        ASSERT_TRUE(m_provider->AttachUser(kGlobalDomainId, m_nTeacher));
        ASSERT_TRUE(m_manager.Initialize(m_provider, kGlobalDomainId, m_nTeacher, m_provider->GetNodeId()));
        // The order fixes the indices used in the tests: Id(0) and S(0) are node 0x51, Id(2) and
        // S(2) are node 0x53.
        for (std::uint64_t node : {0x51, 0x52, 0x53}) {
            m_students.push_back(std::make_unique<CSimStudent>(node));
            ASSERT_TRUE(m_students.back()->Enroll("127.0.0.1", m_port));
        }
    }
    void TearDown() override
    {
        // The students go before the domain and the listener they are enrolled with.
        m_students.clear();
        // Still null when SetUp ended before the provider was made.
        if (m_provider) {
            m_provider->DeleteDomain(kGlobalDomainId);
            m_provider->Uninitialize();
        }
    }
    std::uint16_t Id(std::size_t i) { return m_students[i]->UserId(); }
    CSimStudent& S(std::size_t i) { return *m_students[i]; }
    // Gives 0 for a command the manager does not know, so a test can read 0 as "this command has
    // ended".
    std::uint16_t ChannelOf(int commandId)
    {
        COrvelUserCommandManager::CommandPtr command;
        return m_manager.FindCommand(commandId, command) ? command->GetChannelId() : 0;
    }

    // First, so that it outlives everything that uses the layer.
    NetworkLayerHold m_layer;
    std::shared_ptr<CNoIndications> m_sink = std::make_shared<CNoIndications>();
    std::shared_ptr<COrvelMCSNodeController> m_provider;
    // Declared after the provider, so it is destroyed before the fixture lets go of the provider.
    COrvelUserCommandManager m_manager;
    std::uint16_t m_port = 0;
    std::uint16_t m_nTeacher = 0;
    std::vector<std::unique_ptr<CSimStudent>> m_students;
};

TEST_F(UserCommandManagerTest, StartingAgainWidensTheCommandAndReadmitsEveryListedStudent)
{
    const auto first = Message(MessageType::COrvelMessageWebFilterStart);
    const auto second = Message(MessageType::COrvelMessageWebFilterStart);
    // The last argument decides about a message already stored: with false a repeated start keeps
    // the old one, with true it puts the new one in its place.
    ASSERT_TRUE(m_manager.StartCommand(6, {Id(0)}, first, false));
    const auto channel = ChannelOf(6);
    EXPECT_GE(channel, 32768);
    // Taking the first admit here keeps it from being mistaken for the second one in the loop
    // below.
    const auto admit = NextAdEx(S(0), kChannelAdmit);
    ASSERT_TRUE(admit);
    EXPECT_EQ(admit->channelId, channel);
    EXPECT_EQ(admit->ownerId, m_nTeacher);
    EXPECT_EQ(admit->users, std::vector<std::uint16_t>{Id(0)});

    ASSERT_TRUE(m_manager.StartCommand(6, {Id(0), Id(1)}, second, false));
    EXPECT_EQ(ChannelOf(6), channel);
    // Each listed student is admitted again, told of itself alone.
    for (const int i : {0, 1}) {
        const auto again = NextAdEx(S(i), kChannelAdmit);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->channelId, channel);
        EXPECT_EQ(again->users, std::vector<std::uint16_t>{Id(i)});
    }
    COrvelUserCommandManager::CommandPtr command;
    ASSERT_TRUE(m_manager.FindCommand(6, command));
    EXPECT_EQ(command->GetMessage(), first);  // not replaced
    EXPECT_EQ(command->GetUserCount(), 2);

    // `command` was looked up before this call, so the check that follows also shows that the
    // existing command object is updated and not swapped for a new one.
    ASSERT_TRUE(m_manager.StartCommand(6, {Id(2)}, second, true));
    EXPECT_EQ(command->GetMessage(), second);

    // One student in two commands: stopping one leaves the other alone.
    ASSERT_TRUE(m_manager.StartCommand(5, {Id(0)}, Message(MessageType::COrvelMessageBlankScreenText), false));
    EXPECT_NE(ChannelOf(5), channel);
    // No count of students can be -1, so the 0 expected below must have been written by
    // StopCommand.
    int remaining = -1;
    EXPECT_TRUE(m_manager.StopCommand(5, {Id(0)}, Message(MessageType::COrvelMessageBlankScreenStop), remaining));
    EXPECT_EQ(remaining, 0);
    // With its only student stopped, the command is gone, and ChannelOf falls back to 0.
    EXPECT_EQ(ChannelOf(5), 0);
    ASSERT_TRUE(m_manager.FindCommand(6, command));
    EXPECT_TRUE(command->HasUser(Id(0)));
}

TEST_F(UserCommandManagerTest, StopReachesOnlyTheCommandsStudentsAndTheLastOneEndsIt)
{
    ASSERT_TRUE(m_manager.StartCommand(9, {Id(0), Id(1)}, Message(MessageType::COrvelMessageLiveViewStart), false));
    const auto channel = ChannelOf(9);
    int remaining = -1;
    // Student 2 is not in the command: it gets nothing.
    EXPECT_TRUE(m_manager.StopCommand(9, {Id(1), Id(2)}, Message(MessageType::COrvelMessageLiveViewStop), remaining));
    // Of the two students started, one was listed and removed: 2 - 1 = 1. The listed outsider does
    // not change the count.
    EXPECT_EQ(remaining, 1);
    const auto stop = NextCommand(S(1), channel);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->tag, COrvelMessageMCSCommand::kCommandTag);
    // The packet's command id equals the type of the message inside it, 32, and is not the number
    // 9 under which the manager keeps the command.
    EXPECT_EQ(stop->commandId, 32u);
    EXPECT_EQ(stop->innerType, 32);
    const auto expel = NextAdEx(S(1), kChannelExpel);
    ASSERT_TRUE(expel);
    EXPECT_EQ(expel->users, std::vector<std::uint16_t>{Id(1)});
    // The 100 ms give a stray packet time to arrive. By then that time has passed for student 0
    // too, so 1 ms is enough in the next check.
    EXPECT_FALSE(NextCommand(S(2), 0, std::chrono::milliseconds(100)));
    EXPECT_FALSE(NextCommand(S(0), 0, std::chrono::milliseconds(1)));

    // Nobody listed belongs: nothing is sent, the command stays.
    EXPECT_TRUE(m_manager.StopCommand(9, {Id(2)}, Message(MessageType::COrvelMessageLiveViewStop), remaining));
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(ChannelOf(9), channel);

    EXPECT_TRUE(m_manager.StopCommand(9, {Id(0)}, Message(MessageType::COrvelMessageLiveViewStop), remaining));
    EXPECT_EQ(remaining, 0);
    COrvelUserCommandManager::CommandPtr command;
    EXPECT_FALSE(m_manager.FindCommand(9, command));

    // The command ended with its last student, so a further stop fails and does not count as a
    // stop with nothing to do.
    EXPECT_FALSE(m_manager.StopCommand(9, {Id(0)}, Message(MessageType::COrvelMessageLiveViewStop), remaining));
    EXPECT_LOGGED(2, "COrvelUserCommandManager::StopCommand - command doesn't exist.");
}

TEST_F(UserCommandManagerTest, ShowcaseStopTellsEveryStudentExpelsThemAndFreesTheChannel)
{
    // Takes no command number and no students. With no showcase running it fails with the same log
    // line as StopCommand.
    EXPECT_FALSE(m_manager.StopShowcaseCommand(Message(MessageType::COrvelMessageShowcaseStop)));
    EXPECT_LOGGED(2, "COrvelUserCommandManager::StopCommand - command doesn't exist.");

    // StopShowcaseCommand ends the command numbered 2, so the showcase has to be started under
    // that number.
    ASSERT_TRUE(m_manager.StartCommand(2, {Id(0), Id(1)}, Message(MessageType::COrvelMessageShowcaseStart), false));
    const auto channel = ChannelOf(2);
    EXPECT_TRUE(m_manager.StopShowcaseCommand(Message(MessageType::COrvelMessageShowcaseStop)));
    for (std::size_t i : {0u, 1u}) {
        const auto stop = NextCommand(S(i), channel);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->commandId, 56u);
        ASSERT_TRUE(NextAdEx(S(i), kChannelExpel));
    }
    COrvelUserCommandManager::CommandPtr command;
    EXPECT_FALSE(m_manager.FindCommand(2, command));
    // The channel was disbanded: a new command gets the same first free id.
    ASSERT_TRUE(m_manager.StartCommand(5, {Id(2)}, Message(MessageType::COrvelMessageBlankScreenText), false));
    EXPECT_EQ(ChannelOf(5), channel);
}

TEST_F(UserCommandManagerTest, FailuresLeaveNoTrace)
{
    // A second initialisation while the provider lives is refused.
    EXPECT_FALSE(m_manager.Initialize(m_provider, kGlobalDomainId, m_nTeacher, 1));
    EXPECT_LOGGED(3, "COrvelUserCommandManager::Initialize - manager already initialized.");

    // A channel that cannot be convened (no such domain) makes no command.
    COrvelUserCommandManager other;
    // Initialize accepts a domain that does not exist. The error shows up when StartCommand needs
    // a channel there, and is logged twice, by the inner step and by StartCommand.
    ASSERT_TRUE(other.Initialize(m_provider, 0x1234, m_nTeacher, 1));
    EXPECT_FALSE(other.StartCommand(5, {Id(0)}, Message(MessageType::COrvelMessageBlankScreenText), false));
    EXPECT_LOGGED(3, "COrvelUserCommandManager::CreateCommand - can't create private channel object.");
    EXPECT_LOGGED(3, "COrvelUserCommandManager::StartCommand - failed to create command.");
    COrvelUserCommandManager::CommandPtr command;
    EXPECT_FALSE(other.FindCommand(5, command));

    // Without a provider every provider-bound operation fails and says so.
    ASSERT_TRUE(m_manager.StartCommand(5, {Id(0)}, Message(MessageType::COrvelMessageBlankScreenText), false));
    // Lets go of the provider but keeps the commands: number 5 can still be found, while sending
    // for it fails.
    ASSERT_TRUE(m_manager.Uninitialize());
    ASSERT_TRUE(m_manager.FindCommand(5, command));
    EXPECT_FALSE(m_manager.SendDataRequest(command, {Id(0)}, Message(MessageType::COrvelMessageBlankScreenStop)));
    EXPECT_LOGGED(3, "COrvelUserCommandManager::SendDataRequest - invalid provider object.");
    EXPECT_TRUE(m_manager.FindCommand(5, command));
    // After Uninitialize a new initialisation is accepted.
    EXPECT_TRUE(m_manager.Initialize(m_provider, kGlobalDomainId, m_nTeacher, m_provider->GetNodeId()));
    // The command from before the new initialisation can be used again, and an empty list of
    // receivers counts as success.
    EXPECT_TRUE(m_manager.SendDataRequest(command, {}, Message(MessageType::COrvelMessageBlankScreenStop)));
}

TEST(UserCommandTest, SetsKeepOrderAndRefuseDuplicates)
{
    // No message is needed, since just the user and node sets are exercised.
    COrvelUserCommand command(2, 40000, nullptr);
    EXPECT_TRUE(command.AddUser(1003));
    EXPECT_TRUE(command.AddUser(1002));
    EXPECT_FALSE(command.AddUser(1003));
    std::vector<std::uint16_t> users;
    command.GetUsers(users);
    // The order is by value, not by insertion: 1003 went in first and comes out second.
    EXPECT_EQ(users, (std::vector<std::uint16_t>{1002, 1003}));
    EXPECT_TRUE(command.AddPendingNode(5));
    EXPECT_TRUE(command.AddPendingNode(-7));
    EXPECT_FALSE(command.AddPendingNode(5));
    std::vector<std::int64_t> nodes;
    command.GetPendingNodes(nodes);
    // Node ids compare as signed numbers, so -7 comes before 5. Compared as unsigned, it would
    // come last.
    EXPECT_EQ(nodes, (std::vector<std::int64_t>{-7, 5}));
}

}  // namespace
