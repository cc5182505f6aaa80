/*
 * Exercises the classroom and user entities directly, without a manager or storage, and then the
 * stopwatch that classrooms also expose. Most tests fill the fixture's classroom through its
 * AddUser helper, change flags or ids on the user objects they still hold, and read the result
 * back through the classroom's queries. That works because the classroom hands out the same shared
 * objects that were added, so a change made through one pointer shows through the others. Refused
 * calls are checked twice where they log: by the return value or unchanged state, and by the exact
 * log level and text. The stopwatch tests use an injected clock first and the real one last.
 */
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/repository/IOrvelEntityTimestamp.h"
#include "command/repository/IOrvelSerializable.h"
#include "command/repository/OrvelEntityTimestampImpl.h"
#include "command/repository/RepositoryClassroomLocal.h"
#include "command/repository/RepositoryClassroomTransient.h"
#include "command/repository/RepositoryUserLocal.h"
#include "command/repository/RepositoryUserTransient.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::Info;
using orvel::test::UserIds;

// GoogleTest builds a new fixture for each test, so every test starts with its own empty classroom
// and may fill, empty or even release it without affecting the next.
class EntityTest : public orvel::test::LoggedTest {
protected:
    std::shared_ptr<IOrvelEntityClassroom> m_spClassroom = std::make_shared<CRepositoryClassroomLocal>();

    // Sets the id before adding, because the classroom files the user under the id it has at that
    // moment. A duplicate id is refused and fails the EXPECT here, but the helper still returns
    // the new user, which is then not in the classroom.
    std::shared_ptr<IOrvelEntityUser> AddUser(const std::string& id, bool persistent = false)
    {
        std::shared_ptr<IOrvelEntityUser> user = std::make_shared<CRepositoryUserLocal>();
        user->SetId(id);
        user->SetPersistent(persistent);
        EXPECT_TRUE(m_spClassroom->AddUser(user));
        return user;
    }

    // Selected, connected and with a session-layer id, as during a class.
    static void Join(const std::shared_ptr<IOrvelEntityUser>& user, std::uint16_t mcsId)
    {
        user->SetSelected(true);
        user->SetConnected(true);
        Info(user)->SetMCSId(mcsId);
    }

    // True only when all three values that Join sets are cleared again. Join must therefore be
    // given a nonzero id, or the id part of this check would pass without any reset. Persistence
    // and dismissal are not looked at.
    static bool IsReset(const std::shared_ptr<IOrvelEntityUser>& user)
    {
        return !user->IsSelected() && !user->IsConnected() && Info(user)->GetMCSId() == 0;
    }
};

// The objects are held by their entity interface and the other interfaces are reached by dynamic
// cast. Local users and classrooms can be serialized, whereas a transient user must fail that
// cast.
TEST_F(EntityTest, EveryObjectHasItsFacesByCast)
{
    std::shared_ptr<IOrvelEntityUser> local = std::make_shared<CRepositoryUserLocal>();
    std::shared_ptr<IOrvelEntityUser> transient = std::make_shared<CRepositoryUserTransient>();
    EXPECT_TRUE(Info(local));
    EXPECT_TRUE(Info(transient));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOrvelSerializable>(local));
    EXPECT_FALSE(std::dynamic_pointer_cast<IOrvelSerializable>(transient));

    std::shared_ptr<IOrvelEntityClassroom> transientClassroom = std::make_shared<CRepositoryClassroomTransient>();
    EXPECT_TRUE(transientClassroom->IsTransient());
    EXPECT_FALSE(m_spClassroom->IsTransient());
    EXPECT_TRUE(std::dynamic_pointer_cast<IOrvelEntityInfo>(transientClassroom));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOrvelEntityTimestamp>(transientClassroom));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOrvelSerializable>(m_spClassroom));
}

// Ids and codes exist as soon as the object is constructed; no manager has to assign them.
TEST_F(EntityTest, NewEntitiesHaveGuidIdsAndOnlyPersistedClassroomsACode)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    CRepositoryClassroomLocal first;
    CRepositoryClassroomLocal second;
    for (const auto* classroom : {&first, &second}) {
        const std::string code = classroom->GetClassroomCode();
        EXPECT_EQ(code.size(), 8u);
        EXPECT_EQ(code.find_first_not_of(alphabet), std::string::npos) << code;
        EXPECT_TRUE(orvel::test::IsGuidText(classroom->GetId())) << classroom->GetId();
    }
    EXPECT_NE(first.GetClassroomCode(), second.GetClassroomCode());
    EXPECT_NE(first.GetId(), second.GetId());
    EXPECT_EQ(CRepositoryClassroomTransient().GetClassroomCode(), "");
    EXPECT_TRUE(orvel::test::IsGuidText(CRepositoryUserLocal().GetId()));
    EXPECT_TRUE(orvel::test::IsGuidText(CRepositoryUserTransient().GetId()));
}

