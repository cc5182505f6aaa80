/*
 * Checks the reader that fills one record from a peer's list of tokens, where each token gives its
 * length, a GUID and a payload. The tests build the bytes with TokenList, pass them through Read
 * and then compare the record's values and the log. The first tests cover well-formed lists,
 * including unknown, repeated and empty tokens; the later ones feed in lengths, counts and texts
 * that do not fit and expect false. Each list goes into a fresh record, so a value that survives
 * can only come from an earlier token of the same list.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"

using namespace orvel::test;

namespace {

constexpr const char* kUnknownToken = "COrvelLegacyDeserializeToken::DeserializeToken - unknown token.";

// An exact-size buffer, so that a read past the data is caught by the sanitizer.
bool Read(COrvelLegacyDeserializeToken& record, const Bytes& data)
{
    // With empty data nothing is appended, so the reader meets a buffer that was never filled.
    COrvelMemoryBuffer buffer;
    if (!data.empty())
        buffer.Append(data.data(), static_cast<std::uint32_t>(data.size()));
    return record.DeserializeToken(buffer);
}

// The values are chosen to show mistakes: the numbers differ from field to field, one name has a
// letter outside ASCII, and the last character of the OS name lies beyond 16 bits, so reading one
// 16-bit unit per character would spoil it.
MachineInfo SampleMachine()
{
    MachineInfo info;
    info.userModeState = 3;
    info.ipAddress = 0x0A02000A;
    info.macAddress = 0x0000A1B2C3D4E5F6;
    info.machineName = L"PC-07";
    info.classroomName = L"Raum 12";
    info.userName = L"j\u00F6rg";
    info.version = 0x0001000A;
    info.appBuild = 4321;
    info.thirdVersion = 5;
    info.properties = 0x11;
    info.platformId = 2;
    info.osName = L"Windows 10 \U0001F600";
    return info;
}

class LegacyTokenTest : public LoggedTest {};

}  // namespace

TEST_F(LegacyTokenTest, ReadsEveryValueOfTheThreeKnownTokens)
{
    // The skipped token stands between two known ones, so the user info comes out right only if
    // the walk moves on by exactly that token's length. It also must not be logged as unknown,
    // which the last check holds.
    const Bytes data = TokenList()
                           .ClientInfo(1002)
                           .Machine(SampleMachine())
                           .Skipped({1, 2, 3})
                           .User({L"Jo", 7, 0x80, "MID-42"})
                           .Build();
    COrvelLegacyDeserializeToken record;
    ASSERT_TRUE(Read(record, data));

    EXPECT_EQ(record.m_nMCSId, 1002);
    EXPECT_EQ(record.m_nUserModeState, 3u);
    EXPECT_EQ(record.m_nIPAddress, 0x0A02000Au);
    EXPECT_EQ(record.m_nMACAddress, 0x0000A1B2C3D4E5F6u);
    EXPECT_EQ(record.GetMachineName(), L"PC-07");
    EXPECT_EQ(record.GetClassroomName(), L"Raum 12");
    EXPECT_EQ(record.GetUserName(), L"j\u00F6rg");
    // The version packs two numbers: 0x0001000A has 1 in its upper 16 bits and 10 in its lower
    // ones. With the third version 5 the text becomes 1.10.5.
    EXPECT_EQ(record.m_nVersion, 0x0001000Au);
    EXPECT_EQ(record.m_nMajorVersion, 1u);
    EXPECT_EQ(record.m_nMinorVersion, 10u);
    EXPECT_EQ(record.GetAppVersion(), "1.10.5");
    EXPECT_EQ(record.m_nAppBuild, 4321u);
    EXPECT_EQ(record.m_nProperties, 0x11u);
    EXPECT_EQ(record.m_nPlatformId, 2u);
    // The application type is the platform id less one, here 2 - 1.
    EXPECT_EQ(record.m_nAppType, 1u);
    EXPECT_EQ(record.GetOSName(), L"Windows 10 \U0001F600");
    EXPECT_EQ(record.GetNickname(), L"Jo");
    EXPECT_EQ(record.m_nStartupMode, 7u);
    EXPECT_EQ(record.m_nIsEthernet, 0x80);
    EXPECT_EQ(record.GetMachineId(), "MID-42");
    EXPECT_NOT_LOGGED(kUnknownToken);
}

TEST_F(LegacyTokenTest, AnEmptyListLeavesAFreshRecord)
{
    COrvelLegacyDeserializeToken record;
    // A list without tokens is valid. The version text then stays empty instead of reading as
    // zeros, and the application type stays 0 because no machine token set it.
    ASSERT_TRUE(Read(record, TokenList().Build()));
    EXPECT_EQ(record.m_nMCSId, 0);
    EXPECT_EQ(record.GetUserName(), L"");
    EXPECT_EQ(record.GetAppVersion(), "");
    EXPECT_EQ(record.m_nAppType, 0u);
}

TEST_F(LegacyTokenTest, AnUnknownTokenIsLoggedAndSkipped)
{
    const COrvelGuid unknown(std::string("01234567-89AB-CDEF-0123-456789ABCDEF"));
    // Known tokens stand on both sides of the unknown one, and both must be read: an unknown GUID
    // costs a log line, not the list.
    const Bytes data = TokenList().ClientInfo(1005).Token(unknown, {9, 9, 9, 9}).User({L"Ann", 1, 0, ""}).Build();
    COrvelLegacyDeserializeToken record;
    EXPECT_TRUE(Read(record, data));
    EXPECT_LOGGED(3, kUnknownToken);
    EXPECT_EQ(record.m_nMCSId, 1005);
    EXPECT_EQ(record.GetNickname(), L"Ann");
}

TEST_F(LegacyTokenTest, PlatformZeroWrapsTheApplicationType)
{
    MachineInfo info = SampleMachine();
    info.platformId = 0;
    COrvelLegacyDeserializeToken record;
    ASSERT_TRUE(Read(record, TokenList().Machine(info).Build()));
    // Zero less one wraps in the unsigned 32-bit field to 0xFFFFFFFF; the list is accepted all the
    // same.
    EXPECT_EQ(record.m_nAppType, 0xFFFFFFFFu);
}

// With both counts 0 the fixed fields follow the count directly, and the
// texts keep what an earlier token set.
TEST_F(LegacyTokenTest, EmptyCountsReadTheFixedFieldsAndKeepEarlierTexts)
{
    const Bytes data = TokenList().User({L"First", 1, 0, "id-1"}).User({L"", 9, 1, ""}).Build();
    COrvelLegacyDeserializeToken record;
    ASSERT_TRUE(Read(record, data));
    EXPECT_EQ(record.GetNickname(), L"First");
    EXPECT_EQ(record.GetMachineId(), "id-1");
    EXPECT_EQ(record.m_nStartupMode, 9u);
    EXPECT_EQ(record.m_nIsEthernet, 1);
}

TEST_F(LegacyTokenTest, LaterTokensOverwriteEarlierOnes)
{
    MachineInfo second = SampleMachine();
    second.machineName = L"PC-08";
    // The repeats are interleaved, so each kind of token has to replace its own earlier values
    // without regard to what came between.
    const Bytes data = TokenList().ClientInfo(1002).Machine(SampleMachine()).ClientInfo(1003).Machine(second).Build();
    COrvelLegacyDeserializeToken record;
    ASSERT_TRUE(Read(record, data));
    EXPECT_EQ(record.m_nMCSId, 1003);
    EXPECT_EQ(record.GetMachineName(), L"PC-08");
}

// Every length from the peer is held against its token and the data: the
// walk fails instead of reading past them.
TEST_F(LegacyTokenTest, RefusesListsThatBreakTheirBounds)
{
    Bytes unterminatedOs = MachineInfoPayload(SampleMachine());
    // Cuts the two bytes that end the OS name, the last text of the payload.
    unterminatedOs.resize(unterminatedOs.size() - 2);
    Bytes shortMachine = MachineInfoPayload(SampleMachine());
    // Keeps a single byte from kMachineOSName on, less than one 16-bit character.
    shortMachine.resize(COrvelLegacyDeserializeToken::kMachineOSName + 1);
    Bytes nicknameTooLong = UserInfoPayload({L"Jo", 0, 0, ""});
    // The nickname count comes first in the payload. Doubled to bytes in 32 bits, 0xFFFFFFFF wraps
    // to 0xFFFFFFFE, and adding the four bytes of the count gives 2, which would fit the token. A
    // bounds check must therefore not overflow.
    PutLe32(nicknameTooLong, 0, 0xFFFFFFFF);
    Bytes idTooLong = UserInfoPayload({L"Jo", 0, 0, "ab"});
    // The id count sits at offset 13: four bytes of nickname count, four for the two characters of
    // the nickname, four of startup mode and one for the Ethernet flag. It now claims 3 bytes
    // where only 2 follow.
    PutLe32(idTooLong, 4 + 4 + 4 + 1, 3);
    Bytes noIdCount = UserInfoPayload({L"Jo", 0, 0, ""});
    // With an empty id the payload ends in its four-byte count, so this leaves three of them.
    noIdCount.resize(noIdCount.size() - 1);

    struct Case {
        const char* name;
        Bytes data;
    };
    // Build(false) leaves out the closing zero length. A token length of 17 is one short of the
    // header, two length bytes and a 16-byte GUID; a length of 200 meets only 22 bytes of data.
    const Case cases[] = {
        {"no room for the first length", Bytes(17, 0)},
        {"nothing at all", {}},
        {"list without its zero length", TokenList().ClientInfo(1002).Build(false)},
        {"token length below its header", TokenList().Raw({17, 0}).Raw(Bytes(20, 0)).Build()},
        {"token length past the data", TokenList().Raw({200, 0}).Raw(Bytes(20, 0)).Build(false)},
        {"client info without its user id", TokenList().Token(guidClientInfo, {1}).Build()},
        {"machine info shorter than its fixed fields", TokenList().Token(guidMachineInfoToken, shortMachine).Build()},
        {"machine info with an unterminated last text", TokenList().Token(guidMachineInfoToken, unterminatedOs).Build()},
        {"machine info of only non-zero bytes",
         TokenList().Token(guidMachineInfoToken, Bytes(2100, 0x41)).Build()},
        {"user info without its count", TokenList().Token(guidUserInfoToken, {1, 0}).Build()},
        {"nickname count past the token", TokenList().Token(guidUserInfoToken, nicknameTooLong).Build()},
        {"machine id count past the token", TokenList().Token(guidUserInfoToken, idTooLong).Build()},
        {"user info cut before the id count", TokenList().Token(guidUserInfoToken, noIdCount).Build()},
    };
    for (const Case& c : cases) {
        COrvelLegacyDeserializeToken record;
        EXPECT_FALSE(Read(record, c.data)) << c.name;
    }
}

// A token's payload ends where its length says, even when the data goes on:
// the next bytes are read as the next token.
TEST_F(LegacyTokenTest, APayloadEndsAtItsTokenLength)
{
    Bytes payload = UserInfoPayload({L"Jo", 0, 0, "abc"});
    // The id count says 3 but the token holds only two of its bytes. The third does lie in the
    // buffer right behind, so a check against the buffer's end alone would let it pass.
    const Bytes data = TokenList()
                           .Token(guidUserInfoToken, Bytes(payload.begin(), payload.end() - 1))
                           .Raw({payload.back()})
                           .Build();
    COrvelLegacyDeserializeToken record;
    EXPECT_FALSE(Read(record, data));
}

// The last token of a buffer that claims one byte more than the buffer holds:
// nothing of it is taken, and nothing past the buffer is read.
TEST_F(LegacyTokenTest, AUserInfoTokenEndingAtTheBufferEndIsReadNoFurther)
{
    Bytes payload = UserInfoPayload({L"Jo", 0, 0, "abc"});
    // Offset 13 is again the id count, raised from 3 to 4. Without the closing zero length the
    // payload ends with the buffer, so a fourth byte would lie outside it.
    PutLe32(payload, 4 + 4 + 4 + 1, 4);
    const Bytes data = TokenList().Token(guidUserInfoToken, payload).Build(false);
    COrvelLegacyDeserializeToken record;
    EXPECT_FALSE(Read(record, data));
    EXPECT_TRUE(record.GetMachineId().empty());
    // The nickname comes before the bad count and is whole, yet it is not stored: the token has to
    // fit completely before the record changes.
    EXPECT_TRUE(record.GetNickname().empty());
}
