// The run protocol of the features that keep running until stopped: blank
// screen, block web, live view and demo (the showcase differs in whom its
// start addresses and has its own tests).
#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/FeatureId.h"
#include "command/IOrvelFeatureDemo.h"
#include "command/features/OrvelFeatureBlankScreen.h"
#include "tests/features/FeatureTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::ClassroomFixture;
using orvel::test::HeldIds;
using orvel::test::UserList;
using Strings = std::vector<std::string>;

// className has to be the exact class name, because Line() puts it in front of the expected log
// texts and the test names are cut from it.
struct RunningFeature {
    int id;
    const char* className;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as the struct; without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const RunningFeature& feature) { return out << feature.className; }

class RunProtocolTest : public orvel::test::LoggedTest,
                        public ClassroomFixture,
                        public ::testing::WithParamInterface<RunningFeature> {
protected:
    // A feature with what its message needs: the demo sends nothing before
    // its display option is set.
    std::shared_ptr<IOrvelFeature> MakeReady(const std::shared_ptr<ITeacherManager>& manager,
                                             const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    {
        auto feature = OrvelFeatureFactory(GetParam().id, manager, classroom);
        // The cast gives null for the features that are not a demo, so they pass through
        // unchanged.
        if (auto demo = std::dynamic_pointer_cast<IOrvelFeatureDemo>(feature))
            demo->SetDisplayOption(0, false);
        return feature;
    }
    std::shared_ptr<IOrvelFeature> MakeReady() { return MakeReady(m_spManager, m_spClassroom); }

    // Run with "setup users failed." gives, for the blank screen, "COrvelFeatureBlankScreen::Run -
    // setup users failed." Lines logged by the base class carry its own name and are therefore
    // spelled out in the tests.
    std::string Line(const char* operation, const char* sentence) const
    {
        return std::string(GetParam().className) + "::" + operation + " - " + sentence;
    }
    Strings StartedUsers(std::size_t index) const { return m_spManager->Starts().at(index).userIds; }
};

TEST_P(RunProtocolTest, RunTakesTheConnectedSelectedStudents)
{
    AddStudent("A", true, true);
    AddStudent("B", false, true);
    AddStudent("C", true, false);
    AddStudent("D", true, true);
    auto feature = MakeReady();

    ASSERT_TRUE(feature->Run());
    EXPECT_EQ(feature->GetState(), eFeatureRunning);
    ASSERT_EQ(m_spManager->Starts().size(), 1u);
    EXPECT_EQ(m_spManager->Starts()[0].featureId, GetParam().id);
    EXPECT_EQ(StartedUsers(0), (Strings{"A", "D"}));
    EXPECT_EQ(HeldIds(*feature), (Strings{"A", "D"}));
}

TEST_P(RunProtocolTest, RunWithoutSelectionTakesEveryConnectedStudent)
{
    AddStudent("C", true, false);
    AddStudent("B", false, false);
    AddStudent("A", true, false);
    auto feature = MakeReady();

    ASSERT_TRUE(feature->Run());
    // Added as C, B, A but expected as A, C: the order is that of the ids, not of joining, and the
    // disconnected B is left out.
    EXPECT_EQ(StartedUsers(0), (Strings{"A", "C"}));
}

TEST_P(RunProtocolTest, RunFailsWhenNoChosenStudentIsConnected)
{
    // Selected but all disconnected: no fallback to the rest of the class.
    // An empty classroom: nobody at all.
    for (bool emptyClassroom : {false, true}) {
        SCOPED_TRACE(emptyClassroom ? "empty classroom" : "selected students disconnected");
        ClassroomFixture room;
        if (!emptyClassroom) {
            room.AddStudent("A", false, true);
            room.AddStudent("B", true, false);
        }
        // The log belongs to the fixture and outlives the pass; uncleared, the lines of the first
        // pass could satisfy the checks of the second.
        m_log.Clear();
        auto feature = MakeReady(room.m_spManager, room.m_spClassroom);

        EXPECT_FALSE(feature->Run());
        EXPECT_LOGGED(3, "COrvelFeatureBase::SetupUsers - no users added to feature.");
        EXPECT_LOGGED(3, Line("Run", "setup users failed."));
        EXPECT_EQ(feature->GetState(), eFeatureStopped);
        EXPECT_TRUE(room.m_spManager->Starts().empty());
        EXPECT_TRUE(HeldIds(*feature).empty());
    }
}

TEST_P(RunProtocolTest, StudentJoiningARunForTheWholeClassReceivesTheCommandAtOnce)
{
    AddStudent("A", true, false);
    auto feature = MakeReady();
    ASSERT_TRUE(feature->Run());

    auto newcomer = MakeStudent("B", true);
    EXPECT_TRUE(feature->AddUser(newcomer));
    ASSERT_EQ(m_spManager->Starts().size(), 2u);
    EXPECT_EQ(StartedUsers(1), (Strings{"B"}));
    EXPECT_NE(m_spManager->Starts()[1].message, m_spManager->Starts()[0].message) << "a message built anew";
    EXPECT_EQ(HeldIds(*feature), (Strings{"A", "B"}));

    // Known already, or not connected: nobody new, and the teacher manager
    // is asked with an empty list.
    EXPECT_TRUE(feature->AddUser(newcomer));
    EXPECT_TRUE(feature->AddUser(MakeStudent("C", false)));
    ASSERT_EQ(m_spManager->Starts().size(), 4u);
    // Starts 2 and 3 are recorded calls all the same: a joiner who changes nothing costs a call
    // with no ids rather than no call.
    EXPECT_TRUE(StartedUsers(2).empty());
    EXPECT_TRUE(StartedUsers(3).empty());
    EXPECT_EQ(HeldIds(*feature), (Strings{"A", "B"}));
}

// The classroom queue's thread adds a student that joins while the teacher's
// run for the whole class starts, in either order of the two threads: the
// run held after its users were set up and before it is running, or the
// join held after it added its student and judged the run's state and
// before it starts the student. The run's start or the join's own sends it
// the command, and only one of them does.
TEST_P(RunProtocolTest, StudentJoiningWhileARunForTheWholeClassStartsReceivesTheCommandOnce)
{
    enum class Held { eTheRun, eTheJoin };
    for (const Held held : {Held::eTheRun, Held::eTheJoin}) {
        SCOPED_TRACE(held == Held::eTheRun ? "the run held between setting up its users and running"
                                           : "the join held between adding its student and starting it");
        ClassroomFixture room;
        room.AddStudent("A", true, false);
        auto feature = MakeReady(room.m_spManager, room.m_spClassroom);
        // The watches are set on the base class, not on the interface the factory returns, hence
        // the cast; the raw pointer is good while feature owns the object.
        auto* base = dynamic_cast<COrvelFeatureBase*>(feature.get());
        ASSERT_NE(base, nullptr);
        auto newcomer = room.MakeStudent("B", true);
        if (held == Held::eTheRun) {
            // The watch stops Run midway, and join() keeps it there until the other thread's
            // AddUser has returned, so the overlap is fixed and not left to timing. Were Run to
            // hold a lock here that AddUser needs, the test would hang rather than fail.
            base->SetRunWatch([&] {
                base->SetRunWatch({});
                std::thread([&] { EXPECT_TRUE(feature->AddUser(newcomer)); }).join();
            });
            ASSERT_TRUE(feature->Run());
        } else {
            // An ASSERT in the thread would leave just its lambda, so the result is carried out
            // here; join() orders the write before the read.
            bool ran = false;
            // The mirror case: B is already stored in the feature when Run starts, so the run
            // picks it up along with A, and the held join must then not send it a second time.
            base->SetJoinWatch([&] {
                base->SetJoinWatch({});
                std::thread([&] { ran = feature->Run(); }).join();
            });
            EXPECT_TRUE(feature->AddUser(newcomer));
            ASSERT_TRUE(ran);
        }
        EXPECT_EQ(feature->GetState(), eFeatureRunning);
        // The ids of all starts are pooled because either one start names both students or two
        // name one each. Sorting removes the order but keeps duplicates, so a command sent twice
        // gives A, B, B and fails.
        Strings sent;
        for (const auto& start : room.m_spManager->Starts())
            sent.insert(sent.end(), start.userIds.begin(), start.userIds.end());
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, (Strings{"A", "B"}));
        EXPECT_EQ(HeldIds(*feature), (Strings{"A", "B"}));
    }
}

