// The client information that a student program of the older generation
// sends once it has joined a channel: a list of tokens, each a GUID and a
// payload, starting at byte 16 of the command data. The reader walks that
// list into one record of the student's identity and machine data; the packet
// parser copies the record into the student-join event.
//
// Token: u16 length (counting itself, the GUID and the payload; 0 ends the
// list), 16 GUID bytes, payload.
#pragma once

#include <cstdint>
#include <string>

#include "common/OrvelGuid.h"

class COrvelMemoryBuffer;

// The command family of client-information blocks and the token that carries
// the student's session-layer user id: {A122B613-65F6-11CF-B686-00A024004672}.
inline const COrvelGuid guidClientInfo(
    platform::Uuid{0xA122B613, 0x65F6, 0x11CF, {0xB6, 0x86, 0x00, 0xA0, 0x24, 0x00, 0x46, 0x72}});
// {A122B428-65F6-11CF-B686-00A024004672}
inline const COrvelGuid guidMachineInfoToken(
    platform::Uuid{0xA122B428, 0x65F6, 0x11CF, {0xB6, 0x86, 0x00, 0xA0, 0x24, 0x00, 0x46, 0x72}});
// {A122B610-65F6-11CF-B686-00A024004672}: accepted without reading.
inline const COrvelGuid guidSkippedToken(
    platform::Uuid{0xA122B610, 0x65F6, 0x11CF, {0xB6, 0x86, 0x00, 0xA0, 0x24, 0x00, 0x46, 0x72}});
// {7ED5DEAD-0075-4410-8CEC-69CEBD99832D}
inline const COrvelGuid guidUserInfoToken(
    platform::Uuid{0x7ED5DEAD, 0x0075, 0x4410, {0x8C, 0xEC, 0x69, 0xCE, 0xBD, 0x99, 0x83, 0x2D}});

class COrvelLegacyDeserializeToken {
public:
    // Where the token list begins in the command data.
    static constexpr std::uint32_t kTokenListOffset = 16;
    // u16 length and the GUID.
    static constexpr std::uint32_t kTokenHeaderSize = 18;

    // Offsets in the machine-information payload. Strings are UTF-16LE and
    // end at their first 0 unit, which must lie inside the payload.
    static constexpr std::uint32_t kMachineUserModeState = 0;
    static constexpr std::uint32_t kMachineIPAddress = 16;
    static constexpr std::uint32_t kMachineMACAddress = 20;
    static constexpr std::uint32_t kMachineName = 52;
    static constexpr std::uint32_t kMachineClassroomName = 136;
    static constexpr std::uint32_t kMachineUserName = 1120;
    static constexpr std::uint32_t kMachineVersion = 1964;  // major in the high half, minor in the low
    static constexpr std::uint32_t kMachineAppBuild = 1968;
    static constexpr std::uint32_t kMachineThirdVersion = 1970;
    static constexpr std::uint32_t kMachineProperties = 1972;
    static constexpr std::uint32_t kMachinePlatformId = 1992;
    static constexpr std::uint32_t kMachineOSName = 1996;

    // Reads the token list out of the used bytes of `buffer`. False when the
    // list, a token, a payload or a string does not fit in those bytes (the
    // walk stops there) or when a known token cannot be read; a token of an
    // unknown kind is logged and skipped and does not make the result false.
    // Later tokens of a kind overwrite what earlier ones set.
    bool DeserializeToken(const COrvelMemoryBuffer& buffer);

    std::wstring GetUserName() const { return m_strUserName; }
    std::wstring GetNickname() const { return m_strNickname; }
    std::wstring GetClassroomName() const { return m_strClassroomName; }
    std::wstring GetMachineName() const { return m_strMachineName; }
    std::wstring GetOSName() const { return m_strOSName; }
    std::string GetMachineId() const { return m_strMachineId; }
    // "major.minor.third", in decimal.
    std::string GetAppVersion() const { return m_strAppVersion; }

    std::uint16_t m_nMCSId = 0;
    std::uint32_t m_nProperties = 0;
    std::uint32_t m_nUserModeState = 0;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t m_nVersion = 0;
    std::uint32_t m_nMajorVersion = 0;
    std::uint32_t m_nMinorVersion = 0;
    std::uint32_t m_nAppType = 0;  // platform id - 1, wrapping
    std::uint32_t m_nPlatformId = 0;
    std::uint32_t m_nIPAddress = 0;
    std::uint64_t m_nMACAddress = 0;
    std::uint32_t m_nStartupMode = 0;
    std::uint8_t m_nIsEthernet = 0;  // as sent: 0 no, any other value yes

private:
    bool ReadClientInfo(const std::uint8_t* payload, std::uint32_t length);
    bool ReadMachineInfo(const std::uint8_t* payload, std::uint32_t length);
    bool ReadUserInfo(const std::uint8_t* payload, std::uint32_t length);

    std::wstring m_strUserName;
    std::wstring m_strNickname;
    std::wstring m_strClassroomName;
    std::wstring m_strMachineName;
    std::wstring m_strOSName;
    std::string m_strMachineId;
    std::string m_strAppVersion;
};
