// Keyboard lock and blank-screen messages, and the legacy 432-byte command
// block that the blank-screen forms travel in.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageBlankScreenStop.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageLockKeyboard.h"
#include "command/messages/OrvelMessageLockKeyboardStop.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"

using namespace orvel::test;

namespace {

using MessagePtr = std::shared_ptr<COrvelMessageBase>;
using Patch = std::pair<std::size_t, const char*>;  // offset, hexadecimal bytes

// A zeroed 432-byte block with `code` at offset 0, the patches, then `tail`.
Bytes Block(std::uint32_t code, std::vector<Patch> patches = {}, const char* tail = "")
{
    // Bytes that no patch touches stay zero, so each expected block spells out just the fields a
    // message sets.
    Bytes bytes(432, 0);
    // The code goes in low byte first: 1005 is 0x3ED and gives ED 03 00 00, 1015 is 0x3F7 and
    // gives F7 03 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(code >> (8 * i));
    // Patches are applied in order, so a later one wins where two overlap.
    for (const auto& [offset, hex] : patches) {
        const Bytes part = Hex(hex);
        // The copy has no bounds check: offset plus patch length must stay within 432. The
        // furthest patch used here starts at 420 and is four bytes long.
        std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // The tail is appended after the patches, so its first byte is at offset 432, where the
    // variable part of the text and image messages begins.
    const Bytes rest = Hex(tail);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Saves into a fresh storage and returns what was written. EXPECT is used because gtest's fatal
// ASSERT macros need a void function; after a failed save the caller's byte comparison still runs
// and reports too.
Bytes Saved(COrvelMessageBase& message)
{
    COrvelMemStorage storage;
    EXPECT_TRUE(message.Save(storage)) << message.GetClassName();
    return Written(storage);
}

// Builds a text message in one expression so that it can stand inside a table row. The callback is
// called unchecked and must therefore not be empty.
std::shared_ptr<COrvelMessageBlankScreenText> Text(std::function<void(COrvelMessageBlankScreenText&)> fill)
{
    auto message = std::make_shared<COrvelMessageBlankScreenText>();
    fill(*message);
    return message;
}

// Loads a default-constructed text message. Fields that Load leaves alone keep their initial
// values, which the alignment checks depend on. A failed load is reported, and the message is
// still returned.
COrvelMessageBlankScreenText LoadText(const Bytes& bytes)
{
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageBlankScreenText message;
    EXPECT_TRUE(message.Load(in));
    return message;
}

}  // namespace

// The type codes run from 22 to 26 and all five messages start at version 1. For the two lock
// messages these numbers are also the wire header: 22 is the 16 in "16 01".
TEST(BlankScreenMessages, TypeCodesVersionsAndInitialValues)
{
    const std::pair<MessagePtr, int> cases[] = {
        {std::make_shared<COrvelMessageLockKeyboard>(), 22},
        {std::make_shared<COrvelMessageLockKeyboardStop>(), 23},
        {std::make_shared<COrvelMessageBlankScreenText>(), 24},
        {std::make_shared<COrvelMessageBlankScreenImage>(), 25},
        {std::make_shared<COrvelMessageBlankScreenStop>(), 26},
    };
    for (const auto& [message, type] : cases) {
        EXPECT_EQ(message->m_nMsgType, type);
        EXPECT_EQ(message->m_nMsgVersion, 1);
    }
    EXPECT_EQ(COrvelMessageBlankScreenText().m_eTextAlign, BlankScreenTextAlign::eCenter);
}

// Compares saved bytes and reported size for each form. The lock messages are a type byte and a
// version byte; the blank-screen messages have no such header and start with the block code
// instead. Text and image share code 1005, so the code alone does not tell them apart.
TEST(BlankScreenMessages, WireForms)
{
    const struct {
        const char* name;
        MessagePtr message;
        Bytes bytes;
    } cases[] = {
        {"lock keyboard", std::make_shared<COrvelMessageLockKeyboard>(), Hex("16 01")},
        {"lock keyboard stop", std::make_shared<COrvelMessageLockKeyboardStop>(), Hex("17 01")},
        {"blank-screen stop, flags 0", std::make_shared<COrvelMessageBlankScreenStop>(), Block(1015)},
        {"image without a name", std::make_shared<COrvelMessageBlankScreenImage>(), Block(1005, {}, "00")},
        {"image", [] {
             // The lambda is called on the spot, so the row holds a finished message. Its tail is
             // one length byte counting UTF-16 units, then the units low byte first: "a" gives 01
             // 61 00.
             auto m = std::make_shared<COrvelMessageBlankScreenImage>();
             m->m_strFileName = L"a";
             return m;
         }(),
         Block(1005, {}, "01 61 00")},
        {"text, centred, bold, italic",
         Text([](auto& m) {
             // The text tail is two zero bytes, a length byte and the units: "Hi" gives 00 00 02
             // 48 00 69 00.
             m.m_strText = L"Hi";
             m.m_strFontName = L"Arial";
             // From offset 328 the block matches the layout of a Windows LOGFONTW: height at 328,
             // weight at 344, italic at 348, underline at 349 and the face name at 356.
             m.m_nFontSize = 16;
             m.m_nTextColor = 0x00FFFFFF;
             m.m_nBackColor = 0x00112233;
             // Bold is carried as a weight: 700 (BC 02) when set, 400 (90 01) when not, as the
             // next two rows show.
             m.m_bBold = true;
             m.m_bItalic = true;
         }),
         Block(1005,
               {{296, "33 22 11 00"}, {320, "FF FF FF 00"}, {328, "10 00 00 00"}, {344, "BC 02 00 00"},
                {348, "01 00"}, {356, "41 00 72 00 69 00 61 00 6C 00"}},
               "00 00 02 48 00 69 00")},
        {"text, alignment 0, underline, height kept as set",
         Text([](auto& m) {
             // Alignment lives in the flags word at 92: 0x4000 for left, 0x8000 for right and
             // neither bit for centre, which is why the centred row has no patch there.
             m.m_eTextAlign = BlankScreenTextAlign::eLeft;
             // Save copies the size into the height field without converting it: -13 becomes F3 FF
             // FF FF.
             m.m_nFontSize = -13;
             m.m_bUnderline = true;
         }),
         Block(1005, {{92, "00 40 00 00"}, {328, "F3 FF FF FF"}, {344, "90 01 00 00"}, {349, "01"}}, "00 00 00")},
        {"text, alignment 2",
         Text([](auto& m) { m.m_eTextAlign = BlankScreenTextAlign::eRight; }),
         Block(1005, {{92, "00 80 00 00"}, {344, "90 01 00 00"}}, "00 00 00")},
    };
    for (const auto& c : cases) {
        // Both sides go through ToHex so that a mismatch prints as readable bytes.
        EXPECT_EQ(ToHex(Saved(*c.message)), ToHex(c.bytes)) << c.name;
        std::uint32_t size = 0;
        // The reported size has to equal the written length; for the "Hi" row that is 432 + 7 =
        // 439.
        ASSERT_TRUE(c.message->GetSerializedSize(size)) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
    }
}

// The block has no version field of its own, so the refusal depends on the version held by the
// object that saves or loads.
TEST(BlankScreenMessages, OnlyVersionOneIsWrittenOrReadAsABlock)
{
    const MessagePtr blocks[] = {std::make_shared<COrvelMessageBlankScreenText>(),
                                 std::make_shared<COrvelMessageBlankScreenImage>(),
                                 std::make_shared<COrvelMessageBlankScreenStop>()};
    for (const auto& message : blocks) {
        message->m_nMsgVersion = 2;
        COrvelMemStorage out;
        EXPECT_FALSE(message->Save(out)) << message->GetClassName();
        // A refused save must leave the storage untouched, not half filled.
        EXPECT_TRUE(Written(out).empty());
        // The block carries the code that fits the message, 1015 for type 26 and 1005 for the
        // other two, so the version is the one reason left for Load to refuse it.
        const Bytes bytes = Block(message->m_nMsgType == 26 ? 1015 : 1005, {}, "00 00 00");
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_FALSE(message->Load(in)) << message->GetClassName();
    }
    // The keyboard lock writes its header at any version.
    COrvelMessageLockKeyboard lock;
    lock.m_nMsgVersion = 2;
    EXPECT_EQ(ToHex(Saved(lock)), "16 02");
}

// Text and image need the whole 432-byte block, while a stop is accepted from 24 bytes on,
// although its Save writes all 432. Each message also refuses the other block code.
TEST(BlankScreenMessages, LoadRefusesShortStoragesAndOtherCodes)
{
    // The buffer has 434 bytes. The rows shorten it through the length given to the storage, so
    // 431 and 432 read the same bytes and differ in the limit alone.
    const Bytes text = Block(1005, {}, "00 00");
    const Bytes stop = Block(1015);
    const struct {
        const char* name;
        std::function<MessagePtr()> make;
        Bytes bytes;
        std::size_t length;
        bool loads;
    } cases[] = {
        {"text of 431 bytes", [] { return std::make_shared<COrvelMessageBlankScreenText>(); }, text, 431, false},
        {"text of 432 bytes", [] { return std::make_shared<COrvelMessageBlankScreenText>(); }, text, 432, true},
        {"image of 431 bytes", [] { return std::make_shared<COrvelMessageBlankScreenImage>(); }, text, 431, false},
        {"image of 432 bytes", [] { return std::make_shared<COrvelMessageBlankScreenImage>(); }, text, 432, true},
        {"stop of 23 bytes", [] { return std::make_shared<COrvelMessageBlankScreenStop>(); }, stop, 23, false},
        {"stop of 24 bytes", [] { return std::make_shared<COrvelMessageBlankScreenStop>(); }, stop, 24, true},
        {"text from a stop block", [] { return std::make_shared<COrvelMessageBlankScreenText>(); }, stop, 432, false},
        {"image from a stop block", [] { return std::make_shared<COrvelMessageBlankScreenImage>(); }, stop, 432, false},
        {"stop from a blank block", [] { return std::make_shared<COrvelMessageBlankScreenStop>(); }, text, 432, false},
        {"empty storage", [] { return std::make_shared<COrvelMessageBlankScreenStop>(); }, text, 0, false},
    };
    for (const auto& c : cases) {
        // A new message is made for each row, so nothing left by an earlier load can influence the
        // result.
        COrvelReadOnlyMemStorage in(c.bytes.data(), static_cast<std::uint32_t>(c.length));
        EXPECT_EQ(c.make()->Load(in), c.loads) << c.name;
    }
    // The keyboard-lock messages read nothing at all.
    COrvelReadOnlyMemStorage empty(nullptr, 0);
    // A null buffer of length 0 is enough, because these two loads succeed without asking the
    // storage for a byte.
    EXPECT_TRUE(COrvelMessageLockKeyboard().Load(empty));
    EXPECT_TRUE(COrvelMessageLockKeyboardStop().Load(empty));
}

// Fills each field Load uses with a distinct value, so that a wrong offset shows up as a wrong
// value.
TEST(BlankScreenMessages, TextLoadsTheRecordFromTheStartOfTheBuffer)
{
    const Bytes bytes = Block(1005,
                              {{92, "00 20 00 00"},
                               {296, "01 02 03 00"},
                               {320, "0A 0B 0C 00"},
                               {328, "F0 FF FF FF"},
                               {344, "BC 02 00 00"},
                               {348, "FF 02"},
                               {356, "43 00 6F 00 75 00 72 00 00 00 58 00"}},
                              "00 00 41 00 42 00 00 00 43 00");
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(in.SetPosition(100));  // the read position plays no part
    COrvelMessageBlankScreenText message;
    ASSERT_TRUE(message.Load(in));
    // Colours are read as little-endian words: 01 02 03 00 becomes 0x030201.
    EXPECT_EQ(message.m_nBackColor, 0x030201u);
    EXPECT_EQ(message.m_nTextColor, 0x0C0B0Au);
    // F0 FF FF FF is -16, and a negative height becomes points as 16 * 72 / 96 = 12.
    EXPECT_EQ(message.m_nFontSize, 12);
    // The name ends at the first NUL, so the X stored behind it is dropped.
    EXPECT_EQ(message.m_strFontName, L"Cour");
    EXPECT_TRUE(message.m_bBold);
    // Any non-zero byte counts as true: italic is stored as FF and underline as 02.
    EXPECT_TRUE(message.m_bItalic);
    EXPECT_TRUE(message.m_bUnderline);
    // The text starts at 434, after two bytes that Load skips, and ends at its NUL; the C that
    // follows is ignored.
    EXPECT_EQ(message.m_strText, L"AB");
    // The flags word is 0x2000, which has neither alignment bit, so the default stays.
    EXPECT_EQ(message.m_eTextAlign, BlankScreenTextAlign::eCenter);
}

// Checks height, weight and alignment one at a time, with the rest of the block left at zero.
TEST(BlankScreenMessages, TextLoadConversions)
{
    // A negative height is multiplied by 72/96 and truncated, so -1 gives 0 and -96 gives 72. Zero
    // gives 72, and a positive height is taken over unchanged. INT_MIN has no positive 32-bit
    // counterpart, yet must give 2147483648 * 3 / 4 = 1610612736.
    const struct {
        const char* height;
        std::int32_t points;
    } heights[] = {
        {"F0 FF FF FF", 12}, {"FF FF FF FF", 0}, {"00 00 00 00", 72}, {"14 00 00 00", 20},
        {"A0 FF FF FF", 72}, {"00 00 00 80", 1610612736},  // INT_MIN: no signed overflow
        {"FF FF FF 7F", INT_MAX},
    };
    for (const auto& h : heights)
        EXPECT_EQ(LoadText(Block(1005, {{328, h.height}})).m_nFontSize, h.points) << h.height;

    // Bold begins at 700: 699 (BB 02) is not bold and 900 (84 03) is. The weight is compared as a
    // signed number, so FF FF FF FF is -1 and not bold.
    const struct {
        const char* weight;
        bool bold;
    } weights[] = {{"BB 02 00 00", false}, {"BC 02 00 00", true}, {"FF FF FF FF", false}, {"84 03 00 00", true}};
    for (const auto& w : weights)
        EXPECT_EQ(LoadText(Block(1005, {{344, w.weight}})).m_bBold, w.bold) << w.weight;

    // Left wins when both bits are set, as 0xC000 shows.
    const struct {
        const char* flags;
        BlankScreenTextAlign align;
    } aligns[] = {
        {"00 40 00 00", BlankScreenTextAlign::eLeft},
        {"00 80 00 00", BlankScreenTextAlign::eRight},
        {"00 C0 00 00", BlankScreenTextAlign::eLeft},
        {"01 20 00 00", BlankScreenTextAlign::eCenter},  // neither bit: the alignment stays
    };
    for (const auto& a : aligns) {
        const Bytes bytes = Block(1005, {{92, a.flags}});
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        COrvelMessageBlankScreenText message;
        ASSERT_TRUE(message.Load(in));
        EXPECT_EQ(message.m_eTextAlign, a.align) << a.flags;
    }
}

// Strings are read only inside the stored bytes and the 32-unit face-name field.
TEST(BlankScreenMessages, TextLoadStaysInsideTheBytes)
{
    // Thirty-two units fill the 64-byte field from 356 to 420 and leave no NUL in it. The two Z
    // units patched in at 420 would join the name if the reader ran past the field.
    std::string name32;
    for (int i = 0; i < 32; ++i)
        name32 += "4D 00 ";
    const auto message = LoadText(Block(1005, {{356, name32.c_str()}, {420, "5A 00 5A 00"}}, "00 00 41 00 42"));
    EXPECT_EQ(message.m_strFontName, std::wstring(32, L'M'));
    EXPECT_EQ(message.m_strText, L"A");  // the odd last byte is no unit

    // This tail has neither a length prefix nor a NUL: Load takes units from offset 432 and stops
    // at the end of the storage.
    const Bytes imageBytes = Block(1005, {}, "61 00 62 00");
    COrvelReadOnlyMemStorage in(imageBytes.data(), static_cast<std::uint32_t>(imageBytes.size()));
    COrvelMessageBlankScreenImage loaded;
    ASSERT_TRUE(loaded.Load(in));
    EXPECT_EQ(loaded.m_strFileName, L"ab");
}

// The face-name field has room for 31 units and the NUL; a longer name is cut
// there, and a surrogate pair is never split.
TEST(BlankScreenMessages, ALongFontNameIsCutToThirtyOneUnits)
{
    // The emoji takes two UTF-16 units. After 30 letters the pair would need units 31 and 32, so
    // it is dropped whole; after 29 it ends exactly at unit 31 and is kept.
    const struct {
        std::wstring name;
        std::wstring sent;
    } cases[] = {
        {std::wstring(40, L'x'), std::wstring(31, L'x')},
        {std::wstring(31, L'y'), std::wstring(31, L'y')},
        {std::wstring(30, L'z') + L"\U0001F600", std::wstring(30, L'z')},
        {std::wstring(29, L'w') + L"\U0001F600", std::wstring(29, L'w') + L"\U0001F600"},
    };
    for (const auto& c : cases) {
        COrvelMessageBlankScreenText message;
        message.m_strFontName = c.name;
        message.m_strText = L"t";
        const Bytes bytes = Saved(message);
        // After the 432-byte block come two zero bytes, the length byte and one two-byte unit for
        // "t".
        ASSERT_EQ(bytes.size(), 432u + 2 + 3);
        // Unit 31 of the field is at 356 + 31 * 2 = 418.
        EXPECT_EQ(bytes[418], 0);  // the NUL unit that ends the field
        EXPECT_EQ(bytes[419], 0);
        EXPECT_EQ(LoadText(bytes).m_strFontName, c.sent);
    }
}

// Load does not read back what Save writes: the text and the image name are
// taken from where Save puts their length prefix, and a font size becomes
// points only when the height is negative. Student programs rely on both forms.
TEST(BlankScreenMessages, LoadAndSaveAreNotSymmetric)
{
    COrvelMessageBlankScreenText text;
    text.m_strText = L"Hi";
    text.m_nFontSize = -16;
    const auto back = LoadText(Saved(text));
    // Load starts at the length byte, so 02 48 00 69 00 pairs up as 0x4802 and 0x6900, and the
    // last 00 is left over as half a unit.
    EXPECT_EQ(back.m_strText, L"\u4802\u6900");
    // The height is saved as -16, and loading turns it into 16 * 72 / 96 = 12 points.
    EXPECT_EQ(back.m_nFontSize, 12);

    // An empty name saves as a single 00, too short for a unit, so it loads as empty. For "a.png"
    // the length byte 05 pairs with 61 to give 0x6105, and the rest is shifted by one byte in the
    // same way.
    const struct {
        std::wstring saved;
        std::wstring loaded;
    } images[] = {
        {L"", L""},
        {L"a.png", L"\u6105\u2E00\u7000\u6E00\u6700"},
    };
    for (const auto& i : images) {
        COrvelMessageBlankScreenImage image;
        image.m_strFileName = i.saved;
        const Bytes bytes = Saved(image);
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        COrvelMessageBlankScreenImage loaded;
        ASSERT_TRUE(loaded.Load(in));
        EXPECT_EQ(loaded.m_strFileName, i.loaded);
    }
}

// Text and image dump their own fields without the type and version lines; the stop and the lock
// dump just those two lines.
TEST(BlankScreenMessages, Dumps)
{
    COrvelMessageBlankScreenText text;
    text.m_strText = L"Hi";
    text.m_strFontName = L"Arial";
    text.m_nFontSize = -12;
    text.m_nTextColor = 0xFFFFFF;
    text.m_nBackColor = 0;
    text.m_eTextAlign = BlankScreenTextAlign::eRight;
    text.m_bBold = true;
    COrvelMessageBlankScreenImage image;
    // The dump keeps the low byte of a character: U+0141 ends in 0x41 and is printed as A.
    image.m_strFileName = L"\u0141.png";
    COrvelMessageBlankScreenStop stop;
    COrvelMessageLockKeyboard lock;

    // The rows point at the local messages above, which must stay alive until the loop ends.
    const struct {
        const COrvelMessageBase* message;
        const char* text;
    } cases[] = {
        {&text, "\n| \tm_strText: Hi\n| \tm_strFontName: Arial\n| \tm_nFontSize: -12\n| \tm_nTextColor: 0xffffff"
                "\n| \tm_nBackColor: 0x0\n| \tstatic_cast<orvel::v_uint8_t>(m_eTextAlign): 2\n| \tm_bBold: 1"
                "\n| \tm_bUnderline: 0\n| \tm_bItalic: 0"},
        {&image, "\n| \tm_strFileName: A.png"},
        {&stop, "| MessageType: COrvelMessageBlankScreenStop\n| \tm_nMsgVersion: 1"},
        {&lock, "| MessageType: COrvelMessageLockKeyboard\n| \tm_nMsgVersion: 1"},
    };
    for (const auto& c : cases) {
        std::string dump;
        c.message->Dump(dump);
        EXPECT_EQ(dump, c.text);
    }
}
