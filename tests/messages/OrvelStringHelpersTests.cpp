/*
 * Checks the text conversions, the base-36 classroom code and the random string generator. Two
 * conversion pairs are covered: a narrow one that moves single bytes and may lose data silently,
 * and a UTF-8 one that returns empty text and logs when its input is invalid. The classroom code
 * combines a random first character with the address in padded base-36 digits, so those tests
 * compare the first character and the rest separately.
 */
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelNetworkConverter.h"
#include "command/messages/OrvelStringHelpers.h"
#include "command/messages/RandomStringGenerator.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::LoggedTest;

// Two empty fixtures keep the suites apart by subject while both offer the captured log.
class StringHelpersTest : public LoggedTest {};
class ClassroomCodeTest : public LoggedTest {};

// Stores one wchar_t per value. A value such as 0x1F600 survives only where wchar_t has 32 bits;
// with 16 bits it would be cut to 0xF600.
std::wstring Units(std::initializer_list<std::uint32_t> values)
{
    std::wstring wide;
    for (std::uint32_t v : values)
        wide.push_back(static_cast<wchar_t>(v));
    return wide;
}

// The address as a socket address holds it: the first octet in the lowest byte.
std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    // The last octet is cast first because shifting it by 24 as an int would reach the sign bit
    // from 128 upwards.
    return a | (b << 8) | (c << 16) | (static_cast<std::uint32_t>(d) << 24);
}

bool IsBase36Digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