TEST_F(EntityTest, ClassroomCodesUseTheWholeAlphabet)
{
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string code = GenerateClassroomCode();
        seen.insert(code.begin(), code.end());
    }
    // 26 letters and 10 digits make 36. With eight characters per code, 200 codes give 1600 draws,
    // so a character missing by chance is practically impossible if the draws are even.
    EXPECT_EQ(seen.size(), 36u);
}

TEST_F(EntityTest, AClassroomCannotBeSelected)
{
    // The setter only logs and leaves the flag as it was, so callers have to read the flag or the
    // log to notice the refusal.
    m_spClassroom->SetSelected(true);
    EXPECT_FALSE(m_spClassroom->IsSelected());
    EXPECT_LOGGED(2, "COrvelEntityClassroomImpl::SetSelected - selection is not allowed.");
}

TEST_F(EntityTest, AddingASecondUserWithTheSameIdKeepsTheFirst)
{
    const auto first = AddUser("A");
    std::shared_ptr<IOrvelEntityUser> second = std::make_shared<CRepositoryUserLocal>();
    second->SetId("A");
    EXPECT_FALSE(m_spClassroom->AddUser(second));
    EXPECT_LOGGED(2, "COrvelEntityClassroomImpl::AddUser - user allready added.");
    std::shared_ptr<IOrvelEntityUser> found;
    ASSERT_TRUE(m_spClassroom->GetUser("A", found));
    // Compares pointers, not ids: both users are called "A", so only object identity shows that
    // the first was not replaced.
    EXPECT_EQ(found, first);

    EXPECT_FALSE(m_spClassroom->AddUser(nullptr));
    EXPECT_LOGGED(2, "COrvelEntityClassroomImpl::AddUser - invalid parameter.");
}

// RemoveUser resets the user in every case, but takes it out of the classroom unless it is
// persistent and not dismissed. In the first case the user is reset and still listed.
TEST_F(EntityTest, RemovingAUserResetsItAndKeepsOnlyUndismissedMembers)
{
    struct Case {
        bool persistent;
        bool dismissed;
        bool stays;
    };
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false},
                          Case{false, true, false}}) {
        // The first case leaves "U" in the classroom, and without this the next AddUser would be
        // refused as a duplicate.
        m_spClassroom->RemoveAllUsers();
        const auto user = AddUser("U", c.persistent);
        user->SetDismissed(c.dismissed);
        Join(user, 7);
        EXPECT_TRUE(m_spClassroom->RemoveUser(user));
        EXPECT_TRUE(IsReset(user));
        EXPECT_EQ(UserIds(*m_spClassroom, eUserFilterPersistent).size() + UserIds(*m_spClassroom, eUserFilterNotPersistent).size(),
                  c.stays ? 1u : 0u)
            << "persistent " << c.persistent << " dismissed " << c.dismissed;
    }
    EXPECT_FALSE(m_spClassroom->RemoveUser("missing"));
    EXPECT_LOGGED(2, "COrvelEntityClassroomImpl::RemoveUser - user not found.");
}

// Unlike RemoveUser, which also resets a persistent user that stays, this call leaves such a
// user's connection and session id alone: A keeps id 3 while B is removed and reset.
TEST_F(EntityTest, RemoveNonPersistentUsersLeavesMembersUntouched)
{
    const auto member = AddUser("A", true);
    const auto visitor = AddUser("B", false);
    Join(member, 3);
    Join(visitor, 4);
    EXPECT_TRUE(m_spClassroom->RemoveNonPersistentUsers());
    EXPECT_EQ(UserIds(*m_spClassroom, eUserFilterAll), std::vector<std::string>{"A"});
    EXPECT_TRUE(member->IsConnected());
    EXPECT_EQ(Info(member)->GetMCSId(), 3);
    EXPECT_TRUE(IsReset(visitor));
}

// Persistence gives no protection here. RemoveUser would have kept this undismissed member, but
// RemoveAllUsers takes it out, and resets it as well.
TEST_F(EntityTest, RemoveAllUsersEmptiesTheClassroomMembersIncluded)
{
    const auto member = AddUser("A", true);
    Join(member, 3);
    EXPECT_TRUE(m_spClassroom->RemoveAllUsers());
    EXPECT_TRUE(UserIds(*m_spClassroom, eUserFilterAll).empty());
    EXPECT_TRUE(IsReset(member));
}

