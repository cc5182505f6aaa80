/*
 * Checks the text form of a key file in both directions: ParseKeyFile splits text into lines that
 * carry a kind, number, name, value and problem, and FormatValueLine writes one value as such a
 * line. The reading tests feed tables of single lines and look at lines[0]; the round-trip test
 * formats a value and parses the result. A value line counts only with its end of line, so the
 * table loops add one to each entry. The last test covers the names that IsValidName accepts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/OrvelKeyFile.h"

namespace platform::registry {
namespace {

using Kind = KeyFileLine::Kind;

struct GoodLine {
    const char* text;
    Value expected;
};

TEST(RegistryKeyFile, ReadsEveryTypeInTheFormsAnAdministratorMayWrite)
{
    // Port is written in decimal and in hex for one value: 0xEA60 is 14 * 4096 + 10 * 256 + 6 * 16
    // = 60000. Literals such as "\x89" "cole" are split because c is a hex digit and would be
    // drawn into the escape. The row that ends in \r becomes a line ending in \r\n, and the \r
    // must not spoil the number.
    const std::vector<GoodLine> cases = {
        {"\"Port\"=dword:60000", Value::Dword(60000)},
        {"  \"Port\" = dword: 0xEA60  ", Value::Dword(60000)},
        {"\"Port\"=DWORD:4294967295", Value::Dword(0xFFFFFFFFu)},
        {"\"Big\"=qword:18446744073709551615", Value::Qword(~0ull)},
        {"\"Big\"=qword:0x1122334455667788", Value::Qword(0x1122334455667788ull)},
        {"\"Id\"=sz:\"abc\"", Value::Sz("abc")},
        {"\"Id\"=sz:\"\"", Value::Sz("")},
        {"\"Id\"=sz:\"a\\\"b\\\\c\\n\\t\\u00e9\"", Value::Sz("a\"b\\c\n\t\xC3\xA9")},
        {"\"Id\"=sz:\"\xC3\x89" "cole \xF0\x9F\x98\x80\"", Value::Sz("\xC3\x89" "cole \xF0\x9F\x98\x80")},
        {"\"Path\"=expand_sz:\"%HOME%\\\\x\"", Value::ExpandSz("%HOME%\\x")},
        {"\"List\"=multi_sz:\"a\", \"b\"", Value::MultiSz({"a", "b"})},
        {"\"List\"=multi_sz:", Value::MultiSz({})},
        {"\"Blob\"=binary:00,Ab, ff", Value::Binary({0x00, 0xAB, 0xFF})},
        {"\"Blob\"=binary:", Value::Binary({})},
        {"\"Name with = and spaces\"=dword:1\r", Value::Dword(1)},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(c.text) + "\n";
        const KeyFile file = ParseKeyFile(text);
        ASSERT_EQ(file.lines.size(), 1u) << c.text;
        EXPECT_EQ(file.lines[0].kind, Kind::Value) << c.text << ": " << file.lines[0].problem;
        EXPECT_EQ(file.lines[0].value, c.expected) << c.text;
    }
}

TEST(RegistryKeyFile, ALineThatCannotBeReadIsNoValue)
{
    // The numbers that are too large sit one past the end of their type: 4294967296 is 2^32 and
    // 18446744073709551616 is 2^64. The bytes \xC0\xAF would decode to 0x2F, a slash, in two bytes
    // where one is enough.
    const std::vector<const char*> cases = {
        "Port=dword:1",                    // name not quoted
        "\"Port=dword:1",                  // name not closed
        "\"Port\" dword:1",                // no '='
        "\"Port\"=dwrd:1",                 // unknown type
        "\"Port\"=dword 1",                // no ':'
        "\"Port\"=dword:",                 // no number
        "\"Port\"=dword:-1",               // sign
        "\"Port\"=dword:4294967296",       // above 32 bits
        "\"Port\"=dword:0x100000000",      // above 32 bits
        "\"Big\"=qword:18446744073709551616",
        "\"Port\"=dword:60000 60001",      // text after the value
        "\"Port\"=dword:6000O",            // a letter among the digits
        "\"Id\"=sz:abc",                   // text not quoted
        "\"Id\"=sz:\"abc",                 // text not closed
        "\"Id\"=sz:\"a\\qb\"",             // unknown escape
        "\"Id\"=sz:\"a\\u00\"",            // short \u
        "\"Id\"=sz:\"a\\u0000b\"",         // NUL
        "\"Id\"=sz:\"a\\ud800b\"",         // surrogate
        "\"Id\"=sz:\"\xC3\"",              // cut UTF-8
        "\"Id\"=sz:\"\xC0\xAF\"",          // overlong UTF-8
        "\"Id\"=sz:\"a\x01" "b\"",         // raw control character
        "\"List\"=multi_sz:\"a\",",        // list ends in a comma
        "\"Blob\"=binary:0,1",             // one-digit bytes
        "\"Blob\"=binary:zz",
        "\"a/b\"=dword:1",                 // separator in a name
        "\"..\"=dword:1",
        "\"\"=dword:1",                    // empty name
        "\"a\\u0001\"=dword:1",            // control character in a name
    };
    for (const char* c : cases) {
        const std::string text = std::string(c) + "\n";
        const KeyFile file = ParseKeyFile(text);
        ASSERT_EQ(file.lines.size(), 1u) << c;
        EXPECT_EQ(file.lines[0].kind, Kind::Broken) << c;
        EXPECT_FALSE(file.lines[0].problem.empty()) << c;
        // A broken line keeps the default value, so 6000O does not leave a 6000 behind for code
        // that skips the kind.
        EXPECT_EQ(file.lines[0].value, Value{}) << c;
    }
}

TEST(RegistryKeyFile, CommentsBlankLinesAndAByteOrderMarkAreNotValues)
{
    // The mark is dropped before the first line is judged, or # would not be its first character.
    // The final \n opens no fifth line.
    const KeyFile file = ParseKeyFile("\xEF\xBB\xBF# head\n\n  ; note\r\n\"A\"=dword:1\n");
    ASSERT_EQ(file.lines.size(), 4u);
    EXPECT_EQ(file.lines[0].kind, Kind::Comment);
    EXPECT_EQ(file.lines[1].kind, Kind::Blank);
    EXPECT_EQ(file.lines[2].kind, Kind::Comment);
    EXPECT_EQ(file.lines[3].kind, Kind::Value);
    EXPECT_EQ(file.lines[3].number, 4);
}

TEST(RegistryKeyFile, ANameGivenTwiceHasNoValue)
{
    // Neither the first nor the last A wins: both lines break, and B between them still reads.
    const KeyFile file = ParseKeyFile("\"A\"=dword:1\n\"B\"=dword:2\n\"A\"=dword:3\n");
    EXPECT_EQ(file.lines[0].kind, Kind::Broken);
    EXPECT_EQ(file.lines[1].kind, Kind::Value);
    EXPECT_EQ(file.lines[2].kind, Kind::Broken);
    EXPECT_EQ(file.lines[2].name, "A");  // so that a rewrite replaces both
}

TEST(RegistryKeyFile, AValueLineWithoutItsEndOfLineIsCutShort)
{
    // "dword:600" may be the first bytes of "dword:60000".
    const KeyFile cut = ParseKeyFile("\"A\"=dword:1\n\"Port\"=dword:600");
    EXPECT_TRUE(cut.cutShort);
    EXPECT_EQ(cut.lines[0].kind, Kind::Value);
    EXPECT_EQ(cut.lines[1].kind, Kind::Broken);

    // A comment holds no value that a cut could change, so a missing end of line is no damage
    // here.
    const KeyFile comment = ParseKeyFile("\"A\"=dword:1\n# no end of line");
    EXPECT_FALSE(comment.cutShort);
    EXPECT_EQ(comment.lines[1].kind, Kind::Comment);
}

TEST(RegistryKeyFile, EveryValueReadsBackAsWritten)
{
    std::string allBytes;
    // Bytes 1 to 127 take in the control characters, the quote and the backslash. 0 is left out
    // because a text with NUL is refused, and 128 upwards because such bytes alone are not UTF-8.
    for (int b = 1; b < 128; ++b)
        allBytes.push_back(static_cast<char>(b));
    const std::vector<Value> values = {
        Value::Dword(0),
        Value::Dword(0xFFFFFFFFu),
        Value::Qword(0x8000000000000001ull),
        Value::Sz(allBytes),
        Value::Sz("\xC3\x89" "cole \xF0\x9F\x98\x80 \"q\" \\"),
        Value::ExpandSz("%TEMP%\\a"),
        Value::MultiSz({"a,b", "", "\"c\""}),
        Value::Binary({0, 1, 0x7F, 0x80, 0xFF}),
    };
    for (const auto& value : values) {
        std::string line;
        ASSERT_TRUE(FormatValueLine("Name", value, line));
        ASSERT_EQ(line.back(), '\n');
        // allBytes holds a raw 10, so this passes only if the writer escapes it; a raw one would
        // split the value over two lines.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per value";
        const KeyFile file = ParseKeyFile(line);
        ASSERT_EQ(file.lines.size(), 1u);
        EXPECT_EQ(file.lines[0].kind, Kind::Value) << line << file.lines[0].problem;
        EXPECT_EQ(file.lines[0].value, value) << line;
    }
}

TEST(RegistryKeyFile, TextsThatCannotBeStoredAreRefused)
{
    std::string line;
    // The length 3 keeps the NUL inside the string; without it the text would end after a.
    EXPECT_FALSE(FormatValueLine("Name", Value::Sz(std::string("a\0b", 3)), line));
    EXPECT_FALSE(FormatValueLine("Name", Value::Sz("\xFF"), line));
    EXPECT_FALSE(FormatValueLine("Name", Value::MultiSz({"ok", "\xC3"}), line));
    EXPECT_FALSE(FormatValueLine("a/b", Value::Dword(1), line));
}

TEST(RegistryKeyFile, NamesThatCouldLeaveTheFolderOrHideAFileAreRefused)
{
    // Dots matter by their place: .. is refused as a whole name, while a..b passes.
    for (const char* bad : {"", ".", "..", ".lock", "a/b", "a\\b", "a\nb", "a\x7F", "values.reg", "\xC3"})
        EXPECT_FALSE(IsValidName(bad)) << bad;
    EXPECT_FALSE(IsValidName(std::string(256, 'a')));
    for (const char* good : {"Settings", "a.b", "Name with spaces", "\xC3\x89" "cole", "a..b"})
        EXPECT_TRUE(IsValidName(good)) << good;
}

}  // namespace
}  // namespace platform::registry
