/*
 * Pins the byte format of COrvelMessageDataContainer and its rules for keeping, replacing and
 * sharing the payload. Most load tests wrap hex text in a storage, run Load and then look at type,
 * payload and sometimes read position; the save test goes the other way and reads its own format
 * back. The payload lives in a shared COrvelMemoryBuffer that SetData and Load fill and GetData
 * hands out. What happens to an earlier payload depends on the path: a refused SetData and a
 * version 1 message keep it, while a failed body read drops it.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "command/messages/OrvelFixedMemStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"

using namespace orvel::test;

// GetType returns the application's m_nType, which starts at 0, and not m_nMsgType, the message
// code 57 that leads the wire form.
TEST(OrvelMessageDataContainer, StartsEmptyWithTypeAndVersion)
{
    COrvelMessageDataContainer container;
    EXPECT_EQ(container.m_nMsgType, 57);
    EXPECT_EQ(container.m_nMsgVersion, 2);
    EXPECT_EQ(container.GetType(), 0u);
    EXPECT_EQ(container.GetDataSize(), 0u);
    EXPECT_EQ(container.GetSenderMcsId(), 0);
    EXPECT_EQ(container.GetUserId(), "");
    EXPECT_EQ(container.GetClassName(), "COrvelMessageDataContainer");
}

TEST(OrvelMessageDataContainer, WireForms)
{
    struct Case {
        const char* name;
        std::uint32_t type;
        const char* payload;
        const char* bytes;
    };
    // Byte 39 is 57 and 02 the version; then come m_nType and the payload count, both 32-bit
    // little-endian, so 0x01020304 goes out as 04 03 02 01. Without a payload the count is still
    // written, as zero.
    const Case cases[] = {
        {"payload", 2, "ABC", "39 02 02 00 00 00 03 00 00 00 41 42 43"},
        {"no payload", 0x01020304, nullptr, "39 02 04 03 02 01 00 00 00 00"},
    };
    for (const auto& c : cases) {
        COrvelMessageDataContainer container;
        container.m_nType = c.type;
        // The second case leaves the container without a buffer, because SetData refuses a null
        // pointer and cannot be used to set an empty payload.
        if (c.payload) {
            ASSERT_TRUE(container.SetData(static_cast<std::uint32_t>(std::strlen(c.payload)), c.payload));
        }
        COrvelMemStorage storage;
        ASSERT_TRUE(container.Save(storage)) << c.name;
        EXPECT_EQ(ToHex(Written(storage)), ToHex(Hex(c.bytes))) << c.name;
        // GetSerializedSize has to agree with what Save writes: 2 + 4 + 4 + 3 = 13 bytes for "ABC"
        // and 10 without a payload.
        std::uint32_t size = 0;
        ASSERT_TRUE(container.GetSerializedSize(size));
        EXPECT_EQ(size, Hex(c.bytes).size()) << c.name;

        // The bytes need a name of their own because the storage points into them instead of
        // copying, so they must outlive it.
        const Bytes bytes = Hex(c.bytes);
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        COrvelMessageDataContainer back;
        ASSERT_TRUE(back.Load(in)) << c.name;
        EXPECT_EQ(back.m_nMsgVersion, 2);
        EXPECT_EQ(back.GetType(), c.type);
        EXPECT_EQ(back.GetDataSize(), c.payload ? std::strlen(c.payload) : 0u);
        std::shared_ptr<COrvelMemoryBuffer> data;
        // A count of zero loads successfully but leaves no buffer, so GetData returns false and
        // data stays null; it may be dereferenced only in the payload case.
        EXPECT_EQ(back.GetData(data), c.payload != nullptr) << c.name;
        if (c.payload) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()), c.payload);
        }
    }
}

TEST(OrvelMessageDataContainer, DumpShowsTypeAndPayloadSize)
{
    COrvelMessageDataContainer container;
    container.m_nType = 2;
    std::string text;
    container.Dump(text);
    // With no buffer set, Dump has to print a size of 0 instead of reading through the null
    // m_spData.
    EXPECT_EQ(text, "| MessageType: COrvelMessageDataContainer\n| \tm_nMsgVersion: 2"
                    "\n| \tm_nType: 2\n| \tm_spData->GetSize(): 0");
    ASSERT_TRUE(container.SetData(3, "abc"));
    text.clear();
    container.Dump(text);
    EXPECT_NE(text.find("\n| \tm_spData->GetSize(): 3"), std::string::npos);
}

TEST(OrvelMessageDataContainer, VersionOnePeerSendsNoBody)
{
    // The body is well formed on purpose: if Load went past the header, m_nType would become 2 and
    // the payload size 3.
    const Bytes bytes = Hex("39 01 02 00 00 00 03 00 00 00 41 42 43");
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageDataContainer container;
    container.m_nType = 9;
    ASSERT_TRUE(container.SetData(1, "x"));
    ASSERT_TRUE(container.Load(in));
    EXPECT_EQ(container.m_nMsgVersion, 1);
    // Type and payload stay as they were; only the header is read.
    EXPECT_EQ(container.m_nType, 9u);
    EXPECT_EQ(container.GetDataSize(), 1u);
    std::uint32_t position = 0;
    in.GetPosition(position);
    EXPECT_EQ(position, 2u);
}

TEST(OrvelMessageDataContainer, ANewerPeerIsReadAsVersionTwo)
{
    // Version 5 is lowered to 2 in the loaded object, and the body is then read in the version 2
    // layout: type 7 and one byte, 5A.
    const Bytes bytes = Hex("39 05 07 00 00 00 01 00 00 00 5A");
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageDataContainer container;
    ASSERT_TRUE(container.Load(in));
    EXPECT_EQ(container.m_nMsgVersion, 2);
    EXPECT_EQ(container.m_nType, 7u);
    EXPECT_EQ(container.GetDataSize(), 1u);
}

TEST(OrvelMessageDataContainer, AWrongTypeFailsTheLoad)
{
    // 38 is 56 instead of 57. The rest is a valid body with a count of zero, so the type byte
    // alone has to cause the failure.
    const Bytes bytes = Hex("38 02 02 00 00 00 00 00 00 00");
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageDataContainer container;
    EXPECT_FALSE(container.Load(in));
}

TEST(OrvelMessageDataContainer, ACountBeyondTheRemainingBytesFailsBeforeAllocating)
{
    struct Case {
        const char* name;
        const char* bytes;
    };
    // The first two rows claim 4294967295 and 2147483648 bytes with one byte left, the third
    // claims 4 with 3 left, and the last ends after two of the four count bytes.
    const Case cases[] = {
        {"4 GiB", "39 02 02 00 00 00 FF FF FF FF 41"},
        {"2 GiB", "39 02 02 00 00 00 00 00 00 80 41"},
        {"one more than present", "39 02 02 00 00 00 04 00 00 00 41 42 43"},
        {"cut count", "39 02 02 00 00 00 04 00"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        COrvelMessageDataContainer container;
        // An old payload is set first to show that a failed body read removes it; a caller cannot
        // count on the previous content after Load returns false.
        ASSERT_TRUE(container.SetData(1, "x"));
        EXPECT_FALSE(container.Load(in)) << c.name;
        std::shared_ptr<COrvelMemoryBuffer> data;
        EXPECT_FALSE(container.GetData(data)) << c.name;
        EXPECT_EQ(container.GetDataSize(), 0u) << c.name;
    }
}

TEST(OrvelMessageDataContainer, LoadsFromAFixedStorageOfSizeZero)
{
    Bytes bytes = Hex("39 02 01 00 00 00 02 00 00 00 68 69");
    // The storage goes to Load straight after construction, with no SetSize call, and the two
    // payload bytes must still count as available.
    COrvelFixedMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageDataContainer container;
    ASSERT_TRUE(container.Load(in));
    EXPECT_EQ(container.GetType(), 1u);
    EXPECT_EQ(container.GetDataSize(), 2u);
}

TEST(OrvelMessageDataContainer, SetDataRefusesNothingAndKeepsTheOldPayload)
{
    COrvelMessageDataContainer container;
    ASSERT_TRUE(container.SetData(2, "ab"));
    std::shared_ptr<COrvelMemoryBuffer> before;
    ASSERT_TRUE(container.GetData(before));
    EXPECT_FALSE(container.SetData(0, "cd"));
    EXPECT_FALSE(container.SetData(2, nullptr));
    std::shared_ptr<COrvelMemoryBuffer> after;
    ASSERT_TRUE(container.GetData(after));
    // Comparing the shared pointers compares addresses, so this proves that the same buffer is
    // still held and not an equal copy.
    EXPECT_EQ(before, after);
    EXPECT_EQ(after->GetSize(), 2u);
    EXPECT_EQ(after->GetCapacity(), 2u);
}

TEST(OrvelMessageDataContainer, GetDataSharesThePayloadOrLeavesTheOutPointer)
{
    COrvelMessageDataContainer container;
    // A non-null start value shows that a failed GetData leaves the argument alone instead of
    // resetting it, so callers must check the result and not the pointer.
    auto sentinel = std::make_shared<COrvelMemoryBuffer>(1);
    std::shared_ptr<COrvelMemoryBuffer> out = sentinel;
    EXPECT_FALSE(container.GetData(out));
    EXPECT_EQ(out, sentinel);

    ASSERT_TRUE(container.SetData(3, "abc"));
    ASSERT_TRUE(container.GetData(out));
    EXPECT_EQ(out, container.m_spData);
    // The two owners are m_spData and out. GetData shares the buffer without copying it, so a
    // change made through one pointer is visible through the other.
    EXPECT_EQ(out.use_count(), 2);
}

TEST(OrvelMessageDataContainer, IsReadByTheApplicationAsIDataContainer)
{
    auto container = std::make_shared<COrvelMessageDataContainer>();
    container->m_nType = 1;
    // The length has to be passed explicitly because the payload holds zero bytes; strlen would
    // stop after the first character.
    ASSERT_TRUE(container->SetData(4, "\x61\x00\x62\x00"));
    container->SetUserId("student-7");
    container->SetSenderMcsId(1002);
    std::shared_ptr<IDataContainer> face = container;
    EXPECT_EQ(face->GetType(), 1u);
    EXPECT_EQ(face->GetDataSize(), 4u);
    EXPECT_EQ(face->GetUserId(), "student-7");
    EXPECT_EQ(container->GetSenderMcsId(), 1002);
    // The sender id and user id are not serialized.
    std::uint32_t size = 0;
    ASSERT_TRUE(container->GetSerializedSize(size));
    // 2 header bytes, 4 for the type, 4 for the count and 4 of payload.
    EXPECT_EQ(size, 14u);
}
