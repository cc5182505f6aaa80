// File chunk, type 68, version 2: one slice of a file on a file-transfer
// connection. Wire form after the header: u32 m_nMessageSize, u64
// m_nFileSize, u32 m_nChunkSize, u64 m_nFileOffset, u64 m_nFileId, wide
// m_strFileName, i32 m_nTransferId, then m_nChunkSize chunk bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageTransportBase.h"

class COrvelMessageFileTransfer : public COrvelMessageTransportBase {
public:
    COrvelMessageFileTransfer();

    // A frame that announces more bytes than the storage holds (the transport
    // engine loads the first six bytes alone) reads as header and size only,
    // with true.
    bool Load(COrvelBaseStorage& storage) override;
    // Writes m_nChunkSize as set, then the buffer's used bytes: the sender sets
    // m_nChunkSize to the buffer's used size.
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageFileTransfer"; }

    void SetChunkData(std::shared_ptr<COrvelMemoryBuffer> data) { m_spChunkData = std::move(data); }
    std::shared_ptr<COrvelMemoryBuffer> GetChunkData() const { return m_spChunkData; }

    std::uint64_t m_nFileSize = 0;
    std::uint32_t m_nChunkSize = 0;   // chunk bytes behind the members
    std::uint64_t m_nFileOffset = 0;  // position of the chunk in the file
    std::uint64_t m_nFileId = 0;      // the receiver keys its open file by it
    std::wstring m_strFileName;
    std::int32_t m_nTransferId = 0;

private:
    std::shared_ptr<COrvelMemoryBuffer> m_spChunkData;
};
