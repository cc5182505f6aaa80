/*
 * Runs the packet framing and parsing of COrvelMCSUtils on byte arrays, without a socket.
 * GetCompletionCondition says how many bytes a read still needs, IsFramingError judges what was
 * read, and ReceivePacket turns it into a message; the tests hold the three to the same verdict on
 * a broken header. FrameStream joins them in the order a connection uses, so whole streams can be
 * cut into packets with reads of a chosen size. Log lines are part of the expected results, and
 * tables of failing cases clear the log so that an earlier line cannot satisfy a later check.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelMCSUtils.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageChannelAdmit.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageDomainConnectRequest.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"

using namespace orvel::test;

namespace {

constexpr std::uint32_t kMax = COrvelMCSUtils::kMaxPacketSize;
constexpr const char* kConditionSignature = "COrvelMCSUtils::GetCompletionCondition - invalid message signature.";
constexpr const char* kConditionSize = "COrvelMCSUtils::GetCompletionCondition - invalid message size.";
constexpr const char* kTypeSignature = "COrvelMCSUtils::GetMessageType - invalid message signature.";

Bytes WrongSignature(Bytes packet)
{
    // Just the last signature character changes. The size in the first four bytes stays valid, so
    // a refusal can come from the signature alone.
    packet[7] = '6';  // "T126"
    return packet;
}

std::shared_ptr<COrvelMessageChannelSend> SampleSend()
{
    return ChannelSend(Confirmation(), {.sendingNode = 77, .senderId = 1002, .channelId = 32768});
}

std::shared_ptr<COrvelMessageChannelAdmit> SampleAdmit()
{
    auto admit = std::make_shared<COrvelMessageChannelAdmit>();
    admit->m_Domain = 0x5250454D;
    admit->m_owner_id = 1001;
    admit->m_Channel_id = 32769;
    admit->m_vecUserIds = {1002, 1003};
    return admit;
}

// Frames a byte stream exactly as the TCP socket does: it asks the condition
// before each read and reads no more than asked, then hands the frame over.
// Stops at the first frame that breaks the framing, as the connection is
// closed then.
struct Framed {
    std::vector<std::shared_ptr<COrvelMessageBase>> messages;
    bool framingError = false;
};

Framed FrameStream(const Bytes& stream, std::size_t readSize)
{
    Framed result;
    std::size_t at = 0;
    while (at < stream.size()) {
        Bytes frame;
        std::uint32_t bytes = 0;
        // A result of 0 ends the frame, be it complete or broken. A 50-byte packet with reads of 7
        // bytes takes 7, 7 and 2 for the header, after which 34 are still needed and come as four
        // 7s and a 6.
        while (std::uint32_t needed = COrvelMCSUtils::GetCompletionCondition(bytes, frame.data())) {
            const std::size_t take = std::min<std::size_t>({needed, readSize, stream.size() - at});
            // The stream ended inside a packet: the whole packets so far are returned, and the
            // missing rest does not count as a framing error.
            if (take == 0)
                return result;
            frame.insert(frame.end(), stream.begin() + at, stream.begin() + at + take);
            at += take;
            bytes += static_cast<std::uint32_t>(take);
        }
        if (COrvelMCSUtils::IsFramingError(bytes, frame.data())) {
            result.framingError = true;
            return result;
        }
        std::shared_ptr<COrvelMessageBase> message;
        // A packet with sound framing that does not load is left out, and the loop goes on with
        // the next.
        if (COrvelMCSUtils::ReceivePacket(bytes, frame.data(), message))
            result.messages.push_back(message);
    }
    return result;
}

class MCSUtilsTest : public LoggedTest {};

}  // namespace

TEST_F(MCSUtilsTest, CompletionConditionAsksForTheRestOfThePacket)
{
    // The rows for 60 and 100 bytes pass a buffer that holds just these 16, so the condition must
    // take the size from the header and touch nothing behind it. With 16 of 100 bytes read, 84
    // remain; with 60, 40.
    const Bytes header = PacketHeader(100, 109);
    struct Case {
        std::uint32_t bytes;
        Bytes data;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, {}, 16},
        {15, Bytes(header.begin(), header.begin() + 15), 1},
        {16, PacketHeader(16, 109), 0},
        {16, header, 84},
        {60, header, 40},
        {100, header, 0},
        {16, PacketHeader(kMax, 109), kMax - 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COrvelMCSUtils::GetCompletionCondition(c.bytes, c.data.data()), c.expected) << c.bytes;
    // Sizes from 16 to kMax, both ends included, are accepted without a line.
    EXPECT_NOT_LOGGED(kConditionSignature);
    EXPECT_NOT_LOGGED(kConditionSize);
}

// A header that cannot frame a packet completes the read at once, so that the
// bytes are delivered and refused, instead of a wrapped-around count.
TEST_F(MCSUtilsTest, BrokenHeadersCompleteTheReadAndAreFramingErrors)
{
    struct Case {
        const char* name;
        std::uint32_t bytes;
        Bytes data;
        const char* line;
    };
    // In unsigned arithmetic a declared size of 15 less the 16 bytes read would be 0xFFFFFFFF, and
    // 32 less 40 would be 0xFFFFFFF8. The expected 0 needs the bounds to be checked first.
    const Case cases[] = {
        {"wrong signature", 16, WrongSignature(PacketHeader(100, 109)), kConditionSignature},
        {"size below the header", 16, PacketHeader(15, 109), kConditionSize},
        {"size 0", 16, PacketHeader(0, 109), kConditionSize},
        {"size below the bytes read", 40, [] { Bytes b = PacketHeader(32, 109); b.resize(40); return b; }(),
         kConditionSize},
        {"size above the largest read", 16, PacketHeader(kMax + 1, 109), kConditionSize},
        {"size near the top of the range", 16, PacketHeader(0xFFFFFFF0u, 109), kConditionSize},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COrvelMCSUtils::GetCompletionCondition(c.bytes, c.data.data()), 0u) << c.name;
        EXPECT_LOGGED(3, c.line) << c.name;
        EXPECT_TRUE(COrvelMCSUtils::IsFramingError(c.bytes, c.data.data())) << c.name;
        std::shared_ptr<COrvelMessageBase> message;
        EXPECT_FALSE(COrvelMCSUtils::ReceivePacket(c.bytes, c.data.data(), message)) << c.name;
        EXPECT_FALSE(message) << c.name;
        m_log.Clear();
    }
    // Delivered short of its declared size (the peer closed mid-packet).
    const Bytes header = PacketHeader(100, 109);
    // 16 of 100 declared bytes are too few, and 15 do not even fill a header. A lone header that
    // declares 16 is a whole frame: the code 104, which has no message type, plays no part in the
    // framing.
    EXPECT_TRUE(COrvelMCSUtils::IsFramingError(16, header.data()));
    EXPECT_TRUE(COrvelMCSUtils::IsFramingError(15, header.data()));
    EXPECT_FALSE(COrvelMCSUtils::IsFramingError(16, PacketHeader(16, 104).data()));
}

TEST_F(MCSUtilsTest, ReceivePacketReadsEachSessionMessage)
{
    const auto send = SampleSend();
    const Bytes sendPacket = Packet(*send);
    std::shared_ptr<COrvelMessageBase> message;
    ASSERT_TRUE(COrvelMCSUtils::ReceivePacket(static_cast<std::uint32_t>(sendPacket.size()), sendPacket.data(), message));
    const auto* received = dynamic_cast<COrvelMessageChannelSend*>(message.get());
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->m_dwSize, sendPacket.size());
    EXPECT_EQ(received->m_nSendingNode, 77);
    EXPECT_EQ(received->m_nChannelId, 32768);
    EXPECT_EQ(received->GetDataSize(), 2u);

    const Bytes admitPacket = Packet(*SampleAdmit());
    // The message pointer is reused, so received must not be touched after this call: the object
    // it points into is replaced.
    ASSERT_TRUE(COrvelMCSUtils::ReceivePacket(static_cast<std::uint32_t>(admitPacket.size()), admitPacket.data(), message));
    const auto* admit = dynamic_cast<COrvelMessageChannelAdmit*>(message.get());
    ASSERT_NE(admit, nullptr);
    EXPECT_EQ(admit->m_vecUserIds, (std::vector<std::uint16_t>{1002, 1003}));
}

TEST_F(MCSUtilsTest, ReceivePacketRefusalsAndTheirLines)
{
    std::shared_ptr<COrvelMessageBase> message;
    const Bytes bad = WrongSignature(Packet(*SampleSend()));
    EXPECT_FALSE(COrvelMCSUtils::ReceivePacket(static_cast<std::uint32_t>(bad.size()), bad.data(), message));
    EXPECT_LOGGED(3, kTypeSignature);

    // A code without a type: no message, and no create or load line.
    m_log.Clear();
    EXPECT_FALSE(COrvelMCSUtils::ReceivePacket(16, PacketHeader(16, 104).data(), message));
    EXPECT_TRUE(m_log.Lines().empty());

    // A channel send without user data does not load.
    Bytes empty = PacketHeader(48, 109);
    // 16 bytes of header and 32 zero bytes for the fixed fields, with nothing behind them. The
    // framing is sound, so the refusal comes from the load.
    empty.resize(48, 0);
    EXPECT_FALSE(COrvelMCSUtils::ReceivePacket(48, empty.data(), message));
    EXPECT_LOGGED(3, "COrvelMCSUtils::ReceivePacket - load message failed. MessageType: 15");
    EXPECT_FALSE(message);
}

TEST_F(MCSUtilsTest, GetMessageTypeOfAStorageLeavesItsPositionAlone)
{
    const Bytes packet = Packet(*SampleSend());
    auto storage = std::make_shared<COrvelMemStorage>();
    storage->WriteBytes(packet.data(), static_cast<std::uint32_t>(packet.size()));
    storage->SetPosition(0);
    EXPECT_EQ(COrvelMCSUtils::GetMessageType(storage), 15);
    std::uint32_t position = 99;
    storage->GetPosition(position);
    EXPECT_EQ(position, 0u);

    auto shortStorage = std::make_shared<COrvelMemStorage>();
    // Ten bytes are less than the 16-byte header, so there is no type to read; 0 stands for the
    // failure.
    shortStorage->WriteBytes(packet.data(), 10);
    EXPECT_EQ(COrvelMCSUtils::GetMessageType(shortStorage), 0);
    shortStorage->GetPosition(position);
    EXPECT_EQ(position, 0u);
    EXPECT_LOGGED(3, "COrvelMCSUtils::GetMessageType - error reading message.");
    EXPECT_EQ(COrvelMCSUtils::GetMessageType(std::shared_ptr<COrvelBaseStorage>()), 0);
    EXPECT_LOGGED(3, "COrvelMCSUtils::GetMessageType - invalid storage.");
}

// A stream of packets read in pieces of any size comes out as the same
// messages, in order.
TEST_F(MCSUtilsTest, AStreamIsFramedIntoItsPackets)
{
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        for (const Bytes& packet : {Packet(*SampleSend()), Packet(*SampleAdmit())})
            stream.insert(stream.end(), packet.begin(), packet.end());
    }
    // One byte at a time, a size that splits the header, exactly a header, and more than any
    // packet here. With the last, the count asked for by the condition is what keeps a read from
    // running into the next packet.
    for (std::size_t readSize : {1u, 7u, 16u, 4096u}) {
        const Framed framed = FrameStream(stream, readSize);
        EXPECT_FALSE(framed.framingError) << readSize;
        ASSERT_EQ(framed.messages.size(), 6u) << readSize;
        // Sends and admits alternate in the stream, so even places hold type 15 and odd ones type
        // 16.
        for (std::size_t i = 0; i < framed.messages.size(); ++i)
            EXPECT_EQ(framed.messages[i]->m_nMsgType, i % 2 == 0 ? 15 : 16) << readSize;
    }
}

// After a broken header nothing is read on: the packets behind it are not
// mistaken for a new start.
TEST_F(MCSUtilsTest, ABrokenHeaderEndsTheStream)
{
    const Bytes good = Packet(*SampleSend());
    // One broken frame for each rule: the signature, a size below the 16 of a header, and a size
    // above the largest.
    for (const Bytes& broken : {WrongSignature(good), PacketHeader(8, 109), PacketHeader(kMax + 16, 109)}) {
        Bytes stream = good;
        stream.insert(stream.end(), broken.begin(), broken.end());
        for (int i = 0; i < 2; ++i)
            stream.insert(stream.end(), good.begin(), good.end());
        const Framed framed = FrameStream(stream, 4096);
        EXPECT_TRUE(framed.framingError);
        // One message, from the packet before the break; the two good packets behind it are not
        // reached.
        EXPECT_EQ(framed.messages.size(), 1u);
    }
}
