/*
 * Checks how a classroom and its users are written to a record and read back, in XML and in JSON.
 * The usual path is SaveText, which saves into a tree and turns it into text, then LoadText, which
 * parses that text and loads a new classroom, so nothing survives that the text does not carry.
 * Record skips the classroom and builds a tree by hand, for missing or broken keys that a save
 * would not produce. AddUser supplies members with known fields. Results are judged by the loaded
 * fields, the return value and the captured log.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/OrvelJsonStorage.h"
#include "command/messages/OrvelXmlStorage.h"
#include "command/repository/RepositoryClassroomLocal.h"
#include "command/repository/RepositoryUserLocal.h"
#include "command/repository/RepositoryUserTransient.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::Info;
using orvel::test::LineLimiterClock;
using orvel::test::UserIds;

constexpr const char* kRoomId = "0A1B2C3D-0000-4000-8000-00000000000A";

// 192.168.0.1 with 192 in the lowest-addressed byte.
constexpr std::uint32_t kAddress = 192u | 168u << 8 | 0u << 16 | 1u << 24;

std::shared_ptr<COrvelTreeStorage> MakeStorage(bool json)
{
    if (json)
        return std::make_shared<COrvelJsonStorage>();
    return std::make_shared<COrvelXmlStorage>();
}

// The tree and text interfaces meet in the concrete storage class. The cast to a reference throws
// if a storage lacks the text one, so no null can come back; the result lives as long as the
// storage does.
IStringSerialization& Text(const std::shared_ptr<COrvelTreeStorage>& storage)
{
    return dynamic_cast<IStringSerialization&>(*storage);
}

// Runs over both file forms.
class ClassroomRecordTest : public orvel::test::LoggedTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Json() const { return GetParam(); }

    // Gives back the object the classroom holds, so a test can still set a nickname or machine
    // name after adding it and have it saved. The PC- name is widened character by character,
    // which suits the ASCII ids used here.
    std::shared_ptr<IOrvelEntityUser> AddUser(CRepositoryClassroomLocal& classroom, const std::string& id,
                                              bool persistent = true)
    {
        auto user = std::make_shared<CRepositoryUserLocal>();
        user->SetId(id);
        user->SetPersistent(persistent);
        user->SetMachineName(L"PC-" + std::wstring(id.begin(), id.end()));
        user->SetMachineId("machine-" + id);
        user->SetIPAddress(kAddress);
        user->SetMACAddress(0x665544332211ull);
        EXPECT_TRUE(classroom.AddUser(user));
        return user;
    }

    // Saves into text of the form under test; the text as written.
    std::string SaveText(CRepositoryClassroomLocal& classroom, bool expected = true)
    {
        const auto storage = MakeStorage(Json());
        EXPECT_EQ(classroom.Save(storage), expected);
        std::string text;
        EXPECT_TRUE(Text(storage).SaveToString(text));
        return text;
    }

    std::shared_ptr<COrvelTreeStorage> Parse(const std::string& text)
    {
        const auto storage = MakeStorage(Json());
        EXPECT_TRUE(Text(storage).LoadFromString(text)) << text;
        return storage;
    }

    // A fresh classroom read from `text`.
    std::shared_ptr<CRepositoryClassroomLocal> LoadText(const std::string& text, bool expected = true)
    {
        auto classroom = std::make_shared<CRepositoryClassroomLocal>();
        // The classroom is returned whatever Load gave, so a test can see what a failed load still
        // applied.
        EXPECT_EQ(classroom->Load(Parse(text)), expected) << text;
        return classroom;
    }

    // A file of the form under test written from a tree built by `fill`.
    template <typename Fill>
    std::string Record(Fill fill)
    {
        const auto storage = MakeStorage(Json());
        fill(*storage);
        std::string text;
        EXPECT_TRUE(Text(storage).SaveToString(text));
        return text;
    }

    // These four keys are enough for Load to return true; without the name it returns false.
    static void PutClassroom(COrvelTreeStorage& storage)
    {
        storage.PutString("classroom.id", kRoomId);
        storage.PutWString("classroom.name", L"Room");
        storage.PutWString("classroom.domain", L"Domain");
        storage.PutWString("classroom.description", L"Description");
    }

    static void PutUser(COrvelTreeStorage& storage, const std::string& node, const std::string& id,
                        const std::string& address = "10.0.0.2")
    {
        const std::string base = "classroom.users." + node + ".";
        // An empty id leaves the key out rather than storing an empty one. The node's name is
        // given apart from the id, so tests can make the two disagree or use one id twice.
        if (!id.empty())
            storage.PutString(base + "id", id);
        storage.PutWString(base + "machine_name", L"PC");
        storage.PutString(base + "ip_address", address);
        storage.PutUInt64(base + "mac_address", 42);
        storage.PutString(base + "machine_id", "mid");
        storage.PutWString(base + "nickname", L"Nick");
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, ClassroomRecordTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Json" : "Xml"; });

TEST_P(ClassroomRecordTest, WritesTheRecordKeysAndReadsThemBack)
{
    CRepositoryClassroomLocal classroom;
    classroom.SetId(kRoomId);
    classroom.SetName(L"Room 1");
    classroom.SetDomain(L"School");
    classroom.SetDescription(L"Maths");
    classroom.SetPassword(L"pw");
    classroom.SetOpenEnrollment(true);
    // Added out of order; the visitor is never written.
    const auto second = AddUser(classroom, "B");
    const auto first = AddUser(classroom, "A");
    AddUser(classroom, "V", false);
    first->SetNickname(L"Ann");
    // Set so that the checks on the loaded B mean something: connected, selected and the MCS id
    // are not carried over, and come back as false, false and 0.
    second->SetConnected(true);
    second->SetSelected(true);
    Info(second)->SetMCSId(9);

    const std::string text = SaveText(classroom);
    const auto tree = Parse(text);
    std::string value;
    ASSERT_TRUE(tree->GetString("classroom.users.user_A.ip_address", value));
    EXPECT_EQ(value, "192.168.0.1");
    ASSERT_TRUE(tree->GetString("classroom.users.user_B.mac_address", value));
    EXPECT_EQ(value, std::to_string(0x665544332211ull));
    ASSERT_TRUE(tree->GetString("classroom.global", value));
    EXPECT_EQ(value, "false");
    // Index 1 is user_B, as the nodes come out with A first although B was added first. An empty
    // nickname writes no key.
    EXPECT_FALSE(tree->GetChildren("classroom.users")[1]->HasKey("nickname"));
    EXPECT_LT(text.find("user_A"), text.find("user_B"));
    EXPECT_EQ(text.find("user_V"), std::string::npos);

    const auto back = LoadText(text);
    EXPECT_EQ(back->GetId(), kRoomId);
    EXPECT_EQ(back->GetName(), L"Room 1");
    EXPECT_EQ(back->GetDomain(), L"School");
    EXPECT_EQ(back->GetDescription(), L"Maths");
    EXPECT_EQ(back->GetPassword(), L"pw");
    EXPECT_FALSE(back->IsGlobal());
    EXPECT_TRUE(back->IsOpenEnrollment());
    // The code is not taken from the record: the loaded classroom has one of its own.
    EXPECT_NE(back->GetClassroomCode(), classroom.GetClassroomCode());
    EXPECT_EQ(UserIds(*back, eUserFilterPersistent), (std::vector<std::string>{"A", "B"}));

    std::shared_ptr<IOrvelEntityUser> user;
    ASSERT_TRUE(back->GetUser("B", user));
    EXPECT_FALSE(user->IsConnected());
    EXPECT_FALSE(user->IsSelected());
    EXPECT_EQ(Info(user)->GetMCSId(), 0);
    EXPECT_EQ(Info(user)->GetIPAddress(), kAddress);
    EXPECT_EQ(Info(user)->GetMACAddress(), 0x665544332211ull);
    EXPECT_EQ(Info(user)->GetMachineName(), L"PC-B");
    EXPECT_EQ(Info(user)->GetMachineId(), "machine-B");
    EXPECT_EQ(user->GetNickname(), L"");
    ASSERT_TRUE(back->GetUser("A", user));
    EXPECT_EQ(user->GetNickname(), L"Ann");
}

TEST_P(ClassroomRecordTest, AClassroomWithoutMembersStillWritesTheUsersNode)
{
    CRepositoryClassroomLocal classroom;
    const auto tree = Parse(SaveText(classroom));
    // Starts as x so that the empty text below must come from the node and not from the variable's
    // initial state.
    std::string users = "x";
    ASSERT_TRUE(tree->GetString("classroom.users", users));
    EXPECT_EQ(users, "");
    const auto back = std::make_shared<CRepositoryClassroomLocal>();
    EXPECT_TRUE(back->Load(tree));
    EXPECT_TRUE(back->LoadUsers(tree));
    EXPECT_TRUE(UserIds(*back, eUserFilterAll).empty());
}

TEST_P(ClassroomRecordTest, MissingKeysFollowTheRequiredAndOptionalRules)
{
    // Without a name: the later required keys are not applied, the optional
    // ones and the users are.
    const auto missingName = [&] {
        // Reading follows the order id, name, domain, description and gives up on these at the
        // first one missing. So the id is applied, while the domain and description stay empty
        // although the file holds them.
        return Record([](COrvelTreeStorage& s) {
            s.PutString("classroom.id", kRoomId);
            s.PutWString("classroom.domain", L"Domain");
            s.PutWString("classroom.description", L"Description");
            s.PutWString("classroom.auth", L"pw");
            s.PutBool("classroom.global", true);
            s.PutBool("classroom.openenrollment", true);
            PutUser(s, "user_A", "A");
        });
    }();
    const auto partial = LoadText(missingName, false);
    EXPECT_EQ(partial->GetId(), kRoomId);
    EXPECT_EQ(partial->GetDomain(), L"");
    EXPECT_EQ(partial->GetDescription(), L"");
    EXPECT_EQ(partial->GetPassword(), L"pw");
    EXPECT_TRUE(partial->IsGlobal());
    EXPECT_TRUE(partial->IsOpenEnrollment());
    EXPECT_EQ(UserIds(*partial, eUserFilterPersistent), std::vector<std::string>{"A"});

    // Only the required keys, and no users node.
    m_log.Clear();
    // A missing users node is no failure: Load still returns true, and a level 1 line notes the
    // key.
    const auto bare = LoadText(Record(PutClassroom), true);
    EXPECT_EQ(bare->GetPassword(), L"");
    EXPECT_FALSE(bare->IsGlobal());
    EXPECT_FALSE(bare->IsOpenEnrollment());
    EXPECT_TRUE(UserIds(*bare, eUserFilterAll).empty());
    EXPECT_LOGGED(1, "Key <classroom.users> not found");
}

TEST_P(ClassroomRecordTest, BrokenUserNodesStillYieldMembers)
{
    const auto classroom = LoadText(Record([](COrvelTreeStorage& s) {
        PutClassroom(s);
        PutUser(s, "user_X", "");             // no id
        PutUser(s, "user_Y", "Y", "10.0.0");  // address does not parse
        PutUser(s, "user_Z1", "Z");
        PutUser(s, "user_Z2", "Z");  // the same id again
        // Marks the second Z, so the check for PC below shows that the first node won.
        s.PutWString("classroom.users.user_Z2.machine_name", L"second");
    }));
    const auto ids = UserIds(*classroom, eUserFilterPersistent);
    // Four nodes give three users: one with a generated id for user_X, then Y, and Z once.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "Y"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "Z"), 1);
    EXPECT_LOGGED(2, "COrvelEntityClassroomImpl::AddUser - user allready added.");

    std::shared_ptr<IOrvelEntityUser> user;
    ASSERT_TRUE(classroom->GetUser("Z", user));
    EXPECT_EQ(Info(user)->GetMachineName(), L"PC");

    ASSERT_TRUE(classroom->GetUser("Y", user));
    EXPECT_EQ(Info(user)->GetMachineName(), L"PC");
    // The machine name is read before the address and stays. The failed address ends the reading
    // of this user, so the MAC address, machine id and nickname keep their defaults although the
    // file gives them; the user itself is still added.
    EXPECT_EQ(Info(user)->GetIPAddress(), 0u);
    EXPECT_EQ(Info(user)->GetMACAddress(), 0u);
    EXPECT_EQ(Info(user)->GetMachineId(), "");
    EXPECT_EQ(user->GetNickname(), L"");
    EXPECT_CAUGHT_IN("RepositoryUserLocal.cpp");

    for (const auto& id : ids) {
        if (id == "Y" || id == "Z")
            continue;
        EXPECT_TRUE(orvel::test::IsGuidText(id)) << id;
        ASSERT_TRUE(classroom->GetUser(id, user));
        // What remains is user_X. Without an id in the record the other fields are not read
        // either: the file says PC, the user has an empty name.
        EXPECT_EQ(Info(user)->GetMachineName(), L"");
        EXPECT_EQ(user->GetNickname(), L"");
    }
}

// Names and nicknames come from student computers.
TEST_P(ClassroomRecordTest, StudentTextsRoundTripOrAreRefusedWithoutSpoilingTheFile)
{
    // Builds texts from code point numbers, since some of them, such as a lone 0xD800, cannot be
    // written as a character in a literal. 0x110000 needs a wchar_t of 32 bits, as on Linux.
    auto wide = [](std::initializer_list<std::uint32_t> units) {
        std::wstring text;
        for (auto unit : units)
            text.push_back(static_cast<wchar_t>(unit));
        return text;
    };
    // XML 1.0 has no way to write \x01 or 0xFFFE as a character, and its parsers turn a raw cr
    // into lf, so these show that the writer encodes what the form itself cannot hold.
    const std::vector<std::wstring> carried{
        L"\x01\x02\x1f tab\t cr\r lf\n esc\x1b",
        L"<b>&amp; \"quoted\" 'single' ]]> <!-- -->",
        L"  padded  ",
        L" ",
        L"\u00e9l\u00e8ve \u5b66\u751f \u0645\u0631\u062d\u0628\u0627",
        L"\U0001F600 \U00010348",
        wide({0xFFFE, 0xFFFF, 0x7F, 0x85, 0x2028}),
    };
    const std::vector<std::wstring> refused{
        wide({'a', 0, 'b'}),
        wide({'a', 0xD800, 'b'}),
        wide({0x110000}),
    };

    for (const auto& text : carried) {
        CRepositoryClassroomLocal classroom;
        classroom.SetName(text);
        AddUser(classroom, "A")->SetNickname(text);
        std::dynamic_pointer_cast<IOrvelEntityInfo>(AddUser(classroom, "B"))->SetMachineName(text);
        const auto back = LoadText(SaveText(classroom));
        EXPECT_EQ(back->GetName(), text);
        std::shared_ptr<IOrvelEntityUser> user;
        ASSERT_TRUE(back->GetUser("A", user));
        EXPECT_EQ(user->GetNickname(), text);
        ASSERT_TRUE(back->GetUser("B", user));
        EXPECT_EQ(Info(user)->GetMachineName(), text);
    }

    for (const auto& text : refused) {
        m_log.Clear();
        CRepositoryClassroomLocal classroom;
        classroom.SetName(text);
        const auto a = AddUser(classroom, "A");
        a->SetNickname(text);
        Info(a)->SetMachineName(text);
        // The machine id is a byte string, so what makes it unfit is 0xFF, a byte that never
        // occurs in UTF-8.
        Info(a)->SetMachineId(std::string("bad\xff", 4));
        const auto back = LoadText(SaveText(classroom));
        EXPECT_EQ(back->GetName(), L"");
        std::shared_ptr<IOrvelEntityUser> user;
        ASSERT_TRUE(back->GetUser("A", user));
        EXPECT_EQ(user->GetNickname(), L"");
        EXPECT_EQ(Info(user)->GetMachineName(), L"");
        EXPECT_EQ(Info(user)->GetMachineId(), "");
        EXPECT_EQ(Info(user)->GetIPAddress(), kAddress);  // the rest of the user survives
        EXPECT_LOGGED(2, "CRepositoryClassroomLocal::Save - name cannot be stored as it stands; it is saved empty.");
        EXPECT_LOGGED(2, "CRepositoryUserLocal::Save - nickname cannot be stored as it stands; it is saved empty.");
        EXPECT_LOGGED(2, "CRepositoryUserLocal::Save - machine_name cannot be stored as it stands; it is saved empty.");
        EXPECT_LOGGED(2, "CRepositoryUserLocal::Save - machine_id cannot be stored as it stands; it is saved empty.");
    }
}

// A classroom is saved again at every change its students bring (a join, a
// nickname), and one computer can be many of its students: a field that
// cannot be stored is written once a minute for the computer its record came
// from, with how often it came since, however many records and saves.
TEST_P(ClassroomRecordTest, AFieldThatCannotBeStoredIsWrittenOnceAMinuteForItsComputer)
{
    LineLimiterClock clock;
    const std::wstring refused{L'a', L'\0', L'b'};
    CRepositoryClassroomLocal classroom;
    classroom.SetName(refused);
    const auto a = AddUser(classroom, "A");
    a->SetNickname(refused);
    Info(a)->SetMachineName(refused);
    Info(a)->SetMachineId(std::string("bad\xff", 4));
    // Fifty users now share kAddress and the unfit machine name, so one save meets that field 50
    // times for one computer.
    for (int i = 0; i < 49; ++i)  // the same computer as A
        Info(AddUser(classroom, "B" + std::to_string(i)))->SetMachineName(refused);
    const auto other = Info(AddUser(classroom, "O"));
    other->SetMachineName(refused);
    other->SetIPAddress(kAddress + (1u << 24));  // a line of its own

    struct Case {
        std::string line;
        // Its size is also the number of lines expected in the first minute, one for each computer
        // that has the unfit field.
        std::vector<std::string> counts;  // one line a computer in the next minute
    };
    const Case cases[] = {
        {"CRepositoryClassroomLocal::Save - name cannot be stored as it stands; it is saved empty.", {"1000"}},
        {"CRepositoryUserLocal::Save - nickname cannot be stored as it stands; it is saved empty.", {"1000"}},
        {"CRepositoryUserLocal::Save - machine_name cannot be stored as it stands; it is saved empty.",
         {"50000", "1000"}},
        {"CRepositoryUserLocal::Save - machine_id cannot be stored as it stands; it is saved empty.", {"1000"}},
    };
    const auto written = [&](const std::string& text) {
        std::size_t n = 0;
        for (const auto& [level, logged] : m_log.Lines())
            n += level == 2 && logged == text;
        return n;
    };
    // The first failure in the minute writes the line and the rest are counted. For machine_name
    // 1000 saves * 50 users = 50000 failures: 1 written, 49999 held back, and the first of the
    // next minute makes 50000. User O alone gives 999 + 1 = 1000.
    for (int i = 0; i < 1000; ++i)
        SaveText(classroom);
    for (const auto& c : cases)
        EXPECT_EQ(written(c.line), c.counts.size()) << c.line;

    clock.NextMinute();
    SaveText(classroom);
    for (const auto& c : cases) {
        // Still the number from the first minute: the new lines carry a count at the end and so do
        // not equal the plain text.
        EXPECT_EQ(written(c.line), c.counts.size()) << c.line;
        for (const auto& count : c.counts)
            EXPECT_EQ(written(c.line + " (" + count + " times since the last line)"), 1u) << c.line << " " << count;
    }
}

// A user id names a node of the file: one that could split the key path or
// break the node's name is never written or taken over.
TEST_P(ClassroomRecordTest, UserIdsThatCannotNameANodeAreRefused)
{
    // The dot separates the parts of a key path, so user_a.b would mean a child b under user_a.
    // The 200 characters are over the limit of 128 that the next test checks.
    const std::vector<std::string> ids{"a.b", "..", "../x", "a/b", "a\\b", "a:b", "a b", "a<b", "a\x01", std::string(200, 'A')};
    for (const std::string& id : ids) {
        m_log.Clear();
        CRepositoryClassroomLocal classroom;
        // A good user beside the bad one shows that the refusal drops that user alone and that
        // Save still returns true.
        AddUser(classroom, "GOOD");
        AddUser(classroom, id);
        const auto back = LoadText(SaveText(classroom));
        EXPECT_EQ(UserIds(*back, eUserFilterAll), std::vector<std::string>{"GOOD"}) << id;
        EXPECT_LOGGED(3, "CRepositoryUserLocal::Save - invalid user id; the user is not saved.");

        // The same id from the other side: the node has a good name, but the id inside it is
        // unfit. The user is kept under a generated id.
        const auto loaded = LoadText(Record([&id](COrvelTreeStorage& s) {
            PutClassroom(s);
            PutUser(s, "user_X", "");
            s.PutString("classroom.users.user_X.id", id);
        }));
        const auto ids = UserIds(*loaded, eUserFilterAll);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_TRUE(orvel::test::IsGuidText(ids[0])) << id;
        EXPECT_LOGGED(3, "CRepositoryUserLocal::Load - invalid user id.");
    }
}

TEST_P(ClassroomRecordTest, UserIdsOfUpTo128CharactersAreKept)
{
    const std::string longest(128, 'U');
    CRepositoryClassroomLocal classroom;
    AddUser(classroom, longest);
    // 129 characters, one too many; the classroom still saves the other user.
    AddUser(classroom, longest + "V");
    const auto back = LoadText(SaveText(classroom));
    EXPECT_EQ(UserIds(*back, eUserFilterAll), std::vector<std::string>{longest});
    EXPECT_LOGGED(3, "CRepositoryUserLocal::Save - invalid user id; the user is not saved.");
}

TEST_P(ClassroomRecordTest, AClassroomHoldingAForeignUserFailsToSave)
{
    CRepositoryClassroomLocal classroom;
    auto visitor = std::make_shared<CRepositoryUserTransient>();
    // Users that are not persistent are left out of a save. This flag brings the visitor into it,
    // and the save as a whole then returns false.
    visitor->SetPersistent(true);
    classroom.AddUser(visitor);
    SaveText(classroom, false);
}

}  // namespace
