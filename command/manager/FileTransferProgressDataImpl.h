// One file-transfer progress report as the application receives it: a copy
// of the transfer engine's record, immutable once made.
#pragma once

#include <cstdint>
#include <string>

#include "command/IFileTransferProgressData.h"

// Reads need no lock, because no field changes after construction. The const fields also rule out
// assignment, so a newer state needs a new object.
class CFileTransferProgressDataImpl : public IFileTransferProgressData {
public:
    CFileTransferProgressDataImpl(std::uint16_t mcsId, std::uint64_t offset, std::uint64_t fileSize,
                                  std::wstring fileName, std::uint32_t flags, std::uint32_t status,
                                  std::uint64_t transferId, std::uint32_t resultCode, std::wstring filePath);

    std::uint16_t GetMcsId() const override { return m_nMcsId; }
    std::uint64_t GetOffset() const override { return m_nOffset; }
    std::uint64_t GetFileSize() const override { return m_nFileSize; }
    // Returned by value, so the caller's string stays valid after the report is gone.
    std::wstring GetFileName() const override { return m_strFileName; }
    std::uint32_t GetStatus() const override { return m_nStatus; }
    std::uint64_t GetTransferId() const override { return m_nTransferId; }
    std::uint32_t GetResultCode() const override { return m_nResultCode; }
    std::wstring GetFilePath() const override { return m_strFilePath; }
    // Each of these four tests one bit of the same word: with flags 0x5, flags 0 and 2 are set and
    // 1 and 3 are not. Higher bits are stored but have no accessor here.
    bool IsFlag0Set() const override { return (m_nFlags & 0x1u) != 0; }
    bool IsFlag1Set() const override { return (m_nFlags & 0x2u) != 0; }
    bool IsFlag2Set() const override { return (m_nFlags & 0x4u) != 0; }
    bool IsFlag3Set() const override { return (m_nFlags & 0x8u) != 0; }

private:
    // The constructor's initialiser list follows this order, which is the order in which the
    // fields are initialised.
    const std::uint16_t m_nMcsId;
    const std::uint64_t m_nOffset;
    const std::uint64_t m_nFileSize;
    const std::wstring m_strFileName;
    const std::uint32_t m_nFlags;
    const std::uint32_t m_nStatus;
    const std::uint64_t m_nTransferId;
    const std::uint32_t m_nResultCode;
    const std::wstring m_strFilePath;
};
