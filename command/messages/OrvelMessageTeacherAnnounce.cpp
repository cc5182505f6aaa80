/*
 * Writes and reads a teacher's announcement as the message header, a flag word, then the computer,
 * classroom and application details. Load and Save must keep the same field order, because a field
 * moved on one side only would shift the reading of those after it. Dump prints the serialized
 * fields in that order too, and the sender's address stays outside all three.
 */
#include "command/messages/OrvelMessageTeacherAnnounce.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelDiscoveryFields.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageTeacherAnnounce::COrvelMessageTeacherAnnounce()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageTeacherAnnounce), kVersion)
{
}

bool COrvelMessageTeacherAnnounce::Load(COrvelBaseStorage& storage)
{
    try {
        // Older announces lack fields that the classroom logic needs.
        if (!LoadHeader(storage) || m_nMsgVersion < kVersion)
            return false;
        // The flag word comes ahead of the strings, straight after the header.
        bool result = storage.Read(m_nConnectionFlag);
        // Each later read is evaluated before &&, so one failure does not stop the rest but does
        // make the final result false.
        result = storage.ReadString(m_strMachineId) && result;
        result = storage.ReadWString(m_strMachineName) && result;
        result = storage.ReadString(m_strClassroomId) && result;
        result = storage.ReadWString(m_strClassroomName) && result;
        result = storage.ReadString(m_strAppVersion) && result;
        result = storage.Read(m_nAppBuild) && result;
        // Goes through the helper because the member is 32 bits wide while the wire carries one
        // byte.
        result = orvel::discovery::ReadAppType(storage, m_eAppType) && result;
        result = storage.Read(m_nSessionId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageTeacherAnnounce::Save(COrvelBaseStorage& storage)
{
    try {
        // A failed header ends the save before any field is written.
        if (!SaveHeader(storage))
            return false;
        // Written whole, so kOpenEnrolment travels together with any other bits that are set.
        bool result = storage.Write(m_nConnectionFlag);
        result = storage.WriteString(m_strMachineId) && result;
        result = storage.WriteWString(m_strMachineName) && result;
        result = storage.WriteString(m_strClassroomId) && result;
        result = storage.WriteWString(m_strClassroomName) && result;
        result = storage.WriteString(m_strAppVersion) && result;
        result = storage.Write(m_nAppBuild) && result;
        result = orvel::discovery::WriteAppType(storage, m_eAppType) && result;
        result = storage.Write(m_nSessionId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageTeacherAnnounce::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        // Shown in hexadecimal because the value is a set of bits: kOpenEnrolment is easier to
        // spot as 8000 than as 32768.
        DumpLine(text, "m_nConnectionFlag", orvel::discovery::HexText(m_nConnectionFlag));
        DumpLine(text, "m_strMachineId", m_strMachineId);
        DumpLine(text, "m_strMachineName", m_strMachineName);
        DumpLine(text, "m_strClassroomId", m_strClassroomId);
        DumpLine(text, "m_strClassroomName", m_strClassroomName);
        DumpLine(text, "m_strAppVersion", m_strAppVersion);
        DumpLine(text, "m_nAppBuild", static_cast<std::uint64_t>(m_nAppBuild));
        // Only the low byte is printed, which is the part that travels.
        DumpLine(text, orvel::discovery::kAppTypeLabel, static_cast<std::uint64_t>(m_eAppType & 0xFF));
        DumpLine(text, "m_nSessionId", static_cast<std::uint64_t>(m_nSessionId));
    }
    ORVEL_CATCH_ALL()
}
