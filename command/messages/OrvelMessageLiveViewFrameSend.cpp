/*
 * Turns the stored bytes of one live-view frame into header fields plus a list of chunk buffers,
 * and writes them back in the same layout. Load copies each chunk together with its 12-byte head,
 * so Save can send the buffers unchanged and GetChunk can decode a head on demand. The announced
 * chunk count is kept apart from the list, and the two can differ after a failed Load.
 */
#include "command/messages/OrvelMessageLiveViewFrameSend.h"

#include <limits>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageLiveViewFrameSend::COrvelMessageLiveViewFrameSend()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageLiveViewFrameSend), kVersion)
{
}

bool COrvelMessageLiveViewFrameSend::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* frame = nullptr;
        std::uint32_t size = 0;
        if (!orvel::legacy::StoredBytes(storage, frame, size) || size < kHeadSize)
            return false;
        m_nFrameLength = LoadLe<std::uint32_t>(frame);
        m_nFrameKind = frame[4];
        m_nReserved = LoadLe<std::uint32_t>(frame + 8);
        m_nHeaderField1 = LoadLe<std::uint32_t>(frame + 12);
        m_nHeaderField3 = LoadLe<std::uint16_t>(frame + 16);
        m_nHeaderField2 = LoadLe<std::uint16_t>(frame + 18);
        m_nHeaderField4 = LoadLe<std::uint32_t>(frame + 20);
        m_nChunkCount = LoadLe<std::uint32_t>(frame + 24);
        // Chunks of an earlier Load are dropped here, so a reused object does not mix two frames.
        m_vChunks.clear();
        // The count and each chunk's length come from the peer: every chunk
        // must lie inside the stored bytes (64-bit sums) before it is copied,
        // and each buffer is exactly the chunk's size.
        std::uint64_t offset = kHeadSize;
        for (std::uint32_t i = 0; i < m_nChunkCount; ++i) {
            // The 12-byte head must fit before its length field is read.
            if (offset + kChunkHeadSize > size)
                return false;
            // n counts image bytes only, so the head is added: n = 100 gives 112 bytes, and a
            // first chunk at 28 puts the next at 140. In 32 bits, n = 0xFFFFFFFF would wrap to 11
            // and pass the check below.
            const std::uint64_t length = kChunkHeadSize + static_cast<std::uint64_t>(LoadLe<std::uint32_t>(frame + offset));
            if (offset + length > size)
                return false;
            const auto bytes = static_cast<std::uint32_t>(length);
            auto chunk = std::make_shared<COrvelMemoryBuffer>(bytes);
            if (!chunk->Append(frame + offset, bytes))
                return false;
            m_vChunks.push_back(std::move(chunk));
            offset += length;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageLiveViewFrameSend::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        std::uint8_t head[kHeadSize] = {};
        StoreLe(head, m_nFrameLength);
        head[4] = m_nFrameKind;
        StoreLe(head + 8, m_nReserved);
        StoreLe(head + 12, m_nHeaderField1);
        StoreLe(head + 16, m_nHeaderField3);
        StoreLe(head + 18, m_nHeaderField2);
        // Always 8, whatever m_nHeaderField4 holds, so a loaded frame with another value there is
        // not saved byte for byte.
        StoreLe(head + 20, std::uint32_t{8});
        // The count is taken from the member, not from m_vChunks; whoever fills the list must keep
        // both equal, as null or empty chunks are skipped below without lowering it.
        StoreLe(head + 24, m_nChunkCount);
        if (!storage.WriteBytes(head, 20) || !storage.WriteBytes(head + 20, 8))
            return false;
        for (const auto& chunk : m_vChunks)
            if (chunk && chunk->GetSize() > 0 && !storage.WriteBytes(chunk->GetData(), chunk->GetSize()))
                return false;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageLiveViewFrameSend::GetChunk(std::uint16_t index, std::uint16_t& x, std::uint16_t& y,
                                              std::uint16_t& width, std::uint16_t& height, const void*& data,
                                              int& count) const
{
    // Both limits are needed: after a Load that stopped early, m_nChunkCount can exceed the number
    // of chunks held.
    if (index >= m_nChunkCount || index >= m_vChunks.size())
        return false;
    const auto& chunk = m_vChunks[index];
    if (!chunk || !chunk->GetData() || chunk->GetSize() < kChunkHeadSize)
        return false;
    const std::uint32_t bytes = chunk->GetSize() - kChunkHeadSize;
    if (bytes > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return false;
    const std::uint8_t* head = chunk->GetData();
    x = LoadLe<std::uint16_t>(head + 4);
    y = LoadLe<std::uint16_t>(head + 6);
    width = LoadLe<std::uint16_t>(head + 8);
    height = LoadLe<std::uint16_t>(head + 10);
    // Points into the chunk's own buffer without copying, so it is usable only while that buffer
    // lives. For a 112-byte chunk, count becomes 100.
    data = head + kChunkHeadSize;
    count = static_cast<int>(bytes);
    return true;
}
