/*
 * Encodes a student's departure as the message header followed by one string, the machine id. Load
 * refuses a header that fails or a version below kVersion before it touches the id.
 */
#include "command/messages/OrvelMessageStudentLeaving.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageStudentLeaving::COrvelMessageStudentLeaving()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageStudentLeaving), kVersion)
{
}

bool COrvelMessageStudentLeaving::Load(COrvelBaseStorage& storage)
{
    try {
        // Newer versions pass, and only the id is read from them.
        if (!LoadHeader(storage) || m_nMsgVersion < kVersion)
            return false;
        return storage.ReadString(m_strMachineId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageStudentLeaving::Save(COrvelBaseStorage& storage)
{
    try {
        // The id must follow the header, as Load reads them in that order.
        if (!SaveHeader(storage))
            return false;
        return storage.WriteString(m_strMachineId);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageStudentLeaving::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_strMachineId", m_strMachineId);
    }
    ORVEL_CATCH_ALL()
}
