// A saved classroom must survive a power cut: the new file's bytes are flushed
// before the rename makes it the classroom's file, and the folder after it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/RepositoryKind.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "platform/base/OrvelText.h"
#include "tests/repository/SyncWatch.h"
#include "tests/support/TempDir.h"

namespace {

TEST(DurableSaveTest, TheNewFileIsFlushedBeforeTheRenameAndTheFolderAfterIt)
{
    orvel::test::TempDir dir;
    const auto folder = std::filesystem::canonical(dir.Path()) / "Classrooms";
    auto manager = CreateClassroomManager(eRepositoryLocalFiles);
    ASSERT_TRUE(manager);
    std::wstring wideFolder;
    ASSERT_TRUE(orvel::text::Utf8ToWide(folder.string() + "/", wideFolder));
    ASSERT_TRUE(manager->InitializeStorage(wideFolder, L"", eStorageXml));
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(manager->CreateClassroom(classroom));
    classroom->SetId("AAAAAAAA-0000-4000-8000-000000000001");
    classroom->SetName(L"Durable");
    orvel::test::ClearSynced();
    ASSERT_TRUE(manager->AddClassroom(classroom));

    const std::vector<std::string> synced = orvel::test::SyncedPaths();
    const std::string file = (folder / "AAAAAAAA-0000-4000-8000-000000000001.xml").string();
    // Flushed while it still had its temporary name, that is before the rename.
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_TRUE(synced[0].starts_with(file + ".") && synced[0].ends_with(".tmp")) << synced[0];
    EXPECT_EQ(synced[1], folder.string());
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