TEST_P(RunProtocolTest, StudentJoiningAStoppedFeatureIsOnlyStoredAndTakesPartInTheNextRun)
{
    AddStudent("A", true, true);
    auto unselected = AddStudent("C", true, false);
    auto feature = MakeReady();

    EXPECT_TRUE(feature->AddUser(unselected));
    EXPECT_TRUE(m_spManager->Starts().empty());
    ASSERT_TRUE(feature->Run());
    // The run takes the selected A plus C, which was stored beforehand: a stored student takes
    // part even though it is not selected.
    EXPECT_EQ(StartedUsers(0), (Strings{"A", "C"}));
}

TEST_P(RunProtocolTest, ARunForASelectionTakesBackOnlyTheStudentsItNamed)
{
    auto selected = AddStudent("A", true, true);
    auto unselected = AddStudent("B", true, false);
    auto feature = MakeReady();
    ASSERT_TRUE(feature->Run());
    ASSERT_EQ(StartedUsers(0), (Strings{"A"}));

    // An unselected member coming back on a new session, and a member made
    // meanwhile, join the class but not this run.
    EXPECT_TRUE(feature->AddUser(unselected));
    EXPECT_TRUE(feature->AddUser(MakeStudent("C", true)));
    // The run remembers whom it named. A was, so it is let in again further down, while B and C
    // get neither a command nor a place among the held users, though AddUser still reports
    // success.
    EXPECT_EQ(m_spManager->Starts().size(), 1u);
    EXPECT_EQ(HeldIds(*feature), (Strings{"A"}));

    // The selected student coming back gets the command again.
    ASSERT_TRUE(feature->RemoveUser(std::string("A")));
    EXPECT_TRUE(feature->AddUser(selected));
    ASSERT_EQ(m_spManager->Starts().size(), 2u);
    EXPECT_EQ(StartedUsers(1), (Strings{"A"}));
}

