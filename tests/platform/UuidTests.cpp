/*
 * Checks the text and byte forms of Uuid against each other, the refusal of malformed text, and
 * the version that UuidCreate sets.
 */
#include <gtest/gtest.h>

#include "platform/base/OrvelUuid.h"

using platform::Uuid;

TEST(Uuid, TextRoundTripsInTheWindowsLayout)
{
    Uuid id;
    ASSERT_TRUE(platform::UuidFromString("8BDA441D-0692-43bc-92A2-BED14BD781C3", id));
    EXPECT_EQ(id.data1, 0x8BDA441Du);
    EXPECT_EQ(id.data2, 0x0692u);
    EXPECT_EQ(id.data3, 0x43BCu);
    EXPECT_EQ(id.data4[0], 0x92u);
    EXPECT_EQ(id.data4[7], 0xC3u);
    EXPECT_EQ(platform::UuidToString(id), "8bda441d-0692-43bc-92a2-bed14bd781c3");

    const auto bytes = id.ToBytes();
    // The first three fields are stored low byte first, so 8BDA441D becomes 1D 44 DA 8B; the last
    // eight bytes keep their text order.
    const std::array<std::uint8_t, 16> wire{0x1D, 0x44, 0xDA, 0x8B, 0x92, 0x06, 0xBC, 0x43,
                                             0x92, 0xA2, 0xBE, 0xD1, 0x4B, 0xD7, 0x81, 0xC3};
    EXPECT_EQ(bytes, wire);
    EXPECT_EQ(Uuid::FromBytes(wire.data()), id);
}

TEST(Uuid, RejectsMalformedText)
{
    for (const char* text : {"", "{8BDA441D-0692-43BC-92A2-BED14BD781C3}", "8BDA441D-0692-43BC-92A2-BED14BD781C",
                             "8BDA441D-0692-43BC-92A2-BED14BD781C33", "8BDA441D_0692-43BC-92A2-BED14BD781C3",
                             "8BDA441G-0692-43BC-92A2-BED14BD781C3", "8BDA441D-0692-43BC-92A2BED14BD781C3-"}) {
        Uuid id;
        // A marker: refused text must leave the id as it was.
        id.data1 = 7;
        EXPECT_FALSE(platform::UuidFromString(text, id)) << text;
        EXPECT_EQ(id.data1, 7u) << text;
    }
}

TEST(Uuid, CreatesDistinctVersionFourIdentifiers)
{
    Uuid a, b;
    ASSERT_TRUE(platform::UuidCreate(a));
    ASSERT_TRUE(platform::UuidCreate(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsNull());
    // The version is the top four bits of data3, which is character 14 of the text, after 8 + 1 +
    // 4 + 1.
    EXPECT_EQ(a.data3 >> 12, 4);
    EXPECT_EQ(platform::UuidToString(a)[14], '4');
}
