/*
 * Checks the remote control messages against their exact wire bytes, in both directions, along
 * with the packets they must refuse and the text of their dumps. Tables pair a message, or a
 * packet, with the expected outcome; SaveToBytes and LoadFromBytes carry each case across, and
 * bytes are compared as hexadecimal text so that a mismatch can be read. Refusal cases mostly
 * start from a good packet and change one place in it.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/OrvelTile.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageRemoteControlActivate.h"
#include "command/messages/OrvelMessageRemoteControlFrameEnd.h"
#include "command/messages/OrvelMessageRemoteControlHookCommand.h"
#include "command/messages/OrvelMessageRemoteControlStart.h"
#include "command/messages/OrvelMessageRemoteControlStop.h"
#include "command/messages/OrvelMessageRemoteControlStopLegacy.h"
#include "command/messages/OrvelMessageRemoteControlUpdateTiles.h"
#include "tests/messages/ScreenPacketTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// T is always named by the caller, which lets a generic lambda convert to the std::function
// parameter. The default is an empty function, which tests as false, so the message keeps its
// constructed values.
template <class T> std::shared_ptr<T> Make(const std::function<void(T&)>& fill = {})
{
    auto message = std::make_shared<T>();
    if (fill)
        fill(*message);
    return message;
}

// Row 3, column 4, width 64 and height 32 all differ, so swapped fields would show in the packet.
std::shared_ptr<IOrvelTile> Tile(const char* data)
{
    auto tile = CreateJpegTile();
    tile->SetRow(3);
    tile->SetColumn(4);
    tile->SetWidth(64);
    tile->SetHeight(32);
    // The length stops before the terminating zero, so "JPG" gives three data bytes. Data
    // containing a zero byte would be cut there.
    tile->SetData(data, static_cast<std::uint32_t>(std::char_traits<char>::length(data)));
    return tile;
}

}  // namespace

TEST(RemoteControlMessages, WireForms)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<COrvelMessageBase>()> make;
        Bytes bytes;
        // False for the messages that write nothing and so leave no bytes to load again. Their
        // save must still report success.
        bool reloads;
    };
    const Case cases[] = {
        {"start, version 1 writes nothing", [] { return Make<COrvelMessageRemoteControlStart>(); }, Bytes{}, false},
        {"start, new form without header",
         [] {
             return Make<COrvelMessageRemoteControlStart>([](auto& m) {
                 // At version 1, the version of the first row, the message saves nothing; version
                 // 2 selects the form with the fields below, which go out in the order they are
                 // set here. Numbers are little-endian, so the port 60001 (0xEA61) becomes 61 EA.
                 m.m_nMsgVersion = 2;
                 m.m_eDisplayOption = 1;
                 m.m_nIpAddress = 0x0100007F;
                 m.m_nPort = 60001;
                 m.m_nMulticastBroadcastAddr = 0xFFFFFFFF;
                 m.m_nDemoId = 0x01020304;
             });
         },
         Hex("01 7F 00 00 01 61 EA FF FF FF FF 04 03 02 01"), true},
        {"stop", [] { return Make<COrvelMessageRemoteControlStop>(); }, Hex("2E 01"), true},
        {"legacy stop writes nothing", [] { return Make<COrvelMessageRemoteControlStopLegacy>(); }, Bytes{}, false},
        {"tiles", [] { return Make<COrvelMessageRemoteControlUpdateTiles>([](auto& m) { m.m_spTile = Tile("JPG"); }); },
         Hex("25 00 00 00 03 21 00 00 00 04 00 11 03 00 00 00 04 00 00 00 20 00 00 00 40 00 00 00 20 00 00 00 03 00"
             " 4A 50 47"),
         true},
        {"hook command, mouse",
         [] {
             return Make<COrvelMessageRemoteControlHookCommand>([](auto& m) {
                 m.m_eCommandType = COrvelMessageRemoteControlHookCommand::eMouse;
                 // 6553650 is 0x00640032, written as 32 00 64 00: the low word is 50 and the high
                 // word 100.
                 m.m_dwParam = 6553650;
                 m.m_dwMouseButtonFlags = 1;
                 // Set only to show that it stays out of the packet: a mouse command ends with its
                 // button flags.
                 m.m_dwVirtualKey = 99;
             });
         },
         Hex("0B 00 01 32 00 64 00 01 00 00 00"), true},
        {"hook command, key",
         [] {
             return Make<COrvelMessageRemoteControlHookCommand>([](auto& m) {
                 m.m_eCommandType = COrvelMessageRemoteControlHookCommand::eKey;
                 m.m_dwParam = 0x1E;
                 m.m_dwVirtualKey = 0x41;
                 // The counterpart for a key: the last four bytes hold the virtual key 0x41, and
                 // these flags must not appear.
                 m.m_dwMouseButtonFlags = 7;
             });
         },
         Hex("0B 00 00 1E 00 00 00 41 00 00 00"), true},
        {"hook command, kind 3",
         [] {
             return Make<COrvelMessageRemoteControlHookCommand>([](auto& m) {
                 m.m_eCommandType = COrvelMessageRemoteControlHookCommand::eCommand4;
                 m.m_dwParam = 5;
                 // This kind writes zeros in the last field, even though a virtual key is set.
                 m.m_dwVirtualKey = 0x41;
             });
         },
         Hex("0B 00 03 05 00 00 00 00 00 00 00"), true},
        {"activate",
         [] {
             return Make<COrvelMessageRemoteControlActivate>([](auto& m) {
                 // Distinct values let each field be traced: 1024 and 768 appear as 00 04 00 03,
                 // the origin 5 and 6 as two 32-bit numbers at offset 331, and the rectangle 1 to
                 // 4 as the last four words. The packet opens with its own length, 719, as CF 02.
                 m.m_nSourceDesktopWidth = 1024;
                 m.m_nSourceDesktopHeight = 768;
                 m.m_nDesktopOriginX = 5;
                 m.m_nDesktopOriginY = 6;
                 m.m_nPreferredBitsPerPixel = 16;
                 m.m_wLeftSourceClippedRect = 1;
                 m.m_wTopSourceClippedRect = 2;
                 m.m_wRightSourceClippedRect = 3;
                 m.m_wBottomSourceClippedRect = 4;
             });
         },
         Sparse(719, {
                         {0, "CF 02 00 00 03 CB 02 00 00 04 00 06 04"},
                         {283, "01 00 18 00 01 00 02 00 00 02 00 00 00 00 00 00 01 00 00 00"},
                         {307, "02 00 20 00 10 00 01 00 01 00 01 00 00 04 00 03 01 00 01 00 01 00 00 00"},
                         {331, "05 00 00 00 06 00 00 00 03 00 44 01 74 65 73 74"},
                         {609, "FF 00 BC 02 02 00 00 01 02 03 04 FF 14 FF FF FF FF"},
                         {647, "A1 02 00 00"},
                         {663, "04 00 28 00"},
                         {691, "00 02 00 40"},
                         {703, "0A 00 08 00 00 01 00 00 01 00 02 00 03 00 04 00"},
                     }),
         true},
        {"frame end", [] { return Make<COrvelMessageRemoteControlFrameEnd>(); },
         Hex("14 00 00 00 0D 65 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), true},
    };
    for (const auto& c : cases) {
        const auto message = c.make();
        bool saved = false;
        EXPECT_EQ(ToHex(SaveToBytes(*message, &saved)), ToHex(c.bytes)) << c.name;
        EXPECT_TRUE(saved) << c.name;
        if (!c.reloads)
            continue;
        // Uses the row's own factory so that the start message is at version 2 again; a default
        // one saves nothing. After the load, a second save has to give the same bytes.
        auto fresh = c.make();
        ASSERT_TRUE(LoadFromBytes(*fresh, c.bytes)) << c.name;
        EXPECT_EQ(ToHex(SaveToBytes(*fresh)), ToHex(c.bytes)) << c.name;
    }
}

TEST(RemoteControlMessages, StartLoadsEitherScreenTilesBlock)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
    };
    // From offset 488 the block holds the broadcast address, the IP address at 492, the port at
    // 496 and, after two bytes of padding, the demo id at 500. The id ends at 504, which is why
    // 503 bytes are too short. The first two bytes are the code: F6 03 and 04 04 are taken, F4 03
    // is not, even at full size.
    const Case cases[] = {
        {"remote control", Sparse(1024, {{0, "F6 03"}, {92, "20"}, {488, "FF FF FF FF 7F 00 00 01 61 EA 00 00 09"}}),
         true},
        {"showcase", Sparse(504, {{0, "04 04"}, {488, "FF FF FF FF 7F 00 00 01 61 EA 00 00 09"}}), true},
        {"short", Sparse(503, {{0, "F6 03"}}), false},
        {"demo start code", Sparse(1024, {{0, "F4 03"}}), false},
    };
    for (const auto& c : cases) {
        COrvelMessageRemoteControlStart start;
        EXPECT_EQ(LoadFromBytes(start, c.bytes), c.loads) << c.name;
        if (!c.loads)
            continue;
        EXPECT_EQ(start.m_nIpAddress, 0x0100007Fu) << c.name;
        EXPECT_EQ(start.m_nPort, 60001) << c.name;
        EXPECT_EQ(start.m_nMulticastBroadcastAddr, 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(start.m_nDemoId, 9u) << c.name;
        // The first row has 20 at offset 92 and expects option 0; the showcase row has zero there
        // and expects 1.
        EXPECT_EQ(start.m_eDisplayOption, c.bytes[92] ? 0 : 1) << c.name;
    }
}

TEST(RemoteControlMessages, PacketsThatDoNotMatchTheirLengthOrTypeAreRefused)
{
    // A good packet of 37 bytes. Each copy below differs from it in one place, so a refusal can be
    // put down to that place.
    const Bytes tile = SaveToBytes(*Make<COrvelMessageRemoteControlUpdateTiles>([](auto& m) { m.m_spTile = Tile("JPG"); }));
    Bytes longer = tile;
    // The length at the front still says 37 while 38 bytes are present.
    longer.push_back(0);
    Bytes notTile = tile;
    // Offset 11 holds the record type, 0x11 in a tile packet.
    notTile[11] = 13;
    Bytes badInner = tile;
    // The inner length at offset 5 is 0x21, or 33: the 37 bytes less the four of the outer length.
    // 0x22 no longer agrees with it.
    badInner[5] = 0x22;
    Bytes overlong = tile;
    // The data size at offset 32 now promises four bytes where three follow.
    overlong[32] = 4;
    for (const Bytes& bytes : {longer, notTile, badInner, overlong, Bytes{}}) {
        COrvelMessageRemoteControlUpdateTiles message;
        EXPECT_FALSE(LoadFromBytes(message, bytes)) << ToHex(bytes);
    }

    COrvelMessageRemoteControlActivate activate;
    activate.m_nSourceDesktopWidth = 800;
    Bytes packet = SaveToBytes(activate);
    Bytes subtype = packet;
    subtype[12] = 5;
    // Drops the last byte, while the length written at the start still counts it.
    Bytes cut(packet.begin(), packet.end() - 1);
    for (const Bytes& bytes : {subtype, cut}) {
        COrvelMessageRemoteControlActivate message;
        EXPECT_FALSE(LoadFromBytes(message, bytes));
    }

    // The frame end takes whatever follows the 0D 65 record, but nothing else.
    struct Case {
        const char* bytes;
        bool loads;
    };
    // The length counts the whole packet, itself included, so 0A fits these ten bytes and 0B
    // doesn't. The last row has a matching length but ends inside the two-byte record code.
    const Case ends[] = {
        {"0A 00 00 00 0D 65 12 34 56 78", true},
        {"0A 00 00 00 0D 66 00 00 00 00", false},
        {"0B 00 00 00 0D 65 00 00 00 00", false},
        {"05 00 00 00 0D", false},
    };
    for (const auto& c : ends) {
        COrvelMessageRemoteControlFrameEnd end;
        EXPECT_EQ(LoadFromBytes(end, Hex(c.bytes)), c.loads) << c.bytes;
    }
}

TEST(RemoteControlMessages, HookCommandKindsAndTheirFields)
{
    COrvelMessageRemoteControlHookCommand mouse;
    ASSERT_TRUE(LoadFromBytes(mouse, Hex("0B 00 01 32 00 64 00 01 00 00 00")));
    EXPECT_EQ(mouse.m_eCommandType, COrvelMessageRemoteControlHookCommand::eMouse);
    // A load fills both the field of its kind and m_dwParam with the same number: the position for
    // a mouse, the scan code for a key.
    EXPECT_EQ(mouse.m_dwMousePos, 6553650u);
    EXPECT_EQ(mouse.m_dwParam, 6553650u);
    EXPECT_EQ(mouse.m_dwMouseButtonFlags, 1u);
    EXPECT_EQ(mouse.m_nLength, 11);

    COrvelMessageRemoteControlHookCommand key;
    // The trailing FF lies beyond the 11 bytes that the length declares and is tolerated here,
    // unlike the extra byte after a tile packet.
    ASSERT_TRUE(LoadFromBytes(key, Hex("0B 00 00 1E 00 00 00 41 00 00 00 FF")));
    EXPECT_EQ(key.m_eCommandType, COrvelMessageRemoteControlHookCommand::eKey);
    EXPECT_EQ(key.m_dwKeyScanCode, 0x1Eu);
    EXPECT_EQ(key.m_dwVirtualKey, 0x41u);
    std::string text;
    key.Dump(text);
    // The dumped kind is the enum's value, not the wire byte: a key is 00 in the packet and 1
    // here.
    EXPECT_EQ(text, "| MessageType: COrvelMessageRemoteControlHookCommand\n| \tm_nMsgVersion: 1\n| \tm_nLength: 11"
                    "\n| \tstatic_cast<orvel::v_int8_t>(m_eCommandType): 1\n| \tm_dwMousePos: 0"
                    "\n| \tm_dwMouseButtonFlags: 0\n| \tm_dwKeyScanCode: 30\n| \tm_dwVirtualKey: 0x41\n| \tm_dwParam: 30");

    COrvelMessageRemoteControlHookCommand unknown;
    // Kind 04 is one past the highest known one. The load fails and leaves the type as eInvalid,
    // which then also blocks the save below.
    EXPECT_FALSE(LoadFromBytes(unknown, Hex("0B 00 04 00 00 00 00 00 00 00 00")));
    EXPECT_EQ(unknown.m_eCommandType, COrvelMessageRemoteControlHookCommand::eInvalid);
    // Declares 11 bytes but holds ten.
    EXPECT_FALSE(LoadFromBytes(unknown, Hex("0B 00 01 00 00 00 00 00 00 00")));
    bool saved = true;
    EXPECT_TRUE(SaveToBytes(unknown, &saved).empty());
    EXPECT_FALSE(saved) << "an invalid type is not written";
}

// Separate from the plain tests because GoogleTest requires all tests of one suite to use the same
// fixture class.
class RemoteControlMessagesLogged : public LoggedTest {};

TEST_F(RemoteControlMessagesLogged, DumpsAndTheTilelessSave)
{
    COrvelMessageRemoteControlUpdateTiles tiles;
    std::string text;
    // With no tile set, the dump stops after the version line instead of reading through the empty
    // pointer.
    tiles.Dump(text);
    EXPECT_EQ(text, "| MessageType: COrvelMessageRemoteControlUpdateTiles\n| \tm_nMsgVersion: 1");
    // Starts as true, so the false below must come from the failed save.
    bool saved = true;
    SaveToBytes(tiles, &saved);
    EXPECT_FALSE(saved);
    EXPECT_LOGGED(3, "COrvelMessageRemoteControlUpdateTiles::_LegacySave - invalid tile data.");

    tiles.m_spTile = Tile("JPG");
    text.clear();
    tiles.Dump(text);
    EXPECT_EQ(text, "| MessageType: COrvelMessageRemoteControlUpdateTiles\n| \tm_nMsgVersion: 1"
                    "\n| \tm_spTile->GetGridRow(): 3\n| \tm_spTile->GetGridCol(): 4\n| \tm_spTile->GetWidth(): 64"
                    "\n| \tm_spTile->GetHeight(): 32\n| \tm_spTile->GetPixelDepth(): 32\n| \tnDataSize: 3");

    text.clear();
    // Both stop messages add nothing to the text, not even the type line that the other dumps
    // begin with.
    COrvelMessageRemoteControlStop().Dump(text);
    COrvelMessageRemoteControlStopLegacy().Dump(text);
    EXPECT_EQ(text, "");
    // 46 is 0x2E, the first byte of the packet that the newer stop message writes.
    EXPECT_EQ(COrvelMessageRemoteControlStopLegacy().m_nMsgType, 46);
}