TEST_P(RunProtocolTest, ARunGoesOnWhileItsStudentsAreAwayAndTheTeachersStopEndsIt)
{
    auto a = AddStudent("A", true, true);
    AddStudent("B", true, true);
    auto feature = MakeReady();
    ASSERT_TRUE(feature->Run());

    // Students whose computers restart: the run stays theirs.
    EXPECT_TRUE(feature->RemoveUser(std::string("A")));
    EXPECT_TRUE(feature->RemoveUser(std::string("B")));
    // No user is held at this point and the feature still runs; if it stopped on its last removal,
    // A's return below would only be stored and get no command.
    EXPECT_EQ(feature->GetState(), eFeatureRunning);
    EXPECT_TRUE(m_spManager->Stops().empty());
    EXPECT_TRUE(feature->AddUser(a));
    ASSERT_EQ(m_spManager->Starts().size(), 2u);
    EXPECT_EQ(StartedUsers(1), (Strings{"A"}));

    EXPECT_TRUE(feature->Stop());
    EXPECT_EQ(feature->GetState(), eFeatureStopped);
    ASSERT_EQ(m_spManager->Stops().size(), 1u);
    EXPECT_EQ(m_spManager->Stops()[0].userIds, (Strings{"A"}));
}

TEST_P(RunProtocolTest, StopAddressesTheUsersStillHeldAndKeepsThem)
{
    AddStudent("A", true, true);
    AddStudent("B", true, true);
    auto feature = MakeReady();
    EXPECT_FALSE(feature->Stop());
    EXPECT_LOGGED(3, Line("Stop", "feature isn't running."));

    ASSERT_TRUE(feature->Run());
    ASSERT_TRUE(feature->RemoveUser(std::string("A")));
    EXPECT_TRUE(feature->Stop());
    EXPECT_EQ(feature->GetState(), eFeatureStopped);
    ASSERT_EQ(m_spManager->Stops().size(), 1u);
    EXPECT_EQ(m_spManager->Stops()[0].featureId, GetParam().id);
    EXPECT_EQ(m_spManager->Stops()[0].userIds, (Strings{"B"}));
    // Stop keeps the list, and a student held by a stopped feature takes part in its next run.
    EXPECT_EQ(HeldIds(*feature), (Strings{"B"}));
}

