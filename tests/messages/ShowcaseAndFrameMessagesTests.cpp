/*
 * Pins the byte forms of the showcase, thumbnail, client-info and live-view messages. One
 * table-driven test saves each message, compares the bytes and the reported size, then loads and
 * saves again; the tests after it cover older versions, cut or mislabelled blocks, logged texts
 * and chunk lookup. The version is a field of the object that is set before loading, so the same
 * bytes may load or fail depending on m_nMsgVersion. Numbers lie little-endian in the hex strings.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageClientInfo.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/messages/OrvelMessageLiveViewStart.h"
#include "command/messages/OrvelMessageLiveViewStop.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelMessageShowcaseStop.h"
#include "tests/messages/ScreenPacketTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// Without a fill the message keeps its defaults. The check on fill matters because calling an
// empty std::function throws.
template <class T> std::shared_ptr<T> Make(const std::function<void(T&)>& fill = {})
{
    auto message = std::make_shared<T>();
    if (fill)
        fill(*message);
    return message;
}

// A live-view frame with two chunks: 10 bytes at (1, 2) 3 x 4, then 20 bytes at (5, 6) 7 x 8.
const char* const kLiveViewFrame =
    "52 00 00 00 06 00 00 00 AA AA AA AA 01 00 00 00 03 00 02 00 08 00 00 00 02 00 00 00"
    " 0A 00 00 00 01 00 02 00 03 00 04 00 10 11 12 13 14 15 16 17 18 19"
    " 14 00 00 00 05 00 06 00 07 00 08 00 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33";

}  // namespace

TEST(ShowcaseAndFrameMessages, WireForms)
{
    // make is a factory, not a finished object, because the loop needs two separate messages per
    // case: one to save and one to load into.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<COrvelMessageBase>()> make;
        Bytes bytes;
    };
    const Case cases[] = {
        {"showcase start, version 2",
         [] {
             // The form is packed with no padding: option (1 byte), address (4), port (2),
             // multicast address (4), demo id (4), presenter id (2), 17 bytes in all. Port 60003
             // is 0xEA63 and so appears as 63 EA. The sender id 7 and the confirmed flag are set
             // here but are not part of the bytes.
             return Make<COrvelMessageShowcaseStart>([](auto& m) {
                 m.m_eDisplayOption = 1;
                 m.m_nIpAddress = 0x0100007F;
                 m.m_nPort = 60003;
                 m.m_nMulticastBroadcastAddr = 0xFFFFFFFF;
                 m.m_nDemoId = 0x01020304;
                 m.m_nPresenterMcsId = 1002;
                 m.m_nSenderUserId = 7;
                 m.m_nPresenterConfirmed = 1;
             });
         },
         Hex("01 7F 00 00 01 63 EA FF FF FF FF 04 03 02 01 EA 03")},
        {"showcase start, version 1 block",
         [] {
             return Make<COrvelMessageShowcaseStart>([](auto& m) {
                 // Version 1 switches to a 1024-byte block that opens with the code 0x0404. The
                 // address is set too, yet the expected block holds only the port, at offset 496.
                 m.m_nMsgVersion = 1;
                 m.m_nIpAddress = 0x0100007F;
                 m.m_nPort = 60003;
             });
         },
         Sparse(1024, {{0, "04 04 00 00"}, {496, "63 EA"}})},
        {"showcase stop", [] { return Make<COrvelMessageShowcaseStop>([](auto& m) { m.m_nChannelId = 9; }); },
         Hex("38 01")},
        {"thumbnail request",
         [] {
             // The fields fill the last 20 bytes of the block, from offset 296 to 316. The two
             // sizes take four bytes each and the other six values two each: 4 * 2 + 6 * 2 = 20.
             // The width 300 is 0x012C, hence 2C 01 00 00.
             return Make<COrvelMessageGetFrame>([](auto& m) {
                 m.m_wCompression = 4;
                 m.m_wSmooth = 3;
                 m.m_dwCx = 300;
                 m.m_dwCy = 170;
                 m.m_wStripes = 8;
                 m.m_wQuality = 70;
                 m.m_wMinPostCaptureDelay = 1000;
                 m.m_wRandomPreCaptureDelay = 100;
             });
         },
         Sparse(316, {{0, "B0 04 00 00"}, {296, "04 00 03 00 2C 01 00 00 AA 00 00 00 08 00 46 00 E8 03 64 00"}})},
        {"thumbnail frame",
         [] {
             return Make<COrvelMessageFrameSend>([](auto& m) {
                 // The length counts the 28-byte head as well as the image: 28 + 3 = 31, or 1F.
                 // Header fields 1 and 2 share one slot on the wire, so both are given 0x11 and it
                 // appears once.
                 m.m_nFrameLength = 31;
                 m.m_nHeaderField1 = 0x11;
                 m.m_nHeaderField2 = 0x11;
                 m.m_nHeaderField3 = 0x33;
                 m.m_nHeaderField4 = 0x44;
                 m.m_nHeaderField5 = 0x55;
                 m.m_nHeaderField6 = 0x66;
                 m.m_spImageData = std::make_shared<COrvelMemoryBuffer>(3);
                 m.m_spImageData->Append("\xFF\xD8\xFF", 3);
             });
         },
         Hex("1F 00 00 00 05 00 00 00 11 00 00 00 33 00 00 00 44 00 00 00 55 00 00 00 66 00 00 00 FF D8 FF")},
        {"client info",
         [] {
             return Make<COrvelMessageClientInfo>([](auto& m) {
                 m.m_dwClientValue = 0x0A0B0C0D;
                 m.m_dwClientMcsId = 1002;
             });
         },
         Hex("10 00 00 00 01 00 00 00 0D 0C 0B 0A EA 03 00 00")},
        {"live-view start",
         [] {
             return Make<COrvelMessageLiveViewStart>([](auto& m) {
                 m.m_dwCompression = 80;
                 m.m_dwMaxFPS = 1;
             });
         },
         Hex("50 00 00 00 01 00 00 00")},
        {"live-view stop", [] { return Make<COrvelMessageLiveViewStop>(); }, Bytes{}},
        {"live-view frame",
         [] {
             // This message is filled by loading its bytes, so the case checks that a save returns
             // what was received, including the AA bytes at offset 8.
             auto frame = std::make_shared<COrvelMessageLiveViewFrameSend>();
             LoadFromBytes(*frame, Hex(kLiveViewFrame));
             return frame;
         },
         Hex(kLiveViewFrame)},
    };
    for (const auto& c : cases) {
        const auto message = c.make();
        bool saved = false;
        // Comparing hex text instead of raw bytes makes a mismatch readable in the test output.
        EXPECT_EQ(ToHex(SaveToBytes(*message, &saved)), ToHex(c.bytes)) << c.name;
        EXPECT_TRUE(saved) << c.name;
        // The announced size must equal the bytes really written, also for live-view stop, where
        // both are 0.
        std::uint32_t size = 0;
        EXPECT_TRUE(message->GetSerializedSize(size)) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        // The receiver comes from the same factory because its version must already be right: the
        // version 1 showcase expects the 1024-byte block, not the 17-byte form.
        auto fresh = c.make();
        ASSERT_TRUE(LoadFromBytes(*fresh, c.bytes)) << c.name;
        EXPECT_EQ(ToHex(SaveToBytes(*fresh)), ToHex(c.bytes)) << c.name;
    }
}

TEST(ShowcaseAndFrameMessages, ShowcaseStartVersions)
{
    // A legacy block is read whole, though the showcase writes back only the port.
    COrvelMessageShowcaseStart legacy;
    legacy.m_nMsgVersion = 1;
    // In the block the multicast address lies at 488, the own address at 492 and the port at 496.
    // The 20 at offset 92 must not end up in the display option.
    ASSERT_TRUE(LoadFromBytes(legacy, Sparse(1024, {{0, "04 04"}, {92, "20"}, {488, "FF FF FF FF 7F 00 00 01 63 EA"}})));
    EXPECT_EQ(legacy.m_eDisplayOption, 0);
    EXPECT_EQ(legacy.m_nIpAddress, 0x0100007Fu);
    EXPECT_EQ(legacy.m_nMulticastBroadcastAddr, 0xFFFFFFFFu);

    // Version 0 reads the shared fields only.
    COrvelMessageShowcaseStart old;
    // This form stops after the demo id, 15 bytes in. The presenter id is preset to 5 to show that
    // loading leaves it alone.
    old.m_nMsgVersion = 0;
    old.m_nPresenterMcsId = 5;
    ASSERT_TRUE(LoadFromBytes(old, Hex("01 7F 00 00 01 63 EA FF FF FF FF 04 03 02 01")));
    EXPECT_EQ(old.m_nPresenterMcsId, 5);
    EXPECT_EQ(old.m_nDemoId, 0x01020304u);

    // The default version 2 needs 17 bytes; here the two-byte presenter id is cut in half, and the
    // load must fail.
    COrvelMessageShowcaseStart cut;
    EXPECT_FALSE(LoadFromBytes(cut, Hex("01 7F 00 00 01 63 EA FF FF FF FF 04 03 02 01 EA")));

    std::string text;
    // The dump has its own order, with the port after the multicast address, and leaves out the
    // presenter id.
    COrvelMessageShowcaseStart().Dump(text);
    EXPECT_EQ(text, "| MessageType: COrvelMessageShowcaseStart\n| \tm_nMsgVersion: 2\n| \tm_eDisplayOption: 0"
                    "\n| \tm_nIpAddress: 0\n| \tm_nMulticastBroadcastAddr: 0\n| \tm_nPort: 0\n| \tm_nDemoId: 0");
}

TEST(ShowcaseAndFrameMessages, BlocksWithoutTheirCodeOrSizeDoNotLoad)
{
    // One byte too few, a wrong code (0x04B1 instead of 0x04B0) and no data at all are each
    // refused.
    COrvelMessageGetFrame request;
    EXPECT_FALSE(LoadFromBytes(request, Sparse(315, {{0, "B0 04"}})));
    EXPECT_FALSE(LoadFromBytes(request, Sparse(316, {{0, "B1 04"}})));
    EXPECT_FALSE(LoadFromBytes(request, Bytes{}));

    COrvelMessageClientInfo info;
    EXPECT_FALSE(LoadFromBytes(info, Hex("10 00 00 00 01 00 00 00 0D 0C 0B 0A EA 03 00")));

    // Live-view start: version 1 peers send a block that is read, never written.
    COrvelMessageLiveViewStart start;
    // The two values sit at offset 296 and end the block at 304, so 303 bytes cut into the second
    // one.
    start.m_nMsgVersion = 1;
    ASSERT_TRUE(LoadFromBytes(start, Sparse(304, {{0, "B2 04"}, {296, "50 00 00 00 02 00 00 00"}})));
    EXPECT_EQ(start.m_dwCompression, 80u);
    EXPECT_EQ(start.m_dwMaxFPS, 2u);
    EXPECT_FALSE(LoadFromBytes(start, Sparse(303, {{0, "B2 04"}})));
    // Starts as true so that the false checked below has to come from the failed save.
    bool saved = true;
    SaveToBytes(start, &saved);
    EXPECT_FALSE(saved);
    // These eight bytes are the valid form in WireForms; only the version makes them fail here.
    // The stop message below shows the same with its empty form.
    start.m_nMsgVersion = 0;
    EXPECT_FALSE(LoadFromBytes(start, Hex("50 00 00 00 01 00 00 00")));

    COrvelMessageLiveViewStop stop;
    stop.m_nMsgVersion = 0;
    EXPECT_FALSE(LoadFromBytes(stop, Bytes{}));
}

class ShowcaseAndFrameMessagesLogged : public LoggedTest {};

TEST_F(ShowcaseAndFrameMessagesLogged, ThumbnailFramesMustFillTheStorageExactly)
{
    COrvelMessageFrameSend bare;
    // 0x1C is 28, the length of the head alone. Such a frame is valid and simply has no image, and
    // the value at offset 8 feeds both header fields 1 and 2.
    ASSERT_TRUE(LoadFromBytes(bare, Sparse(28, {{0, "1C 00 00 00 05"}, {8, "07"}})));
    EXPECT_FALSE(bare.GetImageData());
    EXPECT_EQ(bare.GetHeaderField1(), 7u);
    EXPECT_EQ(bare.GetHeaderField2(), 7u);
    EXPECT_EQ(bare.GetFrameLength(), 28u);

    struct Case {
        const char* name;
        Bytes bytes;
        // Null means that only the failed load is checked, not a log text.
        const char* logged;
    };
    // A frame needs kind 5 at offset 4 and a length equal to the storage size. The last case meets
    // both with its 8 bytes and still fails, as it cannot hold the 28-byte head.
    const Case cases[] = {
        {"live-view kind", Sparse(28, {{0, "1C 00 00 00 06"}}),
         "COrvelMessageFrameSend::_LegacyLoad - invalid header message type."},
        {"storage longer than the frame", Sparse(29, {{0, "1C 00 00 00 05"}}),
         "COrvelMessageFrameSend::_LegacyLoad - invalid storage capacity."},
        {"frame longer than the storage", Sparse(28, {{0, "FF FF FF 7F 05"}}),
         "COrvelMessageFrameSend::_LegacyLoad - invalid storage capacity."},
        {"nothing", Bytes{}, "COrvelMessageFrameSend::_LegacyLoad - invalid storage capacity."},
        {"shorter than a head", Hex("08 00 00 00 05 00 00 00"), nullptr},
    };
    for (const auto& c : cases) {
        // Without clearing, a line left by an earlier case could satisfy the check, since three
        // cases expect the same text.
        m_log.Clear();
        COrvelMessageFrameSend frame;
        EXPECT_FALSE(LoadFromBytes(frame, c.bytes)) << c.name;
        EXPECT_FALSE(frame.GetImageData()) << c.name;
        if (c.logged) {
            EXPECT_LOGGED(3, c.logged) << c.name;
        }
    }

    // The face the application reads, with what the engine and the controller stamp on it.
    auto frame = std::make_shared<COrvelMessageFrameSend>();
    frame->m_nSenderMcsId = 1002;
    // The interface pointer shares the object with frame, so the sender id set on the field is
    // visible through it.
    std::shared_ptr<IScreenThumbnailResponseData> face = frame;
    face->SetUserId("student-4");
    EXPECT_EQ(face->GetUserId(), "student-4");
    EXPECT_EQ(face->GetSenderMcsId(), 1002);
    std::string text;
    // Thumbnail frames add nothing to a dump.
    frame->Dump(text);
    EXPECT_EQ(text, "");
}

TEST(ShowcaseAndFrameMessages, LiveViewChunksAreReadWithinTheStoredBytes)
{
    COrvelMessageLiveViewFrameSend frame;
    ASSERT_TRUE(LoadFromBytes(frame, Hex(kLiveViewFrame)));
    const IScreenLiveViewFrame& face = frame;
    EXPECT_EQ(face.GetChunkCount(), 2u);
    EXPECT_EQ(face.GetHeaderField1(), 1u);
    EXPECT_EQ(face.GetHeaderField2(), 2);
    EXPECT_EQ(face.GetHeaderField3(), 3);
    EXPECT_EQ(face.GetHeaderField4(), 8u);
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    const void* data = nullptr;
    int count = 0;
    // Chunk indexes start at 0, so 1 is the second chunk and 2 is already out of range. The head
    // takes 28 bytes and the first chunk 12 + 10, which puts the second at 28 + 22 = 50.
    ASSERT_TRUE(face.GetChunk(1, x, y, width, height, data, count));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 8);
    ASSERT_EQ(count, 20);
    EXPECT_EQ(static_cast<const std::uint8_t*>(data)[0], 0x20) << "the second chunk starts at offset 50";
    EXPECT_FALSE(face.GetChunk(2, x, y, width, height, data, count));

    const Bytes good = Hex(kLiveViewFrame);
    Bytes pastEnd = good;
    // The second chunk's data starts at 50 + 12 = 62. With 20 bytes it ends exactly at 82, the
    // full size; with 0x15 = 21 it would end at 83.
    pastEnd[50] = 0x15;  // the second chunk one byte longer than what was received
    Bytes huge = good;
    // A size of 0xFFFFFFFF tests the bounds check itself: added to 62 in 32 bits it would wrap to
    // 61 and seem to fit.
    huge[50] = 0xFF;
    huge[51] = 0xFF;
    huge[52] = 0xFF;
    huge[53] = 0xFF;
    Bytes manyChunks = good;
    // The chunk count at offset 24 becomes 0xFF0000FF, far more chunks than the 82 bytes can hold.
    manyChunks[24] = 0xFF;
    manyChunks[27] = 0xFF;
    // 27 bytes are one short of the head, so even the chunk count is incomplete.
    const Bytes cut(good.begin(), good.begin() + 27);
    for (const Bytes& bytes : {pastEnd, huge, manyChunks, cut}) {
        COrvelMessageLiveViewFrameSend bad;
        EXPECT_FALSE(LoadFromBytes(bad, bytes)) << ToHex(bytes);
    }
}
