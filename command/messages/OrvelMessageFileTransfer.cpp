/*
 * Moves one chunk of a file between its members and the wire bytes. Load works in two stages:
 * header and announced size first, then, only if the storage holds that many bytes, the members
 * and the chunk. Save writes the same members in the same order, so a field added to one must go
 * at the same place in the other. Save computes no sizes: m_nMessageSize and m_nChunkSize go out
 * as the caller set them.
 */
#include "command/messages/OrvelMessageFileTransfer.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageFileTransfer::COrvelMessageFileTransfer()
    : COrvelMessageTransportBase(MessageTypeCode(MessageType::COrvelMessageFileTransfer))
{
}

bool COrvelMessageFileTransfer::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        if (m_nMsgVersion < 2)
            return true;
        if (!storage.Read(m_nMessageSize))
            return false;
        std::uint32_t size = 0;
        // With only the first six bytes present and an announced size of 1000, 1000 > 6 returns
        // true here, and the caller can take the full length from m_nMessageSize. True therefore
        // does not prove that a chunk was read.
        if (!storage.GetSize(size) || m_nMessageSize > size)
            return true;

        bool result = storage.Read(m_nFileSize);
        // The read stands left of && so that it runs even after an earlier failure; result only
        // remembers that one failed.
        result = storage.Read(m_nChunkSize) && result;
        result = storage.Read(m_nFileOffset) && result;
        result = storage.Read(m_nFileId) && result;
        std::wstring name;
        if (storage.ReadWString(name))
            m_strFileName = std::move(name);
        else
            result = false;
        result = storage.Read(m_nTransferId) && result;

        m_spChunkData.reset();
        // An empty buffer is set instead of null, so after a zero-size chunk GetChunkData still
        // returns an object.
        if (m_nChunkSize == 0) {
            m_spChunkData = std::make_shared<COrvelMemoryBuffer>();
            return result;
        }
        // The chunk size comes from the peer: ReadPointer checks it against
        // the bytes present before the chunk buffer is allocated.
        const std::uint8_t* bytes = nullptr;
        if (!storage.ReadPointer(&bytes, m_nChunkSize) || !bytes) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageFileTransfer::Load - invalid chunk data.");
            return false;
        }
        auto chunk = std::make_shared<COrvelMemoryBuffer>(m_nChunkSize);
        const bool appended = chunk->Append(bytes, m_nChunkSize);
        m_spChunkData = std::move(chunk);
        return result && appended;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageFileTransfer::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nMessageSize);
        result = storage.Write(m_nFileSize) && result;
        result = storage.Write(m_nChunkSize) && result;
        result = storage.Write(m_nFileOffset) && result;
        result = storage.Write(m_nFileId) && result;
        result = storage.WriteWString(m_strFileName) && result;
        result = storage.Write(m_nTransferId) && result;
        // A null or empty buffer adds nothing. The chunk must come last, since Load takes it from
        // behind m_nTransferId.
        if (m_spChunkData && m_spChunkData->GetData() && m_spChunkData->GetSize() != 0)
            result = storage.WriteBytes(m_spChunkData->GetData(), m_spChunkData->GetSize()) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageFileTransfer::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nFileSize", m_nFileSize);
        DumpLine(text, "m_nChunkSize", static_cast<std::uint64_t>(m_nChunkSize));
        DumpLine(text, "m_nFileOffset", m_nFileOffset);
        DumpLine(text, "m_strFileName", m_strFileName);
        DumpLine(text, "m_nTransferId", static_cast<std::int64_t>(m_nTransferId));
    }
    ORVEL_CATCH_ALL()
}
