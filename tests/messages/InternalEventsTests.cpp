/*
 * Checks how the in-memory event classes behave when handled like any other message: created by
 * type number through COrvelMessageFactory, loaded, saved, measured and dumped. Two tables hold
 * the expected results, and SCOPED_TRACE names the row that fails. Input comes from a ByteSource,
 * whose position shows how much a Load consumed; output goes to a COrvelMemStorage and is compared
 * as hexadecimal text. COrvelSendDataIndication has further tests because it has a header and also
 * holds another message.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelEventConnectionState.h"
#include "command/messages/OrvelEventDelay.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventRequestFrame.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageWakeOnLAN.h"
#include "command/messages/OrvelSendDataIndication.h"
#include "tests/messages/MessageWireTestSupport.h"

using namespace orvel::test;

// Events travel only in memory: Load and Save return their constant without
// touching the storage, so none can be measured or sent. The indication alone
// has its two header bytes.
TEST(InternalEvents, NoWireFormButTheIndicationHeader)
{
    struct Case {
        int type;
        const char* className;
        int version;
        // Kept apart from `saved` because COrvelEventStudentJoin reports a successful Load
        // although it cannot be saved.
        bool loads;
        const char* saved;  // nullptr: Save fails
    };
    const Case cases[] = {
        {19, "COrvelEventConnectionState", 0, false, nullptr},
        {20, "COrvelEventStudentDismiss", 0, false, nullptr},
        {21, "COrvelEventNetworkError", 0, false, nullptr},
        {53, "COrvelEventStudentJoin", 0, true, nullptr},
        {55, "COrvelEventStudentLeave", 0, false, nullptr},
        {58, "COrvelEventRequestFrame", 0, false, nullptr},
        {61, "COrvelEventGeneral", 0, false, nullptr},
        {62, "COrvelSendDataIndication", 1, true, "3E 01"},
        {77, "COrvelEventDelay", 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        auto event = COrvelMessageFactory::CreateMessage(c.type);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->GetClassName(), c.className);
        EXPECT_EQ(event->m_nMsgType, c.type);
        EXPECT_EQ(event->m_nMsgVersion, c.version);

        // The first byte repeats the row's own type, so a Load that does read finds a matching
        // header. The 0xAA shows whether it reads too far: type 62 gets 3E 01 AA and must stop at
        // position 2, the others must stay at 0.
        ByteSource in(ToHex(Bytes{static_cast<std::uint8_t>(c.type), 1, 0xAA}));
        EXPECT_EQ(event->Load(in), c.loads);
        EXPECT_EQ(in.Position(), c.saved ? 2u : 0u);

        COrvelMemStorage out;
        EXPECT_EQ(event->Save(out), c.saved != nullptr);
        EXPECT_EQ(ToHex(Written(out)), c.saved ? c.saved : "");
        // No row expects 99 as a size: a failed GetSerializedSize must leave it alone, and for
        // type 62 it must become 2.
        std::uint32_t size = 99;
        EXPECT_EQ(event->GetSerializedSize(size), c.saved != nullptr);
        EXPECT_EQ(size, c.saved ? 2u : 99u);
    }
}

TEST(InternalEvents, InitialValues)
{
    EXPECT_EQ(COrvelEventConnectionState().nState, 2u);
    // The same default appears as 4294967295 in the "general" row of Dumps, so both must change
    // together.
    EXPECT_EQ(COrvelEventGeneral().nType, 0xFFFFFFFFu);
    EXPECT_EQ(COrvelEventDelay().m_nDelay, 0u);
    const COrvelSendDataIndication indication;
    EXPECT_FALSE(indication.GetMessage());
    EXPECT_EQ(indication.m_nSendingNode, 0);
}

TEST(InternalEvents, StudentJoinLoadReadsNothingEvenFromAnEmptyStorage)
{
    COrvelEventStudentJoin join;
    // Set before Load, so that a Load which cleared the fields would be noticed.
    join.m_nMCSId = 1002;
    join.m_strUsername = L"pupil";
    ByteSource empty("");
    EXPECT_TRUE(join.Load(empty));
    EXPECT_EQ(join.m_nMCSId, 1002);
    EXPECT_EQ(join.m_strUsername, L"pupil");
}

TEST(InternalEvents, IndicationHeaderKeepsTheLowerVersionAndChecksTheType)
{
    COrvelSendDataIndication indication;
    // The input claims version 5 while the object starts with 1; the smaller of the two stays.
    ByteSource newer("3E 05");
    ASSERT_TRUE(indication.Load(newer));
    EXPECT_EQ(indication.m_nMsgVersion, 1);
    // 3F is 63, one above the indication's own type 62, so the header is refused.
    ByteSource other("3F 01");
    EXPECT_FALSE(indication.Load(other));
}

TEST(InternalEvents, IndicationHoldsTheInnerMessage)
{
    COrvelSendDataIndication indication;
    auto first = std::make_shared<COrvelMessageWakeOnLAN>();
    std::weak_ptr<COrvelMessageWakeOnLAN> watch = first;
    indication.SetMessage(first);
    EXPECT_EQ(indication.GetMessage(), first);
    // From here the indication holds the only strong reference, so the weak pointer tells whether
    // SetMessage took a share in the ownership.
    first.reset();
    EXPECT_FALSE(watch.expired());
    // Replacing the inner message must release the previous one at once.
    indication.SetMessage(std::make_shared<COrvelEventDelay>());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(indication.GetMessage()->GetClassName(), "COrvelEventDelay");
}

TEST(InternalEvents, Dumps)
{
    struct Case {
        const char* name;
        // The lambdas return pointers to derived classes; std::function converts them to the base
        // pointer, so the rows need no casts.
        std::function<std::shared_ptr<COrvelMessageBase>()> build;
        const char* text;
    };
    const Case cases[] = {
        {"delay",
         [] {
             auto e = std::make_shared<COrvelEventDelay>();
             e->m_nDelay = 300;
             return e;
         },
         "| MessageType: COrvelEventDelay\n| \tm_nMsgVersion: 0\n| \tm_nDelay: 300"},
        {"general", [] { return std::make_shared<COrvelEventGeneral>(); },
         "| MessageType: COrvelEventGeneral\n| \tm_nMsgVersion: 0\n| \tnType: 4294967295"},
        {"student leave",
         [] {
             auto e = std::make_shared<COrvelEventStudentLeave>();
             e->m_domain = 1;
             e->m_userId = 1002;
             e->m_nodeId = -5;
             return e;
         },
         "| MessageType: COrvelEventStudentLeave\n| \tm_nMsgVersion: 0"
         "\n| \tm_domain: 1\n| \tm_userId: 1002\n| \tm_nodeId: -5"},
        {"request frame", [] { return std::make_shared<COrvelEventRequestFrame>(); },
         "| MessageType: COrvelEventRequestFrame\n| \tm_nMsgVersion: 0"},
        {"indication: header only, inner message not dumped",
         [] {
             auto e = std::make_shared<COrvelSendDataIndication>();
             e->m_nSenderId = 1002;
             // If Dump went into the inner event, an m_nDelay line would appear. The sender id set
             // above is absent from the expected text as well.
             e->SetMessage(std::make_shared<COrvelEventDelay>());
             return e;
         },
         "| MessageType: COrvelSendDataIndication\n| \tm_nMsgVersion: 1"},
        {"student join",
         [] {
             auto e = std::make_shared<COrvelEventStudentJoin>();
             e->m_strUsername = L"u\u0161";  // narrowed to its low byte, 0x61
             e->m_strNickname = L"n";
             e->m_strClassroomName = L"c";
             e->m_nMCSId = 1002;
             e->m_strMachineName = L"pc";
             e->m_strMachineId = "id";
             e->m_strOSName = L"os";
             e->m_nProperties = 1;
             e->m_nUserModeState = 2;
             e->m_strAppVersion = "1.0";
             e->m_nAppBuild = 3;
             e->nAppType = 4;
             e->m_nMajorVersion = 10;
             e->m_nMinorVersion = 0;
             e->m_nPlatformId = 2;
             e->m_nStartupMode = 5;
             // Dumped as a plain decimal number, not in dotted form: 16777216 + 127 = 16777343.
             e->m_nIPAddress = 0x0100007F;
             // All 64 bits are set, so the expected text also shows that the value is printed
             // unsigned and at full width.
             e->m_nMACAddress = 0xFFFFFFFFFFFFFFFFull;
             e->m_nIsEthernet = 1;
             return e;
         },
         "| MessageType: COrvelEventStudentJoin\n| \tm_nMsgVersion: 0"
         "\n| \tm_strUsername: ua\n| \tm_strNickname: n\n| \tm_strClassroomName: c\n| \tm_nMCSId: 1002"
         "\n| \tm_strMachineName: pc\n| \tm_strMachineId: id\n| \tm_strOSName: os\n| \tm_nProperties: 1"
         "\n| \tm_nUserModeState: 2\n| \tm_strAppVersion: 1.0\n| \tm_nAppBuild: 3\n| \tnAppType: 4"
         "\n| \tm_nMajorVersion: 10\n| \tm_nMinorVersion: 0\n| \tm_nPlatformId: 2\n| \tm_nStartupMode: 5"
         "\n| \tm_nIPAddress: 16777343\n| \tm_nMACAddress: 18446744073709551615\n| \tm_nIsEthernet: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        c.build()->Dump(text);
        EXPECT_EQ(text, c.text);
    }
}
