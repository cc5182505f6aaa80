/*
 * Checks how branding text in INI style becomes colours, integers and a palette, both from a
 * string and from a resource inside a file. The text goes in through LoadFromText or Load, and
 * values are then looked up by name in the [colors] and [integers] sections. A successful load
 * replaces what the lookups see, while a failed one leaves the earlier values in place.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/ui/ResourceFiles.h"
#include "uikit/mfcext/CBrandedAttributes.h"
#include "uikit/mfcext/CResourceFind.h"

using orvel::ui::Color;
using orvel::ui::ColorFromRef;
using orvel::ui::Rgb;

namespace {

// Gives nullopt when the entry is absent or refused, so a table row can tell that apart from a
// valid black.
std::optional<Color> ColorOf(const std::wstring& text, const std::wstring& name)
{
    CBrandedAttributes attributes;
    attributes.LoadFromText(text);
    Color color;
    if (!attributes.GetColor(name, color))
        return std::nullopt;
    return color;
}

}  // namespace

TEST(BrandedAttributes, ColourEntriesFollowTheTextRules)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
        std::optional<Color> expected;
    };
    // Names ignore case, numbers may be split by commas or spaces, and exactly three are needed.
    // Each number keeps its low byte: 300 becomes 300 - 256 = 44 and -1 becomes 255. Reading stops
    // at the first character that does not fit, so 0x20 gives 0 and 7z gives 7. The first of two
    // equal names wins, and a second [colors] section is not read.
    const std::vector<Case> cases = {
        {L"[colors]\nButtonBackNormal = 132, 169 ,63", L"ButtonBackNormal", Rgb(132, 169, 63)},
        {L"[COLORS]\r\nbuttonbacknormal=132 169 63", L"ButtonBackNormal", ColorFromRef(0x3FA984)},
        {L"\r\r  [Colors]  \r\r\n\n  TileBack=1,2,3  ", L"tileback", Rgb(1, 2, 3)},
        {L"[colors]\nTileBack=1,2", L"TileBack", std::nullopt},
        {L"[colors]\nTileBack=1,2,3,4", L"TileBack", std::nullopt},
        {L"[colors]\nTileBack=300,0,0", L"TileBack", Rgb(44, 0, 0)},
        {L"[colors]\nTileBack=-1,0x20,7z", L"TileBack", Rgb(255, 0, 7)},
        {L"[colors]\nTileBack=a,b,c", L"TileBack", Rgb(0, 0, 0)},
        {L"[colors]\nTileBack=1,2,3\nTILEBACK=4,5,6", L"TileBack", Rgb(1, 2, 3)},
        {L"[colors]\n;TileBack=1,2,3", L"TileBack", std::nullopt},
        {L"[colors]\nTileBack 1,2,3", L"TileBack", std::nullopt},
        {L"[colors]\nTileBack=1,2,3=4", L"TileBack", Rgb(1, 2, 3)},
        {L"[integers]\nTileBack=1,2,3", L"TileBack", std::nullopt},
        {L"[colors]\n[other]\nTileBack=1,2,3", L"TileBack", std::nullopt},
        {L"[colors]\nA=1,1,1\n[other]\n[colors]\nTileBack=1,2,3", L"TileBack", std::nullopt},
        {L"TileBack=1,2,3\n[colors]", L"TileBack", std::nullopt},
    };
    // The wide text is narrowed character by character for the failure message, which works
    // because the table is plain ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(ColorOf(c.text, c.name), c.expected) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(BrandedAttributes, IntegersAreReadLikeColourValues)
{
    CBrandedAttributes attributes;
    // An entry without digits still counts as found and yields 0, and a number too large stops at
    // INT32_MAX. E is missing because it belongs to [colors], F because only the first [integers]
    // section is read.
    ASSERT_TRUE(attributes.LoadFromText(
        L"[integers]\nA= 12abc\nB=-3\nC=x\nD=99999999999\n[colors]\nE=1,1,1\n[integers]\nF=1"));
    std::int32_t value = 0;
    EXPECT_TRUE(attributes.GetInteger(L"a", value));
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(attributes.GetInteger(L"B", value));
    EXPECT_EQ(value, -3);
    EXPECT_TRUE(attributes.GetInteger(L"C", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(attributes.GetInteger(L"D", value));
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_FALSE(attributes.GetInteger(L"E", value));
    EXPECT_FALSE(attributes.GetInteger(L"F", value));
}

TEST(BrandedAttributes, ThePaletteTakesTheEntriesItsCountAllows)
{
    CBrandedAttributes attributes;
    // With a count of 2 only slots 0 and 1 may be replaced. Slot 1 has no entry and keeps its
    // default, and palette05 is ignored, so slot 5 keeps its default too.
    ASSERT_TRUE(attributes.LoadFromText(
        L"[integers]\nPaletteColorsCount=2\n[colors]\npalette00=1,0,0\npalette05=5,0,0\n"));
    EXPECT_EQ(attributes.GetPaletteCount(), 2);
    EXPECT_EQ(attributes.GetPalette()[0], Rgb(1, 0, 0));
    EXPECT_EQ(attributes.GetPalette()[1], ColorFromRef(0xC24675));
    EXPECT_EQ(attributes.GetPalette()[5], ColorFromRef(0x878303));

    // Without a count the palette has 9 slots again; the 2 of the previous text does not carry
    // over. The last usable entry is therefore palette08.
    ASSERT_TRUE(attributes.LoadFromText(L"[colors]\npalette05=5,0,0\npalette08=8,0,0\npalette09=9,0,0"));
    EXPECT_EQ(attributes.GetPaletteCount(), 9);
    EXPECT_EQ(attributes.GetPalette()[5], Rgb(5, 0, 0));
    EXPECT_EQ(attributes.GetPalette()[8], Rgb(8, 0, 0));
}

TEST(BrandedAttributes, AnEmptyTextKeepsWhatWasRead)
{
    CBrandedAttributes attributes;
    ASSERT_TRUE(attributes.LoadFromText(L"[colors]\nTileBack=1,2,3"));
    // Both an empty text and an unreadable file return false before anything stored is lost.
    EXPECT_FALSE(attributes.LoadFromText(L""));
    Color color;
    EXPECT_TRUE(attributes.GetColor(L"TileBack", color));
    EXPECT_FALSE(attributes.Load(L"/nonexistent/Branding.dll", L"BRAND_INI", L"BRANDS"));
    EXPECT_TRUE(attributes.GetColor(L"TileBack", color));
}

TEST(BrandedAttributes, TheResourceTextEndsAtItsSizeOrItsFirstZero)
{
    orvel::test::TempDir dir;
    const auto file = dir / "Branding.dll";
    // The explicit length of 33 keeps the zero inside the CUT text. Built from the literal alone,
    // the string would end at that zero and X would never reach the file.
    orvel::test::MakeResourceFile(file, {{"BRANDS/BRAND_INI", "[colors]\nTileBack=1,2,3"},
                                         {"BRANDS/CUT", std::string("[colors]\nTileBack=1,2,3\0\nX=4,5,6", 33)},
                                         {"BRANDS/LATIN1", "[colors]\nCaf\xe9=7,8,9"}});
    CBrandedAttributes attributes;
    Color color;
    ASSERT_TRUE(attributes.Load(file.wstring(), L"BRAND_INI", L"BRANDS"));
    EXPECT_TRUE(attributes.GetColor(L"TileBack", color));
    EXPECT_EQ(color, Rgb(1, 2, 3));

    // The entry before the embedded zero is found and X behind it is not, although the resource is
    // longer.
    ASSERT_TRUE(attributes.Load(file.wstring(), L"CUT", L"BRANDS"));
    EXPECT_TRUE(attributes.GetColor(L"TileBack", color));
    EXPECT_FALSE(attributes.GetColor(L"X", color));

    // Not UTF-8: read byte by byte, the entry still counts.
    ASSERT_TRUE(attributes.Load(file.wstring(), L"LATIN1", L"BRANDS"));
    // The single byte E9 becomes the character with the same number, U+00E9, and the lookup still
    // ignores the case of the first letter.
    EXPECT_TRUE(attributes.GetColor(L"caf\u00E9", color));
    EXPECT_EQ(color, Rgb(7, 8, 9));

    EXPECT_FALSE(attributes.Load(file.wstring(), L"MISSING", L"BRANDS"));
}