TEST_F(EntityTest, GetUsersAppendsTheUsersPassingTheFilterInIdOrder)
{
    // Added out of order; flags chosen so that every filter picks a different set.
    const auto c = AddUser("C", true);
    const auto a = AddUser("A", false);
    const auto b = AddUser("B", true);
    a->SetConnected(true);
    b->SetConnected(true);
    c->SetSelected(true);
    struct Case {
        int filter;
        std::vector<std::string> ids;
    };
    const std::vector<std::string> all{"A", "B", "C"};
    // Filter 5 yields B and C, the users added as persistent, and 6 yields the remaining A. The
    // values 7 and -1 lie outside the range 0 to 6 and behave like 0, letting everyone through.
    for (const Case& test : {Case{0, all}, Case{1, {"A", "B"}}, Case{2, {"C"}}, Case{3, {"C"}}, Case{4, {"A", "B"}},
                             Case{5, {"B", "C"}}, Case{6, {"A"}}, Case{7, all}, Case{-1, all}}) {
        // The list already holds A, so a call that cleared it would be caught: filter 2 must give
        // A, C and filter 1 must give A, A, B.
        std::list<std::shared_ptr<IOrvelEntityUser>> users{a};
        EXPECT_TRUE(m_spClassroom->GetUsers(test.filter, users));
        std::vector<std::string> expected{"A"};
        expected.insert(expected.end(), test.ids.begin(), test.ids.end());
        EXPECT_EQ(UserIds(users), expected) << "filter " << test.filter;
    }
}

// The key is fixed when the user is added. Renaming a member does not move it, so it stays
// reachable by "OLD" only, and a failed lookup leaves the output pointer null.
TEST_F(EntityTest, TheUserMapKeepsTheIdAUserWasAddedWith)
{
    const auto user = AddUser("OLD");
    user->SetId("NEW");
    std::shared_ptr<IOrvelEntityUser> found;
    EXPECT_FALSE(m_spClassroom->GetUser("NEW", found));
    EXPECT_LOGGED(2, "COrvelEntityClassroomImpl::GetUser - user not found.");
    EXPECT_FALSE(found);
    ASSERT_TRUE(m_spClassroom->GetUser("OLD", found));
    EXPECT_EQ(found, user);
}

// The classroom keeps its users by machine id as well, and whatever changes
// a user or its id, it finds by an id the users that hold it now: an id set
// or changed after the user came in, users in two classrooms, users that
// left by each way out, and users of a classroom that is gone.
TEST_F(EntityTest, UsersAreFoundByTheMachineIdTheyHoldNow)
{
    using Ids = std::vector<std::string>;
    const auto other = std::make_shared<CRepositoryClassroomLocal>();
    // The lookup returns true even when no user matches; an empty list is the sign of no match.
    const auto holding = [](IOrvelEntityClassroom& classroom, const std::string& machineId) {
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        EXPECT_TRUE(classroom.GetUsersByMachineId(machineId, users));
        return UserIds(users);
    };
    const auto a = AddUser("A", true);
    const auto b = AddUser("B");
    const auto c = AddUser("C", true);
    // B is now a member of both classrooms, so a later change of its machine id has to show in
    // each of them.
    ASSERT_TRUE(other->AddUser(b));
    EXPECT_EQ(holding(*m_spClassroom, ""), (Ids{"A", "B", "C"}));

    Info(c)->SetMachineId("M1");
    Info(b)->SetMachineId("M1");
    Info(a)->SetMachineId("M2");
    EXPECT_EQ(holding(*m_spClassroom, "M1"), (Ids{"B", "C"}));
    EXPECT_EQ(holding(*m_spClassroom, "M2"), Ids{"A"});
    EXPECT_EQ(holding(*other, "M1"), Ids{"B"});
    EXPECT_TRUE(holding(*m_spClassroom, "").empty());

    Info(c)->SetMachineId("");
    EXPECT_EQ(holding(*m_spClassroom, "M1"), Ids{"B"});
    EXPECT_EQ(holding(*m_spClassroom, ""), Ids{"C"});

    // B is not persistent and leaves this classroom but remains in the other. Its change to "M2"
    // must therefore be seen only there, while A, which already holds "M2", is the one found here.
    ASSERT_TRUE(m_spClassroom->RemoveNonPersistentUsers());
    Info(b)->SetMachineId("M2");
    EXPECT_EQ(holding(*m_spClassroom, "M2"), Ids{"A"});
    EXPECT_EQ(holding(*other, "M2"), Ids{"B"});

    // A is persistent, so without the dismissal RemoveUser would keep it. C is then the one user
    // left.
    a->SetDismissed(true);
    ASSERT_TRUE(m_spClassroom->RemoveUser("A"));
    EXPECT_TRUE(holding(*m_spClassroom, "M2").empty());
    EXPECT_EQ(m_spClassroom->GetUserCount(), 1u);
    ASSERT_TRUE(m_spClassroom->RemoveAllUsers());
    // C has left, so giving it a new id must not bring it back into the classroom's lookup.
    Info(c)->SetMachineId("M3");
    EXPECT_TRUE(holding(*m_spClassroom, "M3").empty());
    EXPECT_EQ(m_spClassroom->GetUserCount(), 0u);

    // The test still holds A and C after the fixture lets go of their former classroom. Changing
    // their ids must work without it and must not disturb the other classroom, which still has
    // just B.
    m_spClassroom.reset();
    Info(a)->SetMachineId("M4");
    Info(c)->SetMachineId("M4");
    EXPECT_EQ(other->GetUserCount(), 1u);
}

