/*
 * Drives the teacher's classroom manager against a fake library and checks its return values, the
 * messages it posts to the window and the lines it logs. The first group builds its managers
 * itself, because it has to arrange failures before Init; the later tests start from a manager
 * that the shared fixture has already bound. Classrooms live as files in a temporary folder and
 * the id of the default one lives in the teacher settings, so several tests write or read these
 * directly to tell stored state from what the manager holds in memory. A class must be started
 * before students join it, and live view activated before its display is examined.
 */
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/bridge/BridgeFixture.h"

namespace {

using namespace orvel::test;
using namespace orvel::bridge;

// ---------------------------------------------------------------------------
// Binding to the library

class ClassroomManagerInit : public LoggedTest {
protected:
    // Declared first and so destroyed last: the settings stay in the test's own registry until
    // everything else is gone.
    RegistryHives m_hives;
    TempDir m_dir;
    FakeLibrary m_lib;
};

// Two managers use the same folder one after the other. The second never saw the classroom being
// created, so it can know the name only from the file.
TEST_F(ClassroomManagerInit, BindsTheFileRepositoryLoadsSavedClassroomsAndStartsTheController)
{
    // Neither "deep" nor "Classrooms" exists yet, so Init has to make both levels.
    const std::wstring folder = (m_dir.Path() / "deep" / "Classrooms").wstring();
    std::string savedId;
    {
        // The inner scope destroys the first manager before the second binds to the same library
        // and folder.
        auto manager = std::make_shared<CTeacherClassroomManager>(m_lib.Factory());
        ASSERT_TRUE(manager->Init(folder, std::make_shared<CTeacherSettings>()));
        // Kind 0 is also what the tests below pass to CreateClassroomManager when they read the
        // folder back.
        EXPECT_EQ(m_lib.repositoryKind, 0);
        EXPECT_TRUE(m_lib.teacher->m_bControllerStarted);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        savedId = manager->CreateClassroom(L"Chemistry", L"Lab 2", false, false);
        ASSERT_FALSE(savedId.empty());
        EXPECT_TRUE(manager->Stop());
        EXPECT_FALSE(m_lib.teacher->m_bControllerStarted);
    }
    auto manager = std::make_shared<CTeacherClassroomManager>(m_lib.Factory());
    ASSERT_TRUE(manager->Init(folder, std::make_shared<CTeacherSettings>()));
    std::wstring name;
    EXPECT_TRUE(manager->GetClassroomName(StringToCString(savedId), name));
    EXPECT_EQ(name, L"Chemistry");
}

// Init looks at the settings object before it turns to the library, so a null one fails early.
// Stop must still be callable on such a half-made manager, and reports failure.
TEST_F(ClassroomManagerInit, WithoutTeacherDataNothingOfTheLibraryIsMade)
{
    auto manager = std::make_shared<CTeacherClassroomManager>(m_lib.Factory());
    EXPECT_FALSE(manager->Init(m_dir.Path().wstring(), nullptr));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::Init - failed to create teacher data.");
    // Still -1: no repository of any kind was asked for.
    EXPECT_EQ(m_lib.repositoryKind, -1);
    EXPECT_FALSE(manager->Stop()) << "no teacher manager";
    EXPECT_LOGGED(3, "CTeacherClassroomManager::InternalStopAllFeatures - null feature manager.");
}

TEST_F(ClassroomManagerInit, FailuresOfTheLibraryOrTheStorage)
{
    // A regular file where a parent folder is needed: no folder can be created beneath it,
    // whatever rights the process has.
    std::filesystem::path blocked = m_dir / "file";
    std::ofstream(blocked) << "not a folder";
    struct Case {
        const char* what;
        bool noTeacher, noClassrooms;
        std::filesystem::path folder;
        const char* line;
        bool stopResult;  // a teacher manager was kept: its controller never started
    } cases[] = {
        {"no teacher manager", true, false, m_dir / "a", "CTeacherClassroomManager::Init - failed to create teacher manager", false},
        {"no repository", false, true, m_dir / "b", "CTeacherClassroomManager::Init - failed to initialize classrooms storage", true},
        {"folder cannot be made", false, false, blocked / "Classrooms",
         "CTeacherClassroomManager::Init - failed to initialize classrooms storage", true},
    };
    // Both switches are set anew for each row, so a failure arranged for one row does not carry
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last two rows expect the same line. Without clearing, the third would pass on what
        // the second logged.
        m_log.Clear();
        m_lib.noTeacherManager = c.noTeacher;
        m_lib.noClassroomManager = c.noClassrooms;
        auto manager = std::make_shared<CTeacherClassroomManager>(m_lib.Factory());
        EXPECT_FALSE(manager->Init(c.folder.wstring(), std::make_shared<CTeacherSettings>()));
        EXPECT_LOGGED(3, c.line);
        // The first row has no teacher manager whose controller could be looked at.
        if (!c.noTeacher) {
            EXPECT_FALSE(m_lib.teacher->m_bControllerStarted);
        }
        // Stop succeeds once a teacher manager is held, even though Init failed later on.
        EXPECT_EQ(manager->Stop(), c.stopResult);
        std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
        EXPECT_FALSE(manager->GetClassrooms(classrooms)) << "no repository held";
    }
}

