/*
 * Checks the tree storage through its typed puts and gets, its child views and its two text forms,
 * JSON and XML. TreeStorageTest drives a JSON storage directly, while TextFormTest mostly walks
 * the kForms table, whose rows supply a factory and the source name that a failure entry must
 * carry. FillClassroom and ExpectClassroom are the two halves of the round trip: one fills a
 * storage, the other checks what a second storage loaded from its text or file. Both fixtures
 * capture the log in m_log, so success cases can demand an empty log, and loops over failures
 * clear it before the call under test.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelJsonStorage.h"
#include "command/messages/OrvelXmlStorage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using orvel::test::LoggedTest;
using orvel::test::TempDir;

// Turns each number into one wchar_t, so it needs a wchar_t of 32 bits: 0x1F600 then fills one
// unit, where 16 bits would keep just 0xF600. Raw numbers also allow a lone surrogate such as
// 0xD800, which no universal character name can spell.
std::wstring Units(std::initializer_list<std::uint32_t> values)
{
    std::wstring wide;
    for (std::uint32_t v : values)
        wide.push_back(static_cast<wchar_t>(v));
    return wide;
}

// Binary mode keeps line ends as they are on disk, so the result can be compared byte for byte
// with a saved string. A file that can't be opened reads as an empty string, not as an error.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TreeStorageTest : public LoggedTest {
protected:
    // Held by shared pointer so that a test can drop the owner halfway and go on working with the
    // child views it handed out.
    std::shared_ptr<COrvelJsonStorage> m_spStorage = std::make_shared<COrvelJsonStorage>();

    // Uses EXPECT because the ASSERT macros return without a value and don't compile in a function
    // that returns a string. A failed get marks the test as failed, and the caller still receives
    // a string to compare.
    std::string Text(const std::string& key)
    {
        std::string text;
        EXPECT_TRUE(m_spStorage->GetString(key, text)) << key;
        return text;
    }
};

// Put then get through the typed slots; the stored text is what files hold.
template <typename T>
void ExpectTypedRoundTrip(COrvelTreeStorage& storage, bool (COrvelTreeStorage::*put)(const std::string&, T),
                          bool (COrvelTreeStorage::*get)(const std::string&, T&), T value, const std::string& text)
{
    // The ASSERT macros leave this helper only; the calling test goes on with its next value. The
    // calls share the key "v", so each put also has to replace the text of the call before.
    ASSERT_TRUE((storage.*put)("v", value)) << text;
    std::string stored;
    ASSERT_TRUE(storage.GetString("v", stored));
    EXPECT_EQ(stored, text);
    // The value-initialised start differs from most expected values, but for false it is the same,
    // so there the stored text and the result of the get carry the proof.
    T back{};
    ASSERT_TRUE((storage.*get)("v", back)) << text;
    EXPECT_EQ(back, value) << text;
}

TEST_F(TreeStorageTest, TypedValuesAreStoredAsDecimalTextAndReadBack)
{
    using S = COrvelTreeStorage;
    S& s = *m_spStorage;
    // An 8-bit integer is a character type to C++ streams, which would write 65 as "A". The
    // expected "65" pins the numeric form, and -128 does the same at the lower end of the signed
    // type.
    ExpectTypedRoundTrip<std::uint8_t>(s, &S::PutUInt8, &S::GetUInt8, 65, "65");
    ExpectTypedRoundTrip<std::int8_t>(s, &S::PutInt8, &S::GetInt8, -128, "-128");
    ExpectTypedRoundTrip<std::uint16_t>(s, &S::PutUInt16, &S::GetUInt16, 65535, "65535");
    ExpectTypedRoundTrip<std::int16_t>(s, &S::PutInt16, &S::GetInt16, -32768, "-32768");
    ExpectTypedRoundTrip<std::uint32_t>(s, &S::PutUInt32, &S::GetUInt32, 4294967295u, "4294967295");
    ExpectTypedRoundTrip<std::int32_t>(s, &S::PutInt32, &S::GetInt32, -7, "-7");
    // The ends of the 64-bit ranges catch a conversion that goes through a narrower type or a
    // double, which can't hold 18446744073709551615 exactly.
    ExpectTypedRoundTrip<std::uint64_t>(s, &S::PutUInt64, &S::GetUInt64, std::numeric_limits<std::uint64_t>::max(),
                                        "18446744073709551615");
    ExpectTypedRoundTrip<std::int64_t>(s, &S::PutInt64, &S::GetInt64, std::numeric_limits<std::int64_t>::min(),
                                       "-9223372036854775808");
    ExpectTypedRoundTrip<bool>(s, &S::PutBool, &S::GetBool, true, "true");
    ExpectTypedRoundTrip<bool>(s, &S::PutBool, &S::GetBool, false, "false");
    // 1.5 is an exact binary fraction and needs two digits. 0.1 in the double case is not, and
    // takes 17 significant digits to name the same double again.
    ExpectTypedRoundTrip<float>(s, &S::PutFloat, &S::GetFloat, 1.5f, "1.5");
    // Written with enough digits to come back exactly.
    ExpectTypedRoundTrip<double>(s, &S::PutDouble, &S::GetDouble, 0.1, "0.10000000000000001");
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(TreeStorageTest, BoolsReadTheWordsAndTheDigits)
{
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"true", true}, {"false", false}, {"1", true}, {"0", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m_spStorage->PutString("flag", c.text));
        // Starts as the opposite of the expected value, so a get that returns true without writing
        // anything fails the comparison below.
        bool value = !c.value;
        EXPECT_TRUE(m_spStorage->GetBool("flag", value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(TreeStorageTest, DottedPathsCreateNodesAndHasKeyTestsOnlyDirectChildren)
{
    ASSERT_TRUE(m_spStorage->PutUInt32("a.b.c", 7));
    // The second put on the same path must overwrite: the get reads 8, and the JSON text below
    // holds a single "c".
    ASSERT_TRUE(m_spStorage->PutUInt32("a.b.c", 8));
    std::uint32_t value = 0;
    EXPECT_TRUE(m_spStorage->GetUInt32("a.b.c", value));
    EXPECT_EQ(value, 8u);
    EXPECT_TRUE(m_spStorage->HasKey("a"));
    // HasKey doesn't follow dots, although GetUInt32 has just read this same path. "b" fails too,
    // because it is a child of "a" and not of the root.
    EXPECT_FALSE(m_spStorage->HasKey("a.b.c"));
    EXPECT_FALSE(m_spStorage->HasKey("b"));
    EXPECT_TRUE(m_log.Lines().empty());

    std::string json;
    ASSERT_TRUE(m_spStorage->SaveToString(json));
    EXPECT_EQ(json, "{\n    \"a\": {\n        \"b\": {\n            \"c\": \"8\"\n        }\n    }\n}\n");
}

TEST_F(TreeStorageTest, FailedGetsLogAndLeaveTheValueAlone)
{
    // Sets up one value for each kind of failure: 300 is above the 255 of a uint8_t, -129 is one
    // below the int8_t range, and FF FE can't occur in UTF-8. PutString takes those bytes without
    // checking them, so the error appears in the wide get. "a.b" makes "a" an inner node.
    ASSERT_TRUE(m_spStorage->PutString("big", "300"));
    ASSERT_TRUE(m_spStorage->PutString("low", "-129"));
    ASSERT_TRUE(m_spStorage->PutString("word", "yes"));
    ASSERT_TRUE(m_spStorage->PutString("wide", "\xFF\xFE"));
    ASSERT_TRUE(m_spStorage->PutString("a.b", "1"));

    const struct {
        const char* what;
        // Returns true when something went wrong: either the get claimed success or it changed the
        // variable, which starts with a recognisable value. A single EXPECT_FALSE thus covers both
        // rules.
        std::function<bool(COrvelTreeStorage&)> get;
    } cases[] = {
        {"missing string", [](COrvelTreeStorage& s) { std::string v = "kept"; return s.GetString("none", v) || v != "kept"; }},
        {"missing nested", [](COrvelTreeStorage& s) { std::uint32_t v = 5; return s.GetUInt32("a.c", v) || v != 5; }},
        {"u8 out of range", [](COrvelTreeStorage& s) { std::uint8_t v = 5; return s.GetUInt8("big", v) || v != 5; }},
        {"i8 out of range", [](COrvelTreeStorage& s) { std::int8_t v = 5; return s.GetInt8("low", v) || v != 5; }},
        {"u16 of a word", [](COrvelTreeStorage& s) { std::uint16_t v = 5; return s.GetUInt16("word", v) || v != 5; }},
        {"bool of a word", [](COrvelTreeStorage& s) { bool v = true; return s.GetBool("word", v) || !v; }},
        {"double of a word", [](COrvelTreeStorage& s) { double v = 5; return s.GetDouble("word", v) || v != 5; }},
        {"wide of bad UTF-8", [](COrvelTreeStorage& s) { std::wstring v = L"kept"; return s.GetWString("wide", v) || v != L"kept"; }},
        {"value of an inner node", [](COrvelTreeStorage& s) { std::uint32_t v = 5; return s.GetUInt32("a", v) || v != 5; }},
    };
    for (const auto& c : cases) {
        // Without this, the entry left by the previous row would satisfy the log check of the
        // current one.
        m_log.Clear();
        EXPECT_FALSE(c.get(*m_spStorage)) << c.what;
        EXPECT_CAUGHT_IN("OrvelTreeStorage.cpp") << c.what;
    }
}

TEST_F(TreeStorageTest, WideTextRoundTripsAndIsStoredAsUtf8)
{
    // The characters cover each UTF-8 length: plain letters take one byte, 0xE9 two (C3 A9),
    // 0x20AC three (E2 82 AC) and 0x1F600 four (F0 9F 98 80).
    const std::wstring name = Units({'C', 'a', 'f', 0xE9, ' ', 0x20AC, ' ', 0x1F600});
    ASSERT_TRUE(m_spStorage->PutWString("classroom.name", name));
    EXPECT_EQ(Text("classroom.name"), "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    std::wstring back;
    ASSERT_TRUE(m_spStorage->GetWString("classroom.name", back));
    EXPECT_EQ(back, name);
}

TEST_F(TreeStorageTest, WideTextThatIsNotUnicodeIsRefusedNotStoredEmpty)
{
    // The earlier value makes a refused put visible: after a put that stored an empty or partial
    // text, "old" would be gone.
    ASSERT_TRUE(m_spStorage->PutString("name", "old"));
    // 0xD800 is half of a surrogate pair and has no UTF-8 encoding, so the whole text is refused,
    // including the valid 'a' before it.
    EXPECT_FALSE(m_spStorage->PutWString("name", Units({'a', 0xD800})));
    EXPECT_CAUGHT_IN("OrvelTreeStorage.cpp");
    EXPECT_EQ(Text("name"), "old");
}

TEST_F(TreeStorageTest, ChildrenAreViewsInFileOrderWithKeysRelativeToTheChild)
{
    // user_9 stands before user_2 on purpose: views sorted by key would come back the other way
    // round and fail the id checks.
    ASSERT_TRUE(m_spStorage->LoadFromString(R"({"classroom": {"users": {
        "user_9": {"id": "9", "nickname": "Zed"},
        "user_2": {"id": "2"}}}})"));
    auto users = m_spStorage->GetChildren("classroom.users");
    ASSERT_EQ(users.size(), 2u);
    std::string id;
    EXPECT_TRUE(users[0]->GetString("id", id));
    EXPECT_EQ(id, "9");
    EXPECT_TRUE(users[0]->HasKey("nickname"));
    EXPECT_TRUE(users[1]->GetString("id", id));
    EXPECT_EQ(id, "2");
    EXPECT_FALSE(users[1]->HasKey("nickname"));
    // The view's root is the child itself, so the child's own name is not a key inside it.
    EXPECT_FALSE(users[1]->HasKey("user_2"));
    EXPECT_TRUE(m_log.Lines().empty());

    // A view writes into the owner's tree.
    ASSERT_TRUE(users[1]->PutString("nickname", "Ann"));
    EXPECT_EQ(Text("classroom.users.user_2.nickname"), "Ann");
}

TEST_F(TreeStorageTest, ChildrenOfAMissingKeyAreNoneWithAnInformationLine)
{
    ASSERT_TRUE(m_spStorage->PutString("classroom.name", "x"));
    EXPECT_TRUE(m_spStorage->GetChildren("classroom.users").empty());
    EXPECT_LOGGED(1, "Key <classroom.users> not found");
    // "classroom.name" exists but has no children. That gives an empty list as well, yet without a
    // log line, so the count below stays at the one line of the missing key.
    EXPECT_TRUE(m_spStorage->GetChildren("classroom.name").empty());
    EXPECT_EQ(m_log.Lines().size(), 1u);
}

TEST_F(TreeStorageTest, ChildViewsOutliveTheirOwnerAndAReload)
{
    ASSERT_TRUE(m_spStorage->PutString("users.u1.id", "1"));
    auto children = m_spStorage->GetChildren("users");
    ASSERT_EQ(children.size(), 1u);

    // Loading installs a new tree; the view keeps the one it was made from.
    ASSERT_TRUE(m_spStorage->LoadFromString(R"({"users": {"u2": {"id": "2"}}})"));
    std::string id;
    EXPECT_TRUE(children[0]->GetString("id", id));
    EXPECT_EQ(id, "1");

    // These views belong to the newly loaded tree. Resetting the fixture's pointer then drops the
    // owner, and the views must still read and write.
    auto fresh = m_spStorage->GetChildren("users");
    m_spStorage.reset();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0]->GetString("id", id));
    EXPECT_EQ(id, "2");
    EXPECT_TRUE(fresh[0]->PutString("nickname", "late"));
}

// Both text forms, one row each.
struct Form {
    // Serves as the label in failure messages and as the file extension in the file round trip.
    const char* name;
    // Name of the source file that the log entry of a failed load or save has to show.
    const char* source;
    // Returns a new, empty storage on each call, typed as the base class so that both forms fit
    // one table.
    std::function<std::shared_ptr<COrvelTreeStorage>()> make;
};

// The order counts: the nesting test picks JSON as kForms[0] and XML as kForms[1].
const Form kForms[] = {
    {"json", "OrvelJsonStorage.cpp", [] { return std::make_shared<COrvelJsonStorage>(); }},
    {"xml", "OrvelXmlStorage.cpp", [] { return std::make_shared<COrvelXmlStorage>(); }},
};

// Reaches the load and save calls from a pointer to the tree class. The reference form of
// dynamic_cast throws std::bad_cast if the storage lacks that interface, so a test stops there
// instead of using a null pointer. The result is valid only while the storage lives.
IStringSerialization& Text(const std::shared_ptr<COrvelTreeStorage>& storage)
{
    return dynamic_cast<IStringSerialization&>(*storage);
}

void FillClassroom(COrvelTreeStorage& storage)
{
    ASSERT_TRUE(storage.PutString("classroom.id", "c-1"));
    ASSERT_TRUE(storage.PutWString("classroom.name", Units({'R', 0xE4, 'u', 'm', ' ', 0x1F600})));
    ASSERT_TRUE(storage.PutBool("classroom.global", true));
    // Puts the users node itself first, so that the dotted put below has to extend an existing
    // node rather than create the whole path.
    ASSERT_TRUE(storage.PutString("classroom.users", ""));
    // The number is above the 32-bit range (73588229205 in decimal), so a loss of the upper half
    // in either text form would show.
    ASSERT_TRUE(storage.PutUInt64("classroom.users.user_1.mac_address", 0x001122334455ull));
}

void ExpectClassroom(COrvelTreeStorage& storage, const char* form)
{
    std::string id;
    EXPECT_TRUE(storage.GetString("classroom.id", id)) << form;
    EXPECT_EQ(id, "c-1") << form;
    std::wstring name;
    EXPECT_TRUE(storage.GetWString("classroom.name", name)) << form;
    EXPECT_EQ(name, Units({'R', 0xE4, 'u', 'm', ' ', 0x1F600})) << form;
    bool global = false;
    EXPECT_TRUE(storage.GetBool("classroom.global", global)) << form;
    EXPECT_TRUE(global) << form;
    auto users = storage.GetChildren("classroom.users");
    // Must be an ASSERT, since the lines below index users[0].
    ASSERT_EQ(users.size(), 1u) << form;
    std::uint64_t mac = 0;
    EXPECT_TRUE(users[0]->GetUInt64("mac_address", mac)) << form;
    EXPECT_EQ(mac, 0x001122334455ull) << form;
}

class TextFormTest : public LoggedTest {
protected:
    TempDir m_dir;
};

TEST_F(TextFormTest, JsonIsIndentedWithEveryValueAString)
{
    auto storage = std::make_shared<COrvelJsonStorage>();
    ASSERT_TRUE(storage->PutUInt8("c.n", 65));
    ASSERT_TRUE(storage->PutBool("c.f", false));
    ASSERT_TRUE(storage->PutWString("c.w", Units({0xE9})));
    std::string text;
    ASSERT_TRUE(storage->SaveToString(text));
    EXPECT_EQ(text, "{\n    \"c\": {\n        \"n\": \"65\",\n        \"f\": \"false\",\n        \"w\": \"\xC3\xA9\"\n    }\n}\n");
}

TEST_F(TextFormTest, XmlHasTheUtf8DeclarationAndNoIndentation)
{
    auto storage = std::make_shared<COrvelXmlStorage>();
    ASSERT_TRUE(storage->PutUInt8("c.n", 65));
    ASSERT_TRUE(storage->PutWString("c.w", Units({0xE9})));
    std::string text;
    ASSERT_TRUE(storage->SaveToString(text));
    // A newline follows the declaration, but none ends the text, unlike the JSON form.
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<c><n>65</n><w>\xC3\xA9</w></c>");
}

TEST_F(TextFormTest, StringsAndFilesWithUnicodePathsRoundTrip)
{
    // The narrow literals hold UTF-8 bytes, which std::filesystem passes on unconverted on POSIX
    // systems. The space and the characters of two scripts are part of the case.
    const std::filesystem::path folder = m_dir.Path() / "Klassenr\xC3\xA4ume \xE6\x95\x99\xE5\xAE\xA4";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const Form& form : kForms) {
        auto saved = form.make();
        FillClassroom(*saved);

        std::string text;
        ASSERT_TRUE(Text(saved).SaveToString(text)) << form.name;
        // Finding the raw UTF-8 bytes shows that neither form replaces the characters with escapes
        // or numeric entities.
        EXPECT_NE(text.find("R\xC3\xA4um \xF0\x9F\x98\x80"), std::string::npos) << form.name;
        auto fromText = form.make();
        ASSERT_TRUE(Text(fromText).LoadFromString(text)) << form.name;
        ExpectClassroom(*fromText, form.name);

        const std::string path = (folder / (std::string("\xC3\xA9l\xC3\xA8ve.") + form.name)).string();
        ASSERT_TRUE(Text(saved).SaveToFile(path)) << form.name;
        // SaveToFile has to write the very bytes that SaveToString returned, with nothing added
        // for the file.
        EXPECT_EQ(ReadFile(path), text) << form.name;
        auto fromFile = form.make();
        ASSERT_TRUE(Text(fromFile).LoadFromFile(path)) << form.name;
        ExpectClassroom(*fromFile, form.name);
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(TextFormTest, FailedLoadsLeaveTheTreeAsItWas)
{
    for (const Form& form : kForms) {
        const std::string missing = (m_dir.Path() / "none" / "x").string();
        // One text that neither parser accepts: JSON allows no '<' where a value must start, and
        // XML allows no text before the root element.
        const std::string garbage = "{\"a\": <b>";
        const std::function<bool(IStringSerialization&)> loads[] = {
            [&](IStringSerialization& s) { return s.LoadFromString(garbage); },
            [&](IStringSerialization& s) { return s.LoadFromFile(missing); },
            [&](IStringSerialization& s) { return s.LoadFromFile(m_dir.Str()); },
        };
        for (const auto& load : loads) {
            m_log.Clear();
            auto storage = form.make();
            // Gives the tree content before the load, so a load that cleared or replaced it before
            // failing would lose "kept".
            ASSERT_TRUE(storage->PutString("kept", "yes"));
            EXPECT_FALSE(load(Text(storage))) << form.name;
            EXPECT_CAUGHT_IN(form.source) << form.name;
            EXPECT_TRUE(storage->HasKey("kept")) << form.name;
        }
    }
}

TEST_F(TextFormTest, SaveToAnUnwritablePathFails)
{
    for (const Form& form : kForms) {
        m_log.Clear();
        auto storage = form.make();
        ASSERT_TRUE(storage->PutString("a", "1"));
        // The folder "none" is not there, and SaveToFile must fail rather than create it.
        EXPECT_FALSE(Text(storage).SaveToFile((m_dir.Path() / "none" / "x").string())) << form.name;
        EXPECT_CAUGHT_IN(form.source) << form.name;
    }
}

TEST_F(TextFormTest, JsonRefusesANodeWithValueAndChildrenAndKeepsTheOldFile)
{
    const std::string path = (m_dir.Path() / "classroom.json").string();
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the storage tries to save over it.
        std::ofstream(path) << "previous";
    }
    auto storage = std::make_shared<COrvelJsonStorage>();
    ASSERT_TRUE(storage->PutString("users", "x"));
    // The tree itself accepts a node with both a value and a child. Only the save refuses it,
    // since a JSON member is either a string or an object.
    ASSERT_TRUE(storage->PutString("users.u1", "1"));
    std::string text = "untouched";
    EXPECT_FALSE(storage->SaveToString(text));
    EXPECT_CAUGHT_IN("OrvelJsonStorage.cpp");
    EXPECT_FALSE(storage->SaveToFile(path));
    // The refusal must come before the target is opened for writing; truncating the file first
    // would lose "previous".
    EXPECT_EQ(ReadFile(path), "previous");
}

TEST_F(TextFormTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Repeats the opening text, adds the middle and repeats the closing text: depth 2 with {"a":,
    // } and 1 gives {"a":{"a":1}}. An empty closing text leaves the openings unclosed, as the
    // comment and CDATA checks below use it.
    const auto nested = [](std::size_t depth, const std::string& open, const std::string& close,
                           const std::string& middle = "") {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += middle;
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    const struct {
        const Form& form;
        std::string open, close, middle;
    } cases[] = {{kForms[0], "{\"a\":", "}", "1"}, {kForms[0], "[", "]", ""}, {kForms[1], "<a>", "</a>", ""}};
    for (const auto& c : cases) {
        auto storage = c.form.make();
        // The limit lies somewhere between 100 levels, which must load, and 200000, which must be
        // refused with a log entry.
        EXPECT_TRUE(Text(storage).LoadFromString(nested(100, c.open, c.close, c.middle))) << c.open;
        m_log.Clear();
        EXPECT_FALSE(Text(storage).LoadFromString(nested(200000, c.open, c.close, c.middle))) << c.open;
        EXPECT_CAUGHT_IN(c.form.source) << c.open;
    }
    // Brackets inside strings, comments and attribute values are not nesting.
    auto json = std::make_shared<COrvelJsonStorage>();
    // After the brackets comes an escaped quote and then a brace. A scan that took the escaped
    // quote for the end of the string would count the brace as nesting and find the text
    // unbalanced.
    EXPECT_TRUE(json->LoadFromString("{\"a\": \"" + std::string(1000, '[') + "\\\"{\"}"));
    auto xml = std::make_shared<COrvelXmlStorage>();
    EXPECT_TRUE(xml->LoadFromString("<r k=\"" + std::string(1000, '>') + "\"><!--" + nested(1000, "<a>", "") +
                                    "--><![CDATA[" + nested(1000, "<a>", "") + "]]><e/></r>"));
}

}  // namespace
