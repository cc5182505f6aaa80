/*
 * Turns a peer's token list into one record of the student's identity and machine data.
 * DeserializeToken walks the list, checks that each token lies inside the buffer, compares its
 * GUID with the known ones and hands the payload to the matching reader. Each reader checks the
 * payload length before it loads anything and stores into the members once its checks have passed.
 * Lengths come from the peer, so they are tested before they are used for pointer arithmetic. A
 * failure ends the walk, but members set by earlier tokens keep their values, so callers must look
 * at the result before using the record.
 */
#include "command/mcs/OrvelLegacyDeserializeToken.h"

#include <cstring>

#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;

namespace {

// Compares raw bytes, so the caller must have checked that a whole GUID lies at `bytes`; the
// header size test in DeserializeToken does that.
bool IsGuid(const std::uint8_t* bytes, const COrvelGuid& guid)
{
    const auto expected = guid.ToBytes();
    return std::memcmp(bytes, expected.data(), expected.size()) == 0;
}

// The UTF-16LE text at `offset` up to its first 0 unit. False when the
// payload ends before that unit: a peer's string is never read past its token.
bool ReadTerminatedText(const std::uint8_t* payload, std::uint32_t length, std::uint32_t offset, std::wstring& text)
{
    // Without this test the unsigned subtraction below would wrap and give a huge unit count.
    if (offset > length)
        return false;
    // An odd last byte is left out: length 2001 with offset 1996 leaves 5 bytes, which are 2
    // units.
    const std::uint32_t units = (length - offset) / 2;
    const std::uint8_t* first = payload + offset;
    for (std::uint32_t unit = 0; unit < units; ++unit) {
        // Both bytes must be 0, since a Latin letter in UTF-16LE already has a zero high byte.
        if (first[2 * unit] == 0 && first[2 * unit + 1] == 0) {
            text = orvel::text::FromUtf16Le(first, unit);
            return true;
        }
    }
    return false;
}

}  // namespace