TEST_F(ClassroomManagerInit, TheLibraryHoldsTheEventFaceOnlyWeakly)
{
    std::weak_ptr<ITeacherClassroomEvents> events;
    {
        auto manager = std::make_shared<CTeacherClassroomManager>(m_lib.Factory());
        ASSERT_TRUE(manager->Init(m_dir.Path().wstring(), std::make_shared<CTeacherSettings>()));
        events = m_lib.teacher->m_wpEvents;
        // The cast matters: the event interface may lie at another address than the manager object
        // itself, so both sides are compared as the same type. The lock is a temporary and is
        // released at the end of this statement.
        EXPECT_EQ(events.lock().get(), static_cast<ITeacherClassroomEvents*>(manager.get()));
    }
    // The scope held the only strong reference. Had the library kept one as well, the manager
    // would still be alive here.
    EXPECT_TRUE(events.expired());
}

// ---------------------------------------------------------------------------
// Classrooms and the default

using ClassroomOperations = BridgeTest;

TEST_F(ClassroomOperations, CreateUpdateInfoAndRemove)
{
    const std::wstring id = StringToCString(m_manager->CreateClassroom(L"History", L"Room 12", false, true));
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(m_manager->UpdateClassroom(id, L"History II", L"Room 14", false, false));
    std::wstring name, description;
    // Both start as true, so the false values checked below must have been written by the call.
    bool open = true, isDefault = true;
    ASSERT_TRUE(m_manager->GetClassroomInfo(id, name, description, open, isDefault));
    EXPECT_EQ(name, L"History II");
    EXPECT_EQ(description, L"Room 14");
    EXPECT_FALSE(open);
    EXPECT_FALSE(isDefault);

    // What was saved is what a fresh repository reads back.
    auto reread = CreateClassroomManager(0);
    // A second repository on the same folder sees only what is on disk, not the objects the
    // manager holds.
    ASSERT_TRUE(reread->InitializeStorage(ClassroomFolder(), L"", 0));
    std::shared_ptr<IOrvelEntityClassroom> saved;
    ASSERT_TRUE(reread->GetClassroom(CStringToString(id), saved));
    EXPECT_EQ(saved->GetName(), L"History II");

    EXPECT_TRUE(m_manager->RemoveClassroom(id));
    // One failed call logs two lines: first that of the shared lookup, then that of the method
    // that needed the classroom.
    EXPECT_FALSE(m_manager->GetClassroomName(id, name));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::GetClassroom - failed to retrieve classroom");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::GetClassroomName - invalid spClassroom");
    EXPECT_FALSE(m_manager->UpdateClassroom(id));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::UpdateClassroom - classroom not found");
}

