/*
 * Drives the classroom manager's callbacks (joins, leaves, data containers, thumbnails, live-view
 * frames) and checks what it tells the running features, posts to the main window, hands to the
 * live-view display and logs. A typical test starts a class, joins a student, clears the fake
 * window, calls the callbacks and then takes the waiting records. One student's joins, leaves and
 * nicknames share one waiting record, and its thumbnails another. The message id seen in the queue
 * is therefore the one that first filled the slot, while Take returns the newest content. Taking
 * or clearing empties a slot, so where a test does this decides whether the next callback posts a
 * new message or replaces a record.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bridge/BridgeFixture.h"
#include "tests/support/LineFlood.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/Wait.h"

namespace {

using namespace orvel::test;
using namespace orvel::bridge;

using LibraryEvents = BridgeTest;

// Writes each unit low byte first, so u"E" (0x0045) becomes the bytes 45 00. A character outside
// the basic plane is already two units in the input and comes out as four bytes. No terminator is
// added, so the byte count is exactly twice the number of units.
std::string Utf16Le(const std::u16string& units)
{
    std::string bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The order is observed from inside the post: the hook notes how many commands the features had
// sent at the moment the window got its message. Had the window been told first, the hook would
// have seen one command, the one for PC-1, instead of two.
TEST_F(LibraryEvents, AJoinReachesTheFeaturesFirstThenTheWindow)
{
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3);
    m_manager->SetAttentionActive(true);
    ASSERT_EQ(m_lib.teacher->m_commands, (std::vector<int>{5}));
    // PC-1's own join record must go first, or the Take below would return it instead of PC-2's.
    m_window->Clear();
    std::size_t commandsWhenPosted = 0;
    // Runs at every post and overwrites the count, so the value checked below belongs to the last
    // message posted.
    m_window->m_fnOnPost = [&](UINT) { commandsWhenPosted = m_lib.teacher->m_commands.size(); };

    auto user = Join(id, L"PC-2", 4);
    EXPECT_EQ(m_lib.teacher->m_commands, (std::vector<int>{5, 5})) << "the running feature's command for the newcomer";
    EXPECT_EQ(commandsWhenPosted, 2u) << "the features knew of the newcomer before the window did";
    auto record = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_strStudentId, StringToCString(user->GetId()));
    EXPECT_EQ(record->m_strMachineName, L"PC-2");
    EXPECT_EQ(record->m_dwIPAddress, 0x0100007Fu);
    EXPECT_EQ(record->m_bPersistent, 0);
}

// The command count of the attention feature serves as a probe here: it grows by one whenever the
// manager treats a callback as a real join. The window's queue is checked next to it, because both
// must stay quiet for a repeat and both must react to a change.
TEST_F(LibraryEvents, AJoinThatRepeatsWhatTheStudentJoinedWithReachesNeitherTheFeaturesNorTheWindow)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3);
    m_manager->SetAttentionActive(true);
    ASSERT_EQ(m_lib.teacher->m_commands, (std::vector<int>{5}));
    ASSERT_TRUE(m_window->Take<StudentInfo>(kMsgStudentJoined));
    m_window->Clear();
    // The same user object with unchanged data is reported again, so none of the hundred calls
    // counts as a join.
    for (int i = 0; i < 100; ++i)
        m_manager->OnStudentJoin(user);
    EXPECT_EQ(m_window->Count(), 0u);
    EXPECT_EQ(m_lib.teacher->m_commands, (std::vector<int>{5}));

    // Changed, or after a leave, it is a join again.
    user->SetNickname(L"Eve");
    // The first call sees the new nickname and counts as a join, and the second repeats it and
    // does not. The commands are then at two fives, and the leave and join below bring the third.
    m_manager->OnStudentJoin(user);
    m_manager->OnStudentJoin(user);
    auto renamed = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->m_strNickname, L"Eve");
    EXPECT_EQ(renamed->m_ePresence, StudentPresence::Joined);
    m_manager->OnStudentLeave(user);
    m_manager->OnStudentJoin(user);
    EXPECT_EQ(m_lib.teacher->m_commands, (std::vector<int>{5, 5, 5}));
    // The window had not looked yet: the leave and the join wait as one,
    // the newest, which is the join.
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentLeft}));
    // Taken under the id of the leave, since that message opened the slot, although the record
    // inside now tells of the join.
    auto back = m_window->Take<StudentInfo>(kMsgStudentLeft);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_ePresence, StudentPresence::Joined);
    // Each thing the join tells counts alone: the computer's name, its
    // address, the session it joined on (which the features address), and
    // another object for the same student.
    auto twin = std::shared_ptr<IOrvelEntityUser>();
    // Each entry alters one thing and leaves the rest as the last join told it. The lambdas hold
    // user by reference, so they act on whatever object it points to at that time.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"machine name", [&] { std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetMachineName(L"PC-2"); }},
        {"address", [&] { std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetIPAddress(0x0200007F); }},
        {"session", [&] { std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetMCSId(4); }},
        {"user object",
         [&] {
             // CreateUser replaces twin with a new object, which then gets the id, nickname,
             // machine name, address and session of the current user. By this entry those are
             // PC-2, 0x0200007F and session 4 from the entries before, so the object itself is the
             // only difference left. A failed assertion here leaves only the lambda, not the test.
             ASSERT_TRUE(m_lib.classrooms->CreateUser(twin));
             twin->SetId(user->GetId());
             twin->SetNickname(user->GetNickname());
             twin->SetConnected(true);
             const auto from = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
             const auto to = std::dynamic_pointer_cast<IOrvelEntityInfo>(twin);
             to->SetMachineName(from->GetMachineName());
             to->SetIPAddress(from->GetIPAddress());
             to->SetMCSId(from->GetMCSId());
             // The joins in the loop must report the new object, and they read it through this
             // variable.
             user = twin;
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        // Read after the change and before the joins, so the check measures only this entry: two
        // joins, one more command.
        const std::size_t commands = m_lib.teacher->m_commands.size();
        m_manager->OnStudentJoin(user);
        m_manager->OnStudentJoin(user);
        EXPECT_EQ(m_lib.teacher->m_commands.size(), commands + 1) << "the features are told once";
        EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentJoined}));
        // Empties the slot, so that the next entry's join posts a message of its own and Messages
        // shows exactly one again.
        ASSERT_TRUE(m_window->Take<StudentInfo>(kMsgStudentJoined));
    }
}

// A computer that joins and leaves again and again faster than the window
// looks costs the window's queue one message: the newest of its student's
// joins and leaves, taken when the window gets to it. Another student's join
// waits behind nothing of it.
TEST_F(LibraryEvents, AStudentsJoinsAndLeavesWaitForTheWindowAsTheNewestOne)
{
    const std::wstring id = StartedClass();
    m_window->Clear();
    // This join opens the student's slot with kMsgStudentJoined. The 2001 leaves and joins that
    // follow only replace the record in it, so the queue still shows that one id for a record that
    // ends as a leave.
    auto stormy = Join(id, L"PC-1", 3);
    for (int i = 0; i < 1000; ++i) {
        m_manager->OnStudentLeave(stormy);
        m_manager->OnStudentJoin(stormy);
    }
    m_manager->OnStudentLeave(stormy);
    auto other = Join(id, L"PC-2", 4);
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentJoined, kMsgStudentJoined}));
    // Messages are taken in queue order, so the stormy student's record comes first and PC-2's
    // second, though both carry the same id.
    auto newest = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->m_strStudentId, StringToCString(stormy->GetId()));
    EXPECT_EQ(newest->m_ePresence, StudentPresence::Left);
    auto joined = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->m_strStudentId, StringToCString(other->GetId()));
    EXPECT_EQ(joined->m_ePresence, StudentPresence::Joined);

    // Taken, the slot is empty: the next join is a message of its own.
    m_manager->OnStudentJoin(stormy);
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentJoined}));
}

// A user without computer data.
class BareUser : public IOrvelEntityUser {
public:
    // Only IOrvelEntityUser is implemented, so a cast to IOrvelEntityInfo gives null, which is the
    // case the next test needs. The setters do nothing and the getters return constants, so the
    // object stays as it is whatever the manager sets on it.
    std::string GetId() const override { return "BARE"; }
    void SetId(const std::string&) override {}
    bool IsSelected() const override { return false; }
    void SetSelected(bool) override {}
    // True, so that the leave record has a membership flag of 1 to show.
    bool IsPersistent() const override { return true; }
    void SetPersistent(bool) override {}
    bool IsConnected() const override { return true; }
    void SetConnected(bool) override {}
    bool IsDismissed() const override { return false; }
    void SetDismissed(bool) override {}
    std::wstring GetUserName() const override { return {}; }
    void SetUserName(const std::wstring&) override {}
    std::wstring GetUserText1() const override { return {}; }
    void SetUserText1(const std::wstring&) override {}
    std::wstring GetUserText2() const override { return {}; }
    void SetUserText2(const std::wstring&) override {}
    std::wstring GetNickname() const override { return {}; }
    void SetNickname(const std::wstring&) override {}
    std::wstring GetUserText3() const override { return {}; }
    void SetUserText3(const std::wstring&) override {}
    std::wstring GetUserText4() const override { return {}; }
    void SetUserText4(const std::wstring&) override {}
};

// The two callbacks treat the missing interface differently. A join needs the computer's data for
// its record and stops with an error line, while a leave is built from the user's id and
// persistence alone and is posted all the same.
TEST_F(LibraryEvents, AJoinWithoutComputerDataIsDroppedAndALeaveCarriesOnlyIdAndMembership)
{
    m_manager->OnStudentJoin(std::make_shared<BareUser>());
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnStudentJoin - can't get info object.");
    EXPECT_EQ(m_window->Count(), 0u);

    m_manager->OnStudentLeave(std::make_shared<BareUser>());
    auto left = m_window->Take<StudentInfo>(kMsgStudentLeft);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->m_strStudentId, L"BARE");
    EXPECT_EQ(left->m_bPersistent, 1);
}

// Text that comes from a student's computer is shortened to kMaxStudentTextLength in the record
// rather than refused. Machine name, nickname and the student id of a thumbnail are each checked
// at exactly that length.
TEST_F(LibraryEvents, TextsFromAStudentAreCutBeforeTheyReachARecord)
{
    const std::wstring id = StartedClass();
    const std::wstring huge(100000, L'x');
    auto user = Join(id, huge, 3);
    user->SetNickname(huge);
    m_window->Clear();
    // The nickname was set after the first join, so this call differs from what was last told and
    // yields a fresh record instead of being dropped as a repeat.
    m_manager->OnStudentJoin(user);
    auto record = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_strMachineName.size(), kMaxStudentTextLength);
    EXPECT_EQ(record->m_strNickname.size(), kMaxStudentTextLength);

    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(BufferOf("jpeg"), std::string(5000, 'A')));
    auto thumbnail = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->m_strStudentId.size(), kMaxStudentTextLength);
}

// The payload is read as pairs of bytes, and an odd last byte is ignored. Seven bytes give three
// characters, and a single byte gives none, which is accepted as an empty nickname. Unlike the
// texts of a join, a nickname over the limit is refused whole: no record is posted and the old
// name stays.
TEST_F(LibraryEvents, NicknameUpdatesAreReadAsUtf16UnitsWithinTheBytesPresent)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3, false, true);
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring nickname;  // empty with `rejected`
        bool rejected;
    } cases[] = {
        {"seven bytes give three characters", Utf16Le(u"Eve") + "!", L"Eve", false},
        {"surrogate pair", Utf16Le(u"Jo\U0001F600"), L"Jo\U0001F600", false},
        {"one byte is no character", "E", L"", false},
        {"at the bound", Utf16Le(std::u16string(kMaxStudentTextLength, u'n')), std::wstring(kMaxStudentTextLength, L'n'), false},
        {"beyond the bound", Utf16Le(std::u16string(kMaxStudentTextLength + 1, u'n')), L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        m_window->Clear();
        // A save takes the classroom as it is when it is written: the
        // previous case's is written before the nickname is set here, behind
        // the repository's back.
        ASSERT_TRUE(m_lib.classrooms->FlushClassrooms());
        // A known name different from every case, so that each accepted case is a change and the
        // rejected one can be seen to leave the name alone. Without it a case that repeated the
        // current name would post nothing.
        user->SetNickname(L"before");
        m_manager->OnDataContainer(
            std::make_shared<FakeDataContainer>(eDataContainerNickname, BufferOf(c.bytes), user->GetId()));
        auto record = m_window->Take<StudentInfo>(kMsgNicknameUpdated);
        if (c.rejected) {
            EXPECT_FALSE(record);
            EXPECT_EQ(user->GetNickname(), L"before");
            EXPECT_LOGGED(3, "CTeacherClassroomManager::StudentNicknameUpdated - nickname too long");
            continue;
        }
        ASSERT_TRUE(record);
        EXPECT_EQ(record->m_strNickname, c.nickname);
        EXPECT_EQ(record->m_strStudentId, StringToCString(user->GetId()));
        // A nickname record carries the id and the name only, so the window must not read its
        // empty machine name or zero address as news about the computer.
        EXPECT_TRUE(record->m_strMachineName.empty());
        EXPECT_EQ(record->m_dwIPAddress, 0u);
        EXPECT_EQ(user->GetNickname(), c.nickname);
    }

    // Saved with the classroom.
    ASSERT_TRUE(m_lib.classrooms->FlushClassrooms());
    // A second repository over the same folder reads the files afresh, so the check sees what was
    // written and not what the first one holds in memory. The rejected last case asked for no
    // save, so its L"before", set directly on the user, never reached the file. What is found is
    // the name at the bound, written by the flush that opened that case.
    auto repository = CreateClassroomManager(0);
    ASSERT_TRUE(repository->InitializeStorage(ClassroomFolder(), L"", 0));
    std::shared_ptr<IOrvelEntityClassroom> saved;
    ASSERT_TRUE(repository->GetClassroom(CStringToString(id), saved));
    std::shared_ptr<IOrvelEntityUser> savedUser;
    ASSERT_TRUE(saved->GetUser(user->GetId(), savedUser));
    EXPECT_EQ(savedUser->GetNickname(), std::wstring(kMaxStudentTextLength, L'n')) << "the last accepted one";
}

// Saving is observed through the file itself. The test removes it and then looks whether a
// nickname brings it back, which a repeated name must not do and a changed one must. The window is
// checked along with it.
TEST_F(LibraryEvents, ANicknameTheStudentHasAlreadyRewritesNoClassroomFileAndTellsNoTile)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3, false, true);
    const std::filesystem::path file = std::filesystem::path(ClassroomFolder()) / (id + L".xml");
    const auto nickname = [&](const std::u16string& text) {
        m_manager->OnDataContainer(
            std::make_shared<FakeDataContainer>(eDataContainerNickname, BufferOf(Utf16Le(text)), user->GetId()));
    };
    // The first Eve is a change from no nickname and is saved, which makes the file exist before
    // it is removed.
    nickname(u"Eve");
    ASSERT_TRUE(m_lib.classrooms->FlushClassrooms());
    ASSERT_TRUE(std::filesystem::exists(file));
    m_window->Clear();

    // The file gone, a repeated nickname would write it again.
    std::filesystem::remove(file);
    for (int i = 0; i < 100; ++i)
        nickname(u"Eve");
    // The flush writes what is pending, so a missing file afterwards means that no save was asked
    // for, not that one is still to come.
    ASSERT_TRUE(m_lib.classrooms->FlushClassrooms());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(m_window->Count(), 0u);

    nickname(u"Ada");
    ASSERT_TRUE(m_lib.classrooms->FlushClassrooms());
    EXPECT_TRUE(std::filesystem::exists(file)) << "a changed nickname is saved";
    auto record = m_window->Take<StudentInfo>(kMsgNicknameUpdated);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_strNickname, L"Ada");
    EXPECT_EQ(user->GetNickname(), L"Ada");
}

// What the window has not taken of a student reaches it in the student's
// order all the same: a thumbnail that waits when the student leaves is
// withdrawn (the tile stays empty), and a name taken after a rejoin is the
// one shown, not the rejoin's older one.
TEST_F(LibraryEvents, WhatWaitsForTheWindowEndsInTheStudentsOwnOrder)
{
    const std::wstring id = StartedClass();
    m_window->Clear();
    auto user = Join(id, L"PC-1", 3, false, true);
    // The thumbnail waits in a slot of its own beside the join. The leave that follows replaces
    // the join's record and withdraws the thumbnail. The thumbnail's message stays in the queue,
    // and taking it gives no record and sets the withdrawn flag.
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(BufferOf("jpeg"), user->GetId()));
    m_manager->OnStudentLeave(user);
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentJoined, kMsgThumbnail}));
    auto left = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->m_ePresence, StudentPresence::Left);
    bool withdrawn = false;
    EXPECT_FALSE(m_window->Take<ThumbnailInfo>(kMsgThumbnail, &withdrawn));
    EXPECT_TRUE(withdrawn);

    // Back before the window took its leave: the join keeps the leave, so the
    // tile lets go of the old session's picture before it shows the new one.
    m_manager->OnStudentJoin(user);
    // Taking the join leaves nothing waiting, so the next leave opens the slot under
    // kMsgStudentLeft. The join after it replaces the record but marks it with m_bLeftBefore and
    // the persistence the student left with.
    ASSERT_TRUE(m_window->Take<StudentInfo>(kMsgStudentJoined));
    m_manager->OnStudentLeave(user);
    m_manager->OnStudentJoin(user);
    // Sent after the rejoin, so it belongs to the new session and must arrive, unlike the one the
    // earlier leave withdrew.
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(BufferOf("next"), user->GetId()));
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentLeft, kMsgThumbnail}));
    auto back = m_window->Take<StudentInfo>(kMsgStudentLeft);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_ePresence, StudentPresence::Joined);
    EXPECT_TRUE(back->m_bLeftBefore);
    EXPECT_EQ(back->m_bLeftPersistent, 1);
    EXPECT_TRUE(m_window->Take<ThumbnailInfo>(kMsgThumbnail, &withdrawn));
    EXPECT_FALSE(withdrawn);

    // Back on two new sessions in turn, still before the window looked: the
    // second join keeps the leave that the first one carried.
    auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    m_manager->OnStudentLeave(user);
    for (const std::uint16_t session : {4, 5}) {
        // A new session makes each join differ from the last, so the second one is not dropped as
        // a repeat. It replaces a join that already carries a leave, and that mark must be copied
        // on or the tile would keep the old picture.
        info->SetMCSId(session);
        m_manager->OnStudentJoin(user);
    }
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgStudentLeft}));
    auto twice = m_window->Take<StudentInfo>(kMsgStudentLeft);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->m_ePresence, StudentPresence::Joined);
    EXPECT_TRUE(twice->m_bLeftBefore);
    EXPECT_EQ(twice->m_bLeftPersistent, 1);
    // Starts the next part from a student who has left and an empty window, so that the join below
    // is news and is posted under its own id.
    m_manager->OnStudentLeave(user);
    m_window->Clear();

    const auto rename = [&](const std::u16string& name) {
        m_manager->OnDataContainer(
            std::make_shared<FakeDataContainer>(eDataContainerNickname, BufferOf(Utf16Le(name)), user->GetId()));
    };
    m_manager->OnStudentJoin(user);
    ASSERT_TRUE(m_window->Take<StudentInfo>(kMsgStudentJoined));
    // Ada opens the slot with kMsgNicknameUpdated. The leave, the join with Bea and the rename to
    // Cy then replace the record in turn, so one message is left that says joined and Cy. Bea is
    // set directly on the user, and only the join brings it to the manager.
    rename(u"Ada");
    m_manager->OnStudentLeave(user);
    user->SetNickname(L"Bea");
    m_manager->OnStudentJoin(user);
    rename(u"Cy");
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgNicknameUpdated}));
    auto newest = m_window->Take<StudentInfo>(kMsgNicknameUpdated);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->m_ePresence, StudentPresence::Joined);
    EXPECT_EQ(newest->m_strNickname, L"Cy");

    // Renamed and gone before the window looked: the leave carries the name.
    m_window->Clear();
    // The leave takes over the slot of the rename. Without the name and the
    // m_bRenamedBeforeLeaving mark in its record, the window would never learn of Dee.
    rename(u"Dee");
    m_manager->OnStudentLeave(user);
    auto gone = m_window->Take<StudentInfo>(kMsgNicknameUpdated);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->m_ePresence, StudentPresence::Left);
    EXPECT_TRUE(gone->m_bRenamedBeforeLeaving);
    EXPECT_EQ(gone->m_strNickname, L"Dee");
}

// A student that renames itself faster than the window looks leaves one
// message in the window's queue, which takes the newest name.
TEST_F(LibraryEvents, AStudentsNicknamesWaitForTheWindowAsTheNewestOne)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3);
    m_window->Clear();
    // Names alternate because a repeat of the current one is dropped. Eve comes at even numbers
    // and Ada at odd ones, so the last, number 19, is Ada.
    for (int i = 0; i < 20; ++i)
        m_manager->OnDataContainer(std::make_shared<FakeDataContainer>(
            eDataContainerNickname, BufferOf(Utf16Le(i % 2 ? u"Ada" : u"Eve")), user->GetId()));
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgNicknameUpdated}));
    auto newest = m_window->Take<StudentInfo>(kMsgNicknameUpdated);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->m_strNickname, L"Ada");
    // The second nickname is the first to replace a waiting one, and the line is written then with
    // the count 1. The later replacements are counted without a line of their own for now.
    EXPECT_LOGGED(2, "CTeacherClassroomManager::StudentNicknameUpdated - nicknames of student " +
                         user->GetId() + " replaced by newer ones before they were shown: 1");
}

// Each container fails at a different step: its kind, the container itself, its data, the student
// lookup and at last the classroom lookup. The log line tells which step stopped it, and neither
// the window nor the student's nickname may change in any case.
TEST_F(LibraryEvents, ContainersThatAreNoNicknameForAStudentOfTheClassChangeNothing)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3);
    m_window->Clear();
    // The emptiness check below covers the whole log, so whatever was written while the class
    // started and the student joined has to go first.
    m_log.Clear();
    m_manager->OnDataContainer(std::make_shared<FakeDataContainer>(eDataContainerPushLink, BufferOf("ab"), user->GetId()));
    m_manager->OnDataContainer(std::make_shared<FakeDataContainer>(77, BufferOf("ab"), user->GetId()));
    EXPECT_TRUE(m_log.Lines().empty()) << "other kinds are dropped without a line";
    m_manager->OnDataContainer(nullptr);
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnDataContainer - null spDataContainer");
    m_manager->OnDataContainer(std::make_shared<FakeDataContainer>(eDataContainerNickname, nullptr, user->GetId()));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnDataContainer - could not get data container data");
    m_manager->OnDataContainer(std::make_shared<FakeDataContainer>(eDataContainerNickname, BufferOf("a\0"), "NOBODY"));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::StudentNicknameUpdated - invalid spStudent");
    EXPECT_EQ(m_window->Count(), 0u);
    EXPECT_EQ(user->GetNickname(), L"");

    // With the class stopped, the same student's id no longer helps: the classroom is looked up
    // first and its absence has its own line.
    ASSERT_TRUE(m_manager->StopClassroom(true));
    m_window->Clear();
    m_manager->OnDataContainer(
        std::make_shared<FakeDataContainer>(eDataContainerNickname, BufferOf(Utf16Le(u"Z")), user->GetId()));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::StudentNicknameUpdated - invalid spClassroom");
    EXPECT_EQ(m_window->Count(), 0u);
}

// Two different students are used so that neither thumbnail replaces the other. The buffers are
// compared as pointers, so an equal copy would fail the first check. A thumbnail without a buffer
// is still posted, with a null buffer in its record.
TEST_F(LibraryEvents, AThumbnailSharesTheLibrarysBufferAndAnEmptyOneIsPostedToo)
{
    auto buffer = BufferOf("\xFF\xD8jpeg");
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(buffer, "STUDENT-1"));
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(nullptr, "STUDENT-2"));
    auto first = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    auto second = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->m_spImageBuffer, buffer);
    EXPECT_EQ(first->m_strStudentId, L"STUDENT-1");
    EXPECT_FALSE(second->m_spImageBuffer);
}

// Checks both sides of a refused post: the sender writes its line and lets go of the record, and
// the manager's own state still moves on. The nickname is therefore changed on the user even
// though no tile was told.
TEST_F(LibraryEvents, RecordsAWindowRefusesAreFreedByTheSenderWithTheirLines)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3);
    m_window->Clear();
    m_window->m_bAccept = false;
    auto buffer = BufferOf("jpeg");
    m_manager->OnStudentLeave(user);
    m_manager->OnStudentJoin(user);
    m_manager->OnDataContainer(
        std::make_shared<FakeDataContainer>(eDataContainerNickname, BufferOf(Utf16Le(u"Z")), user->GetId()));
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(buffer, user->GetId()));
    m_manager->OnClassroomStateChanged(2);
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnStudentJoin - could not send student info");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnStudentLeave - could not send student info");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::StudentNicknameUpdated: could not send student info");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnThumbnailReceived - could not send thumbnail info");
    // The fake thumbnail ended with its statement, so a count above one would mean that a refused
    // record is still held somewhere.
    EXPECT_EQ(buffer.use_count(), 1) << "the refused thumbnail record let go of its buffer";
    EXPECT_EQ(user->GetNickname(), L"Z") << "the nickname is saved all the same";

    // The same without any main window yet.
    m_manager->SetHwnd(nullptr);
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(buffer, user->GetId()));
    EXPECT_EQ(buffer.use_count(), 1);
}

// A window that refuses every record (its queue full, or the window gone)
// while one computer's student joins, leaves, renames itself and sends
// thumbnails again and again: each refusal's line is written once, and a
// minute on once more with how often it came since.
struct RefusedRecord {
    // The test's suffix and its printed form. GoogleTest accepts only letters, digits and
    // underscores in a generated name.
    const char* name;
    // Sends one record that the window will refuse. The number is the attempt's index, for senders
    // that must vary their content to avoid being dropped as a repeat.
    std::function<void(CTeacherClassroomManager&, const std::shared_ptr<IOrvelEntityUser>&, int)> send;
    // The full text of the refusal's line without the count that later lines append. It also
    // serves as the prefix the log is searched for.
    std::string line;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in failure
// messages, where it would otherwise print the struct's raw bytes.
void PrintTo(const RefusedRecord& r, std::ostream* os) { *os << r.name; }

// TEST_P needs a fixture that carries the parameter interface, which the plain BridgeTest alias
// above does not have.
class RefusedRecords : public BridgeTest, public ::testing::WithParamInterface<RefusedRecord> {};

// The first of the 50 refusals writes its line and the other 49 are only counted. After the clock
// moves on, the 51st adds itself to that count, which gives 49 + 1 = 50 in the second line.
TEST_P(RefusedRecords, OneComputersRecordsTheWindowRefusesWriteTheirLineOnceAMinute)
{
    const RefusedRecord& r = GetParam();
    LineLimiterClock clock;
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3);
    m_window->Clear();  // the join was shown
    m_window->m_bAccept = false;
    m_log.Clear();
    constexpr int kRefused = 50;
    for (int i = 0; i < kRefused; ++i)
        r.send(*m_manager, user, i);
    EXPECT_EQ(LinesStartingWith(m_log, 3, r.line), std::vector<std::string>{r.line});

    clock.NextMinute();
    r.send(*m_manager, user, kRefused);
    EXPECT_EQ(LinesStartingWith(m_log, 3, r.line),
              (std::vector<std::string>{r.line, r.line + " (" + std::to_string(kRefused) + " times since the last line)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Window, RefusedRecords,
    ::testing::Values(
        // Each join after a leave: a join that repeats the last is no news.
        RefusedRecord{"Join",
                      [](CTeacherClassroomManager& manager, const std::shared_ptr<IOrvelEntityUser>& user, int) {
                          // This leave is refused as well, but its line has another beginning, so
                          // the search for the join's line does not count it.
                          manager.OnStudentLeave(user);
                          manager.OnStudentJoin(user);
                      },
                      "CTeacherClassroomManager::OnStudentJoin - could not send student info"},
        RefusedRecord{"Leave",
                      [](CTeacherClassroomManager& manager, const std::shared_ptr<IOrvelEntityUser>& user, int) {
                          // Repeated leaves need no join between them: a leave is posted again
                          // even if the student has already left.
                          manager.OnStudentLeave(user);
                      },
                      "CTeacherClassroomManager::OnStudentLeave - could not send student info"},
        RefusedRecord{"Nickname",
                      [](CTeacherClassroomManager& manager, const std::shared_ptr<IOrvelEntityUser>& user, int i) {
                          // Runs from NA for attempt 0 to Ns for attempt 50, so no name equals the
                          // one before it and every call reaches the post.
                          const std::u16string nickname = u"N" + std::u16string(1, static_cast<char16_t>(u'A' + i));
                          manager.OnDataContainer(std::make_shared<FakeDataContainer>(
                              eDataContainerNickname, BufferOf(Utf16Le(nickname)), user->GetId()));
                      },
                      "CTeacherClassroomManager::StudentNicknameUpdated: could not send student info"},
        RefusedRecord{"Thumbnail",
                      [](CTeacherClassroomManager& manager, const std::shared_ptr<IOrvelEntityUser>& user, int) {
                          manager.OnThumbnailReceived(std::make_shared<FakeThumbnail>(BufferOf("jpeg"), user->GetId()));
                      },
                      "CTeacherClassroomManager::OnThumbnailReceived - could not send thumbnail info"}),
    [](const ::testing::TestParamInfo<RefusedRecord>& info) { return std::string(info.param.name); });

// Ownership is read from the buffers' reference counts. Three thumbnails of S share one buffer,
// yet the count is two, the test's own reference and one waiting record, so each newer thumbnail
// freed the one it replaced. T has a slot of its own and is counted apart.
TEST_F(LibraryEvents, RecordsStillWaitingWhenTheWindowGoesAreFreedWithIt)
{
    auto buffer = BufferOf("jpeg");
    auto other = BufferOf("jpeg");
    for (int i = 0; i < 3; ++i)
        m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(buffer, "S"));
    m_manager->OnThumbnailReceived(std::make_shared<FakeThumbnail>(other, "T"));
    EXPECT_EQ(buffer.use_count(), 2) << "one thumbnail of the student waits";
    EXPECT_EQ(other.use_count(), 2);
    // The manager lets go of the window's handle before the window is destroyed, so nothing is
    // posted to it afterwards. The records that still wait must then be freed without ever having
    // been taken.
    m_manager->SetHwnd(nullptr);
    m_window.reset();
    EXPECT_EQ(buffer.use_count(), 1);
    EXPECT_EQ(other.use_count(), 1);
}

// A clock that moves only when the test moves it.
struct ManualClock {
    // Shared, so that the functions made by Clock see later calls of Advance, and the time stays
    // valid for a manager that keeps its clock longer than this object lives.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    orvel::StageClock Clock() const
    {
        // Copies the pointer and not the time, so every call reads the current value.
        return [now = now] { return *now; };
    }
    void Advance(std::chrono::seconds by) { *now += by; }
};

// A record without an image buffer gives an empty string, so a comparison fails with a readable
// value instead of dereferencing null.
std::string Payload(const ThumbnailInfo& thumbnail)
{
    return thumbnail.m_spImageBuffer ? BytesOf(*thumbnail.m_spImageBuffer) : std::string();
}

// The main window held still: whatever one student sends, one thumbnail of
// it waits, the newest, and the window's queue holds one message per
// student, so the other student's thumbnail is the next it handles after
// the flooding one's.
TEST_F(LibraryEvents, AStudentsFloodOfThumbnailsLeavesOneWaitingTheNewestAndDelaysNoOtherStudent)
{
    ManualClock clock;
    // Set before the first thumbnail, so that the minute for the replacement line is measured from
    // start to end on the test's clock.
    m_manager->SetStageClock(clock.Clock());
    const auto flood = [&](const std::string& student, int count) {
        for (int i = 0; i < count; ++i)
            m_manager->OnThumbnailReceived(
                std::make_shared<FakeThumbnail>(BufferOf(student + "-" + std::to_string(i)), student));
    };
    // The first of these opens the slot and the other 999 replace it, which leaves FLOOD-999
    // waiting. The quiet student's single thumbnail adds the second message.
    flood("FLOOD", 1000);
    flood("QUIET", 1);
    EXPECT_EQ(m_window->Messages(), (std::vector<UINT>{kMsgThumbnail, kMsgThumbnail}));

    auto first = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_strStudentId, L"FLOOD");
    EXPECT_EQ(Payload(*first), "FLOOD-999");
    // The flooding student goes on while the window works: the quiet one's is next all the same.
    flood("FLOOD", 1000);
    auto second = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    ASSERT_TRUE(second);
    EXPECT_EQ(Payload(*second), "QUIET-0");
    auto third = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    ASSERT_TRUE(third);
    EXPECT_EQ(Payload(*third), "FLOOD-999");
    EXPECT_EQ(m_window->Count(), 0u);

    // Counted, and told at the first and then once a minute.
    const std::string line =
        "CTeacherClassroomManager::OnThumbnailReceived - thumbnails of student FLOOD replaced by newer ones before "
        "they were shown: ";
    // Collects the end of each matching line, the count, together with its log level, so that "1
    // at 2" means one replacement told at level 2.
    const auto lines = [&] {
        std::vector<std::string> told;
        for (const auto& [level, text] : m_log.Lines())
            if (text.rfind(line, 0) == 0)
                told.push_back(text.substr(line.size()) + " at " + std::to_string(level));
        return told;
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{"1 at 2"}));
    clock.Advance(std::chrono::seconds(59));
    // The slot was emptied by the last Take, so the first of these two opens it and only the
    // second replaces something. That is counted but not yet told, as 59 seconds have passed since
    // the line.
    flood("FLOOD", 2);
    EXPECT_EQ(lines().size(), 1u) << "not within the minute";
    clock.Advance(std::chrono::seconds(1));
    flood("FLOOD", 1);
    // 998 + 999 replaced before the window took them, 1 within the minute, 1 now.
    EXPECT_EQ(lines(), (std::vector<std::string>{"1 at 2", "1999 at 2"}));
}

// The live-view window follows the record and not the callback. If the leave cannot be posted, the
// tile still shows the student and its window has to stay. A later leave that is accepted closes
// that student's window and leaves the other one open.
TEST_F(LibraryEvents, ALeaveClosesTheStudentsLiveViewWindowOnlyOnceItWasPosted)
{
    const std::wstring id = StartedClass();
    auto user = Join(id, L"PC-1", 3, true);
    auto other = Join(id, L"PC-2", 4, true);
    m_manager->ActivateLiveView();
    ASSERT_EQ(Display().Windows().size(), 2u);
    m_window->Clear();  // the joins were shown
    m_window->m_bAccept = false;
    m_manager->OnStudentLeave(user);
    EXPECT_EQ(Display().Windows().size(), 2u) << "the window stays while the user interface still shows the student";
    m_window->m_bAccept = true;
    m_manager->OnStudentLeave(user);
    EXPECT_EQ(Display().Windows().count(StringToCString(user->GetId())), 0u);
    EXPECT_EQ(Display().Windows().count(StringToCString(other->GetId())), 1u);
}

// ---------------------------------------------------------------------------
// Live-view frames

class LiveViewFrames : public BridgeTest {
protected:
    // Builds a frame from chunks of width, height and bytes. The default student serves tests with
    // one sender, and a flood test passes its own names.
    std::shared_ptr<FakeLiveViewFrame> Frame(std::vector<FakeLiveViewFrame::Chunk> chunks, std::string user = "S-1")
    {
        return std::make_shared<FakeLiveViewFrame>(std::move(chunks), std::move(user));
    }
};

// The display reads frames on a thread of its own, so the test waits until each has arrived before
// it sends the next. Sent back to back, the second could replace the first while it still waits,
// and only one would be seen.
TEST_F(LiveViewFrames, OnlyChunkZeroGoesToTheDisplaysThreadAsTheFramesOwnBytes)
{
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3, true);
    m_manager->ActivateLiveView();
    // Kept by the test, so that its chunk can be asked for again at the end and its address
    // compared with the one the display got.
    const auto first = Frame({{640, 480, "first-chunk"}, {10, 10, "second"}});
    m_manager->OnLiveViewReceived(first);
    ASSERT_TRUE(WaitUntil([&] { return Display().Frames().size() == 1; }));
    m_manager->OnLiveViewReceived(Frame({{320, 200, "next"}}));
    ASSERT_TRUE(WaitUntil([&] { return Display().Frames().size() == 2; }));
    const auto frames = Display().Frames();
    const auto bytes = [](const LiveViewImageInfo& frame) {
        return std::string(reinterpret_cast<const char*>(frame.PictureData()), frame.PictureSize());
    };
    EXPECT_EQ(frames[0].m_strStudentId, L"S-1");
    EXPECT_EQ(bytes(frames[0]), "first-chunk");
    EXPECT_EQ(frames[0].m_nWidth, 640);
    EXPECT_EQ(frames[0].m_nHeight, 480);
    EXPECT_EQ(bytes(frames[1]), "next");
    std::uint16_t x, y, width, height;
    const void* data = nullptr;
    int count = 0;
    ASSERT_TRUE(first->GetChunk(0, x, y, width, height, data, count));
    EXPECT_EQ(static_cast<const void*>(frames[0].PictureData()), data) << "shared with the frame, not copied";

    // Two kinds of empty frame are told apart: one without any chunk, and one whose first chunk
    // has no bytes. A null frame must simply be survived, and nothing more is checked for it.
    m_manager->OnLiveViewReceived(Frame({}));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnLiveViewReceived - bad image chunk received");
    m_manager->OnLiveViewReceived(Frame({{1, 1, ""}}));
    EXPECT_LOGGED(3, "CTeacherClassroomManager::OnLiveViewReceived - could not set image bytes");
    m_manager->OnLiveViewReceived(nullptr);
}

// Weak pointers show whether anyone still holds a frame without keeping it alive. After three
// refusals the display accepts again and must get exactly one frame, the new one, which shows that
// no refused frame stayed in the student's slot.
TEST_F(LiveViewFrames, AFrameTheDisplayRefusesIsFreedBySender)
{
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3, true);
    m_manager->ActivateLiveView();
    Display().m_bRefuseFrames = true;
    std::vector<std::weak_ptr<FakeLiveViewFrame>> refused;
    for (int i = 0; i < 3; ++i) {
        auto frame = Frame({{64, 48, "refused"}});
        refused.push_back(frame);
        // The frame is moved in, so the test keeps no strong reference that would hide a leak.
        m_manager->OnLiveViewReceived(std::move(frame));
    }
    for (const auto& frame : refused)
        EXPECT_TRUE(frame.expired()) << "a refused frame's record (the only holder of the frame) is freed";
    Display().m_bRefuseFrames = false;
    m_manager->OnLiveViewReceived(Frame({{64, 48, "taken"}}));
    ASSERT_TRUE(WaitUntil([&] { return Display().Frames().size() == 1; })) << "a refusal leaves nothing waiting";
}

// The live view's thread held still: one frame of the flooding student
// waits, the newest, and the other student's is the next the thread takes.
TEST_F(LiveViewFrames, AStudentsFloodOfFramesLeavesOneWaitingTheNewestAndDelaysNoOtherStudent)
{
    ManualClock clock;
    m_manager->SetStageClock(clock.Clock());
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3, true);
    m_manager->ActivateLiveView();
    // With the thread held nothing is taken, so what remains after the flood is decided by the
    // replacing alone and not by timing.
    Display().Hold();
    std::vector<std::weak_ptr<FakeLiveViewFrame>> sent;
    for (int i = 0; i < 1000; ++i) {
        auto frame = Frame({{64, 48, "FLOOD-" + std::to_string(i)}}, "FLOOD");
        sent.push_back(frame);
        m_manager->OnLiveViewReceived(std::move(frame));
    }
    m_manager->OnLiveViewReceived(Frame({{64, 48, "QUIET-0"}}, "QUIET"));
    // Leaves out the last frame, which still waits for the thread. The 999 before it must be freed
    // already, while the display is held and not only once it runs again.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i)
        ASSERT_TRUE(sent[i].expired()) << "frame " << i << " is held";
    EXPECT_LOGGED(2, "CTeacherClassroomManager::OnLiveViewReceived - live-view frames of student FLOOD replaced by "
                     "newer ones before they were shown: 1");

    Display().Release();
    ASSERT_TRUE(WaitUntil([&] { return Display().Frames().size() == 2; }));
    const auto frames = Display().Frames();
    const auto bytes = [](const LiveViewImageInfo& frame) {
        return std::string(reinterpret_cast<const char*>(frame.PictureData()), frame.PictureSize());
    };
    // FLOOD's slot was opened first and keeps its place while its content is replaced, so its
    // newest frame comes first and QUIET's directly after.
    EXPECT_EQ(bytes(frames[0]), "FLOOD-999");
    EXPECT_EQ(bytes(frames[1]), "QUIET-0");
}

// Covers the display's states in turn: never activated, stopped, running, and stopped through the
// manager. Frames outside the running state leave no log line, since a student may go on sending
// for a while after the live view ends.
TEST_F(LiveViewFrames, FramesWithoutARunningDisplayAreDroppedSilently)
{
    m_manager->OnLiveViewReceived(Frame({{1, 1, "x"}}));  // never activated
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3, true);
    m_manager->ActivateLiveView();
    // Fetched before the stop, because its frames are read again after StopLiveView.
    auto display = m_displays.back();
    display->m_nState = 2;  // stopped
    m_manager->OnLiveViewReceived(Frame({{1, 1, "x"}}));
    display->m_nState = 0;
    // How many of the fifty frames the thread reads depends on timing, so only the last one is
    // checked: y49 is either read at once or still waiting when the stop comes.
    for (int i = 0; i < 50; ++i)
        m_manager->OnLiveViewReceived(Frame({{1, 1, "y" + std::to_string(i)}}));
    ASSERT_TRUE(m_manager->StopLiveView());
    const auto frames = display->Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames.back().PictureData()), frames.back().PictureSize()),
              "y49")
        << "the frame waiting at the stop is read";
    m_log.Clear();
    m_manager->OnLiveViewReceived(Frame({{1, 1, "x"}}));
    EXPECT_TRUE(m_log.Lines().empty());
    // The count taken after the stop must not grow, so the late frame did not reach the old
    // display.
    EXPECT_EQ(display->Frames().size(), frames.size());
}

}  // namespace
