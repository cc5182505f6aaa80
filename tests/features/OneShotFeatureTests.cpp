// Control and wake-on-LAN: one command per run, never running.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/FeatureId.h"
#include "command/IOrvelFeatureControl.h"
#include "command/messages/OrvelMessageControl.h"
#include "command/messages/OrvelMessageWakeOnLAN.h"
#include "tests/features/FeatureTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::ClassroomFixture;
using Strings = std::vector<std::string>;

// One row of the parameterised suite. The id goes to OrvelFeatureFactory, and className must match
// the class name exactly, since it becomes both the prefix of the expected log lines and, cut
// short, the test's name.
struct OneShotFeature {
    int id;
    const char* className;
};

class OneShotFeatureTest : public orvel::test::LoggedTest,
                           public ClassroomFixture,
                           public ::testing::WithParamInterface<OneShotFeature> {
protected:
    // at() throws when that start was never recorded, so a missing command fails the test instead
    // of reading past the end.
    Strings StartedUsers(std::size_t index) const { return m_spManager->Starts().at(index).userIds; }
};

TEST_P(OneShotFeatureTest, RunTakesTheSelectionWhateverItsConnectionStateOrElseEverybody)
{
    AddStudent("A", true, true);
    AddStudent("B", false, true);
    AddStudent("C", true, false);
    AddStudent("D", false, false);
    AddStudent("E", true, false);
    auto feature = Make(GetParam().id);

    ASSERT_TRUE(feature->Run());
    // B is disconnected yet addressed because it is selected, while C and E, connected but
    // unselected, stay out: selection alone decides here.
    EXPECT_EQ(StartedUsers(0), (Strings{"A", "B"}));
    EXPECT_EQ(m_spManager->Starts()[0].featureId, GetParam().id);

    // Each run is a command of its own, and none makes the feature run.
    for (const char* id : {"A", "B"}) {
        std::shared_ptr<IOrvelEntityUser> user;
        // With A and B deselected through the classroom, nobody is selected, so the next run falls
        // back to all five, the disconnected B and D included.
        ASSERT_TRUE(m_spClassroom->GetUser(id, user));
        user->SetSelected(false);
    }
    ASSERT_TRUE(feature->Run());
    EXPECT_EQ(StartedUsers(1), (Strings{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(feature->GetState(), eFeatureStopped);
    EXPECT_TRUE(feature->Stop());
    EXPECT_TRUE(m_spManager->Stops().empty());

    // A joiner is not handed anything: there is no running command.
    EXPECT_TRUE(feature->AddUser(MakeStudent("F", true)));
    EXPECT_EQ(m_spManager->Starts().size(), 2u);
}

TEST_P(OneShotFeatureTest, EmptyClassroomIsPassedOnAsAnEmptyList)
{
    auto feature = Make(GetParam().id);
    EXPECT_TRUE(feature->Run());
    ASSERT_EQ(m_spManager->Starts().size(), 1u);
    EXPECT_TRUE(StartedUsers(0).empty());
}

TEST_P(OneShotFeatureTest, RunNeedsTheTeacherManagerAndTheClassroom)
{
    const std::string name = GetParam().className;
    EXPECT_FALSE(OrvelFeatureFactory(GetParam().id, nullptr, m_spClassroom)->Run());
    EXPECT_LOGGED(3, name + "::Run - teacher manager object is invalid.");
    EXPECT_FALSE(OrvelFeatureFactory(GetParam().id, m_spManager, nullptr)->Run());
    EXPECT_LOGGED(3, name + "::SetupUsers - null classroom object.");
    // The second feature did have the recording manager, so an empty list shows that a run without
    // a classroom gives up before sending.
    EXPECT_TRUE(m_spManager->Starts().empty());
    EXPECT_TRUE(Make(GetParam().id)->Stop()) << "Stop has nothing to undo, run or not";
}

// substr(13) cuts the 13 letters of "COrvelFeature", leaving "Control" and "WakeOnLAN". A shorter
// class name would make it throw, and one with punctuation would give a name GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(Features, OneShotFeatureTest,
                         ::testing::Values(OneShotFeature{eFeatureControl, "COrvelFeatureControl"},
                                           OneShotFeature{eFeatureWakeOnLAN, "COrvelFeatureWakeOnLAN"}),
                         [](const auto& info) { return std::string(info.param.className).substr(13); });

class OneShotMessageTest : public ::testing::Test, public ClassroomFixture {};

TEST_F(OneShotMessageTest, ControlSendsItsStoredCommandAndWakeOnLANItsEmptyMessage)
{
    AddStudent("A", true, true);
    auto feature = Make(eFeatureControl);
    auto control = std::dynamic_pointer_cast<IOrvelFeatureControl>(feature);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->GetControlCommand(), 0);
    ASSERT_TRUE(feature->Run());
    // The command changes after the first run, so the 0 checked below in the first message also
    // shows that a later change does not reach a message already sent.
    control->SetControlCommand(7);
    EXPECT_EQ(control->GetControlCommand(), 7);
    ASSERT_TRUE(feature->Run());

    auto starts = m_spManager->Starts();
    ASSERT_EQ(starts.size(), 2u);
    auto unset = std::dynamic_pointer_cast<COrvelMessageControl>(starts[0].message);
    auto set = std::dynamic_pointer_cast<COrvelMessageControl>(starts[1].message);
    ASSERT_TRUE(unset && set);
    EXPECT_EQ(unset->m_nMsgType, 75);
    EXPECT_EQ(unset->m_eControlCommand, 0);
    EXPECT_EQ(set->m_eControlCommand, 7);

    ASSERT_TRUE(Make(eFeatureWakeOnLAN)->Run());
    // Both features share the fixture's manager, so after the two control runs the wake-on-LAN
    // start is the third, index 2.
    auto wake = std::dynamic_pointer_cast<COrvelMessageWakeOnLAN>(m_spManager->Starts().at(2).message);
    ASSERT_TRUE(wake);
    EXPECT_EQ(wake->m_nMsgType, 76);
}

}  // namespace
