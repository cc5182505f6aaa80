/*
 * Stamps the join event with its type code and version, and dumps the student's details behind the
 * common header. The dump only reads members that were filled in elsewhere, so fields not yet set
 * appear with their defaults, zero or empty text.
 */
#include "command/messages/OrvelEventStudentJoin.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventStudentJoin::COrvelEventStudentJoin()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventStudentJoin), kVersion)
{
}

void COrvelEventStudentJoin::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_strUsername", m_strUsername);
        DumpLine(text, "m_strNickname", m_strNickname);
        DumpLine(text, "m_strClassroomName", m_strClassroomName);
        // The casts widen the 16-bit and 32-bit members to one 64-bit type without changing their
        // value.
        DumpLine(text, "m_nMCSId", static_cast<std::uint64_t>(m_nMCSId));
        DumpLine(text, "m_strMachineName", m_strMachineName);
        DumpLine(text, "m_strMachineId", m_strMachineId);
        DumpLine(text, "m_strOSName", m_strOSName);
        DumpLine(text, "m_nProperties", static_cast<std::uint64_t>(m_nProperties));
        DumpLine(text, "m_nUserModeState", static_cast<std::uint64_t>(m_nUserModeState));
        DumpLine(text, "m_strAppVersion", m_strAppVersion);
        DumpLine(text, "m_nAppBuild", static_cast<std::uint64_t>(m_nAppBuild));
        DumpLine(text, "nAppType", static_cast<std::uint64_t>(nAppType));
        DumpLine(text, "m_nMajorVersion", static_cast<std::uint64_t>(m_nMajorVersion));
        DumpLine(text, "m_nMinorVersion", static_cast<std::uint64_t>(m_nMinorVersion));
        DumpLine(text, "m_nPlatformId", static_cast<std::uint64_t>(m_nPlatformId));
        DumpLine(text, "m_nStartupMode", static_cast<std::uint64_t>(m_nStartupMode));
        // The address is handed over as one integer, not as dotted text.
        DumpLine(text, "m_nIPAddress", static_cast<std::uint64_t>(m_nIPAddress));
        // Already 64 bits wide, so it needs no cast.
        DumpLine(text, "m_nMACAddress", m_nMACAddress);
        DumpLine(text, "m_nIsEthernet", static_cast<std::uint64_t>(m_nIsEthernet));
    }
    ORVEL_CATCH_ALL()
}
