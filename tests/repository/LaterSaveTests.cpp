// A running class saves its classroom on the thread that handles its
// students; that thread must never wait for the disk. The writes are held
// at their flush (SyncWatch) to see what waits and what is written.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/RepositoryKind.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "command/repository/RepositoryClassroomLocal.h"
#include "platform/base/OrvelText.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/repository/SyncWatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kIdB = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr const char* kIdC = "CCCCCCCC-0000-4000-8000-000000000003";
constexpr int kFlood = 500;

// A classroom that notes the threads its state is taken on, and whose state
// cannot be taken while the test says so.
class CNotingClassroom : public CRepositoryClassroomLocal {
public:
    bool Save(std::shared_ptr<IOrvelStorage> storage) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_vecThreads.push_back(std::this_thread::get_id());
            if (m_bFailing)
                return false;
        }
        return CRepositoryClassroomLocal::Save(std::move(storage));
    }
    void FailSaves(bool failing)
    {
        std::lock_guard lock(m_mutex);
        m_bFailing = failing;
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_vecThreads;
    }
    void Forget()
    {
        std::lock_guard lock(m_mutex);
        m_vecThreads.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_vecThreads;
    bool m_bFailing = false;
};

class LaterSaveTest : public orvel::test::LoggedTest {
protected:
    void SetUp() override
    {
        m_folder = fs::canonical(m_dir.Path()) / "Classrooms";
        m_manager = Manager();
        for (const char* id : {kIdA, kIdB}) {
            std::shared_ptr<IOrvelEntityClassroom> classroom;
            ASSERT_TRUE(m_manager->CreateClassroom(classroom));
            classroom->SetId(id);
            classroom->SetName(L"added");
            ASSERT_TRUE(m_manager->AddClassroom(classroom));
        }
        orvel::test::ClearSynced();
    }
    void TearDown() override
    {
        orvel::test::ReleaseSyncs();
        if (m_classroomThread.valid())
            m_classroomThread.wait();
    }

    std::shared_ptr<IOrvelClassroomManager> Manager()
    {
        auto manager = CreateClassroomManager(eRepositoryLocalFiles);
        std::wstring folder;
        EXPECT_TRUE(orvel::text::Utf8ToWide(m_folder.string(), folder));
        EXPECT_TRUE(manager->InitializeStorage(folder, L"", eStorageXml));
        return manager;
    }

    std::shared_ptr<IOrvelEntityClassroom> Held(const std::string& id)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        EXPECT_TRUE(m_manager->GetClassroom(id, classroom));
        return classroom;
    }

    // Renames and saves later, as a running class does on its own thread.
    bool Rename(const std::string& id, const std::wstring& name)
    {
        const auto classroom = Held(id);
        classroom->SetName(name);
        return m_manager->SaveClassroomLater(classroom);
    }

    // Runs `saves` on a thread of its own, the classroom thread, and tells
    // whether it came back while the writer is held at its flush. A save
    // that writes on that thread stays held there; it is let go then.
    template <typename Saves> bool ClassroomThreadReturns(Saves saves)
    {
        m_classroomThread = std::async(std::launch::async, saves);
        const bool returned = m_classroomThread.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!returned)
            orvel::test::ReleaseSyncs();
        return returned;
    }

    std::wstring NameOnDisk(const std::string& id)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!Manager()->GetClassroom(id, classroom))
            return L"<none>";
        return classroom->GetName();
    }

    // The classroom files' writes flushed so far (their temporary files).
    std::size_t WritesOf(const std::string& id)
    {
        const auto synced = orvel::test::SyncedPaths();
        const std::string prefix = (m_folder / (id + ".xml.")).string();
        return std::count_if(synced.begin(), synced.end(),
                             [&prefix](const std::string& path) { return path.starts_with(prefix); });
    }

    orvel::test::TempDir m_dir;
    fs::path m_folder;
    std::shared_ptr<IOrvelClassroomManager> m_manager;
    std::future<void> m_classroomThread;
};

