/*
 * Pins the byte layout of the classroom discovery datagrams: announces, leaving notices and
 * connect requests. The tests build a message, save it and compare the result with a literal byte
 * row, then read bytes back through the message factory or Load and look at the fields, the read
 * position and a second save. Further cases cover version handling, input that ends early, the
 * long string prefix and the text of a dump.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/messages/OrvelMessageTeacherLeaving.h"
#include "tests/messages/MessageWireTestSupport.h"

using namespace orvel::test;

namespace {

// Gives the strings short values so that each length prefix is easy to find in the expected row.
// The session id is left at its default, which is saved as the four zero bytes at the end.
std::shared_ptr<COrvelMessageBase> TeacherAnnounce(std::uint32_t flag)
{
    auto message = std::make_shared<COrvelMessageTeacherAnnounce>();
    message->m_nConnectionFlag = flag;
    message->m_strMachineId = "M";
    message->m_strMachineName = L"T";
    message->m_strClassroomId = "C1";
    message->m_strClassroomName = L"R";
    message->m_strAppVersion = "9";
    // Two different low bytes make the byte order visible: 0x0102 is saved as 02 01 00 00 and
    // dumped as the decimal 258.
    message->m_nAppBuild = 0x0102;
    message->m_eAppType = 1;
    return message;
}

}  // namespace

// Each datagram is saved byte-exact, measured alike, and read back by the
// factory into a message that saves the same bytes.
TEST(DiscoveryMessages, WireForms)
{
    // A short string is written as its character count and then its characters, one byte each in
    // narrow strings and two in wide ones: L"PC" becomes 02 50 00 43 00. The prefix therefore
    // counts characters, not bytes. Each row starts with the type and the version, which is 4 for
    // announces and leaving notices and 1 for the two connect requests.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<COrvelMessageBase>()> build;
        const char* bytes;
    };
    const Case cases[] = {
        {"teacher leaving",
         [] {
             auto m = std::make_shared<COrvelMessageTeacherLeaving>();
             m->m_strMachineId = "abc";
             return m;
         },
         "03 04 03 61 62 63 00"},
        {"empty teacher announce", [] { return std::make_shared<COrvelMessageTeacherAnnounce>(); },
         "01 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"open-enrolment teacher announce", [] { return TeacherAnnounce(COrvelMessageTeacherAnnounce::kOpenEnrolment); },
         "01 04 00 80 00 00 01 4D 01 54 00 02 43 31 01 52 00 01 39 02 01 00 00 01 00 00 00 00"},
        {"student announce",
         [] {
             auto m = std::make_shared<COrvelMessageStudentAnnounce>();
             m->m_strMachineId = "M1";
             m->m_strMachineName = L"PC";
             m->m_strAppVersion = "1.0";
             m->m_nAppBuild = 7;
             m->m_eAppType = 2;
             m->m_nSessionId = 3;
             return m;
         },
         "02 04 02 4D 31 02 50 00 43 00 03 31 2E 30 07 00 00 00 02 03 00 00 00"},
        {"student leaving",
         [] {
             auto m = std::make_shared<COrvelMessageStudentLeaving>();
             m->m_strMachineId = "x";
             return m;
         },
         "04 04 01 78"},
        {"student connect request, application type cut to its low byte",
         [] {
             auto m = std::make_shared<COrvelMessageStudentConnectRequest>();
             m->m_strClassroomCode = "K7";
             m->m_strMachineId = "M";
             m->m_strMachineName = L"P";
             m->m_strAppVersion = "1";
             m->m_nAppBuild = 5;
             // 0x1FF keeps its low eight bits on the wire, so the row holds FF, and a second save
             // after loading gives the same byte.
             m->m_eAppType = 0x1FF;
             m->m_nSessionId = 9;
             return m;
         },
         "12 01 02 4B 37 01 4D 01 50 00 01 31 05 00 00 00 FF 09 00 00 00"},
        {"teacher connect request",
         [] {
             auto m = std::make_shared<COrvelMessageTeacherConnectRequest>();
             m->m_strMachineId = "T";
             m->m_strMachineName = L"N";
             m->m_strClassroomId = "C";
             m->m_strClassroomName = L"R";
             m->m_strUserMachineId = "S";
             m->m_strUserMachineName = L"U";
             m->m_strAppVersion = "2";
             m->m_nAppBuild = 1;
             m->m_eAppType = 1;
             return m;
         },
         "4E 01 01 54 01 4E 00 01 43 01 52 00 01 53 01 55 00 01 32 01 00 00 00 01 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.build();
        const std::string expected = ToHex(Hex(c.bytes));
        EXPECT_EQ(SavedHex(*message), expected);
        std::uint32_t size = 0;
        // GetSerializedSize and Save are separate calls that a new field could put out of step, so
        // the measured size is held against the row.
        ASSERT_TRUE(message->GetSerializedSize(size));
        EXPECT_EQ(size, Hex(c.bytes).size());

        ByteSource in(c.bytes);
        auto loaded = COrvelMessageFactory::LoadMessage(in);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->GetClassName(), message->GetClassName());
        EXPECT_EQ(in.Position(), in.Size());
        EXPECT_EQ(SavedHex(*loaded), expected);
    }
}

TEST(DiscoveryMessages, LoadedFieldsAndSenderAddressIsNotSerialized)
{
    ByteSource in("02 04 02 4D 31 02 50 00 43 00 03 31 2E 30 07 00 00 00 02 03 00 00 00");
    COrvelMessageStudentAnnounce announce;
    // Set before Load, so the later check proves that loading leaves the address alone; the final
    // save shows that it adds no bytes.
    announce.m_nSenderIpAddress = 0x0100007F;
    ASSERT_TRUE(announce.Load(in));
    EXPECT_EQ(announce.m_strMachineId, "M1");
    EXPECT_EQ(announce.m_strMachineName, L"PC");
    EXPECT_EQ(announce.m_strAppVersion, "1.0");
    EXPECT_EQ(announce.m_nAppBuild, 7u);
    EXPECT_EQ(announce.m_eAppType, 2u);
    EXPECT_EQ(announce.m_nSessionId, 3u);
    EXPECT_EQ(announce.m_nSenderIpAddress, 0x0100007Fu);
    EXPECT_EQ(SavedHex(announce), ToHex(Hex("02 04 02 4D 31 02 50 00 43 00 03 31 2E 30 07 00 00 00 02 03 00 00 00")));
}

// Announces and leaving notices need version 4; the connect requests accept
// a bare version-0 header and write one back. A newer peer is read with the
// own layout.
TEST(DiscoveryMessages, VersionRules)
{
    struct Case {
        const char* name;
        const char* bytes;
        bool loads;
        int version;
        // How far Load got; 2 means that reading stopped after the type and version bytes.
        std::uint32_t position;
        const char* savedAgain;  // nullptr: not checked
    };
    // In the version 9 row the fourteen bytes read are the header, three empty strings, the build
    // number, the type byte and the session id: 2 + 3 + 4 + 1 + 4. The trailing EE stays unread
    // and the version becomes 4. A refused message keeps the peer's version instead.
    const Case cases[] = {
        {"announce version 3", "02 03 00 00 00 00 00 00 00 00 00 00 00", false, 3, 2, nullptr},
        {"announce version 9", "02 09 00 00 00 00 00 00 00 00 00 00 00 00 EE", true, 4, 14,
         "02 04 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"teacher announce version 3", "01 03", false, 3, 2, nullptr},
        {"teacher leaving version 0", "03 00 00 00", false, 0, 2, nullptr},
        {"student leaving version 4", "04 04 00", true, 4, 3, "04 04 00"},
        {"student connect request version 0", "12 00 05 41", true, 0, 2, "12 00"},
        {"teacher connect request version 0", "4E 00", true, 0, 2, "4E 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in(c.bytes);
        // The object is made from the type byte and loaded separately, so that its version can
        // still be examined when Load returns false.
        auto message = COrvelMessageFactory::CreateMessage(Hex(c.bytes)[0]);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Load(in), c.loads);
        EXPECT_EQ(message->m_nMsgVersion, c.version);
        EXPECT_EQ(in.Position(), c.position);
        if (c.savedAgain) {
            EXPECT_EQ(SavedHex(*message), ToHex(Hex(c.savedAgain)));
        }
    }
}

// The version string announces three characters and one is there. The string stays empty instead
// of taking the part that arrived, and the build number behind it keeps the 42 set beforehand, so
// a failed Load leaves a partly updated object.
TEST(DiscoveryMessages, AStorageEndingInsideAMemberKeepsWhatWasRead)
{
    // Cut inside the application version.
    ByteSource in("02 04 02 4D 31 02 50 00 43 00 03 31");
    COrvelMessageStudentAnnounce announce;
    announce.m_nAppBuild = 42;
    EXPECT_FALSE(announce.Load(in));
    EXPECT_EQ(announce.m_strMachineId, "M1");
    EXPECT_EQ(announce.m_strMachineName, L"PC");
    EXPECT_EQ(announce.m_strAppVersion, "");
    EXPECT_EQ(announce.m_nAppBuild, 42u);
}

// A count of 300 is 0x012C and is written as the marker FF followed by the count in two bytes, low
// byte first: FF 2C 01.
TEST(DiscoveryMessages, LongMachineNameTakesTheThreeBytePrefix)
{
    COrvelMessageStudentAnnounce announce;
    announce.m_strMachineName.assign(300, L'A');
    COrvelMemStorage out;
    ASSERT_TRUE(announce.Save(out));
    const Bytes bytes = Written(out);
    // Header, empty machine id, prefix, 300 two-byte characters, empty version string, build
    // number, type and session id add up to 616.
    ASSERT_EQ(bytes.size(), 2u + 1 + 3 + 600 + 1 + 4 + 1 + 4);
    EXPECT_EQ(ToHex(Bytes(bytes.begin() + 3, bytes.begin() + 8)), "FF 2C 01 41 00");

    ByteSource in(bytes);
    COrvelMessageStudentAnnounce back;
    ASSERT_TRUE(back.Load(in));
    EXPECT_EQ(back.m_strMachineName, announce.m_strMachineName);
}

TEST(DiscoveryMessages, TeacherAnnounceDump)
{
    auto message = TeacherAnnounce(0x8000);
    auto& announce = static_cast<COrvelMessageTeacherAnnounce&>(*message);
    announce.m_strClassroomName = L"R\u0142";  // narrowed to its low byte, 0x42
    // Cut to its low byte, as on the wire: 0x102 prints as 2.
    announce.m_eAppType = 0x102;
    std::string text;
    announce.Dump(text);
    EXPECT_EQ(text,
              "| MessageType: COrvelMessageTeacherAnnounce"
              "\n| \tm_nMsgVersion: 4"
              "\n| \tm_nConnectionFlag: 0x8000"
              "\n| \tm_strMachineId: M"
              "\n| \tm_strMachineName: T"
              "\n| \tm_strClassroomId: C1"
              "\n| \tm_strClassroomName: RB"
              "\n| \tm_strAppVersion: 9"
              "\n| \tm_nAppBuild: 258"
              "\n| \tstatic_cast<orvel::v_uint8_t>(m_eAppType): 2"
              "\n| \tm_nSessionId: 0");
}
