/*
 * Writes the end of the keyboard lock as two bytes, type then version, with no further data, and
 * dumps just the header.
 */
#include "command/messages/OrvelMessageLockKeyboardStop.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageLockKeyboardStop::COrvelMessageLockKeyboardStop()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageLockKeyboardStop), kVersion)
{
}

bool COrvelMessageLockKeyboardStop::Save(COrvelBaseStorage& storage)
{
    // The type code is narrowed to one byte; success needs both writes, and the second is tried
    // even if the first fails.
    const bool type = storage.WriteUInt8(static_cast<std::uint8_t>(m_nMsgType));
    const bool version = storage.WriteUInt8(m_nMsgVersion);
    return type && version;
}

void COrvelMessageLockKeyboardStop::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