TEST_F(StringHelpersTest, WideToNarrowKeepsTheLowByteOfEachUtf16Unit)
{
    // 0x1F600 becomes the units D83D and DE00, whose low bytes are 3D and 00. That expected string
    // needs an explicit length because of its zero byte.
    const struct {
        std::wstring wide;
        std::string narrow;
    } cases[] = {
        {L"Class 7b", "Class 7b"},
        {Units({0xE9}), "\xE9"},
        {Units({0x20AC}), "\xAC"},
        // A character beyond U+FFFF is two UTF-16 units, so two bytes.
        {Units({0x1F600}), std::string("\x3D\x00", 2)},
        {L"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvel::WideToNarrow(c.wide), c.narrow);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(StringHelpersTest, NarrowToWideWidensEachByteAsASignedChar)
{
    // Bytes from 80 up are negative as signed char, so 80 becomes 0xFF80 while 7F stays as it is.
    // The result is held to 16 bits even in a wider wchar_t.
    const struct {
        std::string narrow;
        std::wstring wide;
    } cases[] = {
        {"Class 7b", L"Class 7b"},
        {"\x7F", Units({0x7F})},
        {"\x80", Units({0xFF80})},
        {"\xE9", Units({0xFFE9})},
        {"\xFF", Units({0xFFFF})},
        {std::string("a\0b", 3), Units({'a', 0, 'b'})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvel::NarrowToWide(c.narrow), c.wide);
}

TEST_F(StringHelpersTest, Utf8ConversionsRoundTripUnicode)
{
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {Units({0xE9}), "\xC3\xA9"},
        {Units({0x20AC}), "\xE2\x82\xAC"},
        {Units({0x1F600}), "\xF0\x9F\x98\x80"},
        {L"plain", "plain"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvel::WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(orvel::Utf8ToWide(c.utf8), c.wide);
    }
    // A pair held as two units is one character.
    EXPECT_EQ(orvel::WideToUtf8(Units({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(StringHelpersTest, Utf8ToWideStopsAtTheFirstZeroByteWhileWideToUtf8TakesEverything)
{
    // The FF after the zero byte would be invalid UTF-8, but conversion ends before it, so the
    // text is "ab" and nothing is logged.
    EXPECT_EQ(orvel::Utf8ToWide(std::string("ab\0\xFF", 4)), L"ab");
    EXPECT_EQ(orvel::WideToUtf8(Units({'a', 0, 'b'})), std::string("a\0b", 3));
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(StringHelpersTest, InvalidUtf8GivesEmptyTextAndALogLine)
{
    // FF cannot occur in UTF-8, C3 lacks its second byte, and ED A0 80 would encode the surrogate
    // D800. The valid "ok" before the cut sequence is dropped too.
    for (const std::string bad : {"\xFF\xFE", "ok\xC3", "\xED\xA0\x80"}) {
        m_log.Clear();
        EXPECT_EQ(orvel::Utf8ToWide(bad), L"");
        EXPECT_CAUGHT_IN("OrvelStringHelpers.cpp");
    }
}

TEST_F(StringHelpersTest, UnpairedSurrogateGivesEmptyTextAndALogLine)
{
    // Covers a high surrogate with nothing after it and a low one with nothing before it.
    for (const std::wstring& bad : {Units({'a', 0xD800}), Units({0xDC00, 'a'})}) {
        m_log.Clear();
        EXPECT_EQ(orvel::WideToUtf8(bad), "");
        EXPECT_CAUGHT_IN("OrvelStringHelpers.cpp");
    }
}

TEST(ToBase36, WritesDigitsWithoutLeadingZeros)
{
    const struct {
        std::uint32_t value;
        // 1295 is 35 * 36 + 35, hence "ZZ". The largest 32-bit value takes seven digits, which is
        // why seven are enough for an address.
        const char* digits;
    } cases[] = {{0, "0"}, {35, "Z"}, {36, "10"}, {1295, "ZZ"}, {0xFFFFFFFFu, "1Z141Z3"}};
    for (const auto& c : cases)
        EXPECT_EQ(orvel::ToBase36(c.value), c.digits) << c.value;
}

TEST_F(ClassroomCodeTest, IsARandomCharacterThenTheAddressInSevenBase36Digits)
{
    const struct {
        std::uint32_t address;
        const char* digits;
    } cases[] = {
        {Address(192, 168, 1, 10), "02RY9Q8"},
        {Address(10, 0, 0, 1), "009ZLE2"},
        {1, "0000001"},
        {Address(255, 255, 255, 255), "1Z141Z3"},
    };
    for (const auto& c : cases) {
        std::string code;
        ASSERT_TRUE(orvel::Base36IPEncode(c.address, code)) << c.digits;
        // Has to stop the test on failure, since code[0] and substr(1) below rely on the length.
        ASSERT_EQ(code.size(), 8u);
        EXPECT_TRUE(IsBase36Digit(code[0])) << code;
        EXPECT_EQ(code.substr(1), c.digits);
    }
    EXPECT_EQ(Address(192, 168, 1, 10), 167880896u);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(ClassroomCodeTest, OnlyTheFirstCharacterVariesBetweenCalls)
{
    std::set<char> first;
    for (int i = 0; i < 200; ++i) {
        std::string code;
        ASSERT_TRUE(orvel::Base36IPEncode(Address(192, 168, 1, 10), code));
        EXPECT_EQ(code.substr(1), "02RY9Q8");
        first.insert(code[0]);
    }
    // With 36 possible characters, 200 equal draws in a row are practically impossible.
    EXPECT_GT(first.size(), 1u);
}

TEST_F(ClassroomCodeTest, AddressZeroIsRefusedAndLeavesTheCodeAlone)
{
    std::string code = "untouched";
    // Zero is refused here although ToBase36 itself can write it as "0".
    EXPECT_FALSE(orvel::Base36IPEncode(0, code));
    EXPECT_EQ(code, "untouched");
    EXPECT_LOGGED(3, "orvel::Base36IPEncode - invalid IP parameter");
}

TEST(RandomStringGenerator, DrawsOnlyFromTheAlphabetAndReachesAllOfIt)
{
    CRandomStringGenerator generator;
    EXPECT_EQ(generator.Generate(0, "ABC"), "");
    // An empty alphabet gives empty text even though five characters were asked for.
    EXPECT_EQ(generator.Generate(5, ""), "");
    const std::string text = generator.Generate(3000, "ABC");
    ASSERT_EQ(text.size(), 3000u);
    // For 3000 uniform draws the standard deviation per letter is about 26, so the limit of 800
    // lies more than seven deviations below 1000.
    std::size_t counts[3] = {};
    for (char c : text) {
        // Must abort the test, because a character outside A to C would index past counts.
        ASSERT_TRUE(c >= 'A' && c <= 'C') << c;
        ++counts[c - 'A'];
    }
    // Far outside chance for a uniform draw (expected 1000 each).
    for (std::size_t count : counts)
        EXPECT_GT(count, 800u);
}

}  // namespace
