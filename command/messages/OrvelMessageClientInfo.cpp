/*
 * Reads and writes the client info frame as one fixed 16-byte array, with the two client values at
 * offsets 8 and 12. Both directions require version 1, and no message header is involved.
 */
#include "command/messages/OrvelMessageClientInfo.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageClientInfo::COrvelMessageClientInfo()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageClientInfo), kVersion)
{
}

bool COrvelMessageClientInfo::Load(COrvelBaseStorage& storage)
{
    try {
        const std::uint8_t* frame = nullptr;
        std::uint32_t size = 0;
        // At least 16 bytes must be stored, as the reads below go up to offset 16. A longer
        // storage is accepted and the rest ignored.
        if (m_nMsgVersion != 1 || !orvel::legacy::StoredBytes(storage, frame, size) || size < kFrameSize)
            return false;
        m_dwClientValue = LoadLe<std::uint32_t>(frame + 8);
        m_dwClientMcsId = LoadLe<std::uint32_t>(frame + 12);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageClientInfo::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        // The zero fill supplies bytes 5 to 7, which no line below sets.
        std::uint8_t frame[kFrameSize] = {};
        // The first word is the frame's length and counts itself, so it is 16.
        StoreLe(frame, kFrameSize);
        frame[4] = kFrameKind;
        StoreLe(frame + 8, m_dwClientValue);
        StoreLe(frame + 12, m_dwClientMcsId);
        return storage.WriteBytes(frame, kFrameSize);
    }
    ORVEL_CATCH_ALL(false)
}
