/*
 * Checks what message classes share: the two-byte header of type and version, the size calculation
 * and the text dump. A small message class follows the usual path, in which Load reads the header
 * and then the fields and Save writes them in the same order. The version links the two, since
 * loading may lower it and a later Save writes the lowered number. The closing tests cover the
 * warning about newer versions and the numbers of the message types.
 */
#include <memory>

#include <gtest/gtest.h>

#include "command/messages/MessageHeader.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelFakeStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// A message built as every message class is: header, then u16, narrow and wide text.
class CTestMessage : public COrvelMessageBase {
public:
    // Type 40 is 0x28, the first byte of the samples whose header loads.
    explicit CTestMessage(std::uint8_t version = 2) : COrvelMessageBase(40, version) {}

    bool Load(COrvelBaseStorage& storage) override
    {
        if (!LoadHeader(storage))
            return false;
        bool result = storage.Read(m_nValue);
        // The read stands before && so that it runs even when an earlier field failed; swapped, a
        // failure would skip the remaining reads. Fields that were read keep their new values even
        // though Load returns false.
        result = storage.ReadString(m_strText) && result;
        result = storage.ReadWString(m_strWide) && result;
        return result;
    }
    bool Save(COrvelBaseStorage& storage) override
    {
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nValue);
        result = storage.WriteString(m_strText) && result;
        result = storage.WriteWString(m_strWide) && result;
        return result && !m_bFailSave;
    }
    void Dump(std::string& text) const override
    {
        DumpHeader(text);
        DumpLine(text, "m_nValue", static_cast<std::uint64_t>(m_nValue));
        DumpLine(text, "m_strText", m_strText);
        DumpLine(text, "m_strWide", m_strWide);
    }
    std::string GetClassName() const override { return "CTestMessage"; }

    std::uint16_t m_nValue = 0;
    std::string m_strText;
    std::wstring m_strWide;
    bool m_bFailSave = false;
};

class OrvelMessageBaseLogged : public LoggedTest {};

}  // namespace

TEST(OrvelMessageBase, HeaderIsTwoBytesTypeThenVersion)
{
    EXPECT_EQ(sizeof(MessageHeader), 2u);
    EXPECT_EQ(kMessageHeaderSize, 2u);
    CTestMessage message;
    message.m_nValue = 0x0102;
    message.m_strText = "ab";
    message.m_strWide = L"c";
    COrvelMemStorage storage;
    ASSERT_TRUE(message.Save(storage));
    // Type 28, version 02, the value 0x0102 as 02 01, then 02 61 62 for the narrow text and 01 63
    // 00 for the wide one.
    EXPECT_EQ(ToHex(Written(storage)), "28 02 02 01 02 61 62 01 63 00");
}

TEST(OrvelMessageBase, LoadHeaderKeepsTheLowerVersion)
{
    struct Case {
        std::uint8_t own;
        std::uint8_t received;
        std::uint8_t kept;
    };
    // The result is the smaller of the class's own and the received version: own 2 against 9 keeps
    // 2, own 2 against 1 falls to 1. A newer sender is thus accepted, not refused.
    const Case cases[] = {{2, 9, 2}, {2, 2, 2}, {2, 1, 1}, {1, 0, 0}, {1, 255, 1}, {0, 3, 0}};
    for (const auto& c : cases) {
        const Bytes bytes{40, c.received};
        COrvelReadOnlyMemStorage storage(bytes.data(), 2);
        CTestMessage message(c.own);
        ASSERT_TRUE(message.LoadHeader(storage)) << int(c.own) << "/" << int(c.received);
        EXPECT_EQ(message.m_nMsgVersion, c.kept) << int(c.own) << "/" << int(c.received);
    }
}

TEST(OrvelMessageBase, AnOlderVersionIsWrittenBackAsReceived)
{
    const Bytes bytes = Hex("28 00 05 00 00 00");
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CTestMessage message(1);
    ASSERT_TRUE(message.Load(in));
    EXPECT_EQ(message.m_nMsgVersion, 0);
    EXPECT_EQ(message.m_nValue, 5);
    COrvelMemStorage out;
    ASSERT_TRUE(message.Save(out));
    EXPECT_EQ(ToHex(Written(out)), "28 00 05 00 00 00");
}

TEST(OrvelMessageBase, AWrongTypeFailsAfterConsumingOneByte)
{
    const Bytes bytes = Hex("29 02");
    COrvelReadOnlyMemStorage storage(bytes.data(), 2);
    CTestMessage message;
    EXPECT_FALSE(message.LoadHeader(storage));
    std::uint32_t position = 0;
    storage.GetPosition(position);
    // The type byte stays consumed after a mismatch, so a caller that wants to try another class
    // has to set the position back first.
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(message.m_nMsgVersion, 2);
}