TEST_F(ClassroomOperations, TheDefaultClassroomCountsOnlyWhileItExists)
{
    // Starts non-empty to show that the call clears it. Having no default is a success with an
    // empty id, not a failure.
    std::wstring defaultId = L"x";
    ASSERT_TRUE(m_manager->GetDefaultClassroomId(defaultId));
    EXPECT_TRUE(defaultId.empty()) << "none stored";

    const std::wstring first = NewClassroom(L"First", true);
    const std::wstring second = NewClassroom(L"Second", false);
    ASSERT_TRUE(m_manager->GetDefaultClassroomId(defaultId));
    EXPECT_EQ(defaultId, first) << "a classroom made without the flag leaves the default alone";

    // The fourth argument is the default flag. Passing false clears the stored default only if it
    // names this very classroom: here it is still First, so it stays.
    EXPECT_TRUE(m_manager->UpdateClassroom(second, L"Second", L"", false, true));
    ASSERT_TRUE(m_manager->GetDefaultClassroomId(defaultId));
    EXPECT_EQ(defaultId, first) << "clearing the flag on another classroom changes nothing";

    EXPECT_TRUE(m_manager->UpdateClassroom(first, L"First", L"", false, true));
    ASSERT_TRUE(m_manager->GetDefaultClassroomId(defaultId));
    EXPECT_TRUE(defaultId.empty()) << "the default classroom lost its flag";

    // A stored id in other letter case is the default, given in the classroom's own spelling.
    std::wstring lower = second;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
    // Guards the test itself: an id without capital letters would make the comparison below prove
    // nothing.
    ASSERT_NE(lower, second);
    // Written past the manager, as a value already in the registry would be. A stored "ab12" for a
    // classroom "AB12" is expected to come back as "AB12".
    CTeacherSettings::SetDefaultClassroom(lower);
    ASSERT_TRUE(m_manager->GetDefaultClassroomId(defaultId));
    EXPECT_EQ(defaultId, second);
    std::wstring name, description;
    bool open = false, isDefault = false;
    ASSERT_TRUE(m_manager->GetClassroomInfo(second, name, description, open, isDefault));
    EXPECT_TRUE(isDefault);

    // Removal leaves the setting alone. Whether the default still exists is decided on each read,
    // so a stale id gives an empty answer.
    EXPECT_TRUE(m_manager->RemoveClassroom(second));
    ASSERT_TRUE(m_manager->GetDefaultClassroomId(defaultId));
    EXPECT_TRUE(defaultId.empty()) << "the stored default names a removed classroom";
    EXPECT_EQ(CTeacherSettings::GetDefaultClassroom(), lower) << "the registry is not touched";
}

// A stored default no classroom holds is named by its file when that file is
// there (it did not load); only a plain name can name one.
TEST_F(ClassroomOperations, AStoredDefaultNamesOnlyAFileOfTheClassroomFolder)
{
    NewClassroom(L"Art", true);
    // Written after the manager loaded its folder, and with content that is no classroom, so no
    // loaded classroom has this id.
    std::ofstream(m_dir.Path() / "Classrooms" / "Lost.xml") << "not a classroom";
    // Lies one level above the classrooms folder, where "../Outside" would lead.
    std::ofstream(m_dir.Path() / "Outside.xml") << "not a classroom";
    struct Case {
        std::wstring stored;
        std::wstring named;  // empty: none
    };
    // Both refused names lead to files that exist, the last one even to Lost.xml itself. They must
    // be turned down for their form, since a mere check that the file exists would accept them.
    const Case cases[] = {
        {L"Lost", ClassroomFolder() + L"/Lost.xml"},
        {L"../Outside", L""},
        {L"../Classrooms/Lost", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringToString(c.stored));
        CTeacherSettings::SetDefaultClassroom(c.stored);
        // The output is written only on success; the marker shows that a refusal leaves it as it
        // was.
        std::wstring path = L"untouched";
        EXPECT_EQ(m_manager->GetUnreadableDefaultClassroomFile(path), !c.named.empty());
        EXPECT_EQ(path, c.named.empty() ? L"untouched" : c.named);
    }
}

