/*
 * Checks a growable byte block that keeps a pointer, a capacity and a used size. Append is what
 * fills it: it grows the block when the data does not fit and then moves the used size, while Seek
 * moves that size alone. Grow adds to the capacity and Reserve sets a minimum; neither changes the
 * used size.
 */
#include <limits>

#include <gtest/gtest.h>

#include "common/image/OrvelMemoryBuffer.h"

TEST(OrvelMemoryBuffer, ConstructionAllocatesWithoutUsing)
{
    COrvelMemoryBuffer empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetCapacity(), 0u);
    EXPECT_EQ(empty.GetSize(), 0u);

    COrvelMemoryBuffer sized(8);
    EXPECT_NE(sized.GetData(), nullptr);
    EXPECT_EQ(sized.GetCapacity(), 8u);
    EXPECT_EQ(sized.GetSize(), 0u);
}

TEST(OrvelMemoryBuffer, AppendGrowsByTheWholeLength)
{
    COrvelMemoryBuffer buffer(8);
    ASSERT_TRUE(buffer.Append("abcd", 4));
    // Four bytes are used and ten come in, which needs 14, yet the capacity rises by the whole
    // ten: 8 + 10 = 18.
    ASSERT_TRUE(buffer.Append("0123456789", 10));
    EXPECT_EQ(buffer.GetCapacity(), 18u);
    EXPECT_EQ(buffer.GetSize(), 14u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), 14), "abcd0123456789");

    COrvelMemoryBuffer fresh;
    ASSERT_TRUE(fresh.Append("xyz", 3));
    EXPECT_EQ(fresh.GetCapacity(), 3u);
    EXPECT_EQ(fresh.GetSize(), 3u);
}

TEST(OrvelMemoryBuffer, AppendRefusesNothingToAppend)
{
    COrvelMemoryBuffer buffer(4);
    ASSERT_TRUE(buffer.Append("ab", 2));
    EXPECT_FALSE(buffer.Append("cd", 0));
    EXPECT_FALSE(buffer.Append(nullptr, 2));
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(buffer.GetSize(), 2u);
}

TEST(OrvelMemoryBuffer, GrowFailsOnOverflowAndChangesNothing)
{
    COrvelMemoryBuffer buffer(4);
    ASSERT_TRUE(buffer.Append("ab", 2));
    const std::uint8_t* data = buffer.GetData();
    // 4 + 0xFFFFFFFF would wrap to 3 in 32 bits, less than the present capacity, so the growth is
    // refused and the old data pointer stays valid.
    EXPECT_FALSE(buffer.Grow(std::numeric_limits<std::uint32_t>::max()));
    EXPECT_EQ(buffer.GetData(), data);
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(buffer.GetSize(), 2u);
    EXPECT_TRUE(buffer.Grow(6));
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    EXPECT_EQ(buffer.GetData()[1], 'b');
}

TEST(OrvelMemoryBuffer, ReserveOnlyEverGrowsToExactlyN)
{
    COrvelMemoryBuffer buffer(200);
    EXPECT_TRUE(buffer.Reserve(100));
    EXPECT_EQ(buffer.GetCapacity(), 200u);
    EXPECT_TRUE(buffer.Reserve(300));
    EXPECT_EQ(buffer.GetCapacity(), 300u);
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(OrvelMemoryBuffer, SeekSetsUsedWithinTheCapacity)
{
    struct Case {
        std::int32_t offset;
        std::uint8_t origin;
        bool ok;
        std::uint32_t used;  // after the call; starting from used 4, capacity 10
    };
    // Origin 0 counts from the start, 1 from the used size, 2 from the capacity; the other values
    // tried are refused. From used 4, offset 6 with origin 1 gives 10, the last allowed position,
    // and 7 gives 11 and fails. Negative results fail too, and a failed call keeps used at 4.
    const Case cases[] = {
        {0, 2, true, 10},  {1, 2, false, 4},  {-10, 2, true, 0}, {-11, 2, false, 4},
        {10, 0, true, 10}, {11, 0, false, 4}, {-1, 0, false, 4}, {0, 0, true, 0},
        {6, 1, true, 10},  {7, 1, false, 4},  {-4, 1, true, 0},  {-5, 1, false, 4},
        {0, 3, false, 4},  {0, 255, false, 4},
    };
    for (const auto& c : cases) {
        COrvelMemoryBuffer buffer(10);
        ASSERT_TRUE(buffer.Append("abcd", 4));
        EXPECT_EQ(buffer.Seek(c.offset, c.origin), c.ok) << c.offset << "/" << int(c.origin);
        EXPECT_EQ(buffer.GetSize(), c.used) << c.offset << "/" << int(c.origin);
        EXPECT_EQ(buffer.GetCapacity(), 10u);
    }
}

TEST(OrvelMemoryBuffer, FreeEmptiesTheBuffer)
{
    COrvelMemoryBuffer buffer(16);
    ASSERT_TRUE(buffer.Append("abc", 3));
    buffer.Free();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    // Usable again.
    ASSERT_TRUE(buffer.Append("z", 1));
    EXPECT_EQ(buffer.GetCapacity(), 1u);
}
