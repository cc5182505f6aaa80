/*
 * Checks the session messages, types 5 to 17, which share a 16-byte packet header of size,
 * signature, code and an unused word. Tests build packets as hexadecimal text from PacketHeader
 * plus a body, load them through a ByteSource and compare saved messages with the same text. Where
 * the type varies, COrvelMessageFactory makes the object, so expected values can only have come
 * from the bytes. The later tests cover lengths and counts that promise more than the packet
 * holds, and the text of the dumps.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelMessageChannelAdmit.h"
#include "command/messages/OrvelMessageChannelExpel.h"
#include "command/messages/OrvelMessageChannelJoinRequest.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageDeleteListUsers.h"
#include "command/messages/OrvelMessageDomainConnectRequest.h"
#include "command/messages/OrvelMessageDomainConnectResponse.h"
#include "command/messages/OrvelMessageDomainDisconnect.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageListNodes.h"
#include "command/messages/OrvelMessageListUsers.h"
#include "command/messages/OrvelMessageUserIdResponse.h"
#include "tests/messages/MessageWireTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// Both ends are inclusive, and the types between them all belong to session messages.
constexpr int kFirstSessionType = 5;
constexpr int kLastSessionType = 17;

// "<size> 54 31 32 35 <code> 00 00 00" for a packet of `size` bytes.
std::string PacketHeader(std::uint32_t size, std::uint32_t code)
{
    // Zero-filled, so the fourth word needs no code of its own.
    Bytes bytes(16, 0);
    for (int i = 0; i < 4; ++i) {
        // Writes the least significant byte first: a size of 72 becomes 48 00 00 00 and the code
        // 101 becomes 65 00 00 00.
        bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
        bytes[8 + i] = static_cast<std::uint8_t>(code >> (8 * i));
    }
    // Read as a little-endian number, these four bytes are 0x35323154, the 892481876 that the
    // dumps show as m_dwSign.
    bytes[4] = 0x54, bytes[5] = 0x31, bytes[6] = 0x32, bytes[7] = 0x35;
    return ToHex(bytes);
}

// Sets the size that the header is expected to show. It counts the whole packet: 72 is the 16-byte
// header plus a 56-byte record.
template <class T> std::shared_ptr<T> Sized(std::uint32_t size)
{
    auto message = std::make_shared<T>();
    message->m_dwSize = size;
    return message;
}

class SessionMessagesLogged : public LoggedTest {};

}  // namespace

TEST(SessionMessages, PacketCodes)
{
    // The codes don't follow the order of the types: 8 maps to 103 but 9 to 106, while 105 belongs
    // to type 13. An offset can't replace the table.
    const std::pair<int, std::uint32_t> table[] = {{5, 100}, {6, 101},  {7, 102},  {8, 103},  {9, 106},
                                                   {10, 107}, {11, 112}, {12, 113}, {13, 105}, {14, 108},
                                                   {15, 109}, {16, 116}, {17, 117}};
    for (const auto& [type, code] : table) {
        EXPECT_EQ(MessageTypeToLegacyCode(type), code) << type;
        EXPECT_EQ(LegacyCodeToMessageType(code), type) << code;
    }
    // 0 stands for "no counterpart" in both directions. The types tried include the direct
    // neighbours 4 and 18, and the codes below include the gaps within the range, such as 104 and
    // 110.
    for (int type : {0, 4, 18, 54, 63})
        EXPECT_EQ(MessageTypeToLegacyCode(type), 0u) << type;
    for (std::uint32_t code : {0u, 99u, 104u, 110u, 111u, 114u, 115u, 118u, 0xFFFFFFFFu})
        EXPECT_EQ(LegacyCodeToMessageType(code), 0) << code;
}

// Every packet is saved byte-exact behind the 16-byte header and read back by
// an object of its type into the same bytes, up to the packet's end.
TEST(SessionMessages, WireForms)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<COrvelMessageBase>()> build;
        // Header and body as hexadecimal text. It is passed through Hex and ToHex before the
        // comparison, so spacing in the table has no effect.
        std::string bytes;
    };
    const Case cases[] = {
        {"domain connect response, every parameter 0",
         [] { return Sized<COrvelMessageDomainConnectResponse>(72); },
         PacketHeader(72, 101) + " " + ToHex(Bytes(56, 0))},
        {"domain connect request",
         [] {
             auto m = Sized<COrvelMessageDomainConnectRequest>(72);
             // Negative and uneven values show width and byte order: -2 fills eight bytes as FE FF
             // and so on, and 0x0203 becomes 03 02. The user-data length 9 is a plain field here,
             // with no such data behind it.
             m->m_calling_node = -2;
             m->m_calling_domain = 0x5250454D;
             m->m_up_connection = 1;
             m->m_maximum_users = 0x0203;
             m->m_minimum_throughput = 1000;
             m->m_maximum_domain_height = 4;
             m->m_maximum_pdu_size = 0x10000;
             m->m_protocol_version = 2;
             m->m_result = -1;
             m->m_segmentation = 0xC0;
             m->m_user_data_len = 9;
             return m;
         },
         PacketHeader(72, 100) +
             " FE FF FF FF FF FF FF FF 4D 45 50 52 00 00 00 00 01 00 00 00 00 00 03 02 00 00 00 00"
             " E8 03 00 00 04 00 00 00 00 00 01 00 02 00 00 00 FF FF FF FF C0 00 00 00 09 00 00 00"},
        {"node list",
         [] {
             auto m = Sized<COrvelMessageListNodes>(40);
             m->m_domain = 1;
             // The count 2 in the packet comes from the size of this vector. The second id has its
             // top bit set, so it needs all eight bytes. The size is 16 + 4 + 4 + 2 * 8 = 40.
             m->m_vecNodeIds = {7, 0x8000000000000008ull};
             return m;
         },
         PacketHeader(40, 102) + " 01 00 00 00 02 00 00 00 07 00 00 00 00 00 00 00 08 00 00 00 00 00 00 80"},
        {"user id response for 1001",
         [] {
             auto m = Sized<COrvelMessageUserIdResponse>(40);
             // Has bits in both halves, giving 05 00 00 00 34 12 00 00, so a 32-bit node id would
             // lose the 0x1234.
             m->m_requestingNode = 0x0000123400000005;
             m->m_domain = 0x5250454D;
             m->m_userHandle = 7;
             m->m_userId = 1001;
             m->m_reason = -3;
             return m;
         },
         PacketHeader(40, 107) + " 05 00 00 00 34 12 00 00 4D 45 50 52 07 00 00 00 E9 03 00 00 FD FF FF FF"},
        {"channel join request",
         [] {
             auto m = Sized<COrvelMessageChannelJoinRequest>(48);
             m->m_nDomain = 1;
             m->m_nNodeId = -2;
             m->m_nUserId = 1002;
             // 32768 is 0x8000, the first value beyond a signed 16-bit number, and is written as
             // 00 80.
             m->m_nChannelId = 32768;
             m->m_nResult = 5;
             m->m_nOwnerId = 1001;
             return m;
         },
         PacketHeader(48, 112) +
             " 01 00 00 00 00 00 00 00 FE FF FF FF FF FF FF FF EA 03 00 80 05 00 00 00 E9 03 00 00 00 00 00 00"},
        {"removal of users, entry bytes 2 to 7 zero",
         [] {
             auto m = Sized<COrvelMessageDeleteListUsers>(40);
             m->m_domain = 1;
             // An entry takes 16 bytes: the two-byte user id, six zero bytes and the eight-byte
             // node id.
             m->m_vecUserInfo = {{1002, 0x1122334455667788}};
             return m;
         },
         PacketHeader(40, 105) + " 01 00 00 00 01 00 00 00 EA 03 00 00 00 00 00 00 88 77 66 55 44 33 22 11"},
        {"domain disconnect",
         [] {
             auto m = Sized<COrvelMessageDomainDisconnect>(32);
             m->m_nCallingNode = 5;
             m->m_nCallingDomain = 1;
             m->m_nReason = -1;
             return m;
         },
         PacketHeader(32, 108) + " 05 00 00 00 00 00 00 00 01 00 00 00 FF FF FF FF"},
        {"send data",
         [] {
             // The size is the 16-byte header, a fixed record of 32 bytes and the three bytes of
             // data. The data length 3 is at offset 40, followed by four zero bytes.
             auto m = Sized<COrvelMessageChannelSend>(51);
             m->m_nSendingNode = 5;
             m->m_nDomain = 1;
             m->m_nSenderId = 1001;
             m->m_nChannelId = 32768;
             m->m_nPriority = 2;
             m->m_nSegmentation = 0xC0;
             m->SetData("ABC", 3);
             return m;
         },
         PacketHeader(51, 109) +
             " 05 00 00 00 00 00 00 00 01 00 00 00 E9 03 00 80 02 00 00 00 C0 00 00 00 03 00 00 00 00 00 00 00"
             " 41 42 43"},
        {"channel admit of 1001 and 1002",
         [] {
             auto m = Sized<COrvelMessageChannelAdmit>(36);
             m->m_Domain = 0x5250454D;
             m->m_owner_id = 1001;
             m->m_Channel_id = 32768;
             // User ids are packed two bytes each with no padding, so two of them end the packet
             // at 16 + 16 + 4 = 36.
             m->m_vecUserIds = {1001, 1002};
             return m;
         },
         PacketHeader(36, 116) + " 4D 45 50 52 E9 03 00 80 00 00 00 00 02 00 00 00 E9 03 EA 03"},
        {"channel expel without users",
         [] {
             auto m = Sized<COrvelMessageChannelExpel>(32);
             // With no users set the count is 0, which is a valid packet: it must load again like
             // the others.
             m->m_reason = -7;
             return m;
         },
         PacketHeader(32, 117) + " 00 00 00 00 00 00 00 00 F9 FF FF FF 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.build();
        const std::string expected = ToHex(Hex(c.bytes));
        EXPECT_EQ(SavedHex(*message), expected);
        // The size reported in advance has to match what a save really writes.
        std::uint32_t size = 0;
        ASSERT_TRUE(message->GetSerializedSize(size));
        EXPECT_EQ(size, Hex(c.bytes).size());

        ByteSource in(c.bytes);
        // A blank object of the same type, unlike the filled one above, so the second save can
        // show only what the load read.
        auto loaded = COrvelMessageFactory::CreateMessage(static_cast<std::uint32_t>(message->m_nMsgType));
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(loaded->Load(in));
        // The load must stop exactly at the end of the packet, with no byte left over.
        EXPECT_EQ(in.Position(), in.Size());
        EXPECT_EQ(SavedHex(*loaded), expected);
    }
}

TEST(SessionMessages, DomainParametersComeFromTheirOffsets)
{
    // The offsets below are relative to the 56-byte record, which starts after the 16-byte header.
    Bytes packet = Hex(PacketHeader(72, 100));
    Bytes record(56, 0);
    record[26] = 3;                        // m_number_of_priorities
    record[28] = 0xE8, record[29] = 0x03;  // m_minimum_throughput 1000
    record[34] = 0xAA;                     // padding: ignored
    packet.insert(packet.end(), record.begin(), record.end());
    ByteSource in(packet);
    COrvelMessageDomainConnectRequest request;
    ASSERT_TRUE(request.Load(in));
    EXPECT_EQ(request.m_number_of_priorities, 3);
    EXPECT_EQ(request.m_minimum_throughput, 1000u);
    // The height occupies offsets 32 and 33. Read as four bytes, it would take in the AA at 34 and
    // no longer be 0.
    EXPECT_EQ(request.m_maximum_domain_height, 0);
    EXPECT_EQ(request.m_dwSize, 72u);
}

// A packet whose signature is wrong, whose code belongs to no type or to
// another type, or whose header is cut, is refused by every class.
TEST(SessionMessages, EveryClassRefusesAForeignHeader)
{
    for (int type = kFirstSessionType; type <= kLastSessionType; ++type) {
        SCOPED_TRACE(type);
        auto model = COrvelMessageFactory::CreateMessage(type);
        ASSERT_TRUE(model);
        // Send data is refused on load when it carries no user data, so this type needs at least
        // one byte for its unchanged packet to load.
        if (auto* send = dynamic_cast<COrvelMessageChannelSend*>(model.get())) {
            ASSERT_TRUE(send->SetData("A", 1));
        }
        COrvelMemStorage out;
        ASSERT_TRUE(model->Save(out));
        const Bytes good = Written(out);

        // Makes a new object for each attempt, so that a failed load can't influence the next one.
        auto loadsFrom = [type](Bytes bytes) {
            ByteSource in(std::move(bytes));
            return COrvelMessageFactory::CreateMessage(type)->Load(in);
        };
        const std::uint32_t own = MessageTypeToLegacyCode(type);
        // Proves that the unchanged packet loads; without this, the refusals below could have some
        // other cause.
        EXPECT_TRUE(loadsFrom(good));
        Bytes bytes = good;
        bytes[4] = 0x55;
        EXPECT_FALSE(loadsFrom(bytes)) << "signature";
        // Tries codes that map to no type and one that belongs to another class: 100, or 101 for
        // the class whose own code is 100. All are below 256, so changing byte 8 alone is enough.
        for (std::uint32_t code : {104u, 110u, 111u, 114u, 115u, own == 100 ? 101u : 100u}) {
            bytes = good;
            bytes[8] = static_cast<std::uint8_t>(code);
            EXPECT_FALSE(loadsFrom(bytes)) << "code " << code;
        }
        // 15 bytes are one short of a whole header.
        EXPECT_FALSE(loadsFrom(Bytes(good.begin(), good.begin() + 15))) << "cut header";
    }
}

TEST(SessionMessages, TheFourthHeaderWordIsIgnoredAndWrittenZero)
{
    const std::string body = " 05 00 00 00 00 00 00 00 01 00 00 00 FF FF FF FF";
    ByteSource in(PacketHeader(32, 108).replace(36, 2, "07") + body);
    // Each byte takes three characters in the text, so character 36 is the start of byte 12, the
    // first byte of the fourth header word.
    COrvelMessageDomainDisconnect disconnect;
    ASSERT_TRUE(disconnect.Load(in));
    EXPECT_EQ(SavedHex(disconnect), ToHex(Hex(PacketHeader(32, 108) + body)));
}

TEST(SessionMessages, OnlyVersionOneIsWrittenOrRead)
{
    COrvelMessageDomainDisconnect disconnect;
    COrvelMemStorage out;
    ASSERT_TRUE(disconnect.Save(out));
    const Bytes packet = Written(out);

    disconnect.m_nMsgVersion = 2;
    COrvelMemStorage none;
    EXPECT_FALSE(disconnect.Save(none));
    EXPECT_TRUE(Written(none).empty());
    ByteSource in(packet);
    EXPECT_FALSE(disconnect.Load(in));
    // The version is checked before anything is read, so the source stays at its start. The save
    // likewise leaves its storage empty.
    EXPECT_EQ(in.Position(), 0u);
}

TEST(SessionMessages, SendDataWithoutUserDataIsWrittenButRefusedOnLoad)
{
    COrvelMessageChannelSend send;
    // A null pointer is accepted together with length 0.
    ASSERT_TRUE(send.SetData(nullptr, 0));
    COrvelMemStorage out;
    ASSERT_TRUE(send.Save(out));
    const Bytes packet = Written(out);
    // 48 bytes are the header and the fixed record alone; the length at offset 40 is zero.
    ASSERT_EQ(packet.size(), 48u);
    EXPECT_EQ(ToHex(Bytes(packet.begin() + 40, packet.begin() + 44)), "00 00 00 00");

    ByteSource in(packet);
    COrvelMessageChannelSend back;
    EXPECT_FALSE(back.Load(in));
}

// The user-data length comes from the peer: it is checked against the bytes
// present before the buffer is sized, so a lying length allocates nothing.
TEST(SessionMessages, SendDataLengthBeyondTheBytesAllocatesNothing)
{
    // The first 24 bytes of the record, up to the user-data length. Each tail below continues with
    // that length, four more bytes and the data.
    const std::string record = " 05 00 00 00 00 00 00 00 01 00 00 00 E9 03 00 80 00 00 00 00 C0 00 00 00";
    struct Case {
        const char* name;
        const char* tail;
    };
    // 00 00 00 80 is 2^31, which turns negative if taken as a signed 32-bit number and could then
    // pass a simple upper-bound check. The third row asks for four bytes where three follow, and
    // the last one ends inside the length itself.
    const Case cases[] = {
        {"4 GiB", " FF FF FF FF 00 00 00 00 41 42 43"},
        {"2 GiB", " 00 00 00 80 00 00 00 00 41"},
        {"one more than present", " 04 00 00 00 00 00 00 00 41 42 43"},
        {"cut record", " 03 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in(PacketHeader(0, 109) + record + c.tail);
        COrvelMessageChannelSend send;
        EXPECT_FALSE(send.Load(in));
        EXPECT_EQ(send.GetDataSize(), 0u);
        // The size alone would not show a buffer that was reserved and then left unused; the
        // capacity does.
        EXPECT_EQ(send.GetData()->GetCapacity(), 0u);
    }
}

// Counts come from the peer: entries are taken as far as the bytes go and
// the load then fails, whatever the count promised.
TEST(SessionMessages, ListCountsBeyondTheBytesFailWithTheEntriesRead)
{
    struct Case {
        const char* name;
        std::string bytes;
        // Number of whole entries the message must hold after the failed load. In the removal row
        // a single byte of the second entry is present, and that part must not count.
        std::size_t entries;
    };
    const Case cases[] = {
        {"node list promising 3, holding 2",
         PacketHeader(0, 102) + " 01 00 00 00 03 00 00 00 07 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00", 2},
        {"user list promising 4 billion", PacketHeader(0, 103) + " 01 00 00 00 FF FF FF FF", 0},
        {"removal promising 2, holding 1",
         PacketHeader(0, 105) + " 01 00 00 00 02 00 00 00 EA 03 00 00 00 00 00 00 05 00 00 00 00 00 00 00 EA", 1},
        {"expel promising 4 billion, holding 1",
         PacketHeader(0, 117) + " 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF E9 03", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in(c.bytes);
        // Byte 8 is the low byte of the header's code, which is enough because the codes are below
        // 256.
        auto message = COrvelMessageFactory::CreateMessage(LegacyCodeToMessageType(Hex(c.bytes)[8]));
        ASSERT_TRUE(message);
        EXPECT_FALSE(message->Load(in));
        std::size_t entries = 0;
        // The lists are different classes with different vectors, so the casts find out which one
        // to count. The expel message is reached through COrvelMessageChannelAdEx.
        if (auto* list = dynamic_cast<COrvelMessageList*>(message.get()))
            entries = list->m_vecNodeIds.size();
        else if (auto* removal = dynamic_cast<COrvelMessageDeleteListUsers*>(message.get()))
            entries = removal->m_vecUserInfo.size();
        else if (auto* expel = dynamic_cast<COrvelMessageChannelAdEx*>(message.get()))
            entries = expel->m_vecUserIds.size();
        EXPECT_EQ(entries, c.entries);
    }
}

TEST_F(SessionMessagesLogged, GetUserInfoChecksTheIndex)
{
    COrvelMessageDeleteListUsers removal;
    // Marker values: a refused index has to leave both output variables as they were.
    std::uint16_t userId = 77;
    std::int64_t nodeId = 88;
    EXPECT_FALSE(removal.GetUserInfo(0, userId, nodeId));
    EXPECT_LOGGED(3, "COrvelMessageDeleteListUsers::GetUserInfo - invalid index.");
    EXPECT_EQ(userId, 77);
    EXPECT_EQ(nodeId, 88);

    removal.m_vecUserInfo = {{1002, -5}};
    ASSERT_TRUE(removal.GetUserInfo(0, userId, nodeId));
    EXPECT_EQ(userId, 1002);
    EXPECT_EQ(nodeId, -5);
    // With one entry, index 1 equals the size and is the first invalid one.
    EXPECT_FALSE(removal.GetUserInfo(1, userId, nodeId));
}

TEST(SessionMessages, Dumps)
{
    COrvelMessageChannelAdmit admit;
    admit.m_dwSize = 36;
    admit.m_Domain = 1;
    admit.m_owner_id = 1001;
    admit.m_Channel_id = 32768;
    admit.m_reason = -1;
    // The dump prints the count first and then one line for each user, all under the same label,
    // so only the order tells them apart.
    admit.m_vecUserIds = {1002, 1003};
    std::string text;
    admit.Dump(text);
    EXPECT_EQ(text,
              "| MessageType: COrvelMessageChannelAdmit\n| \tm_nMsgVersion: 1"
              "\n| \tm_dwSize: 36\n| \tm_dwSign: 892481876"
              "\n| \tm_Domain: 1\n| \tm_owner_id: 1001\n| \tm_Channel_id: 32768\n| \tm_reason: -1"
              "\n| \tnCount: 2\n| \tm_vecUserIds[nIndex]: 1002\n| \tm_vecUserIds[nIndex]: 1003");

    COrvelMessageChannelSend send;
    send.m_nSendingNode = -1;
    // 200 and 0xC0 lie above the signed 8-bit range and must be printed as positive numbers, 200
    // and 192.
    send.m_nPriority = 200;
    send.m_nSegmentation = 0xC0;
    // Only the number of data bytes is dumped, not the bytes themselves.
    ASSERT_TRUE(send.SetData("ABCD", 4));
    text.clear();
    send.Dump(text);
    EXPECT_EQ(text,
              "| MessageType: COrvelMessageChannelSend\n| \tm_nMsgVersion: 1"
              "\n| \tm_dwSize: 0\n| \tm_dwSign: 892481876"
              "\n| \tm_nSendingNode: -1\n| \tm_nDomain: 0\n| \tm_nSenderId: 0\n| \tm_nChannelId: 0"
              "\n| \tm_nPriority: 200\n| \tm_nSegmentation: 192\n| \tnMemDataSize: 4");

    COrvelMessageDeleteListUsers removal;
    removal.m_vecUserInfo = {{1002, -5}};
    text.clear();
    removal.Dump(text);
    // Looks for this part only, so the header lines before it are left to the two full comparisons
    // above.
    EXPECT_NE(text.find("\n| \tm_domain: 0\n| \tm_vecUserInfo[nIndex].nUserId: 1002"
                        "\n| \tm_vecUserInfo[nIndex].nNodeId: -5"),
              std::string::npos);
}