// The file cannot be replaced while a folder stands in its place, also for root.
TEST_F(ClassroomOperations, AFailedSaveLeavesTheClassroomAndTheDefaultAsTheyWere)
{
    const std::wstring art = NewClassroom(L"Art", true);
    const std::wstring biology = NewClassroom(L"Biology");
    const auto fileOf = [&](const std::wstring& id) {
        return std::filesystem::path(ClassroomFolder()) / (CStringToString(id) + ".xml");
    };
    // Loads the folder afresh, so it reports the name on disk. A classroom that is missing there,
    // or did not load, gives the marker text.
    const auto reread = [&](const std::wstring& id) {
        auto repository = CreateClassroomManager(0);
        EXPECT_TRUE(repository->InitializeStorage(ClassroomFolder(), L"", 0));
        std::shared_ptr<IOrvelEntityClassroom> saved;
        return repository->GetClassroom(CStringToString(id), saved) ? saved->GetName() : L"(not saved)";
    };
    // The two ways in which an update touches the stored default: setting it to another classroom
    // and clearing it. In both rows the save fails, so the default has to remain Art.
    struct Case {
        const char* what;
        std::wstring id, name;
        bool makeDefault;
    } cases[] = {
        {"another classroom made the default", biology, L"Botany", true},
        {"the default classroom unchecked", art, L"Fine art", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring before, description;
        bool open = false, wasDefault = false;
        ASSERT_TRUE(m_manager->GetClassroomInfo(c.id, before, description, open, wasDefault));
        const auto file = fileOf(c.id);
        ASSERT_TRUE(std::filesystem::remove(file));
        // Puts a folder under the classroom's file name, so that no file can be moved there. The
        // child keeps it from being empty, so a plain remove would not clear it either.
        std::filesystem::create_directories(file / "in-the-way");

        m_log.Clear();
        // Every value passed differs from the current one, the open flag by negation, so that any
        // part of the change left behind shows in the checks below.
        EXPECT_FALSE(m_manager->UpdateClassroom(c.id, c.name, L"changed", c.makeDefault, !open));
        EXPECT_LOGGED(3, "CTeacherClassroomManager::UpdateClassroom - cannot update classroom");
        std::wstring name;
        // Preset to the opposite of what is expected, so a call that wrote nothing would be
        // noticed.
        bool nowOpen = !open, isDefault = !wasDefault;
        ASSERT_TRUE(m_manager->GetClassroomInfo(c.id, name, description, nowOpen, isDefault));
        EXPECT_EQ(name, before);
        EXPECT_EQ(description, L"");
        EXPECT_EQ(nowOpen, open);
        EXPECT_EQ(isDefault, wasDefault);
        EXPECT_EQ(CTeacherSettings::GetDefaultClassroom(), art);

        // The next save of the classroom (after a drop, say) writes what it
        // was, not the change that failed.
        std::filesystem::remove_all(file);
        // With the id alone the classroom is saved as it stands in memory. Had the failed call
        // left "Botany" in the object, this save would put it on disk; "Biology" is expected.
        ASSERT_TRUE(m_manager->UpdateClassroom(c.id));
        EXPECT_EQ(reread(c.id), before);
    }
}

TEST_F(ClassroomOperations, WithoutTheRepositoryEveryOperationFailsWithItsLine)
{
    // The library's own reference and the one held by the teacher object both go, so the manager
    // has no way left to reach a repository.
    m_lib.classrooms.reset();
    m_lib.teacher->m_wpClassrooms.reset();
    EXPECT_TRUE(m_manager->CreateClassroom(L"x", L"", true, true).empty());
    EXPECT_LOGGED(3, "CTeacherClassroomManager::CreateClassroom - invalid spClassroomManager");
    EXPECT_FALSE(m_manager->RemoveClassroom(L"x"));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::RemoveClassroom - invalid spClassroomManager");
    std::wstring id;
    // Fails in the shared lookup, which logs the missing repository, and then logs its own line
    // because it got no classroom.
    EXPECT_FALSE(m_manager->AddStudent(L"x", L"PC", 0, id));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::GetClassroom - invalid spClassroomManager");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::AddStudent - classroom not found");
}

// ---------------------------------------------------------------------------
// The class

TEST_F(ClassroomOperations, StartAndStopPostTheFourStatesInOrder)
{
    const std::wstring id = NewClassroom();
    ASSERT_TRUE(m_manager->StartClassroom(id));
    std::wstring code;
    ASSERT_TRUE(m_manager->GetClassroomCode(id, code));
    EXPECT_EQ(code, L"4242");
    // The refused start must not post anything: the list below has no extra states.
    EXPECT_FALSE(m_manager->StartClassroom(id)) << "a class runs already";
    ASSERT_TRUE(m_manager->StopClassroom(false));
    // 1 and 0 come from the start, 3 and 2 from the stop.
    EXPECT_EQ(m_window->States(), (std::vector<int>{1, 0, 3, 2}));

    m_log.Clear();
    // Stopping without a class counts as success. It logs at level 1 and posts no state, so the
    // count stays at four.
    EXPECT_TRUE(m_manager->StopClassroom(false));
    EXPECT_LOGGED(1, "CTeacherClassroomManager::StopClassroom - there is no started classroom.");
    EXPECT_EQ(m_window->States().size(), 4u);
}

