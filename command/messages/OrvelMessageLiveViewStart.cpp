/*
 * Reads the compression and frame-rate settings in one of two layouts, chosen by m_nMsgVersion,
 * and writes only the newer one. Version 2 and up is two plain u32 values read in sequence;
 * version 1 is a block from which the values are picked at fixed offsets. Version 0 fails in both
 * directions.
 */
#include "command/messages/OrvelMessageLiveViewStart.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;

COrvelMessageLiveViewStart::COrvelMessageLiveViewStart()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageLiveViewStart), kVersion)
{
}

bool COrvelMessageLiveViewStart::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion >= 2) {
            bool result = storage.Read(m_dwCompression);
            // The read stands before && so that it runs even if the first one failed; the result
            // still reports either failure.
            result = storage.Read(m_dwMaxFPS) && result;
            return result;
        }
        if (m_nMsgVersion == 0)
            return false;
        const std::uint8_t* block = nullptr;
        std::uint32_t size = 0;
        // The size test must come first: 304 bytes cover the code at 0 and the last value at 300
        // to 303.
        if (!orvel::legacy::StoredBytes(storage, block, size) || size < kLegacyMinSize ||
            LoadLe<std::uint32_t>(block) != kLegacyCode)
            return false;
        m_dwCompression = LoadLe<std::uint32_t>(block + 296);
        m_dwMaxFPS = LoadLe<std::uint32_t>(block + 300);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageLiveViewStart::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion < 2)
            return false;
        bool result = storage.Write(m_dwCompression);
        result = storage.Write(m_dwMaxFPS) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageLiveViewStart::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_dwCompression", static_cast<std::uint64_t>(m_dwCompression));
        DumpLine(text, "m_dwMaxFPS", static_cast<std::uint64_t>(m_dwMaxFPS));
    }
    ORVEL_CATCH_ALL()
}
