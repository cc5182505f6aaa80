/*
 * Checks the bytes, sizes, loads and dumps of the command confirmation, the command wrapper, and
 * the control and wake-on-LAN messages. For the wrapper, one helper spells the expected header as
 * hexadecimal text and another puts an inner message into a wrapper, so that a test compares what
 * Save wrote with that text. The same text is then read through a byte source, whose position
 * shows how much Load consumed. Cases that expect log lines run on a logging fixture, whose log
 * has to be cleared between the rows of a table.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelEventDelay.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageControl.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageWakeOnLAN.h"
#include "tests/messages/MessageWireTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// These are the bytes of guidMCSCommandCategory in GUID memory order: the first three groups are
// stored low byte first, so 8BDA441D begins as 1D 44 DA 8B, and the last eight bytes are in
// reading order.
const std::string kCategory = "1D 44 DA 8B 92 06 BC 43 92 A2 BE D1 4B D7 81 C3";

// A command header with the given inner type and size, tag "NC".
std::string CommandHeader(const std::string& innerType, const std::string& commandId, const std::string& size)
{
    // The parts add up to 48 bytes, but only if innerType is given as two bytes and commandId and
    // size as four each; any other width shifts the fields behind it. In order they are tag,
    // version, category, six unused bytes, inner type, four unused bytes, command id, size and
    // eight unused bytes.
    return "4E 43 01 00 " + kCategory + " 00 00 00 00 00 00 " + innerType + " 00 00 00 00 " + commandId + " " +
           size + " 00 00 00 00 00 00 00 00";
}

// Gives a wrapper ready to save. The tag has to be set here because a new command starts with tag
// 0. With a null inner message the command id stays 0 and no message is attached.
std::shared_ptr<COrvelMessageMCSCommand> Wrap(std::shared_ptr<COrvelMessageBase> inner)
{
    auto command = std::make_shared<COrvelMessageMCSCommand>();
    command->m_nCommandTag = COrvelMessageMCSCommand::kCommandTag;
    if (inner) {
        // The type is read before the pointer is moved on the next line; afterwards inner would be
        // null.
        command->m_nCommandId = static_cast<std::uint32_t>(inner->m_nMsgType);
        command->SetMessage(std::move(inner));
    }
    return command;
}

// Gives these cases a suite of their own on top of LoggedTest, whose m_log they read and clear.
class CommandMessagesLogged : public LoggedTest {};

}  // namespace

// The body has 18 bytes after the two-byte header: node 8, domain 4, sender 2, channel 2, priority
// 1 and segmentation 1.
TEST(CommandConfirm, WireForms)
{
    COrvelMessageCommandConfirm confirm;
    EXPECT_EQ(SavedHex(confirm), "36 01 " + ToHex(Bytes(18, 0)));

    // A negative node checks that all eight bytes carry the sign: -2 is FE followed by seven FF.
    confirm.m_nSendingNode = -2;
    confirm.m_nDomain = 1;
    confirm.m_nSenderId = 1002;
    confirm.m_nChannelId = 32768;
    confirm.m_nPriority = 1;
    confirm.m_nSegmentation = 0xC0;
    const std::string bytes = "36 01 FE FF FF FF FF FF FF FF 01 00 00 00 EA 03 00 80 01 C0";
    EXPECT_EQ(SavedHex(confirm), bytes);

    ByteSource in(bytes);
    // The factory chooses the class from the first byte, 0x36, and the loaded message must save
    // the same bytes and leave none unread.
    auto back = COrvelMessageFactory::LoadMessage(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(SavedHex(*back), bytes);
    EXPECT_EQ(in.Position(), in.Size());
}

// The version byte decides whether a body is expected: with 0 Load stops after the header,
// succeeds and leaves the fields at zero.
TEST(CommandConfirm, VersionZeroIsTheHeaderAloneAndAShortBodyFails)
{
    ByteSource bare("36 00");
    COrvelMessageCommandConfirm confirm;
    ASSERT_TRUE(confirm.Load(bare));
    EXPECT_EQ(confirm.m_nMsgVersion, 0);
    EXPECT_EQ(confirm.m_nSendingNode, 0);
    EXPECT_EQ(confirm.m_nSenderId, 0);

    // The node's eight bytes are complete, but just one of the domain's four is there. Load stores
    // fields as it reads them and does not roll back, so after a failure the node is 5 and the
    // domain still 0.
    ByteSource cut("36 01 05 00 00 00 00 00 00 00 01");
    COrvelMessageCommandConfirm partial;
    EXPECT_FALSE(partial.Load(cut));
    EXPECT_EQ(partial.m_nSendingNode, 5);
    EXPECT_EQ(partial.m_nDomain, 0u);
}

// Priority 255 must come out as a number and not as a character, although it takes a single byte
// on the wire.
TEST(CommandConfirm, Dump)
{
    COrvelMessageCommandConfirm confirm;
    confirm.m_nSendingNode = -2;
    confirm.m_nSenderId = 1002;
    confirm.m_nPriority = 255;
    std::string text;
    confirm.Dump(text);
    EXPECT_EQ(text,
              "| MessageType: COrvelMessageCommandConfirm\n| \tm_nMsgVersion: 1"
              "\n| \tm_nSendingNode: -2\n| \tm_nDomain: 0\n| \tm_nSenderId: 1002\n| \tm_nChannelId: 0"
              "\n| \tm_nPriority: 255\n| \tm_nSegmentation: 0");
}

// The wrapper writes the 48-byte command header, with the inner message's
// type and measured size, then the inner message as its Save writes it; a
// load gives back an equal wrapper around a new inner message.
TEST(MCSCommand, WireForms)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<COrvelMessageMCSCommand>()> build;
        std::string bytes;
        // A null class name marks the row without an inner message and selects the other branch of
        // the checks below.
        const char* innerClass;  // nullptr: none
    };
    const Case cases[] = {
        {"control command 3",
         [] {
             // A control message has no header of its own, so its two bytes follow the wrapper
             // header directly and the size field is 2.
             auto control = std::make_shared<COrvelMessageControl>();
             control->m_eControlCommand = 3;
             return Wrap(control);
         },
         CommandHeader("4B 00", "4B 00 00 00", "02 00 00 00") + " 03 00", "COrvelMessageControl"},
        {"wake-on-LAN: the header alone", [] { return Wrap(std::make_shared<COrvelMessageWakeOnLAN>()); },
         CommandHeader("4C 00", "4C 00 00 00", "00 00 00 00"), "COrvelMessageWakeOnLAN"},
        {"data container with its own header",
         [] {
             // Here the inner message does bring its header: 39 02, then type and length at four
             // bytes each and the two data bytes, 12 (0C) in all.
             auto container = std::make_shared<COrvelMessageDataContainer>();
             container->m_nType = 1;
             container->SetData(2, "AB");
             return Wrap(container);
         },
         CommandHeader("39 00", "39 00 00 00", "0C 00 00 00") + " 39 02 01 00 00 00 02 00 00 00 41 42",
         "COrvelMessageDataContainer"},
        {"no inner message: type and size as they were set",
         [] {
             // Without an inner message Save has nothing to measure and writes the two fields as
             // they stand. Type 200 also loads without an inner message, so this row survives the
             // round trip.
             auto command = Wrap(nullptr);
             command->m_nMessageBaseType = 200;
             command->m_nCommandSize = 7;
             return command;
         },
         CommandHeader("C8 00", "00 00 00 00", "07 00 00 00"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = c.build();
        // Converting to bytes and back puts the expected text into the same spacing as SavedHex.
        const std::string expected = ToHex(Hex(c.bytes));
        EXPECT_EQ(SavedHex(*command), expected);
        std::uint32_t size = 0;
        ASSERT_TRUE(command->GetSerializedSize(size));
        // The size covers header and inner message: 48 + 2 = 50 for the control row, 48 + 12 = 60
        // for the container.
        EXPECT_EQ(size, Hex(c.bytes).size());

        ByteSource in(c.bytes);
        COrvelMessageMCSCommand back;
        ASSERT_TRUE(back.Load(in));
        EXPECT_EQ(in.Position(), in.Size());
        EXPECT_EQ(back.m_nCommandTag, COrvelMessageMCSCommand::kCommandTag);
        EXPECT_EQ(back.guidCommandCategory, guidMCSCommandCategory);
        if (c.innerClass) {
            ASSERT_TRUE(back.GetMessage());
            EXPECT_EQ(back.GetMessage()->GetClassName(), c.innerClass);
            // The loaded wrapper must own a different inner object, not share the one that was
            // saved.
            EXPECT_NE(back.GetMessage(), command->GetMessage());
        } else {
            EXPECT_FALSE(back.GetMessage());
        }
        EXPECT_EQ(SavedHex(back), expected);
    }
}

// The tag starts at 0 while version and category are already filled in, so a sender has to set the
// tag itself.
TEST(MCSCommand, Defaults)
{
    COrvelMessageMCSCommand command;
    EXPECT_EQ(command.m_nMsgType, 63);
    EXPECT_EQ(command.m_nMsgVersion, 1);
    EXPECT_EQ(command.m_nCommandTag, 0);
    EXPECT_EQ(command.m_nCommandVersion, 1);
    EXPECT_EQ(command.guidCommandCategory.ToString(), "8BDA441D-0692-43BC-92A2-BED14BD781C3");
    EXPECT_FALSE(command.GetMessage());
}

// The inner type comes from the peer. A type without a class, another
// wrapper (which would let one packet nest as deep as its length allows) and
// an internal event are all refused with one log line; 0 and codes above 78
// mean no inner message.
TEST_F(CommandMessagesLogged, LoadRefusesInnerTypesThatMustNotComeFromAPeer)
{
    struct Case {
        const char* innerType;
        int code;
        bool loads;
    };
    // The codes are the low-byte-first values of the hexadecimal column: 3F 00 is 63, the
    // wrapper's own type. 79 is the first code above the range and, like 200, loads as a command
    // without an inner message.
    const Case cases[] = {
        {"1B 00", 27, false}, {"3F 00", 63, false}, {"35 00", 53, false}, {"3E 00", 62, false},
        {"13 00", 19, false}, {"15 00", 21, false}, {"4D 00", 77, false}, {"00 00", 0, true},
        {"C8 00", 200, true}, {"4F 00", 79, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The log is shared by the whole loop; without clearing it, a line from an earlier row
        // could satisfy or spoil a later check.
        m_log.Clear();
        // Whatever follows the header would load as the inner message if it were made.
        ByteSource in(CommandHeader(c.innerType, "00 00 00 00", "02 00 00 00") + " 3E 01 35 00");
        COrvelMessageMCSCommand command;
        // An inner message set beforehand makes the outcomes distinguishable: a refused type
        // clears it, while a type that means none leaves it in place.
        command.SetMessage(std::make_shared<COrvelMessageWakeOnLAN>());
        EXPECT_EQ(command.Load(in), c.loads);
        // The position stays right behind the header for accepted and refused rows alike, so no
        // byte after it was tried as an inner message.
        EXPECT_EQ(in.Position(), COrvelMessageMCSCommand::kCommandHeaderSize);
        const std::string line = "COrvelMessageMCSCommand::Load - failed to create message with type=" + std::to_string(c.code);
        if (c.loads) {
            EXPECT_NOT_LOGGED(line);
            EXPECT_TRUE(command.GetMessage());  // the previous inner message stays
        } else {
            EXPECT_LOGGED(3, line);
            EXPECT_FALSE(command.GetMessage());
        }
    }
}

TEST_F(CommandMessagesLogged, ANestOfWrappersStopsAtTheFirstLevel)
{
    // Each header names 63 as its inner type, so a loader that followed them would recurse 2000
    // levels deep.
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += CommandHeader("3F 00", "3F 00 00 00", "00 00 00 00") + " ";
    ByteSource in(bytes);
    COrvelMessageMCSCommand command;
    EXPECT_FALSE(command.Load(in));
    EXPECT_EQ(in.Position(), COrvelMessageMCSCommand::kCommandHeaderSize);
    EXPECT_LOGGED(3, "COrvelMessageMCSCommand::Load - failed to create message with type=63");
    // A single line shows that the refusal happened once, at the outer level.
    EXPECT_EQ(m_log.Lines().size(), 1u);
}

// The header contains the inner size, so Save has to measure before it writes; when measuring
// fails, nothing reaches the storage.
TEST_F(CommandMessagesLogged, AnInnerMessageThatCannotBeMeasuredIsNotWritten)
{
    auto command = Wrap(std::make_shared<COrvelEventDelay>());
    COrvelMemStorage out;
    EXPECT_FALSE(command->Save(out));
    EXPECT_TRUE(Written(out).empty());
    EXPECT_LOGGED(3, "COrvelMessageMCSCommand::Save - failed to compute user message size.");
}

TEST(MCSCommand, ShortHeaderOrInnerBytesFail)
{
    // A byte takes three characters in this text, two digits and a space, so 40 * 3 characters are
    // the first 40 of the 48 header bytes.
    ByteSource cutHeader(CommandHeader("4B 00", "4B 00 00 00", "02 00 00 00").substr(0, 40 * 3));
    COrvelMessageMCSCommand command;
    EXPECT_FALSE(command.Load(cutHeader));

    // The header is complete, but a control message needs two bytes and one is left.
    ByteSource cutInner(CommandHeader("4B 00", "4B 00 00 00", "02 00 00 00") + " 03");
    COrvelMessageMCSCommand other;
    EXPECT_FALSE(other.Load(cutInner));
}

TEST(MCSCommand, Dump)
{
    auto command = Wrap(std::make_shared<COrvelMessageWakeOnLAN>());
    command->m_nUnusedResult = -1;
    // Dump prints the stored fields, so the command is saved first. The expected inner type 76 was
    // not set by the test; the wrapper takes it from the inner message.
    ASSERT_NE(SavedHex(*command), "SAVE FAILED");
    std::string text;
    command->Dump(text);
    EXPECT_EQ(text,
              "| MessageType: COrvelMessageMCSCommand\n| \tm_nMsgVersion: 1"
              "\n| \tm_nCommandTag: 17230\n| \tm_nCommandVersion: 1"
              "\n| \tguidCommandCategory: 8BDA441D-0692-43BC-92A2-BED14BD781C3"
              "\n| \tm_nUnusedResult: -1\n| \tm_nUnusedSender: 0\n| \tm_nMessageBaseType: 76"
              "\n| \tm_nUnusedHandle: 0\n| \tm_nCommandId: 76\n| \tm_nCommandSize: 0"
              "\n| \tm_nUnusedPointerData: 0\n| \tm_nUnusedCompressedSize: 0");
}

// Two bytes, no header; the value is cut to 16 bits and sign-extended back.
TEST(Control, WireForms)
{
    struct Case {
        std::int32_t command;
        const char* bytes;
        std::int32_t loaded;
    };
    // 0x12345 loses its top bits and is written as 45 23, which loads as 0x2345. 0x8000 fits into
    // 16 bits but has the sign bit set, so it loads as -32768.
    const Case cases[] = {{3, "03 00", 3}, {-1, "FF FF", -1}, {0x12345, "45 23", 0x2345}, {0x8000, "00 80", -32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        COrvelMessageControl control;
        control.m_eControlCommand = c.command;
        EXPECT_EQ(SavedHex(control), c.bytes);
        ByteSource in(c.bytes);
        COrvelMessageControl back;
        ASSERT_TRUE(back.Load(in));
        EXPECT_EQ(back.m_eControlCommand, c.loaded);
    }
    ByteSource one("03");
    COrvelMessageControl control;
    EXPECT_FALSE(control.Load(one));
}

// Load goes by the version already set on the object, since these bytes carry none. Below 2 it
// succeeds, keeps the old command and does not move the read position.
TEST(Control, BelowVersionTwoNothingIsRead)
{
    ByteSource in("05 00");
    COrvelMessageControl control;
    control.m_nMsgVersion = 1;
    control.m_eControlCommand = 9;
    EXPECT_TRUE(control.Load(in));
    EXPECT_EQ(control.m_eControlCommand, 9);
    EXPECT_EQ(in.Position(), 0u);
}

TEST(Control, DumpHasNoHeaderLines)
{
    COrvelMessageControl control;
    control.m_eControlCommand = -1;
    std::string text;
    control.Dump(text);
    EXPECT_EQ(text, "\n| \tstatic_cast<orvel::v_int16_t>(m_eControlCommand): -1");
}

// Load succeeds without consuming the two bytes offered, and Save succeeds with no output, which
// is how the empty text differs from "SAVE FAILED".
TEST(WakeOnLAN, HasNoSerializedForm)
{
    COrvelMessageWakeOnLAN wake;
    EXPECT_EQ(wake.m_nMsgType, 76);
    EXPECT_EQ(wake.m_nMsgVersion, 2);
    ByteSource in("4C 02");
    EXPECT_TRUE(wake.Load(in));
    EXPECT_EQ(in.Position(), 0u);
    EXPECT_EQ(SavedHex(wake), "");
    // Starting at 99 proves that the call stores a zero and does not just leave the variable
    // alone.
    std::uint32_t size = 99;
    ASSERT_TRUE(wake.GetSerializedSize(size));
    EXPECT_EQ(size, 0u);
    std::string text;
    wake.Dump(text);
    EXPECT_EQ(text, "");
}