// These refusals are logged at 3, whereas an unknown or duplicate id is logged at 2.
TEST_F(EntityTest, EmptyIdsAndUsersAreRefusedAsErrors)
{
    std::shared_ptr<IOrvelEntityUser> found;
    EXPECT_FALSE(m_spClassroom->GetUser("", found));
    EXPECT_LOGGED(3, "COrvelEntityClassroomImpl::GetUser - invalid GUID parameter.");
    EXPECT_FALSE(m_spClassroom->RemoveUser(std::string()));
    EXPECT_LOGGED(3, "COrvelEntityClassroomImpl::RemoveUser - invalid GUID parameter.");
    // The typed null selects the overload that takes a user; a bare nullptr would be ambiguous
    // with the one taking an id.
    EXPECT_FALSE(m_spClassroom->RemoveUser(std::shared_ptr<IOrvelEntityUser>()));
    EXPECT_LOGGED(3, "COrvelEntityClassroomImpl::RemoveUser - invalid parameter.");
}

TEST_F(EntityTest, DumpListsTheClassroomFields)
{
    m_spClassroom->SetName(L"Room");
    m_spClassroom->SetPassword(L"secret");
    m_spClassroom->SetGlobal(true);
    // The leading "x" shows that Dump appends to the text. Each field begins with its own line
    // break, flags print as 0 or 1, and a set password appears only as YES, never as its value.
    std::string text = "x";
    std::dynamic_pointer_cast<IOrvelSerializable>(m_spClassroom)->Dump(text);
    EXPECT_EQ(text, "x\n| \tm_strId: " + m_spClassroom->GetId() +
                        "\n| \tm_strName: Room\n| \tm_strDomain: \n| \tm_strDescription: \n| \tPassword: YES"
                        "\n| \tm_bGlobal: 1\n| \tm_bOpenEnrollment: 0\n| \tm_bConnected: 0");
}

TEST(TimestampTest, CountsWholeMillisecondsTowardZero)
{
    // The lambda captures this variable by reference, so changing it moves the stopwatch's clock
    // without any waiting.
    std::int64_t now = 1'000'000;
    COrvelEntityTimestampImpl stopwatch([&now] { return now; });
    EXPECT_EQ(stopwatch.GetElapsedTime(), 0);
    now += 19'000;  // 1.9 ms in 100-ns units
    EXPECT_EQ(stopwatch.GetElapsedTime(), 1);
    stopwatch.UpdateTimestamp();
    EXPECT_EQ(stopwatch.GetElapsedTime(), 0);
    now -= 19'000;  // the wall clock set back
    // Minus 1.9 ms becomes -1; rounding down would give -2. Elapsed time can thus be negative, and
    // callers must not assume otherwise.
    EXPECT_EQ(stopwatch.GetElapsedTime(), -1);
}

TEST(TimestampTest, RunsOnTheWallClock)
{
    CRepositoryClassroomTransient classroom;
    // Restarts the measurement right before the reading, so the limit of 1000 ms covers only the
    // time between these two calls.
    classroom.UpdateTimestamp();
    const std::int64_t elapsed = classroom.GetElapsedTime();
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 1000);
}

}  // namespace
