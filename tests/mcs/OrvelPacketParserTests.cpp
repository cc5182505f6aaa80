/*
 * Checks how the user data of a channel send and the datagrams of discovery become messages. A
 * legacy block passes three steps: it is unpacked, a class is chosen from its family and command
 * code, and the message is loaded; a failure at any of them yields no message and a log line that
 * names the step. Parse drives the whole path with fixed transport fields, and the tests check
 * that these are stamped on the results that need them. Sizes, flags and types that a peer can
 * send are tried at their limits and just past them.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelMessageChannelAdmit.h"
#include "command/messages/OrvelMemStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageBlankScreenStop.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageDemoSetPreferencesLegacy.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoStop.h"
#include "command/messages/OrvelMessageDemoStopLegacy.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageLiveViewStart.h"
#include "command/messages/OrvelMessageLiveViewStop.h"
#include "command/messages/OrvelMessageLockKeyboard.h"
#include "command/messages/OrvelMessageLockKeyboardStop.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageRemoteControlStart.h"
#include "command/messages/OrvelMessageRemoteControlStopLegacy.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelMessageShowcaseStop.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/messages/OrvelMessageTeacherLeaving.h"
#include "command/messages/OrvelMessageWebFilterStartLegacy.h"
#include "command/messages/OrvelMessageWebFilterStopLegacy.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"

using namespace orvel::test;

namespace {

constexpr std::uint32_t kSender = 0x0A02000A;  // 10.0.2.10
constexpr std::uint16_t kSenderId = 1004;
constexpr std::uint16_t kChannelId = 32770;

constexpr const char* kFailedToUncompress = "ParseMCSPacket - failed to uncompress user data.";
constexpr const char* kFailedToCreate = "ParseMCSPacket - failed to create message from user data.";
constexpr const char* kFailedToLoad = "ParseMCSPacket - failed to load message data.";
constexpr const char* kInvalidCommandData = "CreateUserDataMessage - invalid CCommand data.";
constexpr const char* kZlibFailed = "ReadUserDataMemory - failed to decompress packet using zlib.";
constexpr const char* kDeserializationFailed =
    "LoadUserDataMessage - most probably deserialization failed (Win student?).";

// Wraps user data in a channel send as it would come from the sender, and returns null where the
// parser refuses it. The node, ids, priority and segmentation all have different values, so a
// field stamped from the wrong source shows in a comparison.
std::shared_ptr<COrvelMessageBase> Parse(const Bytes& userData)
{
    ChannelSendFields fields;
    fields.sendingNode = 0x0000123400005678;
    fields.senderId = kSenderId;
    fields.channelId = kChannelId;
    fields.priority = 2;
    fields.segmentation = 3;
    return ParseMCSPacket(kSender, ChannelSend(userData, fields));
}

// Reads the code from the first four bytes, lowest first: EC 03 00 00 gives 1004. It serves the
// failure text, where a record too short for a code shows as 0 instead of being read past its end.
std::uint32_t CodeOf(const Bytes& record)
{
    return record.size() >= 4 ? static_cast<std::uint32_t>(record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24)
                              : 0;
}

// A null message gets a name too, so a refused packet fails a comparison with readable text
// instead of being dereferenced.
std::string ClassOf(const std::shared_ptr<COrvelMessageBase>& message)
{
    return message ? message->GetClassName() : "nothing";
}

// Serializes a default message after an optional fill. Fields the caller leaves alone keep their
// defaults, which lets a test show that a value in the result was added by the parser.
template <class T> Bytes SerializedNew(std::function<void(T&)> fill = nullptr)
{
    T message;
    if (fill)
        fill(message);
    return Serialized(message);
}

class PacketParserTest : public LoggedTest {};

}  // namespace

// Which class each legacy command record stands for. Only the choice of class
// is pinned here; the classes' own loads have their own tests.
TEST_F(PacketParserTest, LegacyCommandRecordsChooseTheirClass)
{
    struct Case {
        const COrvelGuid* family;
        Bytes record;
        const std::type_info* expected;  // nullptr: nothing is created
    };
    // Flag words with several bits pin which bit wins for code 1015. 0x8 alone gives
    // COrvelMessageBlankScreenStop, but with 0x20000 added the result is
    // COrvelMessageLockKeyboardStop; 0x30000 holds 0x20000 and 0x10000 and goes to the blank
    // screen again. For code 1005 the flags lie at offset 92, so 96 bytes is the shortest record
    // that holds them: 0x2000 chooses the text class and 0x2001 the image class.
    const Case cases[] = {
        {&guidMeUserTask, CommandRecord(34, 8), &typeid(COrvelMessageDemoStartLegacy)},
        {&guidMeUserTask, CommandRecord(1012, 8), &typeid(COrvelMessageDemoStartLegacy)},
        {&guidMeUserTask, CommandRecord(1004, 4), &typeid(COrvelMessageLockKeyboard)},
        {&guidMeUserTask, CommandRecord(1005, 96, {{92, 0x2001}}), &typeid(COrvelMessageBlankScreenImage)},
        {&guidMeUserTask, CommandRecord(1005, 96, {{92, 0x2000}}), &typeid(COrvelMessageBlankScreenText)},
        {&guidMeUserTask, CommandRecord(1005, 96, {{92, 0x4000}}), nullptr},
        {&guidMeUserTask, CommandRecord(1014, 4), &typeid(COrvelMessageRemoteControlStart)},
        {&guidMeUserTask, CommandRecord(1015, 8, {{4, 0x5}}), &typeid(COrvelMessageRemoteControlStopLegacy)},
        {&guidMeUserTask, CommandRecord(1015, 8, {{4, 0x30001}}), &typeid(COrvelMessageDemoStopLegacy)},
        {&guidMeUserTask, CommandRecord(1015, 8, {{4, 0x30000}}), &typeid(COrvelMessageBlankScreenStop)},
        {&guidMeUserTask, CommandRecord(1015, 8, {{4, 0x20008}}), &typeid(COrvelMessageLockKeyboardStop)},
        {&guidMeUserTask, CommandRecord(1015, 8, {{4, 0x8}}), &typeid(COrvelMessageBlankScreenStop)},
        {&guidMeUserTask, CommandRecord(1015, 8, {{4, 0x2}}), nullptr},
        {&guidMeUserTask, CommandRecord(1028, 4), &typeid(COrvelMessageShowcaseStart)},
        {&guidMeUserTask, CommandRecord(1029, 4), nullptr},
        {&guidMeUserTask, CommandRecord(1095, 4), &typeid(COrvelMessageDemoSetPreferencesLegacy)},
        {&guidMeUserSVTask, CommandRecord(1200, 4), &typeid(COrvelMessageGetFrame)},
        {&guidMeUserSVTask, CommandRecord(1202, 4), &typeid(COrvelMessageLiveViewStart)},
        {&guidMeUserSVTask, CommandRecord(1203, 4), &typeid(COrvelMessageLiveViewStop)},
        {&guidWebFilterCommand, CommandRecord(1, 4), &typeid(COrvelMessageWebFilterStartLegacy)},
        {&guidWebFilterCommand, CommandRecord(2, 4), &typeid(COrvelMessageWebFilterStopLegacy)},
        {&guidWebFilterCommand, CommandRecord(3, 4), nullptr},
    };
    for (const Case& c : cases) {
        const auto block = std::make_shared<COrvelMemoryBuffer>();
        const Bytes bytes = NcBlock(*c.family, 0, c.record);
        block->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        COrvelMemStorage storage;
        // Unpacks the block into the storage that the class is then chosen from. Parse is not
        // used, because it would go on to load the message, and several of these records hold
        // nothing but their code.
        ASSERT_TRUE(ReadUserDataMemory(block, storage));
        const auto message = CreateUserDataMessage(block, storage);
        const std::type_info* created = message ? &typeid(*message) : nullptr;
        // The first comparison covers the rows that expect nothing, where both pointers are null.
        // The type infos are then compared by value, since the language does not promise one
        // type_info object for each type.
        EXPECT_TRUE(created == c.expected || (created && c.expected && *created == *c.expected))
            << c.family->ToString() << " code " << CodeOf(c.record) << ": " << ClassOf(message);
    }
}

TEST_F(PacketParserTest, CommandsWithoutAClassLogWhyAtInformationLevel)
{
    EXPECT_FALSE(Parse(NcBlock(guidMeUserTask, 0, CommandRecord(4711, 4))));
    EXPECT_LOGGED(1, "CreateUserDataMessage - MeUserTask command not implemented: 4711");
    EXPECT_FALSE(Parse(NcBlock(guidMeUserSVTask, 0, CommandRecord(1201, 4))));
    EXPECT_LOGGED(1, "CreateUserDataMessage - MeUserSVTask command not implemented: 1201");
    m_log.Clear();

    // Type 44 has no class; web-filter code 3 and unknown families are silent.
    for (const Bytes& block : {NcBlock(guidMeUserTask, 0, CommandRecord(1029, 4)),
                               NcBlock(guidWebFilterCommand, 0, CommandRecord(3, 4)),
                               NcBlock(COrvelGuid(std::string("11111111-2222-3333-4444-555555555555")), 0,
                                       CommandRecord(1004, 4))}) {
        EXPECT_FALSE(Parse(block));
        // One line means that the general one from ParseMCSPacket is all there is, without a
        // "command not implemented" from CreateUserDataMessage.
        ASSERT_EQ(m_log.Lines().size(), 1u);
        EXPECT_LOGGED(1, kFailedToCreate);
        m_log.Clear();
    }
}

TEST_F(PacketParserTest, LegacyRecordsLoadThroughTheirClass)
{
    // The blank-screen record: 432 bytes with the text flag, a 0 unit, then the text.
    Bytes record = CommandRecord(1005, 432, {{92, 0x2000}});
    AppendLe16(record, 0);
    AppendUtf16(record, L"Eyes on me", true);
    // Takes the full path: the record is inflated, the flag at offset 92 picks the class, and the
    // class reads its text from behind the first 432 bytes and the 0 unit.
    const auto message = Parse(XcBlock(guidMeUserTask, 0, record, true));
    const auto* loaded = dynamic_cast<COrvelMessageBlankScreenText*>(message.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_strText, L"Eyes on me");
}

// The block tells the data's size; the data must be there, and a compressed
// stream must inflate to no more than that size.
TEST_F(PacketParserTest, LegacyBlocksAreHeldToTheReceivedBytes)
{
    const Bytes record = CommandRecord(1004, 4);
    // 3 << 20 is 3145728 zero bytes, which deflate to a small stream but inflate to more than the
    // 2097152 allowed.
    Bytes bomb(3u << 20, 0);
    struct Case {
        const char* name;
        Bytes block;
        bool zlibLine;
    };
    Bytes shortBlock = NcBlock(guidMeUserTask, 0, record);
    shortBlock.resize(47);
    // The largest inflated size is 2097152 bytes: one row declares exactly that but inflates to
    // 3145728, the next declares one byte more though its data is 4000 bytes long. The four bytes
    // of the record grow when deflated, as zlib's header and checksum alone take six, so that
    // stream is longer than its command size. The declared sizes 5 and 1000 both exceed the 4
    // plain bytes that are there.
    const Case cases[] = {
        {"header of 47 bytes", shortBlock, false},
        {"NC data size past the received bytes", Block({.category = guidMeUserTask, .commandData = record, .commandSize = 5}),
         false},
        {"XC plain data size past the received bytes",
         Block({.tag = 0x4358, .category = guidMeUserTask, .commandData = record, .commandSize = 1000}), false},
        {"XC stream longer than the command size",
         Block({.tag = 0x4358, .category = guidMeUserTask, .commandData = record, .compress = true}), true},
        {"XC stream cut short",
         [&] {
             // A zlib stream ends with a four-byte checksum. With the last four bytes cut off the
             // data itself may be complete, but the stream does not reach its end and must be
             // refused.
             Bytes b = XcBlock(guidMeUserTask, 0, Bytes(4000, 7), true);
             b.resize(b.size() - 4);
             return b;
         }(),
         true},
        {"XC stream inflating past the largest packet",
         Block({.tag = 0x4358, .category = guidMeUserTask, .commandData = bomb, .compress = true,
                .commandSize = 2097152}),
         true},
        {"XC command size above the largest packet",
         Block({.tag = 0x4358, .category = guidMeUserTask, .commandData = Bytes(4000, 7), .compress = true,
                .commandSize = 2097153}),
         true},
        {"XC stream that is no zlib stream",
         Block({.tag = 0x4358, .category = guidMeUserTask, .commandData = Bytes(64, 0xEE), .compressedSize = 64}),
         true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Parse(c.block)) << c.name;
        EXPECT_LOGGED(3, kFailedToUncompress) << c.name;
        // Compares in both directions: the zlib line has to appear for the deflated rows and has
        // to be absent for the plain ones and the cut header.
        EXPECT_EQ(m_log.Contains(3, kZlibFailed), c.zlibLine) << c.name;
        m_log.Clear();
    }
}

TEST_F(PacketParserTest, CompressedAndPlainXcBlocksGiveTheSameMessage)
{
    Bytes stopRecord = CommandRecord(1015, 24, {{4, 0x20000}});
    stopRecord.resize(2000);  // long enough for zlib to gain
    for (bool compress : {true, false}) {
        const auto message = Parse(XcBlock(guidMeUserTask, 0, stopRecord, compress));
        EXPECT_EQ(ClassOf(message), "COrvelMessageLockKeyboardStop") << compress;
    }
}

// Every word read from a command record must be inside it.
TEST_F(PacketParserTest, CommandRecordsTooShortForTheirWordsAreRefused)
{
    // Each record ends before a word it needs. EC 03 00 is 1004 without its last byte, and B0 04
    // is half of the word for 1200. Code 1015 needs its flags at offsets 4 to 7, so 7 bytes are
    // one short; code 1005 needs them at 92 to 95, so 95 bytes are one short.
    const Bytes cases[] = {
        NcBlock(guidMeUserTask, 0, {}),
        NcBlock(guidMeUserTask, 0, {0xEC, 0x03, 0x00}),
        NcBlock(guidMeUserTask, 0, CommandRecord(1015, 7)),
        NcBlock(guidMeUserTask, 0, CommandRecord(1005, 95)),
        NcBlock(guidMeUserSVTask, 0, {0xB0, 0x04}),
        NcBlock(guidWebFilterCommand, 0, {1}),
    };
    for (const Bytes& block : cases) {
        EXPECT_FALSE(Parse(block));
        EXPECT_LOGGED(3, kInvalidCommandData);
        EXPECT_LOGGED(1, kFailedToCreate);
        m_log.Clear();
    }
}

TEST_F(PacketParserTest, McsCommandFamilyCarriesANewFormMessage)
{
    const Bytes start = SerializedNew<COrvelMessageFileTransferStart>([](auto& m) {
        m.m_nPort = 9102;
        m.SetFullPath(L"/srv/class/a.txt");
        m.m_nTransferId = 7;
    });
    for (bool compress : {false, true}) {
        const auto message = Parse(XcBlock(guidMCSCommandCategory, 69, start, compress));
        const auto* transfer = dynamic_cast<COrvelMessageFileTransferStart*>(message.get());
        ASSERT_NE(transfer, nullptr) << compress;
        // The parser puts in the sender's address; the serialized message was given none.
        EXPECT_EQ(transfer->m_nIpAddress, kSender);
        EXPECT_EQ(transfer->GetFullPath(), L"/srv/class/a.txt");
        EXPECT_EQ(transfer->m_nTransferId, 7);
    }
    // 325 is 0x100 + 69: cut to one byte it would be 69 again and pass for the file transfer. The
    // whole command id has to be compared.
    EXPECT_FALSE(Parse(NcBlock(guidMCSCommandCategory, 325, start)));
    EXPECT_FALSE(Parse(NcBlock(guidMCSCommandCategory, 0x100 + 69, start)));
}

// Internal events are raised by this side only: no command id nor new-form
// type byte from a peer makes one.
TEST_F(PacketParserTest, PeerBytesNeverNameAnInternalEvent)
{
    for (std::uint32_t type : {19u, 20u, 21u, 53u, 55u, 58u, 61u, 62u, 77u}) {
        // The type is tried by both ways in: as the command id of a block whose data starts with
        // the same byte, and, below, as the first byte of new-form user data.
        EXPECT_FALSE(Parse(NcBlock(guidMCSCommandCategory, type, {static_cast<std::uint8_t>(type), 0})))
            << type;
        EXPECT_FALSE(Parse(Bytes{static_cast<std::uint8_t>(type), 0, 0, 0, 0, 0, 0, 0})) << type;
    }
}

TEST_F(PacketParserTest, ClientInformationBecomesTheStudentJoin)
{
    MachineInfo machine;
    machine.userModeState = 1;
    machine.ipAddress = 0x0B02000A;
    machine.macAddress = 0x0000665544332211;
    machine.machineName = L"PC-11";
    machine.classroomName = L"Lab";
    machine.userName = L"ann";
    // The high word is the major version 1 and the low word the minor version 10; with
    // thirdVersion 5 they make the text 1.10.5.
    machine.version = 0x0001000A;
    machine.appBuild = 77;
    machine.thirdVersion = 5;
    machine.properties = 0x40;
    machine.platformId = 0;
    machine.osName = L"Windows 11";
    // The join is put together from three tokens: the id 1003 from the first, the computer's data
    // from the second, and the nickname, startup mode 2 and machine id from the third.
    const Bytes tokens = TokenList().ClientInfo(1003).Machine(machine).User({L"Annie", 2, 0x80, "M-1"}).Build();

    for (bool compress : {true, false}) {
        const auto message = Parse(XcBlock(guidClientInfo, 0, tokens, compress));
        const auto* join = dynamic_cast<COrvelEventStudentJoin*>(message.get());
        ASSERT_NE(join, nullptr) << compress;
        EXPECT_EQ(join->m_nMCSId, 1003);
        EXPECT_EQ(join->m_strUsername, L"ann");
        EXPECT_EQ(join->m_strNickname, L"Annie");
        EXPECT_EQ(join->m_strClassroomName, L"Lab");
        EXPECT_EQ(join->m_strMachineName, L"PC-11");
        EXPECT_EQ(join->m_strMachineId, "M-1");
        EXPECT_EQ(join->m_strOSName, L"Windows 11");
        // This is the machine's 0x40, not the 0x80 given with the user.
        EXPECT_EQ(join->m_nProperties, 0x40u);
        EXPECT_EQ(join->m_nUserModeState, 1u);
        EXPECT_EQ(join->m_strAppVersion, "1.10.5");
        EXPECT_EQ(join->m_nAppBuild, 77u);
        EXPECT_EQ(join->nAppType, 0xFFFFFFFFu);
        EXPECT_EQ(join->m_nMajorVersion, 1u);
        EXPECT_EQ(join->m_nMinorVersion, 10u);
        EXPECT_EQ(join->m_nPlatformId, 0u);
        EXPECT_EQ(join->m_nStartupMode, 2u);
        EXPECT_EQ(join->m_nIPAddress, 0x0B02000Au);
        EXPECT_EQ(join->m_nMACAddress, 0x0000665544332211u);
        EXPECT_EQ(join->m_nIsEthernet, 1);
    }
}

TEST_F(PacketParserTest, ClientInformationOnlyAsXcWithCommandIdZero)
{
    const Bytes tokens = TokenList().ClientInfo(1003).Build();
    // A sound token list in the wrong envelope: an NC block with id 0, then an XC block with id 1.
    // Both are refused when the class is chosen, before any loading.
    EXPECT_FALSE(Parse(NcBlock(guidClientInfo, 0, tokens)));
    EXPECT_FALSE(Parse(XcBlock(guidClientInfo, 1, tokens, false)));
    EXPECT_LOGGED(1, kFailedToCreate);
    EXPECT_NOT_LOGGED(kDeserializationFailed);
}

TEST_F(PacketParserTest, ABrokenTokenListDropsTheJoin)
{
    // Build(false) yields a list that does not deserialize. Two lines follow, one from
    // LoadUserDataMessage and one from ParseMCSPacket, and no partly filled join is handed out.
    EXPECT_FALSE(Parse(XcBlock(guidClientInfo, 0, TokenList().ClientInfo(1003).Build(false), true)));
    EXPECT_LOGGED(3, kDeserializationFailed);
    EXPECT_LOGGED(3, kFailedToLoad);
}

TEST_F(PacketParserTest, TransportOnlyFieldsAreStampedOnTheLoadedMessage)
{
    COrvelMessageDemoStartLegacy demo;
    demo.m_vipIfTeacherPort = 0x2823;  // in network byte order in the record
    const auto start = Parse(NcBlock(guidMeUserTask, 0, Serialized(demo)));
    const auto* demoStart = dynamic_cast<COrvelMessageDemoStartLegacy*>(start.get());
    ASSERT_NE(demoStart, nullptr);
    // The two bytes change places on loading: 0x2823 in the record becomes 0x2328, which is port
    // 9000.
    EXPECT_EQ(demoStart->m_vipIfTeacherPort, 0x2328);
    EXPECT_EQ(demoStart->m_dwDemoSenderIp, kSender);
    EXPECT_EQ(demoStart->m_nSenderId, kSenderId);

    const auto stop = Parse(NcBlock(guidMeUserTask, 0, CommandRecord(1015, 24, {{4, 0x1}})));
    const auto* demoStop = dynamic_cast<COrvelMessageDemoStop*>(stop.get());
    ASSERT_NE(demoStop, nullptr);
    EXPECT_EQ(demoStop->m_nChannelId, kChannelId);

    // 43 is the command id of the showcase start, and 56 below is that of its stop. Both messages
    // are serialized with default fields, so the ids checked here have to come from the channel
    // send.
    const auto showcase = Parse(NcBlock(guidMCSCommandCategory, 43, SerializedNew<COrvelMessageShowcaseStart>()));
    const auto* showcaseStart = dynamic_cast<COrvelMessageShowcaseStart*>(showcase.get());
    ASSERT_NE(showcaseStart, nullptr);
    EXPECT_EQ(showcaseStart->m_nSenderUserId, kSenderId);
    EXPECT_EQ(showcaseStart->m_nSenderChannelId, kChannelId);

    const auto showcaseEnd = Parse(NcBlock(guidMCSCommandCategory, 56, SerializedNew<COrvelMessageShowcaseStop>()));
    const auto* showcaseStop = dynamic_cast<COrvelMessageShowcaseStop*>(showcaseEnd.get());
    ASSERT_NE(showcaseStop, nullptr);
    EXPECT_EQ(showcaseStop->m_nChannelId, kChannelId);
}

TEST_F(PacketParserTest, ConfirmationCarriesTheChannelSendFields)
{
    // Both confirmations must give the same fields, whatever bytes they hold: all that is checked
    // comes from the channel send around them.
    for (const Bytes& data : {Confirmation(), Confirmation({0xFF, 0xFF, 0xFF})}) {
        const auto message = Parse(data);
        const auto* confirm = dynamic_cast<COrvelMessageCommandConfirm*>(message.get());
        ASSERT_NE(confirm, nullptr);
        // Both 32-bit halves are set, 0x1234 above and 0x5678 below, so a node cut to 32 bits
        // would show.
        EXPECT_EQ(confirm->m_nSendingNode, 0x0000123400005678);
        EXPECT_EQ(confirm->m_nDomain, 0x5250454Du);
        EXPECT_EQ(confirm->m_nSenderId, kSenderId);
        EXPECT_EQ(confirm->m_nChannelId, kChannelId);
        EXPECT_EQ(confirm->m_nPriority, 2);
        EXPECT_EQ(confirm->m_nSegmentation, 3);
    }
}

TEST_F(PacketParserTest, NewFormUserDataIsOneSerializedMessage)
{
    const Bytes leaving = SerializedNew<COrvelMessageStudentLeaving>();
    EXPECT_EQ(ClassOf(Parse(leaving)), "COrvelMessageStudentLeaving");
    EXPECT_FALSE(Parse({44, 1, 0, 0}));  // a type without a class
    EXPECT_FALSE(Parse({0xEE}));

    std::shared_ptr<COrvelMessageBase> out;
    // Null, a send without data and a message that is no channel send are refused with false, so
    // the caller need not test for them first.
    EXPECT_FALSE(ParseChannelSendData(out, kSender, nullptr));
    EXPECT_FALSE(ParseChannelSendData(out, kSender, ChannelSend({})));  // no user data
    EXPECT_FALSE(ParseChannelSendData(out, kSender, std::make_shared<COrvelMessageTeacherLeaving>()));
    EXPECT_TRUE(ParseChannelSendData(out, kSender, ChannelSend(leaving)));
    EXPECT_EQ(ClassOf(out), "COrvelMessageStudentLeaving");
}

TEST_F(PacketParserTest, DiscoveryAcceptsOnlyItsOwnTypesAndStampsTheSender)
{
    struct Case {
        Bytes datagram;
        const char* expected;
        bool hasAddress;
    };
    const Case cases[] = {
        {SerializedNew<COrvelMessageTeacherAnnounce>(), "COrvelMessageTeacherAnnounce", true},
        {SerializedNew<COrvelMessageStudentAnnounce>(), "COrvelMessageStudentAnnounce", true},
        {SerializedNew<COrvelMessageTeacherLeaving>(), "COrvelMessageTeacherLeaving", false},
        {SerializedNew<COrvelMessageStudentLeaving>(), "COrvelMessageStudentLeaving", false},
        {SerializedNew<COrvelMessageStudentConnectRequest>(), "COrvelMessageStudentConnectRequest", true},
        {SerializedNew<COrvelMessageTeacherConnectRequest>(), "COrvelMessageTeacherConnectRequest", true},
        {{5, 1}, "nothing", false},
        {{53, 0}, "nothing", false},
        {{0}, "nothing", false},
        {{}, "nothing", false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<COrvelMessageBase> message;
        const bool parsed = ParseDiscoveryPacket(message, kSender, static_cast<std::uint32_t>(c.datagram.size()),
                                                 c.datagram.data());
        // The return value and the pointer must agree: true with a message, false with null. The
        // empty row passes size 0, where data() may be null and must not be read.
        EXPECT_EQ(parsed, message != nullptr);
        ASSERT_EQ(ClassOf(message), c.expected);
        if (!message)
            continue;
        // The two leaving messages match none of the casts below, so their address stays 0, as
        // their rows expect.
        std::uint32_t address = 0;
        if (auto* m = dynamic_cast<COrvelMessageTeacherAnnounce*>(message.get()))
            address = m->m_nSenderIpAddress;
        else if (auto* m = dynamic_cast<COrvelMessageStudentAnnounce*>(message.get()))
            address = m->m_nSenderIpAddress;
        else if (auto* m = dynamic_cast<COrvelMessageStudentConnectRequest*>(message.get()))
            address = m->m_nSenderIpAddress;
        else if (auto* m = dynamic_cast<COrvelMessageTeacherConnectRequest*>(message.get()))
            address = m->m_nSenderIpAddress;
        EXPECT_EQ(address, c.hasAddress ? kSender : 0u) << c.expected;
    }
    // A session packet of 78 bytes starts with the byte 78, the teacher's
    // connect request; its signature gives it away.
    COrvelMessageChannelAdmit admit;
    Bytes packet;
    // Adds users until the packet reaches 78 bytes. A 16-bit user id adds two bytes a turn, and
    // the assertion below would catch a step past 78.
    for (std::uint16_t user = 1002; (packet = Packet(admit)).size() < 78; ++user)
        admit.m_vecUserIds.push_back(user);
    ASSERT_EQ(packet.size(), 78u);
    ASSERT_EQ(packet[0], 78);
    std::shared_ptr<COrvelMessageBase> session;
    EXPECT_FALSE(ParseDiscoveryPacket(session, kSender, 78, packet.data()));
    EXPECT_FALSE(session);

    const std::uint8_t accepted[] = {1, 2, 3, 4, 18, 78};
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
    for (int first = 0; first < 256; ++first) {
        const std::uint8_t byte = static_cast<std::uint8_t>(first);
        const bool expected = std::find(std::begin(accepted), std::end(accepted), byte) != std::end(accepted);
        // One byte is enough to name a type, and 0 means that it is none of discovery's. 78 is
        // accepted here, as a length of 1 leaves no signature to show that it starts a session
        // packet.
        EXPECT_EQ(GetDiscoveryMessageType(&byte, 1), expected ? byte : 0u) << first;
    }
}
