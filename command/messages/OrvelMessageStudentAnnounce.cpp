/*
 * Writes and reads a student's announcement as the message header followed by six fields in a
 * fixed order. Load and Save must list the fields in the same order, since the reader has only
 * their sequence to go by. The sender's address takes no part in either and has to be filled in by
 * the receiver.
 */
#include "command/messages/OrvelMessageStudentAnnounce.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelDiscoveryFields.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageStudentAnnounce::COrvelMessageStudentAnnounce()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageStudentAnnounce), kVersion)
{
}

bool COrvelMessageStudentAnnounce::Load(COrvelBaseStorage& storage)
{
    try {
        // Version 3 is refused, while version 5 would be accepted and read as the fields below.
        if (!LoadHeader(storage) || m_nMsgVersion < kVersion)
            return false;
        bool result = storage.ReadString(m_strMachineId);
        // The read comes before && so that it runs even after a failure. A false result can
        // therefore come with some members already changed.
        result = storage.ReadWString(m_strMachineName) && result;
        result = storage.ReadString(m_strAppVersion) && result;
        result = storage.Read(m_nAppBuild) && result;
        result = orvel::discovery::ReadAppType(storage, m_eAppType) && result;
        result = storage.Read(m_nSessionId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageStudentAnnounce::Save(COrvelBaseStorage& storage)
{
    try {
        // If the header cannot be written, no field is attempted.
        if (!SaveHeader(storage))
            return false;
        bool result = storage.WriteString(m_strMachineId);
        result = storage.WriteWString(m_strMachineName) && result;
        result = storage.WriteString(m_strAppVersion) && result;
        result = storage.Write(m_nAppBuild) && result;
        // Uses the counterpart of the helper in Load, so the width of this field is settled in one
        // place.
        result = orvel::discovery::WriteAppType(storage, m_eAppType) && result;
        result = storage.Write(m_nSessionId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageStudentAnnounce::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_strMachineId", m_strMachineId);
        DumpLine(text, "m_strMachineName", m_strMachineName);
        DumpLine(text, "m_strAppVersion", m_strAppVersion);
        DumpLine(text, "m_nAppBuild", static_cast<std::uint64_t>(m_nAppBuild));
        // Masked to match the single byte on the wire: 0x102 is shown as 2.
        DumpLine(text, orvel::discovery::kAppTypeLabel, static_cast<std::uint64_t>(m_eAppType & 0xFF));
        DumpLine(text, "m_nSessionId", static_cast<std::uint64_t>(m_nSessionId));
    }
    ORVEL_CATCH_ALL()
}
