// The teacher manager's own rules: what it refuses without a controller, how
// its start and stop behave, and that its lock never makes a feature or a
// callback wait behind a thread join.
#include <functional>

#include <gtest/gtest.h>

#include "command/CreateTeacherManager.h"
#include "command/FeatureId.h"
#include "command/manager/TeacherManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/ApplicationEventSink.h"
#include "tests/support/TeacherAppData.h"

using namespace orvel::test;

namespace {

// Checks how the teacher manager answers before it has a controller, after a stop, after a start
// that failed and after a class that could not open its port. The fixture builds a fresh manager
// over an in-memory repository for each test, and the creation call also fills the classroom,
// feature and discovery pointers the tests go on to use. Tests compare the returned value with the
// captured log line and with the states the event sink recorded. A class needs Start first, then
// StartClassroom, and its Started state is awaited through the sink.
class TeacherManagerTest : public LoggedTest {
protected:
    std::shared_ptr<CTeacherAppData> m_data = std::make_shared<CTeacherAppData>();
    std::shared_ptr<CApplicationEventSink> m_events = std::make_shared<CApplicationEventSink>();
    std::shared_ptr<IOrvelClassroomManager> m_classrooms;
    std::shared_ptr<IOrvelFeatureManager> m_features;
    std::shared_ptr<IOrvelDiscoveryManager> m_discovery;
    // Has to stay the last field: members are initialized in declaration order, and this
    // initializer passes all the fields above it. On destruction the order turns round, so the
    // fixture lets go of the manager before the data and the event sink.
    std::shared_ptr<ITeacherManager> m_manager =
        CreateTeacherManager(m_data, m_events, eRepositoryInMemory, m_classrooms, m_features, m_discovery);
};

// Pairs one manager call with the log text its refusal must leave. A std::function lets lambdas
// with and without captures share one table.
struct Refusal {
    const char* text;
    std::function<bool(ITeacherManager&)> call;
};

TEST_F(TeacherManagerTest, WithoutAControllerEveryClassroomOperationIsRefusedWithItsText)
{
    // StartCommand and StopCommand need a feature to be called with; the feature manager can
    // create one while no controller exists.
    std::shared_ptr<IOrvelFeature> feature;
    ASSERT_TRUE(m_features->CreateFeature(eFeatureBlankScreen, feature));
    // The lambdas below capture this vector and the feature by reference, so both must outlive the
    // table.
    const std::vector<std::uint16_t> ids{5};
    const Refusal refusals[] = {
        {"CTeacherManager::IsClassroomStarted - invalid teacher controller.",
         [](ITeacherManager& m) { return m.IsClassroomStarted(); }},
        {"CTeacherManager::IsClassroomStopped - invalid teacher controller.",
         [](ITeacherManager& m) { return m.IsClassroomStopped(); }},
        {"CTeacherManager::StartClassroom - invalid teacher controller.",
         [](ITeacherManager& m) { return m.StartClassroom("A"); }},
        {"CTeacherManager::StopClassroom - invalid teacher controller.",
         [](ITeacherManager& m) { return m.StopClassroom(); }},
        {"CTeacherManager::Dismiss - invalid teacher controller.",
         [](ITeacherManager& m) { return m.Dismiss("A", "B", 4); }},
        {"CTeacherManager::DismissStudents - invalid teacher controller.",
         [](ITeacherManager& m) { return m.DismissStudents("A", {{"B", 4}, {"C", 1}}); }},
        {"CTeacherManager::SendDataContainer - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.SendDataContainer(ids, 2, "x", 1); }},
        {"CTeacherManager::StartFileTransfer - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.StartFileTransfer(ids, L"/tmp/f", 1); }},
        {"CTeacherManager::RequestFileTransfer - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.RequestFileTransfer(ids, L"f", 1); }},
        {"CTeacherManager::StopFileTransferSend - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.StopFileTransferSend(ids); }},
        {"CTeacherManager::StopFileTransferRequest - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.StopFileTransferRequest(ids); }},
        {"CTeacherManager::StartCommand - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.StartCommand(feature, {}); }},
        {"CTeacherManager::StopCommand - invalid teacher controller.",
         [&](ITeacherManager& m) { return m.StopCommand(feature); }},
        {"CTeacherManager::SetThumbnailSize - invalid teacher controller.",
         [](ITeacherManager& m) {
             // The result here is fixed, so the shared EXPECT_FALSE says nothing about this entry;
             // only the log line tests it.
             m.SetThumbnailSize(160, 120);
             return false;
         }},
    };
    for (int round = 0; round < 2; ++round) {  // before Start, then after Stop
        for (const auto& refusal : refusals) {
            // Without the clear, a text logged in round 0 would still satisfy the same check in
            // round 1.
            m_log.Clear();
            EXPECT_FALSE(refusal.call(*m_manager)) << refusal.text;
            EXPECT_LOGGED(3, refusal.text);
        }
        // Starts out filled, so the check below shows that a refused call empties the caller's
        // string instead of leaving the old id in it.
        std::string id = "left over";
        EXPECT_FALSE(m_manager->GetStartedClassroomId(id));
        EXPECT_TRUE(id.empty());
        EXPECT_LOGGED(3, "CTeacherManager::GetStartedClassroomId - invalid teacher controller.");
        // Only the first round starts and stops the manager, so the second round meets one that
        // had a controller and gave it up. Both must refuse with the same texts.
        if (round == 0) {
            ASSERT_TRUE(m_manager->Start());
            ASSERT_TRUE(m_manager->Stop(true));
        }
    }
    // Neither the refusals nor a start and stop without a class may reach the application as an
    // event.
    EXPECT_TRUE(m_events->Calls().empty());
}

TEST_F(TeacherManagerTest, StopWithoutStartAndStopTwiceSucceed)
{
    // Stop counts a manager that is not running as success, both before the first Start and on the
    // repeated call at the end.
    EXPECT_TRUE(m_manager->Stop(false));
    ASSERT_TRUE(m_manager->Start());
    EXPECT_TRUE(m_manager->Start());  // no second controller
    EXPECT_TRUE(m_manager->Stop(false));
    EXPECT_TRUE(m_manager->Stop(false));
}

TEST_F(TeacherManagerTest, AHitIsRecordedWithoutAController)
{
    // The analytics interface is reached by a cast from the manager object itself. The raw pointer
    // owns nothing and is good only as long as m_manager holds the object.
    auto* analytics = dynamic_cast<IBaseAnalytics*>(m_manager.get());
    ASSERT_NE(analytics, nullptr);
    EXPECT_TRUE(analytics->RecordHitEvent(L"Ribbon", L"Attention", L"", 0));
}

// A start that failed is not taken for a running controller: the next start
// tries again and says how that went.
TEST_F(TeacherManagerTest, StartAfterAFailedStartTriesAgain)
{
    // A manager of its own is needed here: the fixture keeps its data alive in m_data, so a start
    // there would not find it gone.
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    std::shared_ptr<IOrvelFeatureManager> features;
    std::shared_ptr<IOrvelDiscoveryManager> discovery;
    auto data = std::make_shared<CTeacherAppData>();
    const auto manager = CreateTeacherManager(data, m_events, eRepositoryInMemory, classrooms, features, discovery);
    // Drops the test's only reference. That Start then finds null data shows that the manager does
    // not keep its data source alive.
    data.reset();  // the application let its data source go

    EXPECT_FALSE(manager->Start());
    EXPECT_LOGGED(3, "CTeacherController::Start - null teacher data.");
    // Cleared so that the second Start has to log the failure itself; a Start that took the failed
    // controller for a running one would return true and log nothing.
    m_log.Clear();
    EXPECT_FALSE(manager->Start());
    EXPECT_LOGGED(3, "CTeacherController::Start - null teacher data.");

    // With the controller not started, a classroom start is refused by it and
    // the features' context is still set, to no classroom.
    m_log.Clear();
    // The refusal comes from the controller at level 2, not from the manager's level 3 check for a
    // missing one, so a controller object is still there after the failed starts.
    EXPECT_FALSE(manager->StartClassroom("A"));
    EXPECT_LOGGED(2, "CTeacherController::StartClassroom - controller is not started.");
    EXPECT_TRUE(manager->Stop(false));
}

// A class whose session layer cannot come up is reported stopped again and
// the manager takes the next start; the features meanwhile know no classroom.
TEST_F(TeacherManagerTest, AClassThatCannotComeUpIsReportedStoppedAndStartsLater)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(m_classrooms->CreateClassroom(classroom));
    ASSERT_TRUE(m_classrooms->AddClassroom(classroom));
    ASSERT_TRUE(m_manager->Start());
    {
        // Another program holds the session port.
        const int holder = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed structure leaves the address at INADDR_ANY, so the port is taken on all local
        // IPv4 addresses.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_data->connectorPort);
        ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(holder, 1), 0);
        // The failure is already known when the call returns; the caller need not wait for an
        // event to learn of it.
        EXPECT_FALSE(m_manager->StartClassroom(classroom->GetId()));
        // Frees the port, which the second StartClassroom further down needs.
        close(holder);
    }
    // Compares the whole list without waiting: exactly Starting and then Stopped, both delivered
    // by the time StartClassroom returned.
    EXPECT_EQ(m_events->States(),
              (std::vector<int>{static_cast<int>(ClassroomState::Starting), static_cast<int>(ClassroomState::Stopped)}));
    EXPECT_TRUE(m_manager->IsClassroomStopped());
    EXPECT_FALSE(classroom->IsConnected());
    m_log.Clear();
    // Stopping a stopped class is refused at level 2, since a controller exists here; without one
    // the same call logs at level 3.
    EXPECT_FALSE(m_manager->StopClassroom());
    EXPECT_LOGGED(2, "CTeacherManager::StopClassroom - classroom is stopped / stopping.");

    ASSERT_TRUE(m_manager->StartClassroom(classroom->GetId()));
    // A true result from StartClassroom is not yet a started class, so the test waits for the
    // event before it asks for the id.
    ASSERT_TRUE(m_events->WaitForState(ClassroomState::Started));
    std::string id;
    EXPECT_TRUE(m_manager->GetStartedClassroomId(id));
    EXPECT_EQ(id, classroom->GetId());
    // A second start is refused even for the same classroom, and the running class can still be
    // stopped normally afterwards.
    EXPECT_FALSE(m_manager->StartClassroom(classroom->GetId()));
    EXPECT_LOGGED(3, "CTeacherManager::StartClassroom - classroom is started / starting.");
    ASSERT_TRUE(m_manager->StopClassroom());
    ASSERT_TRUE(m_events->WaitForState(ClassroomState::Stopped));
}

}  // namespace