// Runs with two persistent members and one guest, since the stop treats them differently: all
// three leave, but only the guest loses its display window.
TEST_F(ClassroomOperations, StopPostsEveryStudentsLeaveBeforeTheClassStops)
{
    const std::wstring id = StartedClass();
    auto p1 = Join(id, L"PC-1", 3, false, true);
    auto p2 = Join(id, L"PC-2", 4, false, true);
    auto guest = Join(id, L"PC-3", 5);
    m_manager->ActivateLiveView();  // nobody selected: feature and display run without windows
    // Drops what the start and the joins posted, so the sequence below begins with the thumbnail.
    m_window->Clear();
    // A member's thumbnail the window has not taken yet is withdrawn with its leave.
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(BufferOf("jpeg"), p1->GetId()));
    ASSERT_TRUE(m_manager->StopClassroom(false));
    const auto messages = m_window->Messages();
    // One thumbnail, three leaves, then the two states: the window hears of each student before it
    // hears that the class stops.
    ASSERT_EQ(messages, (std::vector<UINT>{kMsgThumbnail, kMsgStudentLeft, kMsgStudentLeft, kMsgStudentLeft,
                                           kMsgClassroomState, kMsgClassroomState}));
    bool withdrawn = false;
    // The thumbnail message itself was posted and stays in the list; only the record behind it is
    // gone, so taking it yields nothing and reports the withdrawal.
    EXPECT_FALSE(m_window->Take<ThumbnailInfo>(kMsgThumbnail, &withdrawn));
    EXPECT_TRUE(withdrawn);
    std::map<std::wstring, int> persistent;
    // Takes leaves until none is left and files them by student id, so the test does not depend on
    // the order in which students leave.
    while (auto left = m_window->Take<StudentInfo>(kMsgStudentLeft)) {
        // A leave record carries the id and the persistent flag; machine name and address stay
        // empty.
        EXPECT_TRUE(left->m_strMachineName.empty());
        EXPECT_EQ(left->m_dwIPAddress, 0u);
        persistent[left->m_strStudentId] = left->m_bPersistent;
    }
    EXPECT_EQ(persistent, (std::map<std::wstring, int>{{StringToCString(p1->GetId()), 1},
                                                       {StringToCString(p2->GetId()), 1},
                                                       {StringToCString(guest->GetId()), 0}}));
    const auto calls = Display().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseFeatureWindow"), 1) << "only the guest's window is closed";
}

TEST_F(ClassroomOperations, SilentStopPostsNoLeaveButStopsTheFeatures)
{
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3);
    // Turned on so that the stop has a running feature to end.
    m_manager->SetAttentionActive(true);
    ASSERT_TRUE(m_manager->IsAttentionActive());
    m_window->Clear();
    ASSERT_TRUE(m_manager->StopClassroom(true));
    // One student is still joined, yet only the two class states arrive.
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgClassroomState, kMsgClassroomState}));
    EXPECT_FALSE(m_manager->IsAttentionActive());
}

TEST_F(ClassroomOperations, StartedClassroomInfoCountsConnectedAndSelectedConnected)
{
    int connected = -1, selected = -1;
    EXPECT_FALSE(m_manager->GetStartedClassroomInfo(connected, selected));
    EXPECT_EQ(connected, -1) << "left alone without a class";
    const std::wstring id = StartedClass();
    Join(id, L"A", 1, true);
    Join(id, L"B", 2);
    Join(id, L"C", 3);
    Join(id, L"D", 4);
    auto away = Join(id, L"E", 5, true);
    // E stays selected but is no longer connected, so it counts in neither figure: A to D make 4
    // connected, and A alone is selected and connected.
    away->SetConnected(false);
    ASSERT_TRUE(m_manager->GetStartedClassroomInfo(connected, selected));
    EXPECT_EQ(connected, 4);
    EXPECT_EQ(selected, 1);
}

// ---------------------------------------------------------------------------
// Students

