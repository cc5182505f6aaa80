/*
 * Checks a storage that reads directly from bytes owned by the caller and refuses to change them.
 * Reads are little-endian and move a position that can be set anywhere from 0 to the byte count.
 * Writes and size changes return false, whether they come through the storage or its base class.
 */
#include <gtest/gtest.h>

#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"

using namespace orvel::test;

TEST(OrvelReadOnlyMemStorage, WrapsTheBytesWithSizeAndCapacityOfTheirCount)
{
    const Bytes bytes = Hex("01 02 03 04 05");
    COrvelReadOnlyMemStorage storage(bytes.data(), 5);
    // The same address means that no copy is made, so the bytes have to stay alive as long as the
    // storage is used.
    EXPECT_EQ(storage.GetAsMemoryBuffer(), bytes.data());
    EXPECT_EQ(storage.GetCapacity(), 5u);
    std::uint32_t size = 0;
    ASSERT_TRUE(storage.GetSize(size));
    EXPECT_EQ(size, 5u);
    std::uint32_t word = 0;
    ASSERT_TRUE(storage.ReadUInt32(word));
    // 01 02 03 04 read with the lowest byte first gives 0x04030201 and leaves the position at 4.
    EXPECT_EQ(word, 0x04030201u);
    std::uint16_t half = 0;
    // Only the byte 05 is left, so a two-byte read has to fail.
    EXPECT_FALSE(storage.ReadUInt16(half));
    ASSERT_TRUE(storage.SetPosition(0));
    std::uint8_t byte = 0;
    ASSERT_TRUE(storage.ReadUInt8(byte));
    EXPECT_EQ(byte, 1);
}

TEST(OrvelReadOnlyMemStorage, RefusesEveryWriteAndSetSize)
{
    Bytes bytes = Hex("AA BB CC DD EE FF 00 11");
    const Bytes original = bytes;
    COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Calling through the base reference proves that the refusal also holds for code that knows
    // only COrvelBaseStorage.
    COrvelBaseStorage& base = storage;
    EXPECT_FALSE(base.WriteUInt8(1));
    EXPECT_FALSE(base.WriteInt8(1));
    EXPECT_FALSE(base.WriteUInt16(1));
    EXPECT_FALSE(base.WriteInt16(1));
    EXPECT_FALSE(base.WriteInt64(1));
    EXPECT_FALSE(base.WriteInt32(1));
    EXPECT_FALSE(base.WriteUInt32(1));
    EXPECT_FALSE(base.WriteUInt64(1));
    EXPECT_FALSE(base.WriteFloat(1));
    EXPECT_FALSE(base.WriteDouble(1));
    EXPECT_FALSE(base.WriteBytes("x", 1));
    EXPECT_FALSE(base.WriteString("x"));
    EXPECT_FALSE(base.WriteWString(L"x"));
    EXPECT_FALSE(base.WriteBool(true));
    EXPECT_FALSE(base.Write(true));
    EXPECT_FALSE(base.Write(1.0));
    EXPECT_FALSE(base.Write(1.0f));
    // The braces give each argument its exact type and so select one Write overload; a plain 1
    // would be an int.
    EXPECT_FALSE(base.Write(std::uint64_t{1}));
    EXPECT_FALSE(base.Write(std::int64_t{1}));
    EXPECT_FALSE(base.Write(std::uint32_t{1}));
    EXPECT_FALSE(base.Write(std::int32_t{1}));
    EXPECT_FALSE(base.Write(std::uint16_t{1}));
    EXPECT_FALSE(base.Write(std::int16_t{1}));
    EXPECT_FALSE(base.Write(std::uint8_t{1}));
    EXPECT_FALSE(base.Write(std::int8_t{1}));
    // Shrinking is refused like growing, although it would need no extra memory.
    EXPECT_FALSE(base.SetSize(0));
    EXPECT_FALSE(base.SetSize(100));
    EXPECT_FALSE(storage.WriteStrLen(3));
    EXPECT_EQ(bytes, original);
    std::uint32_t size = 0;
    storage.GetSize(size);
    EXPECT_EQ(size, 8u);
}

TEST(OrvelReadOnlyMemStorage, PositionsWithinTheBytes)
{
    const Bytes bytes = Hex("03 61 62 63");
    COrvelReadOnlyMemStorage storage(bytes.data(), 4);
    // The position just after the last byte is valid and means end of data; one further is
    // refused.
    EXPECT_TRUE(storage.SetPosition(4));
    EXPECT_FALSE(storage.SetPosition(5));
    EXPECT_TRUE(storage.SetPosition(0));
    std::string text;
    // The leading 03 is the string's length, so reading takes 1 + 3 bytes and ends at 4.
    ASSERT_TRUE(storage.ReadString(text));
    EXPECT_EQ(text, "abc");
    std::uint32_t position = 0;
    storage.GetPosition(position);
    EXPECT_EQ(position, 4u);
}

TEST(OrvelReadOnlyMemStorage, AnEmptyStorageReadsNothing)
{
    COrvelReadOnlyMemStorage storage(nullptr, 0);
    std::uint8_t byte = 0;
    EXPECT_FALSE(storage.ReadUInt8(byte));
    EXPECT_EQ(storage.GetAsMemoryBuffer(), nullptr);
    // Starts at 1 so that the 0 below can only come from GetSize.
    std::uint32_t size = 1;
    storage.GetSize(size);
    EXPECT_EQ(size, 0u);
}
