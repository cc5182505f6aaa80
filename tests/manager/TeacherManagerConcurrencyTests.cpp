// The teacher manager's lock against the threads that call back into it: a
// queue worker's callback while the controller stops and joins that worker,
// and a feature taking in a joining student while the teacher dismisses
// another. Each runs under a watchdog: a deadlock aborts with a line.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "command/CreateTeacherManager.h"
#include "command/FeatureId.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "tests/support/ApplicationEventSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TeacherAppData.h"
#include "tests/support/Watchdog.h"
#include "tools/student-sim/SimStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

class TeacherManagerConcurrencyTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_manager = CreateTeacherManager(m_data, m_events, eRepositoryInMemory, m_classrooms, m_features, m_discovery);
        ASSERT_TRUE(m_manager);
        ASSERT_TRUE(m_classrooms->CreateClassroom(m_classroom));
        ASSERT_TRUE(m_classrooms->AddClassroom(m_classroom));
    }
    void TearDown() override
    {
        m_events->SetReaction({});
        if (m_manager)
            m_manager->Stop(true);
    }

    void StartClass()
    {
        ASSERT_TRUE(m_manager->Start());
        ASSERT_TRUE(m_manager->StartClassroom(m_classroom->GetId()));
        ASSERT_TRUE(m_events->WaitForState(ClassroomState::Started));
    }
    // A member of the classroom, connected, under the session id of a
    // student enrolled in the session layer (0: none).
    std::shared_ptr<IOrvelEntityUser> AddMember(std::uint16_t sessionId)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_classrooms->CreateUser(user));
        std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetMCSId(sessionId);
        user->SetConnected(true);
        m_classroom->AddUser(user);
        return user;
    }

    std::shared_ptr<CTeacherAppData> m_data = std::make_shared<CTeacherAppData>();
    std::shared_ptr<CApplicationEventSink> m_events = std::make_shared<CApplicationEventSink>();
    std::shared_ptr<IOrvelClassroomManager> m_classrooms;
    std::shared_ptr<IOrvelFeatureManager> m_features;
    std::shared_ptr<IOrvelDiscoveryManager> m_discovery;
    std::shared_ptr<ITeacherManager> m_manager;
    std::shared_ptr<IOrvelEntityClassroom> m_classroom;
};

// The application asks for the started classroom inside a callback (as its
// nickname update does) while the manager stops the controller, which joins
// the worker that runs the callback.
TEST_F(TeacherManagerConcurrencyTest, StoppingWhileACallbackCallsBackIntoTheManagerEnds)
{
    std::atomic<bool> inCallback{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> refused{false};
    std::weak_ptr<ITeacherManager> weakManager = m_manager;
    m_events->SetReaction([&](const CApplicationEventSink::Call& call) {
        if (call.kind != CApplicationEventSink::eState || call.state != static_cast<int>(ClassroomState::Started))
            return;
        inCallback = true;
        // Long enough for the stop to reach the join of this worker.
        std::this_thread::sleep_for(300ms);
        if (const auto manager = weakManager.lock()) {
            std::string id;
            refused = !manager->GetStartedClassroomId(id) && !manager->IsClassroomStarted();
        }
        answered = true;
    });
    ASSERT_TRUE(m_manager->Start());
    ASSERT_TRUE(m_manager->StartClassroom(m_classroom->GetId()));
    ASSERT_TRUE(WaitUntil([&] { return inCallback.load(); }));
    {
        CWatchdog watchdog(30s, "the teacher manager's stop");
        EXPECT_TRUE(m_manager->Stop(false));
    }
    EXPECT_TRUE(answered);
    // The controller was already on its way out: the callback is refused.
    EXPECT_TRUE(refused);
    EXPECT_LOGGED(3, "CTeacherManager::GetStartedClassroomId - invalid teacher controller.");
}

// While a feature runs, the application hands it every student who joins
// (on the classroom worker: the feature calls the manager's StartCommand
// under its own lock), and at the same time the teacher dismisses other
// students, which takes them out of the features.
TEST_F(TeacherManagerConcurrencyTest, DismissingWhileAnotherStudentJoinsARunningFeatureEnds)
{
    StartClass();
    orvel::sim::CSimStudent presenter(0x5101);
    ASSERT_TRUE(presenter.Enroll("127.0.0.1", m_data->connectorPort));
    AddMember(presenter.UserId());
    std::shared_ptr<IOrvelFeature> feature;
    ASSERT_TRUE(m_features->CreateFeature(eFeatureBlankScreen, feature));
    ASSERT_TRUE(feature->Run());
    ASSERT_EQ(feature->GetState(), eFeatureRunning);

    CWatchdog watchdog(60s, "dismissals beside joins");
    std::atomic<bool> stop{false};
    orvel::sim::CSimStudent joining(0x5102);
    ASSERT_TRUE(joining.Enroll("127.0.0.1", m_data->connectorPort));
    std::thread joins([&, newcomer = AddMember(joining.UserId())] {
        while (!stop) {
            m_features->AddUser(newcomer);
            m_features->RemoveUser(newcomer);
        }
    });
    // Each dismissal dwells a moment before it reaches the features, while
    // the other thread keeps going from the features to the manager.
    m_data->dismissTimeDelayMs = 2;
    for (int round = 0; round < 100; ++round) {
        const auto dismissed = AddMember(0);
        m_features->AddUser(dismissed);
        dismissed->SetConnected(false);  // no session to expel: only the features and the list
        EXPECT_TRUE(m_manager->Dismiss(m_classroom->GetId(), dismissed->GetId(), 1));
        std::shared_ptr<IOrvelEntityUser> still;
        EXPECT_FALSE(feature->GetUser(dismissed->GetId(), still));
    }
    // Stopping the class dismisses everybody, joins still going on.
    EXPECT_TRUE(m_manager->StopClassroom());
    stop = true;
    joins.join();
    EXPECT_TRUE(m_events->WaitForState(ClassroomState::Stopped));
}

}  // namespace
