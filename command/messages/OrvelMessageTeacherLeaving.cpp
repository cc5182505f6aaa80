/*
 * Encodes a teacher's departure as the message header followed by two strings, machine id and then
 * classroom id. Both have the same type, so swapping them on one side would still load but
 * exchange their meaning.
 */
#include "command/messages/OrvelMessageTeacherLeaving.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageTeacherLeaving::COrvelMessageTeacherLeaving()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageTeacherLeaving), kVersion)
{
}

bool COrvelMessageTeacherLeaving::Load(COrvelBaseStorage& storage)
{
    try {
        // The header is loaded first; a version below 4 ends the load with both ids untouched.
        if (!LoadHeader(storage) || m_nMsgVersion < kVersion)
            return false;
        bool result = storage.ReadString(m_strMachineId);
        // Attempted even if the machine id failed, though the result then stays false.
        result = storage.ReadString(m_strClassroomId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageTeacherLeaving::Save(COrvelBaseStorage& storage)
{
    try {
        // Nothing follows a header that could not be written.
        if (!SaveHeader(storage))
            return false;
        bool result = storage.WriteString(m_strMachineId);
        result = storage.WriteString(m_strClassroomId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageTeacherLeaving::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_strMachineId", m_strMachineId);
        DumpLine(text, "m_strClassroomId", m_strClassroomId);
    }
    ORVEL_CATCH_ALL()
}