bool COrvelLegacyDeserializeToken::DeserializeToken(const COrvelMemoryBuffer& buffer)
{
    try {
        const std::uint8_t* data = buffer.GetData();
        // A null buffer counts as empty, so the first bounds test fails before anything is read.
        const std::uint64_t size = data ? buffer.GetSize() : 0;
        bool result = true;
        // Told once a list: a packet can hold thousands of them.
        bool unknownTold = false;
        // The position is 64 bits wide, so adding a token length to it cannot wrap. With 40 bytes
        // of data, a token of length 22 at 16 ends at 38, and the closing zero length takes bytes
        // 38 and 39.
        std::uint64_t position = kTokenListOffset;
        for (;;) {
            // The list must end with a zero length inside the data.
            if (position + sizeof(std::uint16_t) > size)
                return false;
            const std::uint16_t length = LoadLe<std::uint16_t>(data + position);
            if (length == 0)
                return result;
            // A length below 18 would make payloadLength wrap, as the length counts its own field
            // and the GUID too.
            if (length < kTokenHeaderSize || position + length > size)
                return false;

            const std::uint8_t* guid = data + position + sizeof(std::uint16_t);
            const std::uint8_t* payload = data + position + kTokenHeaderSize;
            const std::uint32_t payloadLength = length - kTokenHeaderSize;
            if (IsGuid(guid, guidClientInfo)) {
                result = ReadClientInfo(payload, payloadLength) && result;
            } else if (IsGuid(guid, guidMachineInfoToken)) {
                result = ReadMachineInfo(payload, payloadLength) && result;
            } else if (IsGuid(guid, guidSkippedToken)) {
            } else if (IsGuid(guid, guidUserInfoToken)) {
                result = ReadUserInfo(payload, payloadLength) && result;
            } else if (!unknownTold) {
                unknownTold = true;
                COrvelPacketLineScope::Write(orvel::log::Error,
                                             "COrvelLegacyDeserializeToken::DeserializeToken - unknown token.");
            }
            // A token that broke its own bounds leaves nothing worth reading after it.
            if (!result)
                return false;
            position += length;
        }
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelLegacyDeserializeToken::ReadClientInfo(const std::uint8_t* payload, std::uint32_t length)
{
    // Bytes after the id are ignored, so a longer payload is accepted.
    if (length < sizeof(std::uint16_t))
        return false;
    m_nMCSId = LoadLe<std::uint16_t>(payload);
    return true;
}

bool COrvelLegacyDeserializeToken::ReadMachineInfo(const std::uint8_t* payload, std::uint32_t length)
{
    try {
        // The fixed fields end where the last string begins; that string
        // needs at least its terminator.
        if (length < kMachineOSName + 2)
            return false;
        // The strings go into locals first: if one of them has no terminator, the members still
        // hold what they held before this token.
        std::wstring machineName, classroomName, userName, osName;
        if (!ReadTerminatedText(payload, length, kMachineName, machineName) ||
            !ReadTerminatedText(payload, length, kMachineClassroomName, classroomName) ||
            !ReadTerminatedText(payload, length, kMachineUserName, userName) ||
            !ReadTerminatedText(payload, length, kMachineOSName, osName))
            return false;

        m_nUserModeState = LoadLe<std::uint32_t>(payload + kMachineUserModeState);
        m_nIPAddress = LoadLe<std::uint32_t>(payload + kMachineIPAddress);
        m_nMACAddress = LoadLe<std::uint64_t>(payload + kMachineMACAddress);
        m_strMachineName = std::move(machineName);
        m_strClassroomName = std::move(classroomName);
        m_strUserName = std::move(userName);
        m_strOSName = std::move(osName);
        m_nVersion = LoadLe<std::uint32_t>(payload + kMachineVersion);
        // For example 0x00090002 gives major 9 and minor 2; with a third number of 5 the text
        // built below is "9.2.5".
        m_nMajorVersion = m_nVersion >> 16;
        m_nMinorVersion = m_nVersion & 0xFFFF;
        m_nAppBuild = LoadLe<std::uint16_t>(payload + kMachineAppBuild);
        const std::uint16_t third = LoadLe<std::uint16_t>(payload + kMachineThirdVersion);
        m_nProperties = LoadLe<std::uint32_t>(payload + kMachineProperties);
        m_nPlatformId = LoadLe<std::uint32_t>(payload + kMachinePlatformId);
        m_nAppType = m_nPlatformId - 1;
        m_strAppVersion = std::to_string(m_nMajorVersion) + "." + std::to_string(m_nMinorVersion) + "." +
                          std::to_string(third);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelLegacyDeserializeToken::ReadUserInfo(const std::uint8_t* payload, std::uint32_t length)
{
    try {
        // u32 n, n UTF-16 units, u32 startup mode, u8 Ethernet flag, u32 c, c bytes.
        if (length < sizeof(std::uint32_t))
            return false;
        const std::uint64_t units = LoadLe<std::uint32_t>(payload);
        // Computed in 64 bits because the peer chooses the count: 2 * 0xFFFFFFFF would wrap in 32
        // bits and pass the test below.
        const std::uint64_t tail = sizeof(std::uint32_t) + 2 * units;
        // The 9 bytes are the startup mode (4), the Ethernet flag (1) and the id length (4). With
        // 3 units the tail starts at 10, the id length is at 15 and the id at 19, so an 8-byte id
        // needs a payload of at least 27.
        if (tail + 9 > length)
            return false;
        const std::uint64_t idLength = LoadLe<std::uint32_t>(payload + tail + 5);
        if (tail + 9 + idLength > length)
            return false;

        // A zero count leaves the nickname as it was; the machine id below is treated the same
        // way.
        if (units != 0)
            m_strNickname = orvel::text::FromUtf16Le(payload + sizeof(std::uint32_t), static_cast<std::size_t>(units));
        m_nStartupMode = LoadLe<std::uint32_t>(payload + tail);
        m_nIsEthernet = payload[tail + 4];
        if (idLength != 0)
            m_strMachineId.assign(reinterpret_cast<const char*>(payload + tail + 9), static_cast<std::size_t>(idLength));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
