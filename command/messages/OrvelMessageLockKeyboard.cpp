/*
 * Writes the keyboard lock as a type byte followed by a version byte, and dumps just the header.
 */
#include "command/messages/OrvelMessageLockKeyboard.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageLockKeyboard::COrvelMessageLockKeyboard()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageLockKeyboard), kVersion)
{
}

bool COrvelMessageLockKeyboard::Save(COrvelBaseStorage& storage)
{
    // Both writes are attempted before the results are combined, so a failed type byte does not
    // skip the version byte.
    const bool type = storage.WriteUInt8(static_cast<std::uint8_t>(m_nMsgType));
    const bool version = storage.WriteUInt8(m_nMsgVersion);
    return type && version;
}

void COrvelMessageLockKeyboard::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
