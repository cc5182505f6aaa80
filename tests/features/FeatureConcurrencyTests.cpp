// Runs and stops on one thread while students join and leave on another, as
// the user-interface thread and the classroom-queue thread do.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/FeatureId.h"
#include "command/IOrvelFeatureDemo.h"
#include "command/features/OrvelFeatureManagerImpl.h"
#include "tests/features/FeatureTestSupport.h"

namespace {

using orvel::test::ClassroomFixture;
using Strings = std::vector<std::string>;

// Long enough never to be reached unless a lock is held where it must not be.
constexpr auto kDeadlockWait = std::chrono::seconds(10);

class FeatureConcurrencyTest : public ::testing::Test, public ClassroomFixture {};

TEST_F(FeatureConcurrencyTest, StudentJoiningDuringARunLeavesTheUserMapFree)
{
    // A run for the whole class, which a newcomer joins.
    AddStudent("A", true, false);
    auto feature = Make(eFeatureBlankScreen);

    // The run waits inside the teacher manager, holding the feature mutex.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    m_spManager->m_onEnter = [&] {
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    };
    std::thread runner([&] { EXPECT_TRUE(feature->Run()); });
    entered.get_future().wait();

    // The joiner is stored, then waits for the feature mutex to hand the
    // command on; the user map must stay readable meanwhile.
    std::thread joiner([&] { EXPECT_TRUE(feature->AddUser(MakeStudent("B", true))); });
    auto reader = std::async(std::launch::async, [&] {
        std::shared_ptr<IOrvelEntityUser> user;
        while (!feature->GetUser("B", user))
            std::this_thread::yield();
    });
    EXPECT_EQ(reader.wait_for(kDeadlockWait), std::future_status::ready);

    release.set_value();
    runner.join();
    joiner.join();
    reader.get();
    auto starts = m_spManager->Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].userIds, (Strings{"A"}));
    EXPECT_EQ(starts[1].userIds, (Strings{"B"}));
}

TEST_F(FeatureConcurrencyTest, SetContextDoesNotWaitForFeaturesThatWaitForTheTeacherManager)
{
    // A run for the whole class, which a newcomer joins.
    AddStudent("A", true, false);
    auto features = std::make_shared<COrvelFeatureManagerImpl>();
    features->SetContext(m_spClassroom, m_spManager);
    std::shared_ptr<IOrvelFeature> feature;
    ASSERT_TRUE(features->CreateFeature(eFeatureLiveView, feature));
    ASSERT_TRUE(feature->Run());

    // A classroom start holds the teacher manager's mutex while a student
    // who joins holds the feature manager's and waits for the teacher's.
    std::promise<void> entered;
    std::atomic<int> calls{0};
    m_spManager->m_onEnter = [&] {
        if (calls++ == 0)
            entered.set_value();
    };
    std::unique_lock<std::mutex> teacherLock(m_spManager->Mutex());
    std::thread joiner([&] { EXPECT_TRUE(features->AddUser(MakeStudent("B", true))); });
    entered.get_future().wait();

    auto setter = std::async(std::launch::async, [&] { return features->SetContext(m_spClassroom, m_spManager); });
    EXPECT_EQ(setter.wait_for(kDeadlockWait), std::future_status::ready);

    teacherLock.unlock();
    joiner.join();
    EXPECT_TRUE(setter.get());
    EXPECT_EQ(m_spManager->Starts().size(), 2u);
}

TEST_F(FeatureConcurrencyTest, RunsAndStopsRaceJoinsAndLeavesWithoutDeadlock)
{
    constexpr int kRounds = 200;
    AddStudent("A", true, true);
    auto features = std::make_shared<COrvelFeatureManagerImpl>();
    features->SetContext(m_spClassroom, m_spManager);

    std::thread ui([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int id : {eFeatureBlankScreen, eFeatureDemo}) {
                std::shared_ptr<IOrvelFeature> feature;
                if (!features->CreateFeature(id, feature))
                    continue;
                if (auto demo = std::dynamic_pointer_cast<IOrvelFeatureDemo>(feature))
                    demo->SetDisplayOption(round % 2, false);
                feature->Run();
                if (round % 3 == 0)
                    features->Stop(id);
                else
                    feature->Stop();
            }
            if (round % 10 == 0)
                features->StopAll();
        }
    });
    std::thread classroomQueue([&] {
        for (int round = 0; round < kRounds; ++round) {
            auto student = MakeStudent("S" + std::to_string(round % 4), true);
            features->AddUser(student);
            if (round % 2 == 1)
                features->RemoveUser(student);
            features->RemoveUser(std::string("A"));
        }
    });
    ui.join();
    classroomQueue.join();
    EXPECT_TRUE(features->StopAll());
}

}  // namespace
