/*
 * Checks a storage laid over a buffer that the caller supplies and keeps owning. Writes append at
 * the size and reads advance a separate position, but both are bounded by the fixed capacity, so
 * bytes already in the buffer can be read while the size is still 0. Calls that would need more
 * room return false or null and leave the buffer as it was.
 */
#include <gtest/gtest.h>

#include "command/messages/OrvelFixedMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"

using namespace orvel::test;

TEST(OrvelFixedMemStorage, StartsOverTheCallersBufferWithSizeZero)
{
    std::uint8_t buffer[16] = {};
    COrvelFixedMemStorage storage(buffer, sizeof buffer);
    EXPECT_EQ(storage.GetAsMemoryBuffer(), buffer);
    EXPECT_EQ(storage.GetCapacity(), 16u);
    EXPECT_EQ(storage.GetGrowStep(), 128u);
    std::uint32_t size = 1, position = 1;
    storage.GetSize(size);
    storage.GetPosition(position);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(position, 0u);
}

TEST(OrvelFixedMemStorage, AcceptsWritesWithinItsCapacityOnly)
{
    std::uint8_t buffer[4] = {};
    COrvelFixedMemStorage storage(buffer, sizeof buffer);
    ASSERT_TRUE(storage.WriteUInt32(0x0A0B0C0D));
    EXPECT_FALSE(storage.WriteUInt8(1));
    EXPECT_FALSE(storage.WriteBytes("x", 1));
    EXPECT_FALSE(storage.SetSize(5));
    EXPECT_EQ(ToHex(Bytes(buffer, buffer + 4)), "0D 0C 0B 0A");
    EXPECT_EQ(storage.GetAsMemoryBuffer(), buffer);
    EXPECT_EQ(storage.GetCapacity(), 4u);
    // Within the capacity SetSize works.
    EXPECT_TRUE(storage.SetSize(2));
    // SetSize(2) moved the append point back to offset 2, so this write replaces 0B 0A and the two
    // bytes before it stay.
    EXPECT_TRUE(storage.WriteUInt16(0xFFFF));
    EXPECT_EQ(ToHex(Bytes(buffer, buffer + 4)), "0D 0C FF FF");
}

TEST(OrvelFixedMemStorage, IsReadFromStartToEndAlthoughItsSizeIsZero)
{
    // Type 39, version 02, kind 02 00 00 00, then length 03 and its three letters: ten bytes in
    // all, which is the capacity, so one more read fails.
    Bytes bytes = Hex("39 02 02 00 00 00 03 61 62 63");
    COrvelFixedMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint8_t type = 0, version = 0;
    std::uint32_t kind = 0;
    std::string text;
    EXPECT_TRUE(storage.ReadUInt8(type));
    EXPECT_TRUE(storage.ReadUInt8(version));
    EXPECT_TRUE(storage.ReadUInt32(kind));
    EXPECT_TRUE(storage.ReadString(text));
    EXPECT_EQ(type, 0x39);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(storage.ReadUInt8(type));
}

TEST(OrvelFixedMemStorage, NeverAllocatesOrFrees)
{
    std::uint8_t buffer[2] = {};
    COrvelFixedMemStorage storage(buffer, sizeof buffer);
    EXPECT_EQ(storage.Allocate(8), nullptr);
    EXPECT_EQ(storage.Reallocate(buffer, 8), nullptr);
    EXPECT_FALSE(storage.Grow(0));
    EXPECT_FALSE(storage.Grow(100));
    storage.Free(buffer);  // does nothing: the buffer lives on the stack
    EXPECT_EQ(storage.GetCapacity(), 2u);
}

TEST(OrvelFixedMemStorage, ANullBufferHasNoCapacity)
{
    // A null pointer overrides the claimed 10 bytes; with capacity 0, reads and writes have no
    // room and fail.
    COrvelFixedMemStorage storage(nullptr, 10);
    EXPECT_EQ(storage.GetCapacity(), 0u);
    EXPECT_FALSE(storage.WriteUInt8(1));
    std::uint8_t value = 0;
    EXPECT_FALSE(storage.ReadUInt8(value));
}
