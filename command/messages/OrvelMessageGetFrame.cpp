/*
 * Packs the eight thumbnail settings into a fixed 316-byte block and unpacks them. The block has
 * no message header, so both directions work by absolute offsets and test the object's own
 * version. The offsets in Save and Load must stay equal, and they follow the member widths: 2 + 2
 * + 4 + 4 + 2 + 2 + 2 + 2 = 20 bytes from 296, which ends exactly at 316.
 */
#include "command/messages/OrvelMessageGetFrame.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageGetFrame::COrvelMessageGetFrame()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageGetFrame), kVersion)
{
}

bool COrvelMessageGetFrame::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        // Zeroed first, because only bytes 0 to 3 and 296 to 315 are filled below; the 292 bytes
        // between them go out as zeros.
        std::uint8_t block[kBlockSize] = {};
        StoreLe(block, kBlockCode);
        StoreLe(block + 296, m_wCompression);
        StoreLe(block + 298, m_wSmooth);
        StoreLe(block + 300, m_dwCx);
        StoreLe(block + 304, m_dwCy);
        StoreLe(block + 308, m_wStripes);
        StoreLe(block + 310, m_wQuality);
        StoreLe(block + 312, m_wMinPostCaptureDelay);
        StoreLe(block + 314, m_wRandomPreCaptureDelay);
        return storage.WriteBytes(block, kBlockSize);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageGetFrame::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* block = nullptr;
        std::uint32_t size = 0;
        // The size test must come before the code test, which already reads four bytes of the
        // block. A longer block passes and its bytes from offset 316 on are ignored; a shorter
        // one, or a code other than 1200, is refused before any setting changes.
        if (!orvel::legacy::StoredBytes(storage, block, size) || size < kBlockSize ||
            LoadLe<std::uint32_t>(block) != kBlockCode)
            return false;
        m_wCompression = LoadLe<std::uint16_t>(block + 296);
        m_wSmooth = LoadLe<std::uint16_t>(block + 298);
        m_dwCx = LoadLe<std::uint32_t>(block + 300);
        m_dwCy = LoadLe<std::uint32_t>(block + 304);
        m_wStripes = LoadLe<std::uint16_t>(block + 308);
        m_wQuality = LoadLe<std::uint16_t>(block + 310);
        m_wMinPostCaptureDelay = LoadLe<std::uint16_t>(block + 312);
        m_wRandomPreCaptureDelay = LoadLe<std::uint16_t>(block + 314);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageGetFrame::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_wCompression", static_cast<std::uint64_t>(m_wCompression));
        DumpLine(text, "m_wSmooth", static_cast<std::uint64_t>(m_wSmooth));
        DumpLine(text, "m_dwCx", static_cast<std::uint64_t>(m_dwCx));
        DumpLine(text, "m_dwCy", static_cast<std::uint64_t>(m_dwCy));
        DumpLine(text, "m_wStripes", static_cast<std::uint64_t>(m_wStripes));
        DumpLine(text, "m_wQuality", static_cast<std::uint64_t>(m_wQuality));
        DumpLine(text, "m_wMinPostCaptureDelay", static_cast<std::uint64_t>(m_wMinPostCaptureDelay));
        DumpLine(text, "m_wRandomPreCaptureDelay", static_cast<std::uint64_t>(m_wRandomPreCaptureDelay));
    }
    ORVEL_CATCH_ALL()
}