TEST(OrvelMessageBase, AOneByteStorageFailsTheHeader)
{
    const Bytes bytes = Hex("28");
    COrvelReadOnlyMemStorage storage(bytes.data(), 1);
    CTestMessage message;
    // The type matches but the version byte is missing; the version is replaced only once both
    // were read.
    EXPECT_FALSE(message.LoadHeader(storage));
    EXPECT_EQ(message.m_nMsgVersion, 2);
    COrvelReadOnlyMemStorage empty(nullptr, 0);
    EXPECT_FALSE(message.LoadHeader(empty));
}

TEST(OrvelMessageBase, SerializedSizeEqualsWhatSaveWrites)
{
    CTestMessage message;
    message.m_strText = std::string(300, 'x');
    message.m_strWide = std::wstring{L'a', static_cast<wchar_t>(0x1F600)};
    std::uint32_t size = 0;
    // GetSerializedSize depends on the class's own Save, as the failing-save test shows, so a
    // field added to Save is counted without separate size code.
    ASSERT_TRUE(message.GetSerializedSize(size));
    COrvelMemStorage storage;
    ASSERT_TRUE(message.Save(storage));
    std::uint32_t written = 0;
    storage.GetSize(written);
    EXPECT_EQ(size, written);
    // 2 header + 2 + (3 + 300) + (1 + 3 units x 2)
    EXPECT_EQ(size, 2u + 2u + 303u + 7u);
}

TEST(OrvelMessageBase, SerializedSizeFailsWhenSaveFails)
{
    CTestMessage message;
    message.m_bFailSave = true;
    std::uint32_t size = 77;
    EXPECT_FALSE(message.GetSerializedSize(size));
    EXPECT_EQ(size, 77u);
}

TEST(OrvelMessageBase, DumpBeginsWithTheClassNameAndVersion)
{
    CTestMessage message(1);
    message.m_nValue = 7;
    message.m_strText = "t";
    // A wide string is narrowed unit by unit to the low byte of each UTF-16 unit.
    message.m_strWide = std::wstring{L'a', 0x0141, static_cast<wchar_t>(0x1F600)};
    std::string text = "> ";
    message.Dump(text);
    // 0x0141 becomes 41, an A, and the pair D83D DE00 becomes 3D, an equals sign, and 00. The zero
    // byte is added separately because a literal converted to a string would end there.
    EXPECT_EQ(text, std::string("> | MessageType: CTestMessage\n| \tm_nMsgVersion: 1"
                                "\n| \tm_nValue: 7\n| \tm_strText: t\n| \tm_strWide: aA=") +
                        std::string(1, '\0'));
}

TEST_F(OrvelMessageBaseLogged, WarnNewerVersionLowersToOneAndLogs)
{
    CTestMessage message(3);
    // The version held by the message is taken as the received one: 3 is above 1, so it is logged
    // and lowered to 1.
    message.WarnNewerVersion("CTestMessage::Load");
    EXPECT_EQ(message.m_nMsgVersion, 1);
    EXPECT_LOGGED(1, "CTestMessage::Load - newer version encountered (current version: 1, received version : 3).");
}

TEST_F(OrvelMessageBaseLogged, AVersionOneClassLogsNothingAfterLoadHeaderLowered)
{
    const Bytes bytes = Hex("28 02");
    COrvelReadOnlyMemStorage storage(bytes.data(), 2);
    CTestMessage message(1);
    ASSERT_TRUE(message.LoadHeader(storage));
    // LoadHeader has already cut 2 down to 1, the class's own version, so nothing is left to warn
    // about.
    message.WarnNewerVersion("CTestMessage::Load");
    EXPECT_EQ(message.m_nMsgVersion, 1);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST(MessageType, CodesOfTheTable)
{
    // Plain numbers are compared, so an entry inserted or moved in the table that shifts one of
    // these codes shows up as a failure here.
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageTeacherAnnounce), 1);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageChannelExpel), 17);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelEventNetworkError), 21);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageGetFrame), 28);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageDemoUpdateFrame), 39);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageRemoteControlStart), 42);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageRemoteControlStop), 46);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageDataContainer), 57);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageDemoStopLegacy), 64);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageWakeOnLAN), 76);
    EXPECT_EQ(MessageTypeCode(MessageType::COrvelMessageTeacherConnectRequest), kMaxMessageType);
}
