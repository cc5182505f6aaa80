/*
 * Reads and writes a control command as a bare 16-bit value. No header is read here, so
 * m_nMsgVersion must already be set when Load is called.
 */
#include "command/messages/OrvelMessageControl.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageControl::COrvelMessageControl()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageControl), kVersion)
{
}

bool COrvelMessageControl::Load(COrvelBaseStorage& storage)
{
    try {
        // An older version succeeds without reading anything, and the command keeps its value.
        if (m_nMsgVersion < kVersion)
            return true;
        std::int16_t command = 0;
        if (!storage.Read(command))
            return false;
        // Widening keeps the sign, so 0xFFFF on the wire becomes -1.
        m_eControlCommand = command;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageControl::Save(COrvelBaseStorage& storage)
{
    try {
        // Only the low 16 bits are sent: a command of 70000 would go out as 4464.
        return storage.Write(static_cast<std::int16_t>(m_eControlCommand));
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageControl::Dump(std::string& text) const
{
    try {
        DumpLine(text, "static_cast<orvel::v_int16_t>(m_eControlCommand)",
                 static_cast<std::int64_t>(static_cast<std::int16_t>(m_eControlCommand)));
    }
    ORVEL_CATCH_ALL()
}