TEST_F(ClassroomOperations, AddFindSelectAndSaveStudents)
{
    const std::wstring id = NewClassroom();
    std::wstring first, second, found;
    ASSERT_TRUE(m_manager->AddStudent(id, L"Lab-PC7", 0x0A00A8C0, first));
    ASSERT_TRUE(m_manager->AddStudent(id, L"Lab-PC7", 0x0A00A8C0, second));
    EXPECT_NE(first, second) << "the same machine twice makes two students";
    // The lookup ignores case. With two students on the same machine name either one is a valid
    // answer, so the test accepts both.
    ASSERT_TRUE(m_manager->IsStudentAdded(id, L"LAB-pc7", found));
    EXPECT_TRUE(found == first || found == second);
    EXPECT_FALSE(m_manager->IsStudentAdded(id, L"Lab-PC8", found));

    // Selection goes by student id. Only the second of the two equally named students may come
    // back.
    ASSERT_TRUE(m_manager->SelectStudent(id, second, true));
    std::list<std::shared_ptr<IOrvelEntityUser>> students;
    ASSERT_TRUE(m_manager->GetSelectStudents(id, students));
    ASSERT_EQ(students.size(), 1u);
    EXPECT_EQ(StringToCString(students.front()->GetId()), second);
    // A student added by the teacher is persistent from the start.
    EXPECT_TRUE(students.front()->IsPersistent());
    auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(students.front());
    EXPECT_EQ(info->GetIPAddress(), 0x0A00A8C0u);
    EXPECT_FALSE(m_manager->SelectStudent(id, L"no-such-student", true));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::SelectStudent - failed to retrieve user");

    // Not saved until the classroom is.
    auto reread = [&] {
        // A new repository each time, so the count is that of the file and not of the manager's
        // memory.
        auto repository = CreateClassroomManager(0);
        EXPECT_TRUE(repository->InitializeStorage(ClassroomFolder(), L"", 0));
        std::shared_ptr<IOrvelEntityClassroom> saved;
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        if (repository->GetClassroom(CStringToString(id), saved))
            saved->GetUsers(0, users);
        return users.size();
    };
    EXPECT_EQ(reread(), 0u);
    // An update with the id alone serves as the save: the file goes from 0 students to 2.
    ASSERT_TRUE(m_manager->UpdateClassroom(id));
    EXPECT_EQ(reread(), 2u);
}

TEST_F(ClassroomOperations, DismissSendsEachStudentAwayClosesItsWindowAndRecordsOneHit)
{
    const std::wstring id = StartedClass();
    auto member = Join(id, L"PC-1", 3, true, true);
    auto guest = Join(id, L"PC-2", 4, true);
    m_manager->ActivateLiveView();
    ASSERT_EQ(Display().Windows().size(), 2u);
    m_lib.teacher->m_bDismissResult = false;  // goes on past a failed dismissal
    // The call as a whole succeeds although the library reports failure; that failure appears only
    // as a logged line.
    ASSERT_TRUE(m_manager->DismissStudents(id, {member, guest}));
    EXPECT_LOGGED(2, "CTeacherClassroomManager::DismissStudents - dismiss failed.");
    // In one call, which saves the classroom once for all of them.
    EXPECT_EQ(m_lib.teacher->m_nDismissCalls, 1);
    ASSERT_EQ(m_lib.teacher->m_dismissals.size(), 2u);
    EXPECT_EQ(m_lib.teacher->m_dismissals[0].userId, member->GetId());
    // The reason depends on the student: 1 for the persistent member, 4 for the guest.
    EXPECT_EQ(m_lib.teacher->m_dismissals[0].reason, 1);
    EXPECT_EQ(m_lib.teacher->m_dismissals[1].reason, 4);
    EXPECT_EQ(m_lib.teacher->m_dismissals[1].classroomId, CStringToString(id));
    // Both windows are closed even though the dismissal failed.
    EXPECT_TRUE(Display().Windows().empty());

    // An empty list is valid and still records a hit, with value 0.
    ASSERT_TRUE(m_manager->DismissStudents(id, {}));
    ASSERT_EQ(m_lib.teacher->m_hits.size(), 2u);
    EXPECT_EQ(m_lib.teacher->m_hits[0].action, L"DismissStudent");
    EXPECT_EQ(m_lib.teacher->m_hits[0].category, L"MainToolbar");
    // The value is the number of students passed in, not of those dismissed: 2 here, despite the
    // failure.
    EXPECT_EQ(m_lib.teacher->m_hits[0].value, 2);
    EXPECT_EQ(m_lib.teacher->m_hits[1].value, 0);
}

}  // namespace