TEST_P(RunProtocolTest, CommandThatFailedLeavesTheFeatureStoppedWithItsUsers)
{
    AddStudent("A", true, true);
    auto feature = MakeReady();
    // The recording manager now answers false to a start but still records it, which is why the
    // failed run counts as start 0 and the retry as start 1.
    m_spManager->m_bAnswer = false;

    EXPECT_FALSE(feature->Run());
    EXPECT_EQ(feature->GetState(), eFeatureStopped);
    EXPECT_EQ(HeldIds(*feature), (Strings{"A"}));
    // Stopped, so a joiner is not handed a command that is not running.
    EXPECT_TRUE(feature->AddUser(MakeStudent("B", true)));
    EXPECT_EQ(m_spManager->Starts().size(), 1u);

    m_spManager->m_bAnswer = true;
    EXPECT_TRUE(feature->Run());
    EXPECT_EQ(feature->GetState(), eFeatureRunning);
    EXPECT_EQ(StartedUsers(1), (Strings{"A", "B"}));
}

TEST_P(RunProtocolTest, RunNeedsTheTeacherManagerAndTheClassroom)
{
    AddStudent("A", true, true);
    auto withoutManager = MakeReady(nullptr, m_spClassroom);
    EXPECT_FALSE(withoutManager->Run());
    EXPECT_LOGGED(3, Line("Run", "teacher manager object is invalid."));
    EXPECT_EQ(withoutManager->GetState(), eFeatureStopped);

    auto withoutClassroom = MakeReady(m_spManager, nullptr);
    EXPECT_FALSE(withoutClassroom->Run());
    EXPECT_LOGGED(3, "COrvelFeatureBase::SetupUsers - null classroom object.");
    EXPECT_LOGGED(3, Line("Run", "setup users failed."));
    EXPECT_EQ(withoutClassroom->GetState(), eFeatureStopped);

    // The links are weak: a teacher manager that has gone is not kept alive.
    auto manager = std::make_shared<orvel::test::CRecordingTeacherManager>();
    // A local manager is used because the fixture keeps m_spManager alive; here reset() drops the
    // test's one reference, and the feature's later calls find nothing behind their link.
    auto feature = MakeReady(manager, m_spClassroom);
    ASSERT_TRUE(feature->Run());
    manager.reset();
    m_log.Clear();
    EXPECT_FALSE(feature->AddUsers({MakeStudent("B", true)}));
    EXPECT_LOGGED(3, "COrvelFeatureBase::StartCommand - teacher manager object is invalid.");
    EXPECT_FALSE(feature->Stop());
    EXPECT_LOGGED(3, Line("Stop", "teacher manager object is invalid."));
    // A stop that could not be sent leaves the state alone, so the feature counts as running
    // although Stop returned false.
    EXPECT_EQ(feature->GetState(), eFeatureRunning);
}

// The order matters: the refusing suite picks entries 0, 1 and 2 by index, so the demo has to stay
// outside them.
const RunningFeature kRunningFeatures[] = {
    {eFeatureBlankScreen, "COrvelFeatureBlankScreen"},
    {eFeatureBlockWeb, "COrvelFeatureBlockWeb"},
    {eFeatureLiveView, "COrvelFeatureLiveView"},
    {eFeatureDemo, "COrvelFeatureDemo"},
};
INSTANTIATE_TEST_SUITE_P(Features, RunProtocolTest, ::testing::ValuesIn(kRunningFeatures),
                         [](const auto& info) { return std::string(info.param.className).substr(13); });

// The demo runs again while it runs; the other three refuse.
class RefusingFeatureTest : public RunProtocolTest {};

