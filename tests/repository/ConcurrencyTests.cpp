#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/RepositoryKind.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "platform/base/OrvelText.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// The application's UI thread and the controller's queue threads use one
// repository and the same entities at once.
TEST(RepositoryConcurrencyTest, ReadersAndWritersShareTheRepositoryAndItsEntities)
{
    orvel::test::TempDir dir;
    std::wstring folder;
    ASSERT_TRUE(orvel::text::Utf8ToWide(dir.Str(), folder));
    const auto manager = CreateClassroomManager(eRepositoryLocalFiles);
    ASSERT_TRUE(manager->InitializeStorage(folder, L"", eStorageXml));

    constexpr int kClassrooms = 3;
    std::vector<std::string> ids;
    for (int i = 0; i < kClassrooms; ++i) {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        ASSERT_TRUE(manager->CreateClassroom(classroom));
        ASSERT_TRUE(manager->AddClassroom(classroom));
        ids.push_back(classroom->GetId());
    }

    constexpr int kRounds = 60;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // Writers: students join and leave, the classroom is saved each time.
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                std::shared_ptr<IOrvelEntityClassroom> classroom;
                if (!manager->GetClassroom(ids[(w + round) % kClassrooms], classroom)) {
                    failed = true;
                    return;
                }
                std::shared_ptr<IOrvelEntityUser> user;
                manager->CreateUser(user);
                user->SetPersistent(round % 2 == 0);
                user->SetNickname(L"student " + std::to_wstring(round));
                orvel::test::Info(user)->SetMCSId(static_cast<std::uint16_t>(round + 1));
                classroom->AddUser(user);
                classroom->SetName(L"writer " + std::to_wstring(w));
                if (!manager->UpdateClassroom(classroom))
                    failed = true;
                if (round % 3 == 0)
                    classroom->RemoveUser(user);
                if (round % 10 == 0)
                    classroom->RemoveNonPersistentUsers();
            }
        });
    }
    // Readers: lists and the users' faces, as the views and features do.
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds * 2; ++round) {
                std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
                manager->GetClassrooms(eClassroomFilterAll, classrooms);
                for (const auto& classroom : classrooms) {
                    std::list<std::shared_ptr<IOrvelEntityUser>> users;
                    classroom->GetUsers(eUserFilterAll, users);
                    for (const auto& user : users) {
                        user->SetSelected(!user->IsSelected());
                        (void)user->GetNickname();
                        (void)orvel::test::Info(user)->GetMCSId();
                    }
                    (void)classroom->GetName();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(failed);

    // Every file is whole and holds the persistent members saved last.
    const auto reloaded = CreateClassroomManager(eRepositoryLocalFiles);
    ASSERT_TRUE(reloaded->InitializeStorage(folder, L"", eStorageXml));
    for (const auto& id : ids) {
        std::shared_ptr<IOrvelEntityClassroom> held;
        std::shared_ptr<IOrvelEntityClassroom> back;
        ASSERT_TRUE(manager->GetClassroom(id, held));
        ASSERT_TRUE(reloaded->GetClassroom(id, back)) << id;
        EXPECT_EQ(orvel::test::UserIds(*back, eUserFilterPersistent), orvel::test::UserIds(*held, eUserFilterPersistent));
    }
}

// The students' joins change machine ids on the classroom thread while the
// discovery thread looks computers up by them and the application adds and
// takes out users: each user is found, in the end, by the id it holds last.
TEST(RepositoryConcurrencyTest, UsersAreFoundByTheirLastMachineIdWhateverChangedThemAtOnce)
{
    const auto manager = CreateClassroomManager(eRepositoryInMemory);
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(manager->CreateClassroom(classroom));
    constexpr int kUsers = 8;
    constexpr int kRounds = 300;
    std::vector<std::shared_ptr<IOrvelEntityUser>> users(kUsers);
    for (auto& user : users) {
        ASSERT_TRUE(manager->CreateUser(user));
        ASSERT_TRUE(classroom->AddUser(user));
    }
    std::vector<std::thread> threads;
    // Two writers per user, each with ids of its own.
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round)
                for (int u = 0; u < kUsers; ++u)
                    orvel::test::Info(users[u])->SetMachineId("M" + std::to_string(u) + "-" + std::to_string(w) +
                                                              "-" + std::to_string(round % 5));
        });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            std::list<std::shared_ptr<IOrvelEntityUser>> found;
            classroom->GetUsersByMachineId("M0-0-" + std::to_string(round % 5), found);
        }
    });
    // One user goes out and comes in again and again.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            classroom->RemoveUser(users[0]);
            classroom->AddUser(users[0]);
        }
    });
    for (auto& thread : threads)
        thread.join();
    for (const auto& user : users) {
        std::list<std::shared_ptr<IOrvelEntityUser>> found;
        ASSERT_TRUE(classroom->GetUsersByMachineId(orvel::test::Info(user)->GetMachineId(), found));
        EXPECT_EQ(orvel::test::UserIds(found), std::vector<std::string>{user->GetId()});
    }
}

}  // namespace
