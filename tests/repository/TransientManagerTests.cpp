/*
 * Checks the classroom manager that the factory makes for eRepositoryInMemory: what it stores,
 * which calls it refuses and what it logs. Each test gets a fresh manager from the fixture, fills
 * it through Add and then reads it back through the manager's interface. Log checks use the
 * capture inherited from LoggedTest, which some tests clear first so that only the calls after
 * that point count.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/RepositoryKind.h"
#include "command/repository/IOrvelSerializable.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

class TransientManagerTest : public orvel::test::LoggedTest {
protected:
    std::shared_ptr<IOrvelClassroomManager> m_spManager = CreateClassroomManager(eRepositoryInMemory);

    // Sets the id and the connected flag before the classroom is handed to the manager. The object
    // made here is returned even when the manager keeps an earlier one with the same id, since
    // adding a duplicate also reports success.
    std::shared_ptr<IOrvelEntityClassroom> Add(const std::string& id, bool connected = false)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        EXPECT_TRUE(m_spManager->CreateClassroom(classroom));
        classroom->SetId(id);
        classroom->SetConnected(connected);
        EXPECT_TRUE(m_spManager->AddClassroom(classroom));
        return classroom;
    }
};

TEST_F(TransientManagerTest, MakesTransientEntitiesAndNeverTouchesFiles)
{
    orvel::test::TempDir dir;
    const auto held = Add("A");
    EXPECT_TRUE(held->IsTransient());
    EXPECT_EQ(held->GetClassroomCode(), "");
    std::shared_ptr<IOrvelEntityUser> user;
    ASSERT_TRUE(m_spManager->CreateUser(user));
    EXPECT_TRUE(orvel::test::Info(user));
    EXPECT_FALSE(std::dynamic_pointer_cast<IOrvelSerializable>(user));

    // Cleared so that the three refused calls below are shown to add no log line of their own.
    m_log.Clear();
    EXPECT_FALSE(m_spManager->InitializeStorage(dir.Path().wstring(), L"", 0));
    EXPECT_FALSE(m_spManager->ReloadStorage());
    EXPECT_FALSE(m_spManager->UpdateClassroom(held));
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_TRUE(orvel::test::FileNames(dir.Path()).empty());
    std::vector<std::shared_ptr<IOrvelEntityClassroom>> all;
    EXPECT_TRUE(m_spManager->GetClassrooms(0, all));
    // Shared pointers compare by address, so this demands the very object that was added, not an
    // equal copy.
    EXPECT_EQ(all, std::vector<std::shared_ptr<IOrvelEntityClassroom>>{held});
}

TEST_F(TransientManagerTest, AddingAnIdAlreadyHeldKeepsTheFirstObject)
{
    const auto first = Add("A");
    const auto second = Add("A");
    EXPECT_LOGGED(0, "CRepositoryTransientManager::AddToStorage - classroom allready added.");
    std::shared_ptr<IOrvelEntityClassroom> found;
    ASSERT_TRUE(m_spManager->GetClassroom("A", found));
    EXPECT_EQ(found, first);
    EXPECT_FALSE(m_spManager->AddClassroom(nullptr));
    EXPECT_LOGGED(3, "CRepositoryTransientManager::AddClassroom - invalid parameter type.");
}

TEST_F(TransientManagerTest, LookupsOfUnknownIdsFailQuietly)
{
    Add("A");
    m_log.Clear();
    std::shared_ptr<IOrvelEntityClassroom> found;
    // An unknown id is an ordinary miss and logs nothing, while the empty id further down is a
    // wrong argument and is logged.
    EXPECT_FALSE(m_spManager->GetClassroom("B", found));
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_FALSE(m_spManager->GetClassroom("", found));
    EXPECT_LOGGED(3, "CRepositoryTransientManager::GetClassroom - invalid GUID parameter.");
}

TEST_F(TransientManagerTest, TheConnectedClassroomWithTheSmallestIdIsTheConnectedOne)
{
    std::shared_ptr<IOrvelEntityClassroom> found;
    Add("A");
    EXPECT_FALSE(m_spManager->GetConnectedClassroom(found));
    Add("C", true);
    // Added after C, so taking the first connected classroom by insertion would give C. A has a
    // smaller id than B but is not connected, which leaves B.
    const auto b = Add("B", true);
    ASSERT_TRUE(m_spManager->GetConnectedClassroom(found));
    EXPECT_EQ(found, b);
}

TEST_F(TransientManagerTest, RemovingTwiceFailsTheSecondTime)
{
    const auto held = Add("A");
    EXPECT_TRUE(m_spManager->RemoveClassroom(held));
    EXPECT_FALSE(m_spManager->RemoveClassroom("A"));
    EXPECT_LOGGED(2, "CRepositoryTransientManager::RemoveFromStorage - classroom not found.");
    // The explicit types choose between the overloads that take an id and an object; each has its
    // own message for an empty argument.
    EXPECT_FALSE(m_spManager->RemoveClassroom(std::string()));
    EXPECT_LOGGED(3, "CRepositoryTransientManager::RemoveFromStorage - invalid GUID parameter.");
    EXPECT_FALSE(m_spManager->RemoveClassroom(std::shared_ptr<IOrvelEntityClassroom>()));
    EXPECT_LOGGED(3, "CRepositoryTransientManager::RemoveClassroom - invalid parameter.");
}

}  // namespace
