// The ban list on its own: expiry on a clock the test moves, a second ban
// that changes nothing, members at a banned address, and the list's life
// across classroom starts.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/TeacherBanManager.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::uint32_t kAddressA = 0x0500007F;  // 127.0.0.5
constexpr std::uint32_t kAddressB = 0x0600007F;

class TeacherBanManagerTest : public LoggedTest {
protected:
    void SetUp() override
    {
        for (const char* id : {"C1", "C2"}) {
            std::shared_ptr<IOrvelEntityClassroom> classroom;
            ASSERT_TRUE(m_repository->CreateClassroom(classroom));
            classroom->SetId(id);
            ASSERT_TRUE(m_repository->AddClassroom(classroom));
        }
        m_bans.SetClock([this] { return m_now.load(); });
        m_bans.SetClassroom("C1");
    }

    // A member of C1 at that address.
    std::shared_ptr<IOrvelEntityUser> AddMember(std::uint32_t address, bool persistent)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        EXPECT_TRUE(m_repository->GetClassroom("C1", classroom));
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_repository->CreateUser(user));
        user->SetPersistent(persistent);
        std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetIPAddress(address);
        EXPECT_TRUE(classroom->AddUser(user));
        return user;
    }

    std::atomic<std::int64_t> m_now{1000 * kSecond};
    std::shared_ptr<IOrvelClassroomManager> m_repository = CreateClassroomManager(1);
    CTeacherBanManager m_bans{m_repository};
};

TEST_F(TeacherBanManagerTest, ABanLastsItsSecondsAndIsThenForgotten)
{
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
    EXPECT_EQ(m_bans.Ban(kAddressA, 180), m_now + 180 * kSecond);
    EXPECT_TRUE(m_bans.IsStudentBanned(kAddressA));
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressB));

    m_now += 180 * kSecond - 1;
    EXPECT_TRUE(m_bans.IsStudentBanned(kAddressA));
    m_now += 1;
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
    // The expired entry is gone: a new ban counts from now.
    EXPECT_EQ(m_bans.Ban(kAddressA, 10), m_now + 10 * kSecond);
    EXPECT_TRUE(m_bans.IsStudentBanned(kAddressA));
}

TEST_F(TeacherBanManagerTest, ASecondBanKeepsTheFirstExpiry)
{
    const auto first = m_bans.Ban(kAddressA, 5);
    m_now += 2 * kSecond;
    EXPECT_EQ(m_bans.Ban(kAddressA, 600), first);
    EXPECT_EQ(m_bans.Ban(kAddressA, 0), first);
    m_now += 3 * kSecond;
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
}

TEST_F(TeacherBanManagerTest, ABanOfNoSecondsHasExpiredAtTheFirstQuestion)
{
    m_bans.Ban(kAddressA, 0);
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
    m_now -= kSecond;  // even if the clock were to stand still, the entry is gone
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
}

// A member is as easily made by the code as any other computer: what the
// address holds changes nothing of its ban.
TEST_F(TeacherBanManagerTest, ABanHoldsItsSecondsWhateverMembersTheAddressHolds)
{
    AddMember(kAddressA, true);
    AddMember(kAddressB, false);
    m_bans.Ban(kAddressA, 60);
    m_bans.Ban(kAddressB, 60);
    m_now += 60 * kSecond - 1;
    EXPECT_TRUE(m_bans.IsStudentBanned(kAddressA));
    EXPECT_TRUE(m_bans.IsStudentBanned(kAddressB));
    m_now += 1;
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressB));
}

TEST_F(TeacherBanManagerTest, BansSurviveARestartOfTheirClassroomButNotAnotherClassroom)
{
    m_bans.Ban(kAddressA, 60);
    m_bans.SetClassroom("C1");
    EXPECT_TRUE(m_bans.IsStudentBanned(kAddressA));
    m_bans.SetClassroom("C2");
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
    // Back to C1: the list was emptied, not set aside.
    m_bans.SetClassroom("C1");
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
}

TEST_F(TeacherBanManagerTest, WithoutItsRepositoryOrClassroomNobodyIsBanned)
{
    m_bans.Ban(kAddressA, 60);
    m_bans.SetClassroom("C9");
    m_bans.Ban(kAddressA, 60);
    EXPECT_FALSE(m_bans.IsStudentBanned(kAddressA));
    EXPECT_LOGGED(3, "CTeacherBanManager::IsStudentBanned - classroom is not started.");

    CTeacherBanManager orphan(CreateClassroomManager(1));
    orphan.Ban(kAddressA, 60);
    EXPECT_FALSE(orphan.IsStudentBanned(kAddressA));
    EXPECT_LOGGED(3, "CTeacherBanManager::IsStudentBanned - null spClassroomManager.");
}

// Bans come from the application's thread while the classroom queue asks
// and prunes; the sanitizer builds catch an unguarded list here.
TEST_F(TeacherBanManagerTest, BansAndQuestionsFromTwoThreadsAtOnce)
{
    m_bans.SetClock({});
    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done)
            for (std::uint32_t address = 1; address <= 64; ++address)
                m_bans.IsStudentBanned(address);
    });
    for (int round = 0; round < 200; ++round) {
        for (std::uint32_t address = 1; address <= 64; ++address)
            m_bans.Ban(address, address % 2);
        m_bans.SetClassroom(round % 2 ? "C1" : "C2");
    }
    done = true;
    asker.join();
    m_bans.SetClassroom("C1");
    m_bans.Ban(7, 60);
    EXPECT_TRUE(m_bans.IsStudentBanned(7));
}

}  // namespace
