/*
 * Checks that colours convert between separate channels, QColor and 0x00BBGGRR references without
 * swapping red and blue, and that a bare integer cannot become a colour unnoticed.
 */
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/ui/QtText.h"
#include "platform/ui/UiTypes.h"

using namespace orvel::ui;

// A colour never comes from a bare integer, so 0xFF0000 cannot be taken for red.
static_assert(!std::is_constructible_v<Color, std::uint32_t>);
static_assert(!std::is_convertible_v<int, Color>);

TEST(Color, TheReferenceFormHoldsRedInItsLowByte)
{
    EXPECT_EQ(ToQColor(ColorFromRef(0xFF0000)), QColor(0, 0, 255)) << "0x00BBGGRR: blue";
    EXPECT_EQ(ToQColor(ColorFromRef(0x3FA984)), QColor(0x84, 0xA9, 0x3F));
    EXPECT_EQ(ColorFromRef(0x3FA984), Rgb(0x84, 0xA9, 0x3F));
    EXPECT_EQ(Rgb(1, 2, 3).ToColorRef(), 0x030201u);
    EXPECT_EQ(ColorFromRef(0x12345678), ColorFromRef(0x345678)) << "the high byte is no part of a colour";
    EXPECT_EQ(ToQColor(Color()), QColor(0, 0, 0));
}

TEST(Color, TheReferenceThatMeansNoColourIsTheInvalidColour)
{
    // All 32 bits have to be compared before the high byte is dropped; otherwise this value would
    // come out as white, 0xFFFFFF.
    EXPECT_EQ(ColorFromRef(0xFFFFFFFF), kInvalidColor);
    EXPECT_FALSE(kInvalidColor.IsValid());
    EXPECT_TRUE(ColorFromRef(0xFFFFFF).IsValid()) << "white is a colour";
    EXPECT_NE(ColorFromRef(0xFFFFFF), kInvalidColor);
    EXPECT_FALSE(ToQColor(kInvalidColor).isValid());
}
