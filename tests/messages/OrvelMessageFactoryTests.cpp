/*
 * Checks which class COrvelMessageFactory builds for a numeric code and how LoadMessage turns
 * bytes into a message. The tables kBuilt and kLegacyBuilt hold the expected classes, and the
 * creation test walks them through CreateMessage and CreateLegacyMessage. LoadMessage looks at the
 * type byte, refuses codes it may not take from a peer, builds the object and lets that object's
 * own Load read from the same position. Failures are told apart by the logged line and by where
 * the read position ends, so the load tests check both.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/OrvelFakeStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoStopLegacy.h"
#include "command/messages/OrvelMessageRemoteControlStopLegacy.h"
#include "command/messages/OrvelMessageWebFilterStartLegacy.h"
#include "command/messages/OrvelMessageWebFilterStopLegacy.h"
#include "tests/messages/MessageWireTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

// A separate fixture name is needed because GoogleTest does not allow TEST and TEST_F in one
// suite; the tests that use m_log go here, the others stay in the plain suite.
class OrvelMessageFactoryLogged : public LoggedTest {};

// The class the factory builds for each code, with the type and version the
// object carries. Adding a family means adding its rows.
struct Built {
    // The number given to the factory. It equals the type below except in rows 64 and 65, whose
    // objects carry types 35 and 46.
    std::uint32_t code;
    // The text from GetClassName, which does not always identify the C++ class: 35 and 64 share
    // one text, as do 46 and 65. LegacyKeysBuildTheLegacyClasses tells those apart with casts.
    const char* className;
    int type;
    // The version a newly built object has. Loading may replace it with the one on the wire, as
    // the command confirmation case below shows.
    int version;
};
// Codes 27, 38, 41, 44 and 45 have no row and are expected to give nothing. Adding a row for one
// of them, or for 79, also means taking it out of the list in CodesWithoutAClassGiveNothing.
const Built kBuilt[] = {
    {1, "COrvelMessageTeacherAnnounce", 1, 4},
    {2, "COrvelMessageStudentAnnounce", 2, 4},
    {3, "COrvelMessageTeacherLeaving", 3, 4},
    {4, "COrvelMessageStudentLeaving", 4, 4},
    {5, "COrvelMessageDomainConnectRequest", 5, 1},
    {6, "COrvelMessageDomainConnectResponse", 6, 1},
    {7, "COrvelMessageListNodes", 7, 1},
    {8, "COrvelMessageListUsers", 8, 1},
    {9, "COrvelMessageUserIdRequest", 9, 1},
    {10, "COrvelMessageUserIdResponse", 10, 1},
    {11, "COrvelMessageChannelJoinRequest", 11, 1},
    {12, "COrvelMessageChannelJoinResponse", 12, 1},
    {13, "COrvelMessageDeleteListUsers", 13, 1},
    {14, "COrvelMessageDomainDisconnect", 14, 1},
    {15, "COrvelMessageChannelSend", 15, 1},
    {16, "COrvelMessageChannelAdmit", 16, 1},
    {17, "COrvelMessageChannelExpel", 17, 1},
    {18, "COrvelMessageStudentConnectRequest", 18, 1},
    {19, "COrvelEventConnectionState", 19, 0},
    {20, "COrvelEventStudentDismiss", 20, 0},
    {21, "COrvelEventNetworkError", 21, 0},
    {22, "COrvelMessageLockKeyboard", 22, 1},
    {23, "COrvelMessageLockKeyboardStop", 23, 1},
    {24, "COrvelMessageBlankScreenText", 24, 1},
    {25, "COrvelMessageBlankScreenImage", 25, 1},
    {26, "COrvelMessageBlankScreenStop", 26, 1},
    {28, "COrvelMessageGetFrame", 28, 1},
    {29, "COrvelMessageFrameSend", 29, 1},
    {30, "COrvelMessageClientInfo", 30, 1},
    {31, "COrvelMessageLiveViewStart", 31, 2},
    {32, "COrvelMessageLiveViewStop", 32, 2},
    {33, "COrvelMessageLiveViewFrameSend", 33, 1},
    {34, "COrvelMessageDemoStart", 34, 1},
    {35, "COrvelMessageDemoStop", 35, 2},
    {36, "COrvelMessageDemoSetPreferences", 36, 1},
    {37, "COrvelMessageDemoActivate", 37, 1},
    {39, "COrvelMessageDemoUpdateTiles", 39, 1},
    {40, "COrvelMessageDemoMoveCursor", 40, 1},
    {42, "COrvelMessageRemoteControlStart", 42, 1},
    {43, "COrvelMessageShowcaseStart", 43, 2},
    {46, "COrvelMessageRemoteControlStop", 46, 1},
    {47, "COrvelMessageRemoteControlUpdateTiles", 47, 1},
    {48, "COrvelMessageRemoteControlHookCommand", 48, 1},
    {49, "COrvelMessageRemoteControlActivate", 49, 1},
    {50, "COrvelMessageRemoteControlFrameEnd", 50, 1},
    {51, "COrvelMessageWebFilterStart", 51, 1},
    {52, "COrvelMessageWebFilterStop", 52, 1},
    {53, "COrvelEventStudentJoin", 53, 0},
    {54, "COrvelMessageCommandConfirm", 54, 1},
    {55, "COrvelEventStudentLeave", 55, 0},
    {56, "COrvelMessageShowcaseStop", 56, 1},
    {57, "COrvelMessageDataContainer", 57, 2},
    {58, "COrvelEventRequestFrame", 58, 0},
    {59, "COrvelMessageDemoFrameEnd", 59, 1},
    {60, "COrvelMessageDemoTileImpl", 60, 1},
    {61, "COrvelEventGeneral", 61, 0},
    {62, "COrvelSendDataIndication", 62, 1},
    {63, "COrvelMessageMCSCommand", 63, 1},
    {64, "COrvelMessageDemoStop", 35, 2},
    {65, "COrvelMessageRemoteControlStop", 46, 1},
    {66, "COrvelMessageTransportBase", 66, 2},
    {67, "COrvelMessageHandShake", 67, 2},
    {68, "COrvelMessageFileTransfer", 68, 2},
    {69, "COrvelMessageFileTransferStart", 69, 2},
    {70, "COrvelMessageFileTransferStop", 70, 2},
    {71, "COrvelMessageFileTransferRequest", 71, 2},
    {72, "COrvelEventFileTransferProgress", 72, 2},
    {73, "COrvelMessageTransportBase", 73, 2},
    {74, "COrvelMessageFileTransferReady", 74, 2},
    {75, "COrvelMessageControl", 75, 2},
    {76, "COrvelMessageWakeOnLAN", 76, 2},
    {77, "COrvelEventDelay", 77, 0},
    {78, "COrvelMessageTeacherConnectRequest", 78, 1},
};

// The legacy layouts that CreateLegacyMessage builds with the flag set, by code.
const std::vector<std::pair<std::uint32_t, const char*>> kLegacyBuilt = {
    {34, "COrvelMessageDemoStartLegacy"},
    {36, "COrvelMessageDemoSetPreferencesLegacy"},
    {51, "COrvelMessageWebFilterStart"},
    {52, "COrvelMessageWebFilterStop"},
};

// Gives nullptr for a code without a legacy layout, which the caller reads as "expect no object".
// Codes 64 and 65 are such codes: their legacy classes come from the ordinary creation path, not
// from the flag.
const char* LegacyClassName(std::uint32_t code)
{
    for (const auto& [legacyCode, className] : kLegacyBuilt)
        if (legacyCode == code)
            return className;
    return nullptr;
}

}  // namespace

TEST(OrvelMessageFactory, CreatesTheClassOfEachCode)
{
    for (const auto& row : kBuilt) {
        SCOPED_TRACE(row.className);
        auto message = COrvelMessageFactory::CreateMessage(row.code);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->GetClassName(), row.className);
        EXPECT_EQ(message->m_nMsgType, row.type);
        EXPECT_EQ(message->m_nMsgVersion, row.version);
        // The first object is still held here, so its address cannot be reused and a different
        // pointer really means a second object.
        EXPECT_NE(COrvelMessageFactory::CreateMessage(row.code), message) << "a new object each time";

        // With the flag off, CreateLegacyMessage has to give the same class as CreateMessage for
        // the whole table.
        auto same = COrvelMessageFactory::CreateLegacyMessage(row.code, false);
        ASSERT_TRUE(same);
        EXPECT_EQ(same->GetClassName(), row.className);
        // Only the legacy layouts are built with the flag set; no code falls
        // back to its ordinary class.
        auto legacy = COrvelMessageFactory::CreateLegacyMessage(row.code, true);
        // Codes 34 and 36 answer with a name ending in Legacy, while 51 and 52 keep the ordinary
        // text, so for those two this check alone cannot prove the layout.
        if (const char* legacyClass = LegacyClassName(row.code)) {
            ASSERT_TRUE(legacy);
            EXPECT_EQ(legacy->GetClassName(), legacyClass);
        } else {
            EXPECT_FALSE(legacy);
        }
    }
}

// Covers zero, the five gaps inside the table, the first code after it and values above one byte.
// Cut to a byte, 256 + 57 would become 57 and 325 would become 69, and both of those have a class.
TEST(OrvelMessageFactory, CodesWithoutAClassGiveNothing)
{
    // 325 and 256 + 57 would name a class if the code were cut to a byte.
    for (std::uint32_t code : {0u, 27u, 38u, 41u, 44u, 45u, 79u, 255u, 256u + 57u, 325u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(COrvelMessageFactory::CreateMessage(code)) << code;
        EXPECT_FALSE(COrvelMessageFactory::CreateLegacyMessage(code, false)) << code;
        EXPECT_FALSE(COrvelMessageFactory::CreateLegacyMessage(code, true)) << code;
    }
}

TEST(OrvelMessageFactory, InternalEvents)
{
    // Running to 300 also catches a check that looks at the low byte only: 275 is 256 + 19 and
    // must not count as internal.
    for (std::uint32_t code = 0; code <= 300; ++code) {
        // The set cannot be derived from the version in kBuilt. Eight of these codes have version
        // 0 there, but 62 has version 1 and 72 and 73 have version 2, so a new internal code has
        // to be listed by hand.
        const bool internal =
            code == 19 || code == 20 || code == 21 || code == 53 || code == 55 || code == 58 || code == 61 ||
            code == 62 || code == 72 || code == 73 || code == 77;
        EXPECT_EQ(COrvelMessageFactory::IsInternalEvent(code), internal) << code;
    }
}

// Each case: the bytes, the class loaded (nullptr: none), its version, the
// line logged and where the read position stands afterwards.
TEST_F(OrvelMessageFactoryLogged, LoadMessage)
{
    struct Case {
        const char* name;
        const char* bytes;
        const char* className;
        // Compared only when a class is expected; the 0 in the failing rows is a filler, while the
        // 0 for the command confirmation is a real expectation.
        int version;
        // The single line a failing row must log; nullptr marks the rows that load, and those must
        // log nothing.
        const char* logged;
        std::uint32_t position;
    };
    const char* const kCreate = "COrvelMessageFactory::LoadMessage - failed to create message with type=";
    // These strings are named locals because the rows keep only the c_str() pointer, which would
    // dangle if the text came from a temporary.
    const std::string create27 = std::string(kCreate) + "27";
    const std::string create53 = std::string(kCreate) + "53";
    const std::string create62 = std::string(kCreate) + "62";
    const std::string create19 = std::string(kCreate) + "19";
    // In the first row the header, type, count and one payload byte make 2 + 4 + 4 + 1 = 11, so
    // the trailing FF stays unread. A refusal by type ends at 0, since the type byte is not
    // consumed. A refusal inside the object's Load ends where reading stopped: 2 for the
    // unsupported announce version, 10 for the payload whose count says 5 with one byte left.
    const Case cases[] = {
        {"data container version 2", "39 02 01 00 00 00 01 00 00 00 41 FF", "COrvelMessageDataContainer", 2, nullptr, 11},
        {"newer data container read as 2", "39 05 01 00 00 00 01 00 00 00 41", "COrvelMessageDataContainer", 2, nullptr, 11},
        {"data container version 1 has no body", "39 01 01 00 00 00", "COrvelMessageDataContainer", 1, nullptr, 2},
        {"teacher leaving", "03 04 01 61 00 EE", "COrvelMessageTeacherLeaving", 4, nullptr, 5},
        {"command confirmation", "36 00", "COrvelMessageCommandConfirm", 0, nullptr, 2},
        // The legacy stops read nothing: the position stays at their key byte.
        {"legacy demo stop", "40 01", "COrvelMessageDemoStop", 2, nullptr, 0},
        {"legacy remote-control stop", "41", "COrvelMessageRemoteControlStop", 1, nullptr, 0},
        {"empty storage", "", nullptr, 0, "COrvelMessageFactory::LoadMessage - failed to read message type.", 0},
        {"type 0", "00 01", nullptr, 0, "COrvelMessageFactory::LoadMessage - invalid message type.", 0},
        {"type 79", "4F 01", nullptr, 0, "COrvelMessageFactory::LoadMessage - invalid message type.", 0},
        {"type 27 has no class", "1B 01", nullptr, 0, create27.c_str(), 0},
        {"student join is never taken from a peer", "35 00", nullptr, 0, create53.c_str(), 0},
        {"nor a send-data indication", "3E 01", nullptr, 0, create62.c_str(), 0},
        {"nor a connection state", "13 00", nullptr, 0, create19.c_str(), 0},
        {"announce version 3", "02 03 00", nullptr, 0, "COrvelMessageFactory::LoadMessage - failed to load from storage", 2},
        {"cut data container", "39 02 01 00 00 00 05 00 00 00 41", nullptr, 0,
         "COrvelMessageFactory::LoadMessage - failed to load from storage", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share the fixture's log, so without this a line from an earlier row would break
        // the empty-log and single-line checks.
        m_log.Clear();
        ByteSource in(c.bytes);
        auto message = COrvelMessageFactory::LoadMessage(in);
        if (c.className) {
            ASSERT_TRUE(message);
            EXPECT_EQ(message->GetClassName(), c.className);
            EXPECT_EQ(message->m_nMsgVersion, c.version);
            EXPECT_TRUE(m_log.Lines().empty());
        } else {
            EXPECT_FALSE(message);
            EXPECT_LOGGED(3, c.logged);
            // One failure gives one line here; the object's own Load must not add a second for
            // these rows.
            EXPECT_EQ(m_log.Lines().size(), 1u);
        }
        // Checked for success and failure alike, because LoadMessage does not rewind after a
        // failed Load and a caller reading on has to know where it stands.
        EXPECT_EQ(in.Position(), c.position);
    }
}

TEST_F(OrvelMessageFactoryLogged, LoadMessageReadsFromTheCurrentPosition)
{
    // Two messages stand back to back, four bytes and then five, with nothing between them. The
    // first call must stop exactly at the second type byte, and the third call finds the end of
    // the data.
    ByteSource in("04 04 01 61 03 04 01 62 00");
    auto first = COrvelMessageFactory::LoadMessage(in);
    auto second = COrvelMessageFactory::LoadMessage(in);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->GetClassName(), "COrvelMessageStudentLeaving");
    EXPECT_EQ(second->GetClassName(), "COrvelMessageTeacherLeaving");
    EXPECT_EQ(in.Position(), 9u);
    EXPECT_FALSE(COrvelMessageFactory::LoadMessage(in));
    EXPECT_LOGGED(3, "COrvelMessageFactory::LoadMessage - failed to read message type.");
}

TEST_F(OrvelMessageFactoryLogged, LoadMessageNeedsAStorageWithAPosition)
{
    // The factory needs to look at the type byte without consuming it, so a storage that cannot
    // report a position is refused before a message is built.
    COrvelFakeStorage counting;
    EXPECT_FALSE(COrvelMessageFactory::LoadMessage(counting));
    EXPECT_LOGGED(3, "COrvelMessageFactory::LoadMessage - invalid storage.");
}

// A wrapper whose tag happens to start with byte 63 reaches the wrapper's own
// load, which refuses a nested wrapper: both layers log.
TEST_F(OrvelMessageFactoryLogged, LoadMessageOfANestedWrapper)
{
    // Each copy begins with 3F, which is 63, the code of COrvelMessageMCSCommand. The outer type
    // passes the factory's check, and only the wrapper's Load meets the inner 63 and refuses it.
    const std::string header = "3F 00 01 00 1D 44 DA 8B 92 06 BC 43 92 A2 BE D1 4B D7 81 C3 00 00 00 00 00 00 3F 00"
                               " 00 00 00 00 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    ByteSource in(header + " " + header + " " + header);
    EXPECT_FALSE(COrvelMessageFactory::LoadMessage(in));
    // The inner refusal has the wrapper's own prefix; the factory then adds its general line
    // because that Load returned false.
    EXPECT_LOGGED(3, "COrvelMessageMCSCommand::Load - failed to create message with type=63");
    EXPECT_LOGGED(3, "COrvelMessageFactory::LoadMessage - failed to load from storage");
}

// Several legacy classes keep their base's class-name text; the object must
// still be the legacy layout, or it would be written in the new form.
TEST(OrvelMessageFactory, LegacyKeysBuildTheLegacyClasses)
{
    // The cast gives null when the object is not of the legacy class, which the class-name text
    // for 51 and 52 cannot show.
    EXPECT_TRUE(std::dynamic_pointer_cast<COrvelMessageWebFilterStartLegacy>(COrvelMessageFactory::CreateLegacyMessage(51, true)));
    EXPECT_TRUE(std::dynamic_pointer_cast<COrvelMessageWebFilterStopLegacy>(COrvelMessageFactory::CreateLegacyMessage(52, true)));
    EXPECT_TRUE(std::dynamic_pointer_cast<COrvelMessageDemoStartLegacy>(COrvelMessageFactory::CreateLegacyMessage(34, true)));
    // Codes 64 and 65 go through CreateMessage, since CreateLegacyMessage gives nothing for them
    // when the flag is set.
    EXPECT_TRUE(std::dynamic_pointer_cast<COrvelMessageDemoStopLegacy>(COrvelMessageFactory::CreateMessage(64)));
    EXPECT_TRUE(std::dynamic_pointer_cast<COrvelMessageRemoteControlStopLegacy>(COrvelMessageFactory::CreateMessage(65)));
    // The opposite direction: the ordinary code 51 must not yield the legacy layout, or current
    // peers would get the old form.
    EXPECT_FALSE(std::dynamic_pointer_cast<COrvelMessageWebFilterStartLegacy>(COrvelMessageFactory::CreateMessage(51)));
}
