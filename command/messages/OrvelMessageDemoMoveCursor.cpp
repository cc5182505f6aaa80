/*
 * Carries the demo cursor position in one of two forms picked by m_nMsgVersion. Version 1 makes
 * Save write a bare packet that Load refuses to read; any other version uses the message header,
 * then x and y in that order.
 */
#include "command/messages/OrvelMessageDemoMoveCursor.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "platform/log/OrvelLogger.h"

namespace legacy = orvel::legacy;

COrvelMessageDemoMoveCursor::COrvelMessageDemoMoveCursor()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDemoMoveCursor), kVersion)
{
}

bool COrvelMessageDemoMoveCursor::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion == 1) {
            std::uint8_t packet[legacy::kCursorPacketSize];
            // The cast keeps the bits of a negative position, so the initial -1 is passed as
            // 65535.
            legacy::BuildCursorPacket(packet, static_cast<std::uint16_t>(m_nXPosition),
                                      static_cast<std::uint16_t>(m_nYPosition));
            // The length word is written on its own, so the packet's first four bytes are skipped
            // below. The rest is written even if this write failed.
            const bool length = storage.WriteUInt32(legacy::kCursorPacketSize);
            return storage.WriteBytes(packet + 4, sizeof packet - 4) && length;
        }
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nXPosition);
        result = storage.Write(m_nYPosition) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoMoveCursor::Load(COrvelBaseStorage& storage)
{
    try {
        // Tested before LoadHeader, so a refused load consumes nothing from the storage.
        if (m_nMsgVersion == 1)
            return false;
        if (!LoadHeader(storage))
            return false;
        return storage.Read(m_nXPosition) && storage.Read(m_nYPosition);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDemoMoveCursor::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nXPosition", static_cast<std::int64_t>(m_nXPosition));
        DumpLine(text, "m_nYPosition", static_cast<std::int64_t>(m_nYPosition));
    }
    ORVEL_CATCH_ALL()
}