TEST_P(RefusingFeatureTest, RunWhileRunningIsRefused)
{
    AddStudent("A", true, true);
    auto feature = MakeReady();
    ASSERT_TRUE(feature->Run());
    // B is added between the two runs so that a refused Run that had already set up its users
    // would show up as A and B in the held ids.
    AddStudent("B", true, true);

    EXPECT_FALSE(feature->Run());
    EXPECT_LOGGED(3, Line("Run", "feature already running."));
    EXPECT_EQ(m_spManager->Starts().size(), 1u);
    EXPECT_EQ(feature->GetState(), eFeatureRunning);
    EXPECT_EQ(HeldIds(*feature), (Strings{"A"}));
}

// The class needs its own instantiation. GoogleTest does not run the base fixture's tests again
// for it, just the ones declared with its name.
INSTANTIATE_TEST_SUITE_P(Features, RefusingFeatureTest,
                         ::testing::Values(kRunningFeatures[0], kRunningFeatures[1], kRunningFeatures[2]),
                         [](const auto& info) { return std::string(info.param.className).substr(13); });

class FeatureUsersTest : public orvel::test::LoggedTest, public ClassroomFixture {};

TEST_F(FeatureUsersTest, UserOperationsRefuseEmptyArgumentsAndUnknownIds)
{
    auto feature = Make(eFeatureBlockWeb);
    auto sentinel = MakeStudent("S", true);

    // The arguments are typed because a bare nullptr or {} would fit both overloads, the id and
    // the user.
    EXPECT_FALSE(feature->RemoveUser(std::string()));
    EXPECT_LOGGED(3, "COrvelFeatureBase::RemoveUser - invalid GUID parameter.");
    EXPECT_FALSE(feature->RemoveUser(std::shared_ptr<IOrvelEntityUser>()));
    EXPECT_LOGGED(3, "COrvelFeatureBase::RemoveUser - invalid parameter.");
    EXPECT_FALSE(feature->RemoveUser(std::string("X")));
    EXPECT_LOGGED(0, "COrvelFeatureBase::RemoveUser - entity not found.");

    // Filled beforehand, so the later comparison shows that a failed lookup leaves the caller's
    // pointer as it was.
    std::shared_ptr<IOrvelEntityUser> user = sentinel;
    EXPECT_FALSE(feature->GetUser(std::string(), user));
    EXPECT_LOGGED(3, "COrvelFeatureBase::GetUser - invalid GUID parameter.");
    EXPECT_FALSE(feature->GetUser("X", user));
    EXPECT_EQ(user, sentinel);

    UserList none;
    // The feature holds nobody, so the result follows the list and not the feature: an empty list
    // gives false, one with the caller's entry in it gives true with nothing appended.
    EXPECT_FALSE(feature->GetUsers(none));
    UserList users{sentinel};
    EXPECT_TRUE(feature->GetUsers(users)) << "appends to what the list holds";
    EXPECT_EQ(users.size(), 1u);

    // An empty entry is skipped; the others are still taken.
    EXPECT_TRUE(feature->AddUsers(UserList{nullptr, MakeStudent("B", true), MakeStudent("A", true)}));
    EXPECT_LOGGED(2, "COrvelFeatureBase::internalAddUsers - invalid object.");
    EXPECT_EQ(HeldIds(*feature), (Strings{"A", "B"}));
    EXPECT_TRUE(feature->GetUser("A", user));
    EXPECT_EQ(user->GetId(), "A");
    EXPECT_TRUE(feature->ClearUsers());
    EXPECT_TRUE(HeldIds(*feature).empty());
}

TEST_F(FeatureUsersTest, FeatureNotOwnedBySharedPointerFailsCleanly)
{
    AddStudent("A", true, true);
    // Built on the stack, so no shared pointer owns the feature. The exception this causes in Run
    // is caught there and comes back as false, before any start is sent.
    COrvelFeatureBlankScreen feature(m_spManager, m_spClassroom);
    EXPECT_FALSE(feature.Run());
    EXPECT_CAUGHT_IN("OrvelFeatureBlankScreen.cpp");
    EXPECT_EQ(feature.GetState(), eFeatureStopped);
    EXPECT_TRUE(m_spManager->Starts().empty());
}

}  // namespace
