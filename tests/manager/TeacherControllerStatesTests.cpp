// The classroom state table: the connection-state events that move a class
// on, the ones that are ignored, and the reports that a stopped controller
// or a gone application no longer receives.
#include <memory>

#include <gtest/gtest.h>

#include "command/manager/TeacherController.h"
#include "command/messages/OrvelEventConnectionState.h"
#include "command/messages/OrvelEventDelay.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/manager/RecordingClassroomEvents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

// Spelled out as numbers rather than taken from ClassroomState, so the tests also pin the integers
// that reach the application's sink and the text lookup.
constexpr int kStarted = 0, kStarting = 1, kStopped = 2, kStopping = 3;

// Takes a bare integer, so a test can also send a value that names no connection state, and
// returns the base type that the handler accepts.
std::shared_ptr<COrvelMessageBase> ConnectionState(std::uint32_t state)
{
    auto event = std::make_shared<COrvelEventConnectionState>();
    event->nState = state;
    return event;
}

// Each test gets its own controller over a repository holding the one classroom C1. The controller
// is built but not started, because one test needs to set a state before Start.
class TeacherControllerStatesTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_data->discoveryPort = FreeUdpPort();
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        ASSERT_TRUE(m_repository->CreateClassroom(classroom));
        classroom->SetId("C1");
        ASSERT_TRUE(m_repository->AddClassroom(classroom));
        m_controller = std::make_shared<CTeacherController>(m_data, m_events, m_repository);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion ends SetUp early, and then there is no controller
        // yet. A test may have stopped the controller already, so the result of this second Stop
        // is not checked.
        if (m_controller)
            m_controller->Stop(true);
    }

    std::shared_ptr<CConnectorTeacherData> m_data = std::make_shared<CConnectorTeacherData>();
    std::shared_ptr<CRecordingClassroomEvents> m_events = std::make_shared<CRecordingClassroomEvents>();
    std::shared_ptr<IOrvelClassroomManager> m_repository = CreateClassroomManager(1);
    // Declared last, so it is destroyed first, while the fixture still holds the data, the sink
    // and the repository.
    std::shared_ptr<CTeacherController> m_controller;
};

TEST_F(TeacherControllerStatesTest, ConnectionEventsOutOfTheirStateChangeNothing)
{
    ASSERT_TRUE(m_controller->Start());
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopped);
    // Stopped: neither a connected nor a disconnected event moves it.
    m_controller->OnEventConnectionState(ConnectionState(eClassroomConnected));
    m_controller->OnEventConnectionState(ConnectionState(eClassroomDisconnected));
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopped);
    // An empty record shows that Start itself reported nothing either, not just that the two
    // events were ignored.
    EXPECT_TRUE(m_events->Calls().empty());

    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(m_controller->StartClassroom("C1", nullptr, classroom));
    // StartClassroom can return before Started is reported, so the test waits for the whole
    // sequence before sending events meant for a started class.
    ASSERT_TRUE(WaitUntil([&] { return m_events->States() == std::vector<int>{kStarting, kStarted}; }));
    // Started: a disconnected event, a repeated connected event and an
    // unknown state are ignored.
    for (const std::uint32_t state : {2u, 0u, 1u, 3u})
        m_controller->OnEventConnectionState(ConnectionState(state));
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Started);
    // A message of another type goes through the same base pointer; the handler has to notice, log
    // it and leave the state alone.
    m_controller->OnEventConnectionState(std::make_shared<COrvelEventDelay>());
    EXPECT_LOGGED(3, "CTeacherController::OnEventConnectionState - invalid input parameter.");
    EXPECT_EQ(m_events->States(), (std::vector<int>{kStarting, kStarted}));

    ASSERT_TRUE(m_controller->StopClassroom());
    // The state is stored before it is reported: the report is what to wait for.
    ASSERT_TRUE(WaitUntil([&] { return m_events->States().size() == 4; }));
    // Comparing the full list also catches a stray report from the ignored events that arrived
    // late: it would sit between Started and Stopping.
    EXPECT_EQ(m_events->States(), (std::vector<int>{kStarting, kStarted, kStopping, kStopped}));
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopped);
}

TEST_F(TeacherControllerStatesTest, AStoppedControllerNeitherStoresNorReportsAState)
{
    // Sent before Start, so it must not be reported. The state is not read back here; the final
    // list, which holds Stopping alone, is what covers this call.
    m_controller->SetClassroomState(ClassroomState::Starting);
    ASSERT_TRUE(m_controller->Start());
    m_controller->SetClassroomState(ClassroomState::Stopping);
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopping);
    ASSERT_TRUE(m_controller->Stop(true));
    m_controller->SetClassroomState(ClassroomState::Started);
    // Still the value stored before Stop, which shows that stopping the controller does not itself
    // set a new state.
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopping);
    EXPECT_EQ(m_events->States(), std::vector<int>{kStopping});
}

TEST_F(TeacherControllerStatesTest, WithoutTheApplicationsSinkTheStateStillChanges)
{
    ASSERT_TRUE(m_controller->Start());
    // Dropping the fixture's pointer is enough to make the sink disappear, so this test relies on
    // the controller not owning it. The missing sink costs a log entry, not the state change.
    m_events.reset();
    m_controller->SetClassroomState(ClassroomState::Starting);
    EXPECT_EQ(m_controller->GetClassroomState(), ClassroomState::Starting);
    EXPECT_LOGGED(3, "CTeacherController::SetClassroomState - null classroom events handler.");
}

// Needs no fixture because the lookup is static. The values 4 and -1 lie just outside either end
// of the range 0 to 3.
TEST(TeacherControllerStateText, NamesEachStateAndUnknownValues)
{
    const std::pair<int, const char*> table[] = {{kStarted, " [current state is Started]."},
                                                 {kStarting, " [current state is Starting]."},
                                                 {kStopped, " [current state is Stopped]."},
                                                 {kStopping, " [current state is Stopping]."},
                                                 {4, " [current state is unknown]."},
                                                 {-1, " [current state is unknown]."}};
    for (const auto& [state, text] : table)
        EXPECT_EQ(CTeacherController::GetClassroomStateText(state), text);
}

}  // namespace
