/*
 * Checks how the demo messages are written and read: start, preferences, stop, activate, cursor,
 * frame end, frame update and tile, together with the 1024-byte legacy blocks. A table builds each
 * message, compares its saved bytes and size, and loads the readable forms back to save them
 * again. The tests after it cover what such a round trip cannot show: fields that are not sent,
 * codes that Save changes, and lengths that do not agree with the data. Tile refusals are
 * recognised by their log line, so those tests run on a logging fixture.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/OrvelImage.h"
#include "common/image/OrvelTile.h"
#include "command/messages/OrvelFakeStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageDemoActivate.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoSetPreferences.h"
#include "command/messages/OrvelMessageDemoSetPreferencesLegacy.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoStop.h"
#include "command/messages/OrvelMessageDemoStopLegacy.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "tests/messages/ScreenPacketTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// Makes a message and lets the callback set its fields. T has to be named by the caller, because
// it cannot be deduced from a lambda. Without a callback the function object is empty, and calling
// it would throw, hence the check.
template <class T> std::shared_ptr<T> Make(const std::function<void(T&)>& fill = {})
{
    auto message = std::make_shared<T>();
    if (fill)
        fill(*message);
    return message;
}

// Works on the base class, so start, preferences and the legacy start share one set of values.
// Most of them have differing bytes, which makes a wrong byte order visible: 0x01020304 must
// appear as 04 03 02 01 and port 60001, 0xEA61, as 61 EA.
void FillDemo(COrvelMessageDemo& demo)
{
    demo.m_eDisplayOption = 1;
    demo.m_vipIfTeacherAddr = 0x0100007F;
    // The short wire form omits this address and the display index; both are set so that a test
    // can see them missing after a load.
    demo.m_vipIfMulticastBroadcastAddr = 0xFFFFFFFF;
    demo.m_vipIfTeacherPort = 60001;
    demo.m_nDemoId = 0x01020304;
    demo.m_dwDemoSenderIp = 0x0A0B0C0D;
    demo.m_nSenderId = 1001;
    demo.m_nDisplayIndex = 1;
}

// Returns a 64 x 64 tile whose data is a counting pattern, not a picture that could be decoded.
// The bit depth is left as CreateJpegTile sets it.
std::shared_ptr<IOrvelTile> JpegTile(std::uint8_t row, std::uint8_t column, std::uint32_t bytes)
{
    auto tile = CreateJpegTile();
    tile->SetRow(row);
    tile->SetColumn(column);
    tile->SetWidth(64);
    tile->SetHeight(64);
    std::vector<std::uint8_t> data(bytes);
    // The cast wraps the pattern after 96 bytes: 0xA0 + 95 is 0xFF and the next byte is 0x00.
    for (std::uint32_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    tile->SetData(data.data(), bytes);
    return tile;
}

// The 719-byte activate packet of a 1366 x 768 demo screen.
Bytes DemoActivatePacket()
{
    // The first word, 0x2CF, is the full length 719, and the word at offset 5, 0x2CB, is 715, four
    // less. Width and height, 56 05 and 00 03, appear at 319 and again as the last four bytes, so
    // another screen size changes both places.
    return Sparse(719, {
                           {0, "CF 02 00 00 03 CB 02 00 00 04 00 06 04"},
                           {17, "01 00 30 00 B0 01"},
                           {283, "01 00 18 00 01 00 02 00 00 02 00 00 00 00 00 00 01 00 00 00"},
                           {307, "02 00 20 00 20 00 01 00 01 00 01 00 56 05 00 03 00 00 01 00 01 00"},
                           {339, "03 00 44 01"},
                           {609, "FF 00 BC 02 02 00 00 01 02 03 04 FF 14 FF FF FF FF"},
                           {647, "A1 02 00 00"},
                           {663, "04 00 28 00"},
                           {691, "00 02 00 40"},
                           {703, "0A 00 08 00 00 01 00 00 00 00 00 00 56 05 00 03"},
                       });
}

}  // namespace

// Every demo message as it goes on the wire; those that can be read back are
// loaded into a fresh object and must save the same bytes again.
TEST(DemoMessages, WireForms)
{
    struct Case {
        const char* name;
        // A factory and not a finished message, because rows that reload need a second object set
        // up in the same way.
        std::function<std::shared_ptr<COrvelMessageBase>()> make;
        Bytes bytes;
        // False for forms that are compared as written but not loaded again here.
        bool reloads;
    };
    // Two families of bytes appear below. Plain messages begin with type and version, as in 22 01.
    // Packets begin with their own length as a 32-bit word: the version 1 cursor starts with 12 00
    // 00 00 for its 18 bytes, the frame end with 14 00 00 00 for 20 and the tile with 25 00 00 00
    // for 37.
    const Case cases[] = {
        {"start", [] { return Make<COrvelMessageDemoStart>(FillDemo); },
         Hex("22 01 01 7F 00 00 01 61 EA 04 03 02 01 0D 0C 0B 0A E9 03"), true},
        {"preferences", [] { return Make<COrvelMessageDemoSetPreferences>(FillDemo); },
         Hex("24 01 01 7F 00 00 01 61 EA 04 03 02 01 0D 0C 0B 0A E9 03"), true},
        {"stop", [] { return Make<COrvelMessageDemoStop>([](auto& m) { m.m_nChannelId = 0x8001; }); },
         Hex("23 02 01 80"), true},
        {"legacy stop saves as the stop", [] { return Make<COrvelMessageDemoStopLegacy>(); }, Hex("23 02 00 00"),
         false},
        {"activate, message form",
         [] {
             return Make<COrvelMessageDemoActivate>([](auto& m) {
                 m.m_nSourceDesktopWidth = 1366;
                 m.m_nSourceDesktopHeight = 768;
                 // The origin field is unsigned but carries a signed position: 0xFFFFFF00 is -256
                 // in two's complement and is written as 00 FF FF FF.
                 m.m_nDesktopOriginX = 0xFFFFFF00;
                 m.m_nDesktopOriginY = 2;
                 m.m_nPreferredBitsPerPixel = 32;
                 // The rectangle goes out as four 16-bit values, so -1 becomes FF FF and 1366
                 // becomes 56 05.
                 m.m_rcSourceClippedRect = {-1, 0, 1366, 768};
             });
         },
         Hex("25 01 56 05 00 00 00 03 00 00 00 FF FF FF 02 00 00 00 20 00 FF FF 00 00 56 05 00 03"), true},
        {"activate, legacy packet",
         [] {
             return Make<COrvelMessageDemoActivate>([](auto& m) {
                 m.m_nSourceDesktopWidth = 1366;
                 m.m_nSourceDesktopHeight = 768;
                 m.m_nPreferredBitsPerPixel = 32;
                 m.m_rcSourceClippedRect = {0, 0, 1366, 768};
                 // This flag alone selects the 719-byte packet; the other fields would just as
                 // well fit the 28-byte message form.
                 m.m_bLegacyPacket = true;
             });
         },
         DemoActivatePacket(), false},
        {"cursor, version 1 packet",
         [] {
             // A new cursor message has version 1, which selects the packet. Its last four bytes
             // are the position: 64 00 is 100 and 32 00 is 50.
             return Make<COrvelMessageDemoMoveCursor>([](auto& m) {
                 m.m_nXPosition = 100;
                 m.m_nYPosition = 50;
             });
         },
         Hex("12 00 00 00 02 06 00 00 00 00 00 0D 00 00 64 00 32 00"), false},
        {"cursor, other versions",
         [] {
             return Make<COrvelMessageDemoMoveCursor>([](auto& m) {
                 // With another version the cursor is written as header and two signed 16-bit
                 // values, and this form can be loaded again.
                 m.m_nMsgVersion = 2;
                 m.m_nXPosition = -2;
                 m.m_nYPosition = 50;
             });
         },
         Hex("28 02 FE FF 32 00"), true},
        {"frame end", [] { return Make<COrvelMessageDemoFrameEnd>(); },
         Hex("14 00 00 00 0D 65 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), true},
        {"frame update without image", [] { return Make<COrvelMessageDemoUpdateFrame>(); }, Hex("27 01 00"), true},
        {"frame update with image",
         [] {
             // After the header come a flag byte saying that an image follows, width and height at
             // two bytes each, the bit depth, a 32-bit data length and the data. Without an image
             // the flag is 0 and the message ends there.
             return Make<COrvelMessageDemoUpdateFrame>([](auto& m) {
                 auto image = std::make_unique<OrvelImage>(CreateImage(1, 1, 32));
                 image->SetData("\xAA\xBB\xCC\xDD", 4);
                 m.SetImage(std::move(image));
             });
         },
         Hex("27 01 01 01 00 01 00 20 04 00 00 00 AA BB CC DD"), true},
        // Save writes whatever the buffer holds, so Load must take it back.
        {"frame update with fewer bytes than its pixels",
         [] {
             return Make<COrvelMessageDemoUpdateFrame>([](auto& m) {
                 auto image = std::make_unique<OrvelImage>(CreateImage(1, 1, 32));
                 image->SetData("\xAA\xBB\xCC\xDD", 4);
                 // Two pixels of 32 bits would take 8 bytes, but the buffer still has 4, and the
                 // length field reports the 4.
                 image->SetWidth(2);
                 m.SetImage(std::move(image));
             });
         },
         Hex("27 01 01 02 00 01 00 20 04 00 00 00 AA BB CC DD"), true},
        {"tile", [] { return Make<COrvelMessageDemoTile>([](auto& m) { m.m_spTile = JpegTile(2, 200, 3); }); },
         Hex("25 00 00 00 03 21 00 00 00 04 00 11 02 00 00 00 C8 FF FF FF 20 00 00 00 40 00 00 00 40 00 00 00 03 00"
             " A0 A1 A2"),
         true},
    };
    for (const auto& c : cases) {
        const auto message = c.make();
        bool saved = false;
        EXPECT_EQ(ToHex(SaveToBytes(*message, &saved)), ToHex(c.bytes)) << c.name;
        // Checked apart from the bytes, so that a save that reports failure after writing the
        // right output is noticed.
        EXPECT_TRUE(saved) << c.name;
        std::uint32_t size = 0;
        EXPECT_TRUE(message->GetSerializedSize(size)) << c.name;
        // For packets this size also has to match the length they announce in their first word.
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        if (!c.reloads)
            continue;
        // Loaded over an object made the same way, the bytes must come back unchanged.
        auto fresh = c.make();
        // The cursor row depends on this setup: a default cursor has version 1 and would refuse
        // the bytes, while the factory sets version 2.
        ASSERT_TRUE(LoadFromBytes(*fresh, c.bytes)) << c.name;
        EXPECT_EQ(ToHex(SaveToBytes(*fresh)), ToHex(c.bytes)) << c.name;
    }
}

TEST(DemoMessages, StartKeepsOnlyTheSerializedFieldsAndDumpsWithoutHeader)
{
    // The second object starts from defaults, so whatever it holds after the load came over the
    // wire or is an initial value. The broadcast address and the display index stay 0 although the
    // sender had set them.
    COrvelMessageDemoStart start;
    FillDemo(start);
    COrvelMessageDemoStart back;
    ASSERT_TRUE(LoadFromBytes(back, SaveToBytes(start)));
    EXPECT_EQ(back.m_eDisplayOption, 1);
    EXPECT_EQ(back.m_vipIfTeacherPort, 60001);
    EXPECT_EQ(back.m_nSenderId, 1001);
    EXPECT_EQ(back.m_vipIfMulticastBroadcastAddr, 0u);
    EXPECT_EQ(back.m_dwMsgType, 34u);
    EXPECT_EQ(back.m_nDisplayIndex, 0);

    std::string text;
    start.Dump(text);
    // Dump shows more than the wire does: it includes the broadcast address and the 32-bit type,
    // 34, which is the 0x22 of the header. Addresses are printed as plain decimal numbers, so
    // 0x0100007F reads 16777343.
    EXPECT_EQ(text, "\n| \tm_eDisplayOption: 1\n| \tm_vipIfTeacherAddr: 16777343"
                    "\n| \tm_vipIfMulticastBroadcastAddr: 4294967295\n| \tm_vipIfTeacherPort: 60001"
                    "\n| \tm_nDemoId: 16909060\n| \tm_nSenderId: 1001\n| \tm_dwMsgType: 34"
                    "\n| \tm_dwDemoSenderIp: 168496141");
    EXPECT_EQ(COrvelMessageDemoSetPreferences().GetClassName(), "COrvelMessageDemoSetPreferences");
}

TEST(DemoMessages, LegacyCommandBlocks)
{
    // Saving: the start becomes code 1012 (and stays so), with its fields; the
    // flags word stays 0 whatever the display option.
    COrvelMessageDemoStartLegacy start;
    FillDemo(start);
    // The fields sit at fixed offsets: sender address at 452, broadcast address at 488, teacher
    // address at 492, port at 496 and demo id at 500. The port is followed by two zero bytes
    // before the id.
    const Bytes block = Sparse(1024, {{0, "F4 03 00 00"},
                                      {452, "0D 0C 0B 0A"},
                                      {488, "FF FF FF FF 7F 00 00 01 61 EA 00 00 04 03 02 01"}});
    EXPECT_EQ(SaveToBytes(start), block);
    EXPECT_EQ(start.m_dwMsgType, 1012u);
    EXPECT_EQ(SaveToBytes(start), block) << "a second save writes 1012 again";

    bool saved = true;
    // Preferences have no block to save, so nothing is written and the save reports failure; the
    // object holds code 1095 afterwards all the same.
    COrvelMessageDemoSetPreferencesLegacy preferences;
    EXPECT_TRUE(SaveToBytes(preferences, &saved).empty());
    EXPECT_FALSE(saved);
    EXPECT_EQ(preferences.m_dwMsgType, 1095u);

    // Loading: either code, the display option from flag 0x20 at 92.
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
        std::int32_t displayOption;
    };
    // The option is the inverse of the flag: 0x20 set gives 0, clear gives 1. A block may be
    // shorter than 1024 bytes, but it must reach the end of the demo id, 500 + 4 = 504. 47 04 is
    // 1095 and F4 03 is 1012; F6 03 is neither and is refused.
    const Case cases[] = {
        {"start, flag set", Sparse(1024, {{0, "F4 03"}, {92, "20"}, {492, "7F 00 00 01 61 EA"}}), true, 0},
        {"preferences, flag clear", Sparse(600, {{0, "47 04"}, {492, "7F 00 00 01 61 EA"}}), true, 1},
        {"shortest block", Sparse(504, {{0, "F4 03"}, {492, "7F 00 00 01 61 EA"}}), true, 1},
        {"503 bytes", Sparse(503, {{0, "F4 03"}}), false, -1},
        {"other code", Sparse(1024, {{0, "F6 03"}}), false, -1},
    };
    for (const auto& c : cases) {
        COrvelMessageDemoStartLegacy loaded;
        // A value that no load produces shows that a refused block leaves the option untouched.
        loaded.m_eDisplayOption = -1;
        EXPECT_EQ(LoadFromBytes(loaded, c.bytes), c.loads) << c.name;
        EXPECT_EQ(loaded.m_eDisplayOption, c.displayOption) << c.name;
        if (c.loads) {
            EXPECT_EQ(loaded.m_vipIfTeacherAddr, 0x0100007Fu) << c.name;
            EXPECT_EQ(loaded.m_vipIfTeacherPort, 60001) << c.name;
        }
    }
}

TEST(DemoMessages, VersionQuirksThatPeersRelyOn)
{
    // A version-1 stop carries no channel id, yet a stop always writes one.
    COrvelMessageDemoStop stop;
    // Set before loading, so that the test can tell a kept channel id from one that was read.
    stop.m_nChannelId = 7;
    ASSERT_TRUE(LoadFromBytes(stop, Hex("23 01")));
    EXPECT_EQ(stop.m_nMsgVersion, 1);
    EXPECT_EQ(stop.m_nChannelId, 7);
    // Loading changed the version to 1, and Save writes that version but still adds the channel
    // id.
    EXPECT_EQ(ToHex(SaveToBytes(stop)), "23 01 07 00");

    // The legacy stop reads nothing and succeeds on any storage.
    COrvelMessageDemoStopLegacy legacyStop;
    EXPECT_TRUE(LoadFromBytes(legacyStop, Bytes{}));
    EXPECT_EQ(legacyStop.m_nMsgType, 35);
    EXPECT_EQ(legacyStop.GetClassName(), "COrvelMessageDemoStop");

    // A version-1 cursor (as the factory makes it) never loads.
    COrvelMessageDemoMoveCursor cursor;
    EXPECT_FALSE(LoadFromBytes(cursor, Hex("28 01 01 00 02 00")));

    // The frame end is written only into an empty storage.
    COrvelMessageDemoFrameEnd end;
    // One byte already in the storage is enough for Save to refuse.
    COrvelMemStorage used;
    used.WriteUInt8(1);
    EXPECT_FALSE(end.Save(used));
    // One byte is missing: the first word says 20 and the storage has 19.
    EXPECT_FALSE(LoadFromBytes(end, Hex("14 00 00 00 0D 65 00 00 00 00 00 00 00 00 00 00 00 00 00")));

    // GetClassName does not follow the C++ class names here, so expected text has to use the names
    // it returns.
    EXPECT_EQ(COrvelMessageDemoUpdateFrame().GetClassName(), "COrvelMessageDemoUpdateTiles");
    EXPECT_EQ(COrvelMessageDemoTile().GetClassName(), "COrvelMessageDemoTileImpl");
}

// Gives the tile tests access to m_log through LoggedTest.
class DemoMessagesLogged : public LoggedTest {};

// A tile packet is a 34-byte header and the data. With 1000 bytes the first word is 1034, 0x40A,
// and the word at offset 5 is 1030, 0x406.
TEST_F(DemoMessagesLogged, TilePacketsLoadIntoJpegTiles)
{
    COrvelMessageDemoTile sent;
    sent.m_spTile = JpegTile(11, 21, 1000);
    // Set explicitly because the value is compared after loading and the helper does not set it.
    sent.m_spTile->SetBitsPerPixel(32);
    const Bytes packet = SaveToBytes(sent);
    ASSERT_EQ(packet.size(), 1034u);
    EXPECT_EQ(ToHex(Bytes(packet.begin(), packet.begin() + 9)), "0A 04 00 00 03 06 04 00 00");

    COrvelMessageDemoTile received;
    ASSERT_TRUE(LoadFromBytes(received, packet));
    ASSERT_TRUE(received.m_spTile);
    EXPECT_EQ(received.m_spTile->GetFormat(), kImageFormatJpeg);
    EXPECT_EQ(received.m_spTile->GetRow(), 11);
    EXPECT_EQ(received.m_spTile->GetColumn(), 21);
    EXPECT_EQ(received.m_spTile->GetWidth(), 64);
    EXPECT_EQ(received.m_spTile->GetBitsPerPixel(), 32);
    const auto data = received.m_spTile->GetBuffer();
    ASSERT_EQ(data->GetSize(), 1000u);
    // The data begins right after the header, at offset 34.
    EXPECT_EQ(std::memcmp(data->GetData(), packet.data() + 34, 1000), 0);
}

TEST_F(DemoMessagesLogged, TilePacketsThatDoNotAddUpAreRefused)
{
    // With 8 data bytes the packet has 42 bytes. Each variant below breaks one of the lengths that
    // have to agree.
    Bytes packet = SaveToBytes(*Make<COrvelMessageDemoTile>([](auto& m) { m.m_spTile = JpegTile(0, 0, 8); }));
    struct Case {
        const char* name;
        Bytes bytes;
        const char* logged;
    };
    // The storage has 43 bytes while the first word still says 42.
    Bytes longer = packet;
    longer.push_back(0);
    Bytes overlong = packet;
    overlong[32] = 9;  // one data byte more than the packet holds
    // 0x22 is 34, so the packet length is right and the refusal comes from the data length of 0.
    Bytes empty = Sparse(34, {{0, "22"}});
    const Case cases[] = {
        {"storage larger than the first word", longer,
         "COrvelMessageDemoTile::_LegacyLoad - invalid written bytes count."},
        {"data length past the packet", overlong, "COrvelMessageDemoTile::_LegacyLoad - invalid demo tile data."},
        {"no data", empty, "COrvelMessageDemoTile::_LegacyLoad - invalid demo tile data."},
        {"nothing", Bytes{}, "COrvelMessageDemoTile::_LegacyLoad - invalid written bytes count."},
    };
    for (const auto& c : cases) {
        // Two rows expect the same line, so the log is emptied to make sure that the current row
        // wrote it.
        m_log.Clear();
        COrvelMessageDemoTile tile;
        EXPECT_FALSE(LoadFromBytes(tile, c.bytes)) << c.name;
        EXPECT_LOGGED(3, c.logged) << c.name;
    }
}

TEST_F(DemoMessagesLogged, TilesThatTheSixteenBitLengthsCannotCarryAreNotSent)
{
    COrvelMessageDemoTile tile;
    // Starts as true so that the false below has to come from SaveToBytes; a message without a
    // tile is refused and writes nothing.
    bool saved = true;
    EXPECT_TRUE(SaveToBytes(tile, &saved).empty());
    EXPECT_FALSE(saved);
    EXPECT_LOGGED(3, "COrvelMessageDemoTile::_LegacySave - invalid demo tile data.");

    // The largest tile that can be sent: 65505 + 34 = 65539 bytes, whose inner length is 65539 - 4
    // = 65535, the highest 16-bit value. The data length at offset 32 is 0xFFE1.
    tile.m_spTile = JpegTile(0, 0, 65505);
    const Bytes largest = SaveToBytes(tile, &saved);
    EXPECT_TRUE(saved);
    ASSERT_EQ(largest.size(), 65539u);
    EXPECT_EQ(ToHex(Bytes(largest.begin() + 5, largest.begin() + 9)), "FF FF 00 00");
    EXPECT_EQ(ToHex(Bytes(largest.begin() + 32, largest.begin() + 34)), "E1 FF");

    // One more data byte would make the inner length 65536. The data length alone would still fit,
    // so the inner length sets the limit.
    tile.m_spTile = JpegTile(0, 0, 65506);
    EXPECT_TRUE(SaveToBytes(tile, &saved).empty());
    EXPECT_FALSE(saved);
    EXPECT_LOGGED(3, "COrvelMessageDemoTile::_LegacySave - demo tile data too large.");
    COrvelFakeStorage counter;
    // The limit also applies with the fake storage as target, so the refusal does not depend on
    // where the bytes go.
    EXPECT_FALSE(tile.Save(counter));
}

TEST(DemoMessages, FrameUpdateSizesFromThePeerAreCheckedBeforeAllocating)
{
    struct Case {
        const char* name;
        const char* bytes;
    };
    // The first row announces 4294967295 bytes with 4 present, the second 5 with 4. In the third
    // the width 01 40 is 0x4001, or 16385, and the data length is 0, so the width has to be
    // checked by itself. The last one ends in the middle of the height.
    const Case cases[] = {
        {"4 GiB of bytes announced", "27 01 01 01 00 01 00 20 FF FF FF FF AA BB CC DD"},
        {"one byte more than present", "27 01 01 01 00 01 00 20 05 00 00 00 AA BB CC DD"},
        {"width above the cap", "27 01 01 01 40 00 00 20 00 00 00 00"},
        {"cut header", "27 01 01 01 00 01"},
    };
    for (const auto& c : cases) {
        COrvelMessageDemoUpdateFrame frame;
        EXPECT_FALSE(LoadFromBytes(frame, Hex(c.bytes))) << c.name;
        // A failed load may or may not leave an image object behind; if there is one, a capacity
        // of 0 proves that no memory was reserved for the announced size.
        if (frame.GetImage()) {
            EXPECT_EQ(frame.GetImage()->GetBuffer()->GetCapacity(), 0u) << c.name;
        }
    }

    COrvelMessageDemoUpdateFrame frame;
    ASSERT_TRUE(LoadFromBytes(frame, Hex("27 01 01 01 00 01 00 20 04 00 00 00 AA BB CC DD")));
    // Taking the image hands ownership to the caller and leaves the frame without one, so a second
    // call would find nothing.
    auto image = frame.TakeImage();
    ASSERT_TRUE(image);
    EXPECT_FALSE(frame.GetImage());
    // The wire form has no format field; a loaded frame image is marked as raw pixels.
    EXPECT_EQ(image->GetFormat(), kImageFormatRaw);
    EXPECT_EQ(image->GetBuffer()->GetSize(), 4u);
}
