/*
 * Checks the conversions between wide text, UTF-16 and UTF-8. UTF-16 keeps a lone surrogate, while
 * UTF-8 refuses it and leaves the output untouched.
 */
#include <gtest/gtest.h>

#include "platform/base/OrvelText.h"

using namespace orvel::text;

TEST(OrvelText, Utf16CarriesPairsAndLoneSurrogates)
{
    // 0x1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D, its lower ten 0xDE00. Four
    // wide characters thus become five units.
    const std::wstring wide{L'a', static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0xD800), L'b'};
    const std::u16string units = ToUtf16(wide);
    EXPECT_EQ(units, (std::u16string{u'a', 0xD83D, 0xDE00, 0xD800, u'b'}));
    EXPECT_EQ(Utf16Length(wide), 5u);
    EXPECT_EQ(FromUtf16(units.data(), units.size()), wide);

    std::string bytes;
    AppendUtf16Le(L"ab", bytes);
    EXPECT_EQ(bytes, std::string("a\0b\0", 4));
    std::string le;
    AppendUtf16Le(wide, le);
    EXPECT_EQ(FromUtf16Le(reinterpret_cast<const std::uint8_t*>(le.data()), le.size() / 2), wide);
}

TEST(OrvelText, Utf8RoundTripsAndRejectsMalformedInput)
{
    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", wide));
    EXPECT_EQ(wide, (std::wstring{0xE9, 0x20AC, static_cast<wchar_t>(0x1F600)}));
    std::string utf8;
    ASSERT_TRUE(WideToUtf8(wide, utf8));
    EXPECT_EQ(utf8, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    // In order: bytes never valid, two overlong forms of "/", an encoded surrogate, a value above
    // 0x10FFFF and a cut-off sequence.
    for (const char* bad : {"\xFF\xFE", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        std::wstring out = L"kept";
        EXPECT_FALSE(Utf8ToWide(bad, out)) << bad;
        EXPECT_EQ(out, L"kept");
    }
    std::string out = "kept";
    EXPECT_FALSE(WideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xDC00)}, out));
    EXPECT_EQ(out, "kept");
    // Two wide characters that form a pair are joined into one four-byte sequence.
    ASSERT_TRUE(WideToUtf8(std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, out));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}