TEST_F(LaterSaveTest, AFloodOfSavesWaitsForNoWriteAndTheNewestStateIsWrittenOnce)
{
    orvel::test::HoldSyncs();
    ASSERT_TRUE(ClassroomThreadReturns([this] {
        ASSERT_TRUE(Rename(kIdA, L"first"));
        ASSERT_TRUE(orvel::test::WaitForHeldSync());
        for (int i = 1; i <= kFlood; ++i)
            ASSERT_TRUE(Rename(kIdA, L"name " + std::to_wstring(i)));
    }));
    // The classroom as the application reads it is the newest, whatever the
    // disk holds yet.
    EXPECT_EQ(Held(kIdA)->GetName(), L"name " + std::to_wstring(kFlood));
    EXPECT_EQ(NameOnDisk(kIdA), L"added");

    orvel::test::ReleaseSyncs();
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdA), L"name " + std::to_wstring(kFlood));
    // The first state, held while the flood came, and the newest.
    EXPECT_EQ(WritesOf(kIdA), 2u);
}

// Nor does the class's thread walk the classroom to save it: the state is
// taken on the writer's thread when the write runs, once per write however
// many saves came while one was under way, and it is the newest.
TEST_F(LaterSaveTest, TheStateOfALaterSaveIsTakenOnTheWritersThreadOncePerWrite)
{
    const auto classroom = std::make_shared<CNotingClassroom>();
    classroom->SetId(kIdC);
    classroom->SetName(L"added");
    ASSERT_TRUE(m_manager->AddClassroom(classroom));
    classroom->Forget();
    std::thread::id classroomThread;
    orvel::test::HoldSyncs();
    ASSERT_TRUE(ClassroomThreadReturns([&] {
        classroomThread = std::this_thread::get_id();
        classroom->SetName(L"first");
        ASSERT_TRUE(m_manager->SaveClassroomLater(classroom));
        ASSERT_TRUE(orvel::test::WaitForHeldSync());
        for (int i = 1; i <= kFlood; ++i) {
            classroom->SetName(L"name " + std::to_wstring(i));
            ASSERT_TRUE(m_manager->SaveClassroomLater(classroom));
        }
    }));
    orvel::test::ReleaseSyncs();
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdC), L"name " + std::to_wstring(kFlood));
    const auto threads = classroom->Threads();
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), classroomThread), 0);
}

TEST_F(LaterSaveTest, EachClassroomKeepsItsOwnWaitingSave)
{
    orvel::test::HoldSyncs();
    ASSERT_TRUE(ClassroomThreadReturns([this] {
        ASSERT_TRUE(Rename(kIdA, L"A first"));
        ASSERT_TRUE(orvel::test::WaitForHeldSync());
        for (int i = 1; i <= kFlood; ++i) {
            ASSERT_TRUE(Rename(kIdA, L"A " + std::to_wstring(i)));
            ASSERT_TRUE(Rename(kIdB, L"B " + std::to_wstring(i)));
        }
    }));
    orvel::test::ReleaseSyncs();
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdA), L"A " + std::to_wstring(kFlood));
    EXPECT_EQ(NameOnDisk(kIdB), L"B " + std::to_wstring(kFlood));
    EXPECT_EQ(WritesOf(kIdA), 2u);
    EXPECT_EQ(WritesOf(kIdB), 1u);
}

// A write that waits for its result (the application's own edit) comes
// after the saves before it, and no older save lands after it.
TEST_F(LaterSaveTest, AWaitedSaveIsNeverOverwrittenByAnOlderOne)
{
    orvel::test::HoldSyncs();
    ASSERT_TRUE(ClassroomThreadReturns([this] {
        ASSERT_TRUE(Rename(kIdA, L"first"));
        ASSERT_TRUE(orvel::test::WaitForHeldSync());
        ASSERT_TRUE(Rename(kIdA, L"older"));
    }));
    const auto classroom = Held(kIdA);
    classroom->SetName(L"edited");
    auto edit = std::async(std::launch::async, [&] { return m_manager->UpdateClassroom(classroom); });
    orvel::test::ReleaseSyncs();
    EXPECT_TRUE(edit.get());
    EXPECT_EQ(NameOnDisk(kIdA), L"edited");
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdA), L"edited");
}

