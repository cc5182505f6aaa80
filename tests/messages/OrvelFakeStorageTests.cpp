/*
 * Checks a storage that adds up how many bytes a message would take and keeps none of them. Writes
 * and SetSize move a 32-bit count, GetSize reads it back, and reading, positioning and keyed calls
 * return false because there is no content behind the count. The last test uses LoggedTest, since
 * asking for the buffer also logs a line.
 */
#include <gtest/gtest.h>

#include "command/messages/OrvelFakeStorage.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

class OrvelFakeStorageLogged : public LoggedTest {};

TEST(OrvelFakeStorage, CountsBytesAlsoForANullPointer)
{
    COrvelFakeStorage counter;
    EXPECT_TRUE(counter.WriteBytes(nullptr, 10));
    EXPECT_TRUE(counter.WriteString(std::string(300, 'a')));   // 3 + 300
    EXPECT_TRUE(counter.WriteWString(std::wstring{static_cast<wchar_t>(0x1F600), L'b'}));  // 1 + 3 units x 2
    std::uint32_t size = 0;
    ASSERT_TRUE(counter.GetSize(size));
    EXPECT_EQ(size, 10u + 303u + 7u);
    EXPECT_TRUE(counter.SetSize(3));
    counter.GetSize(size);
    EXPECT_EQ(size, 3u);
}

TEST(OrvelFakeStorage, RefusesReadsAndPositions)
{
    COrvelFakeStorage counter;
    ASSERT_TRUE(counter.WriteUInt32(5));
    std::uint8_t byte = 0;
    std::uint32_t word = 0;
    std::string text;
    const std::uint8_t* pointer = nullptr;
    EXPECT_FALSE(counter.ReadUInt8(byte));
    EXPECT_FALSE(counter.ReadUInt32(word));
    EXPECT_FALSE(counter.ReadString(text));
    EXPECT_FALSE(counter.ReadPointer(&pointer, 1));
    EXPECT_FALSE(counter.ReadBytes(&byte, 1));
    EXPECT_FALSE(counter.GetPosition(word));
    EXPECT_FALSE(counter.SetPosition(0));
    EXPECT_FALSE(counter.PutString("a", "b"));
}

TEST(OrvelFakeStorage, RefusesToCountPastFourGibibytes)
{
    COrvelFakeStorage counter;
    // Leaves room for exactly one more byte: the first write reaches 0xFFFFFFFF, the second would
    // wrap the 32-bit count to 0, so it is refused and the count stays.
    ASSERT_TRUE(counter.SetSize(0xFFFFFFFEu));
    EXPECT_TRUE(counter.WriteUInt8(1));
    EXPECT_FALSE(counter.WriteUInt8(1));
    std::uint32_t size = 0;
    counter.GetSize(size);
    EXPECT_EQ(size, 0xFFFFFFFFu);
}

TEST_F(OrvelFakeStorageLogged, HasNoMemoryBuffer)
{
    COrvelFakeStorage counter;
    EXPECT_EQ(counter.GetAsMemoryBuffer(), nullptr);
    EXPECT_LOGGED(3, "COrvelFakeStorage::GetAsMemoryBuffer - FakeStorage don't have memory buffer.");
}
