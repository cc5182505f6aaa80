/*
 * Runs the local-files classroom manager on a temporary folder and checks both its answers and the
 * files it leaves there. Tests add, update, remove or reload classrooms through a manager, or
 * plant files with ClassroomText and WriteFile for a manager to load. A manager answers from the
 * classrooms it holds, so reading back what reached the disk takes a second manager on the same
 * folder, or a look at the files themselves. The folder is read when the manager is built, so a
 * test that moves it does so first. Log lines are part of the expected results, and the log is
 * cleared where an earlier line could pass for a new one.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/RepositoryKind.h"
#include "command/messages/OrvelJsonStorage.h"
#include "command/messages/OrvelXmlStorage.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "command/repository/RepositoryClassroomLocal.h"
#include "command/repository/RepositoryLocalStorageManager.h"
#include "command/repository/RepositoryTransientManager.h"
#include "command/repository/RepositoryUserTransient.h"
#include "platform/base/OrvelText.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orvel::test::FileNames;
using orvel::test::ReadFile;
using orvel::test::WriteFile;

// The ids sort as A, B, C, and the expected lists rely on that order even where the classrooms
// were added in another. They start with letters, so lower-casing one gives a different id for the
// exact lookup test.
constexpr const char* kIdA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kIdB = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr const char* kIdC = "CCCCCCCC-0000-4000-8000-000000000003";

// InitializeStorage takes wide paths while the tests build theirs as UTF-8. A failed conversion is
// reported with EXPECT, because ASSERT cannot be used in a function that returns a value.
std::wstring Wide(const std::string& utf8)
{
    std::wstring wide;
    EXPECT_TRUE(orvel::text::Utf8ToWide(utf8, wide));
    return wide;
}

// The text of a classroom file with this stored id and name.
std::string ClassroomText(const std::string& id, const std::wstring& name, bool json = false)
{
    // Written by the classroom's own Save, so a planted file has the format the manager reads
    // without a manager having made it. The caller picks the file name separately, which lets a
    // test store one id under the name of another.
    CRepositoryClassroomLocal classroom;
    classroom.SetId(id);
    classroom.SetName(name);
    // Typed as the common base, so that one Save call below serves both formats.
    std::shared_ptr<COrvelTreeStorage> storage;
    if (json)
        storage = std::make_shared<COrvelJsonStorage>();
    else
        storage = std::make_shared<COrvelXmlStorage>();
    EXPECT_TRUE(classroom.Save(storage));
    std::string text;
    // The text interface is reached by a cast to a reference, which throws std::bad_cast if a
    // storage does not offer it, instead of going on with a null pointer.
    EXPECT_TRUE(dynamic_cast<IStringSerialization&>(*storage).SaveToString(text));
    return text;
}

// Gives each test its own folder and the helpers that build managers, make classrooms and read
// back what is held. The helpers that take a manager are static, so they work the same on a first
// manager and on one opened later over the same files.
class LocalStorageManagerTest : public orvel::test::LoggedTest {
protected:
    orvel::test::TempDir m_dir;
    // Must stay below m_dir: members are initialized in the order they are declared, and this one
    // is built from it. Only the path is set here; the folder appears when a manager or the test
    // creates it.
    fs::path m_folder = m_dir / "Classrooms";

    // Each call builds a new manager that loads the folder afresh, so a second call shows what the
    // first one wrote. An empty `global` means no global folder. `expected` is the result
    // InitializeStorage must give, and the manager is returned in either case.
    std::shared_ptr<IOrvelClassroomManager> Manager(const std::string& global = "", int type = eStorageXml,
                                                   bool expected = true)
    {
        auto manager = CreateClassroomManager(eRepositoryLocalFiles);
        EXPECT_TRUE(manager);
        EXPECT_EQ(manager->InitializeStorage(Wide(m_folder.string()), Wide(global), type), expected);
        return manager;
    }

    // The manager makes the classroom but does not hold it yet: until AddClassroom is called, an
    // update of it is refused and nothing is written.
    static std::shared_ptr<IOrvelEntityClassroom> NewClassroom(IOrvelClassroomManager& manager, const std::string& id,
                                                              const std::wstring& name)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        EXPECT_TRUE(manager.CreateClassroom(classroom));
        classroom->SetId(id);
        classroom->SetName(name);
        return classroom;
    }

    static std::wstring NameOf(IOrvelClassroomManager& manager, const std::string& id)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!manager.GetClassroom(id, classroom))
            return L"<none>";
        return classroom->GetName();
    }

    // The ids come back in the manager's own order, unsorted, so comparing the list checks the
    // order too. The vector has to start empty, since GetClassrooms adds to what it is given.
    static std::vector<std::string> HeldIds(IOrvelClassroomManager& manager, int filter = eClassroomFilterAll)
    {
        std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
        EXPECT_TRUE(manager.GetClassrooms(filter, classrooms));
        std::vector<std::string> ids;
        for (const auto& classroom : classrooms)
            ids.push_back(classroom->GetId());
        return ids;
    }

    // Points into the classroom folder only; tests with a global folder build those paths
    // themselves. The extension carries its dot and can be a double one such as ".xml.bak".
    fs::path File(const std::string& id, const char* extension = ".xml") const { return m_folder / (id + extension); }
};

TEST_F(LocalStorageManagerTest, InitializeStorageNeedsAClassroomFolder)
{
    auto manager = CreateClassroomManager(eRepositoryLocalFiles);
    // With both folders empty the parameters themselves are refused. One folder that is not empty
    // is enough to get past that check, so the second case fails later and is logged differently.
    EXPECT_FALSE(manager->InitializeStorage(L"", L"", eStorageXml));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::InitializeStorage - invalid parameters.");

    // Only the global folder: the empty classroom folder cannot be made.
    EXPECT_FALSE(manager->InitializeStorage(L"", Wide(m_dir.Str()), eStorageXml));
    EXPECT_CAUGHT_IN("RepositoryLocalStorageManager.cpp");
}

TEST_F(LocalStorageManagerTest, InitializeStorageCreatesAMissingFolderWithItsParents)
{
    // None of these folders exists yet, so creating only the last one would fail.
    m_folder = m_dir / "a" / "b" / "Classrooms";
    const auto manager = Manager();
    EXPECT_TRUE(fs::is_directory(m_folder));
    EXPECT_TRUE(HeldIds(*manager).empty());
}

TEST_F(LocalStorageManagerTest, AFolderThatIsAFileCannotBeListed)
{
    // A regular file now sits at the folder's path, so there is nothing to list and the manager
    // must report failure, hence the false passed below.
    WriteFile(m_folder, "not a folder");
    Manager("", eStorageXml, false);
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::ListStorage - failed to list storage.");
}

TEST_F(LocalStorageManagerTest, OnlyClassroomFilesOfTheStorageTypeAreLoaded)
{
    // A directory named like a classroom file must be neither read as a file nor searched;
    // otherwise kIdC would appear through inner.xml.
    fs::create_directories(m_folder / (std::string(kIdC) + ".xml"));
    // Only the first name may load. The others all store kIdB, so accepting any of them, be it the
    // "._" prefix, the upper-case extension, a backup, a temporary file, the other format or no
    // extension, would add kIdB to the list.
    const struct {
        std::string name;
        std::string id;
    } files[] = {
        {std::string(kIdA) + ".xml", kIdA},
        {std::string("._") + kIdB + ".xml", kIdB},
        {std::string(kIdB) + ".XML", kIdB},
        {std::string(kIdB) + ".xml.bak", kIdB},
        {std::string(kIdB) + ".xml.1a2b3c4d.tmp", kIdB},
        {std::string(kIdB) + ".json", kIdB},
        {"noextension", kIdB},
    };
    // Each file gets valid content in the format its name calls for, so a file that is skipped is
    // skipped for its name and not for bad text.
    for (const auto& file : files)
        WriteFile(m_folder / file.name, ClassroomText(file.id, L"Room", file.name.ends_with(".json")));
    WriteFile(m_folder / (std::string(kIdC) + ".xml") / "inner.xml", ClassroomText(kIdC, L"Inner"));

    const auto manager = Manager();
    EXPECT_EQ(HeldIds(*manager), std::vector<std::string>{kIdA});
}

TEST_F(LocalStorageManagerTest, AMalformedFileCostsOnlyItsOwnClassroom)
{
    fs::create_directories(m_folder);
    WriteFile(File(kIdA), ClassroomText(kIdA, L"A"));
    // Cut off in the middle of the XML. Loading goes on past it, so both A and C are held, and the
    // log names the file because no id could be read from it.
    WriteFile(File("broken"), "<classroom><id>");
    WriteFile(File(kIdC), ClassroomText(kIdC, L"C"));
    const auto manager = Manager();
    EXPECT_EQ(HeldIds(*manager), (std::vector<std::string>{kIdA, kIdC}));
    EXPECT_LOGGED(2, "CRepositoryLocalStorageManager::ListStorage - failed to deserialize class from " +
                         (m_folder / "broken.xml").string());
}

TEST_F(LocalStorageManagerTest, TheStoredIdNamesTheClassroomAndTheFirstFileListedWins)
{
    fs::create_directories(m_folder);
    // The name says A and the content says B; only B is held.
    WriteFile(File(kIdA), ClassroomText(kIdB, L"stored B"));
    const auto manager = Manager();
    EXPECT_EQ(HeldIds(*manager), std::vector<std::string>{kIdB});

    // Its next update writes the file named after the stored id; the other
    // one stays and is dropped as a duplicate at the next load.
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(manager->GetClassroom(kIdB, classroom));
    EXPECT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_TRUE(fs::exists(File(kIdB)));
    EXPECT_TRUE(fs::exists(File(kIdA)));
    // Two files now store kIdB, and the new manager meets both. Clearing first makes sure the
    // duplicate line comes from that load.
    m_log.Clear();
    EXPECT_EQ(HeldIds(*Manager()), std::vector<std::string>{kIdB});
    EXPECT_LOGGED(0, "CRepositoryLocalStorageManager::AddToStorage - classroom allready added.");
}

TEST_F(LocalStorageManagerTest, AddClassroomWritesOneFileNamedByTheIdAndKeepsTheFirstObject)
{
    const auto manager = Manager();
    const auto classroom = NewClassroom(*manager, kIdA, L"First");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    EXPECT_EQ(FileNames(m_folder), std::vector<std::string>{std::string(kIdA) + ".xml"});
    const std::string written = ReadFile(File(kIdA));
    EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << written;

    // Adding a second object under a held id returns true, yet neither the held object nor its
    // file changes. A caller cannot tell from the result that its object was left out.
    const auto other = NewClassroom(*manager, kIdA, L"Second");
    EXPECT_TRUE(manager->AddClassroom(other));
    EXPECT_LOGGED(0, "CRepositoryLocalStorageManager::AddToStorage - classroom allready added.");
    EXPECT_EQ(ReadFile(File(kIdA)), written);
    EXPECT_EQ(NameOf(*manager, kIdA), L"First");

    EXPECT_FALSE(manager->AddClassroom(nullptr));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::AddClassroom - invalid parameter type.");
}

TEST_F(LocalStorageManagerTest, AClassroomWhoseFileCannotBeWrittenIsStillHeld)
{
    const auto manager = Manager();
    // A folder in the file's place: the file cannot be replaced.
    fs::create_directories(File(kIdA) / "occupied");
    const auto classroom = NewClassroom(*manager, kIdA, L"A");
    // False here means that the file was not written, not that the classroom was refused: it stays
    // held, and a later update can still write it.
    EXPECT_FALSE(manager->AddClassroom(classroom));
    EXPECT_EQ(NameOf(*manager, kIdA), L"A");
    EXPECT_EQ(FileNames(m_folder), std::vector<std::string>{std::string(kIdA) + ".xml"});  // no temporary left

    fs::remove_all(File(kIdA));
    // The obstacle is gone, so this is the first write that succeeds. There was no earlier file to
    // keep, which is why no backup appears.
    EXPECT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_EQ(FileNames(m_folder), std::vector<std::string>{std::string(kIdA) + ".xml"});  // and no backup
}

TEST_F(LocalStorageManagerTest, UpdateOfAClassroomNeverAddedWritesNothing)
{
    const auto manager = Manager();
    // An update never adds: an id that is not held is refused, and the folder stays empty.
    EXPECT_FALSE(manager->UpdateClassroom(NewClassroom(*manager, kIdA, L"A")));
    EXPECT_LOGGED(2, "CRepositoryLocalStorageManager::UpdateStorage - classroom not found.");
    EXPECT_TRUE(FileNames(m_folder).empty());
    EXPECT_FALSE(manager->UpdateClassroom(nullptr));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::UpdateClassroom - invalid parameter type.");
}

TEST_F(LocalStorageManagerTest, EachUpdateKeepsThePreviousFileAsBackup)
{
    const auto manager = Manager();
    const auto classroom = NewClassroom(*manager, kIdA, L"one");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    // One generation is kept. After "two" the file holds two and the backup one; after "three"
    // they hold three and two, and the text of "one" is gone.
    const std::string one = ReadFile(File(kIdA));
    classroom->SetName(L"two");
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    const std::string two = ReadFile(File(kIdA));
    EXPECT_EQ(ReadFile(File(kIdA, ".xml.bak")), one);
    // If both texts were equal, the backup checks could not tell which version was kept.
    EXPECT_NE(two, one);
    classroom->SetName(L"three");
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_EQ(ReadFile(File(kIdA, ".xml.bak")), two);
    EXPECT_EQ(NameOf(*Manager(), kIdA), L"three");
}

TEST_F(LocalStorageManagerTest, ARewriteReplacesTheFileInOneStep)
{
    const auto manager = Manager();
    const auto classroom = NewClassroom(*manager, kIdA, L"old");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    const std::string old = ReadFile(File(kIdA));
    // A second name for the old file: written in place, it would change too.
    fs::create_hard_link(File(kIdA), m_dir / "old-link");
    classroom->SetName(L"new");
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    // The link still shows the old text, so the new text went into another file that then took
    // over the name. The link lies outside m_folder, so it does not show in the listing below.
    EXPECT_EQ(ReadFile(m_dir / "old-link"), old);
    EXPECT_NE(ReadFile(File(kIdA)), old);
    EXPECT_EQ(FileNames(m_folder),
              (std::vector<std::string>{std::string(kIdA) + ".xml", std::string(kIdA) + ".xml.bak"}));
}

TEST_F(LocalStorageManagerTest, AClassroomThatFailsToSaveWritesNothing)
{
    const auto manager = Manager();
    const auto classroom = NewClassroom(*manager, kIdA, L"saved");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    // The second write creates the backup, so the failed save can be checked against both files.
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    const std::string file = ReadFile(File(kIdA));
    const std::string backup = ReadFile(File(kIdA, ".xml.bak"));

    // A member that is not a persisted user cannot be saved.
    auto foreign = std::make_shared<CRepositoryUserTransient>();
    foreign->SetPersistent(true);
    classroom->AddUser(foreign);
    classroom->SetName(L"changed");
    EXPECT_FALSE(manager->UpdateClassroom(classroom));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::Serialize - failed to save the classroom; its file is left as it was.");
    EXPECT_EQ(ReadFile(File(kIdA)), file);
    EXPECT_EQ(ReadFile(File(kIdA, ".xml.bak")), backup);
    // Just the file and its backup: the failed save left no temporary file either.
    EXPECT_EQ(FileNames(m_folder).size(), 2u);
}

TEST_F(LocalStorageManagerTest, AFileThatNoLongerLoadsIsRecoveredFromItsBackup)
{
    {
        // The inner block ends this manager before its file is damaged, so what the next one knows
        // comes from the disk alone. The update is there to create the backup, which holds the
        // name "good" too.
        const auto manager = Manager();
        const auto classroom = NewClassroom(*manager, kIdA, L"good");
        ASSERT_TRUE(manager->AddClassroom(classroom));
        ASSERT_TRUE(manager->UpdateClassroom(classroom));
    }
    const std::string good = ReadFile(File(kIdA, ".xml.bak"));
    // Half of the text has lost its closing tags and no longer parses.
    WriteFile(File(kIdA), good.substr(0, good.size() / 2));

    const auto manager = Manager();
    EXPECT_EQ(NameOf(*manager, kIdA), L"good");
    EXPECT_LOGGED(2, "CRepositoryLocalStorageManager::ListStorage - recovered class from backup " +
                         File(kIdA, ".xml.bak").string());

    // The broken file never replaces the backup that saved the classroom.
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(manager->GetClassroom(kIdA, classroom));
    classroom->SetName(L"better");
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    // The first update replaces the broken file and leaves the backup as it was. The second finds
    // a file that loads, so that one, named "better", becomes the backup.
    EXPECT_EQ(ReadFile(File(kIdA, ".xml.bak")), good);
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_NE(ReadFile(File(kIdA, ".xml.bak")), good);
    EXPECT_EQ(NameOf(*Manager(), kIdA), L"better");
}

TEST_F(LocalStorageManagerTest, WithoutAGlobalFolderGlobalClassroomsStayWithTheOthers)
{
    const auto manager = Manager();
    const auto classroom = NewClassroom(*manager, kIdA, L"global");
    // With no global folder given, a global classroom is written to the classroom folder and found
    // there again by the next manager.
    classroom->SetGlobal(true);
    ASSERT_TRUE(manager->AddClassroom(classroom));
    EXPECT_TRUE(fs::exists(File(kIdA)));
    EXPECT_EQ(NameOf(*Manager(), kIdA), L"global");
}

TEST_F(LocalStorageManagerTest, GlobalClassroomsLiveInTheGlobalFolderAndAreReadFromThere)
{
    const fs::path global = m_dir / "Global";
    // Created by the test because the manager does not make a missing global folder.
    fs::create_directories(global);
    const auto manager = Manager(global.string());
    const auto classroom = NewClassroom(*manager, kIdA, L"A");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_TRUE(fs::exists(File(kIdA)));

    // Turning global moves it: no stale copy is left to win the next load.
    classroom->SetGlobal(true);
    classroom->SetName(L"now global");
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_TRUE(fs::exists(global / (std::string(kIdA) + ".xml")));
    EXPECT_FALSE(fs::exists(File(kIdA)));
    const auto reloaded = Manager(global.string());
    EXPECT_EQ(NameOf(*reloaded, kIdA), L"now global");

    // Removal deletes files and backups in both folders.
    WriteFile(File(kIdA), ClassroomText(kIdA, L"stale"));
    WriteFile(File(kIdA, ".xml.bak"), "stale backup");
    // The first write to the global folder had no file to keep; this second one leaves a backup
    // there, so removal has one to delete in that folder too.
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    EXPECT_TRUE(fs::exists(global / (std::string(kIdA) + ".xml.bak")));
    EXPECT_TRUE(manager->RemoveClassroom(kIdA));
    EXPECT_TRUE(FileNames(m_folder).empty());
    EXPECT_TRUE(FileNames(global).empty());
}

TEST_F(LocalStorageManagerTest, AMissingGlobalFolderIsNeverCreated)
{
    const fs::path global = m_dir / "Global";
    const auto manager = Manager(global.string());
    const auto classroom = NewClassroom(*manager, kIdA, L"A");
    classroom->SetGlobal(true);
    // There is no fallback: with a global folder named but missing, the write fails and the
    // classroom folder gets no copy.
    EXPECT_FALSE(manager->AddClassroom(classroom));
    EXPECT_FALSE(fs::exists(global));
    EXPECT_TRUE(FileNames(m_folder).empty());
}

// Ids become file names: none may reach outside the classroom folder.
TEST_F(LocalStorageManagerTest, ClassroomIdsThatCouldLeaveTheFolderAreRefused)
{
    // The extra level gives "../escape" a place to land that the test can list: Rooms must go on
    // holding nothing but Classrooms.
    m_folder = m_dir / "Rooms" / "Classrooms";
    const auto manager = Manager();
    // Covers steps to the parent, both kinds of slash, an absolute path, a colon, a dot, a
    // newline, a space and a length over 128.
    const std::vector<std::string> ids{"../escape", "..", "a/b", "/tmp/x", "a\\b", "a:b", "a.b", "a\nb", "a b",
                                       std::string(200, 'A')};
    for (const std::string& id : ids) {
        // Without this, the line logged for the first id would satisfy the check for all the later
        // ones.
        m_log.Clear();
        EXPECT_FALSE(manager->AddClassroom(NewClassroom(*manager, id, L"bad"))) << id;
        EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::AddToStorage - invalid classroom id.");
        std::shared_ptr<IOrvelEntityClassroom> held;
        EXPECT_FALSE(manager->GetClassroom(id, held));
    }
    EXPECT_TRUE(FileNames(m_folder).empty());
    EXPECT_EQ(FileNames(m_dir / "Rooms"), std::vector<std::string>{"Classrooms"});

    // Nor from a file, nor by a change of id after the classroom was added.
    WriteFile(File("planted"), ClassroomText("../escape", L"planted"));
    m_log.Clear();
    EXPECT_TRUE(manager->ReloadStorage());
    EXPECT_LOGGED(2, "CRepositoryLocalStorageManager::ListStorage - failed to add class planted to storage");
    const auto classroom = NewClassroom(*manager, kIdA, L"A");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    // The manager holds this same object, so the change reaches it without any call to the
    // manager.
    classroom->SetId("../escape");
    EXPECT_FALSE(manager->UpdateClassroom(classroom));  // not held under that id
    classroom->SetId(kIdA);
    fs::remove(File(kIdA));
    classroom->SetId("../escape");
    // The classroom is still found under kIdA, the id it was added with, but its path is built
    // from the id it has now. That id is refused, so the removal fails.
    EXPECT_FALSE(manager->RemoveClassroom(kIdA));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::GetClassroomFilePath - invalid classroom id.");
    EXPECT_EQ(FileNames(m_dir / "Rooms"), std::vector<std::string>{"Classrooms"});
}

TEST_F(LocalStorageManagerTest, ClassroomIdsOfUpTo128CharactersNameTheirFile)
{
    const auto manager = Manager();
    // The limit counts the id alone, without the extension: 128 characters pass and 129 are
    // refused.
    const std::string longest(128, 'C');
    ASSERT_TRUE(manager->AddClassroom(NewClassroom(*manager, longest, L"long")));
    EXPECT_EQ(FileNames(m_folder), std::vector<std::string>{longest + ".xml"});
    EXPECT_FALSE(manager->AddClassroom(NewClassroom(*manager, longest + "C", L"too long")));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::AddToStorage - invalid classroom id.");
    EXPECT_EQ(FileNames(m_folder), std::vector<std::string>{longest + ".xml"});
}

TEST_F(LocalStorageManagerTest, RemoveClassroomDeletesTheFileOrKeepsTheClassroom)
{
    const auto manager = Manager();
    ASSERT_TRUE(manager->AddClassroom(NewClassroom(*manager, kIdA, L"A")));
    ASSERT_TRUE(manager->AddClassroom(NewClassroom(*manager, kIdB, L"B")));

    // A file that is already gone does not stop the removal; the classroom is dropped and the call
    // succeeds.
    fs::remove(File(kIdA));
    EXPECT_TRUE(manager->RemoveClassroom(kIdA));
    EXPECT_EQ(HeldIds(*manager), std::vector<std::string>{kIdB});

    // A file the file system refuses to delete.
    fs::remove(File(kIdB));
    fs::create_directories(File(kIdB) / "occupied");
    // When the file cannot be deleted the classroom stays held, so it does not vanish from the
    // list only to come back at the next load.
    EXPECT_FALSE(manager->RemoveClassroom(kIdB));
    EXPECT_EQ(HeldIds(*manager), std::vector<std::string>{kIdB});

    EXPECT_FALSE(manager->RemoveClassroom(kIdA));
    EXPECT_LOGGED(2, "CRepositoryLocalStorageManager::RemoveFromStorage - classroom not found.");
    // There is one overload for an id and one for a classroom. The empty arguments are given their
    // full types so that each call picks the one it means to check.
    EXPECT_FALSE(manager->RemoveClassroom(std::string()));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::RemoveFromStorage - invalid GUID parameter.");
    EXPECT_FALSE(manager->RemoveClassroom(std::shared_ptr<IOrvelEntityClassroom>()));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::RemoveClassroom - invalid parameter.");
}

TEST_F(LocalStorageManagerTest, LookupsCompareIdsExactlyAndFiltersSplitTheClassrooms)
{
    const auto manager = Manager();
    const auto a = NewClassroom(*manager, kIdA, L"A");
    const auto b = NewClassroom(*manager, kIdB, L"B");
    const auto c = NewClassroom(*manager, kIdC, L"C");
    // A is open and not connected, B is connected and not open, and C is neither, so each filter
    // below gives a different list.
    a->SetOpenEnrollment(true);
    b->SetConnected(true);
    // Added as C, A, B, while the lists below expect A, B, C: the order held does not follow the
    // order of adding.
    for (const auto& classroom : {c, a, b})
        ASSERT_TRUE(manager->AddClassroom(classroom));

    std::string lower = kIdA;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can have.
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::shared_ptr<IOrvelEntityClassroom> found;
    EXPECT_FALSE(manager->GetClassroom(lower, found));
    EXPECT_LOGGED(2, "CRepositoryLocalStorageManager::GetClassroom - class with ID " + lower + " was not found.");
    EXPECT_FALSE(manager->GetClassroom("", found));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::GetClassroom - invalid GUID parameter.");
    ASSERT_TRUE(manager->GetClassroom(kIdA, found));
    // Compares pointers: a lookup hands out the very object that was added, not a copy.
    EXPECT_EQ(found, a);
    // Answers false although b is marked as connected.
    EXPECT_FALSE(manager->GetConnectedClassroom(found));

    const std::vector<std::string> all{kIdA, kIdB, kIdC};
    // Values outside 1 to 4 filter nothing; 0, 5 and -1 all give the full list.
    EXPECT_EQ(HeldIds(*manager, 0), all);
    EXPECT_EQ(HeldIds(*manager, 5), all);
    EXPECT_EQ(HeldIds(*manager, -1), all);
    // Filters 1 and 2 split the classrooms by open enrollment, 3 and 4 by being connected: 1 gives
    // A and 2 gives B and C, while 3 gives B and 4 gives A and C.
    EXPECT_EQ(HeldIds(*manager, 1), std::vector<std::string>{kIdA});
    EXPECT_EQ(HeldIds(*manager, 2), (std::vector<std::string>{kIdB, kIdC}));
    EXPECT_EQ(HeldIds(*manager, 3), std::vector<std::string>{kIdB});
    EXPECT_EQ(HeldIds(*manager, 4), (std::vector<std::string>{kIdA, kIdC}));

    // The list is added to, not replaced: c stays in front although filter 1 does not match it,
    // and a follows.
    std::vector<std::shared_ptr<IOrvelEntityClassroom>> list{c};
    EXPECT_TRUE(manager->GetClassrooms(1, list));
    EXPECT_EQ(list, (std::vector<std::shared_ptr<IOrvelEntityClassroom>>{c, a}));
}

TEST_F(LocalStorageManagerTest, ReloadAddsNewFilesAndNeverRereadsHeldClassrooms)
{
    const auto manager = Manager();
    ASSERT_TRUE(manager->AddClassroom(NewClassroom(*manager, kIdA, L"held")));
    // Both files are written without the manager's knowledge. The reload takes in B, which it did
    // not hold, but A keeps the name "held" although its file now says "edited".
    WriteFile(File(kIdA), ClassroomText(kIdA, L"edited"));
    WriteFile(File(kIdB), ClassroomText(kIdB, L"new"));
    EXPECT_TRUE(manager->ReloadStorage());
    EXPECT_EQ(NameOf(*manager, kIdA), L"held");
    EXPECT_EQ(NameOf(*manager, kIdB), L"new");
}

TEST_F(LocalStorageManagerTest, AFolderWithNonAsciiCharactersIsUsedAsItIs)
{
    // The name is spelled as UTF-8 bytes to keep the source plain ASCII. A hex escape runs on over
    // any hex digits after it, so the character that follows each must not be one; "l", "v" and
    // the space are not.
    m_folder = m_dir / "\xc3\x89l\xc3\xa8ve \xe5\xad\xa6" / "Classrooms";
    const auto manager = Manager();
    ASSERT_TRUE(manager->AddClassroom(NewClassroom(*manager, kIdA, L"A")));
    EXPECT_TRUE(fs::exists(File(kIdA)));
    EXPECT_EQ(NameOf(*Manager(), kIdA), L"A");
}

TEST_F(LocalStorageManagerTest, TheJsonStorageWritesAndReadsJsonFiles)
{
    const auto manager = Manager("", eStorageJson);
    const auto classroom = NewClassroom(*manager, kIdA, L"json");
    ASSERT_TRUE(manager->AddClassroom(classroom));
    ASSERT_TRUE(manager->UpdateClassroom(classroom));
    // The backup takes its name from the storage type's extension, so it ends in ".json.bak".
    EXPECT_EQ(FileNames(m_folder),
              (std::vector<std::string>{std::string(kIdA) + ".json", std::string(kIdA) + ".json.bak"}));
    EXPECT_EQ(ReadFile(File(kIdA, ".json")).front(), '{');
    EXPECT_EQ(NameOf(*Manager("", eStorageJson), kIdA), L"json");
    // The files stay on disk, but a manager set to XML passes over them, so changing the type of a
    // folder in use makes its classrooms disappear from the list.
    EXPECT_TRUE(HeldIds(*Manager("", eStorageXml)).empty());
}

TEST_F(LocalStorageManagerTest, AnUnknownStorageTypeIsAcceptedButNeitherLoadsNorSaves)
{
    fs::create_directories(m_folder);
    WriteFile(m_folder / "plain", ClassroomText(kIdA, L"A"));
    // 2 is neither the XML nor the JSON type. Initialization still succeeds, and the trouble shows
    // only when a file is to be read or written.
    const auto manager = Manager("", 2, true);
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::Deserialize - can't handle specified storage type.");
    EXPECT_TRUE(HeldIds(*manager).empty());
    EXPECT_FALSE(manager->AddClassroom(NewClassroom(*manager, kIdB, L"B")));
    EXPECT_LOGGED(3, "CRepositoryLocalStorageManager::Serialize - can't handle specified storage type.");
    // The failed add left nothing behind, not even a temporary file.
    EXPECT_EQ(FileNames(m_folder), std::vector<std::string>{"plain"});
}

// Passes bare numbers instead of the enum names, which pins the values: 0 is the local repository
// and 1 the transient one. Other values give a null pointer and log nothing, so the caller has to
// check for it.
TEST(ClassroomManagerFactoryTest, MakesTheRepositoryOfEachKind)
{
    orvel::test::LogCapture log;
    // The cast gives null both for a missing manager and for one of another class, so one check
    // covers both.
    EXPECT_TRUE(std::dynamic_pointer_cast<CRepositoryLocalStorageManager>(CreateClassroomManager(0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<CRepositoryTransientManager>(CreateClassroomManager(1)));
    EXPECT_FALSE(CreateClassroomManager(2));
    EXPECT_FALSE(CreateClassroomManager(-1));
    EXPECT_TRUE(log.Lines().empty());

    std::shared_ptr<IOrvelEntityClassroom> classroom;
    std::shared_ptr<IOrvelEntityUser> user;
    const auto local = CreateClassroomManager(0);
    ASSERT_TRUE(local->CreateClassroom(classroom));
    ASSERT_TRUE(local->CreateUser(user));
    EXPECT_FALSE(classroom->IsTransient());
    // Users made by the local repository have to be serializable, since a classroom with a member
    // that cannot be saved is not written at all.
    EXPECT_TRUE(std::dynamic_pointer_cast<IOrvelSerializable>(user));
}

}  // namespace