TEST_F(LaterSaveTest, AFailedSaveIsLoggedAndWrittenAgainAtTheNextFlush)
{
    // A folder in the file's place: the new file cannot be moved there.
    fs::remove(m_folder / (std::string(kIdA) + ".xml"));
    fs::create_directories(m_folder / (std::string(kIdA) + ".xml") / "occupied");
    ASSERT_TRUE(Rename(kIdA, L"kept"));
    EXPECT_FALSE(m_manager->FlushClassrooms());
    EXPECT_CAUGHT_IN("RepositoryLocalStorageManager.cpp");

    m_log.Clear();
    EXPECT_FALSE(m_manager->FlushClassrooms());
    EXPECT_CAUGHT_IN("RepositoryLocalStorageManager.cpp");

    fs::remove_all(m_folder / (std::string(kIdA) + ".xml"));
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdA), L"kept");
    EXPECT_TRUE(m_manager->FlushClassrooms());
}

// The state of a later save is taken only when its write runs: a state that
// cannot be taken then is a failed write like any other, kept for the flush.
TEST_F(LaterSaveTest, ALaterSaveWhoseStateCannotBeTakenIsTriedAgainAtTheFlush)
{
    const auto classroom = std::make_shared<CNotingClassroom>();
    classroom->SetId(kIdC);
    classroom->SetName(L"added");
    ASSERT_TRUE(m_manager->AddClassroom(classroom));
    classroom->SetName(L"kept");
    classroom->FailSaves(true);
    ASSERT_TRUE(m_manager->SaveClassroomLater(classroom));
    EXPECT_FALSE(m_manager->FlushClassrooms());
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::Serialize - failed to save the classroom; its file is left as "
                     "it was.");
    EXPECT_EQ(NameOnDisk(kIdC), L"added");

    classroom->FailSaves(false);
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdC), L"kept");
}

// The newer state carries the failed one: once it is written, the failed
// write is not tried again, so it never lands after it.
TEST_F(LaterSaveTest, ANewerSaveReplacesAFailedOneForGood)
{
    fs::remove(m_folder / (std::string(kIdA) + ".xml"));
    fs::create_directories(m_folder / (std::string(kIdA) + ".xml") / "occupied");
    ASSERT_TRUE(Rename(kIdA, L"failed"));
    EXPECT_FALSE(m_manager->FlushClassrooms());
    fs::remove_all(m_folder / (std::string(kIdA) + ".xml"));
    orvel::test::ClearSynced();

    orvel::test::HoldSyncs();
    ASSERT_TRUE(Rename(kIdA, L"newer"));
    // Held at its flush: the newer write is under way, no longer waiting.
    ASSERT_TRUE(orvel::test::WaitForHeldSync());
    orvel::test::ReleaseSyncs();
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_EQ(NameOnDisk(kIdA), L"newer");
    EXPECT_EQ(WritesOf(kIdA), 1u);
}

TEST_F(LaterSaveTest, TheRepositoryWritesWhatWaitsBeforeItCloses)
{
    orvel::test::HoldSyncs();
    ASSERT_TRUE(ClassroomThreadReturns([this] {
        ASSERT_TRUE(Rename(kIdA, L"first"));
        ASSERT_TRUE(orvel::test::WaitForHeldSync());
        ASSERT_TRUE(Rename(kIdA, L"last"));
        ASSERT_TRUE(Rename(kIdB, L"last"));
    }));
    auto closing = std::async(std::launch::async, [manager = std::move(m_manager)]() mutable { manager.reset(); });
    orvel::test::ReleaseSyncs();
    closing.get();
    EXPECT_EQ(NameOnDisk(kIdA), L"last");
    EXPECT_EQ(NameOnDisk(kIdB), L"last");
}

TEST_F(LaterSaveTest, ARemovedClassroomIsNotWrittenBackByASaveThatWaited)
{
    orvel::test::HoldSyncs();
    ASSERT_TRUE(ClassroomThreadReturns([this] {
        ASSERT_TRUE(Rename(kIdB, L"first"));
        ASSERT_TRUE(orvel::test::WaitForHeldSync());
        ASSERT_TRUE(Rename(kIdA, L"waiting"));
    }));
    auto removal = std::async(std::launch::async, [this] { return m_manager->RemoveClassroom(kIdA); });
    orvel::test::ReleaseSyncs();
    EXPECT_TRUE(removal.get());
    EXPECT_TRUE(m_manager->FlushClassrooms());
    EXPECT_FALSE(fs::exists(m_folder / (std::string(kIdA) + ".xml")));
    EXPECT_EQ(NameOnDisk(kIdA), L"<none>");
}

}  // namespace
