// File-transfer progress, type 72, version 2: the file-transfer engine's
// report on one file with one peer, raised to the class connector and passed
// on to the controller. It never leaves the process, yet has a wire form:
// after the header u16 m_nMcsId, wide m_strFileName, u64 m_nOffset, u64
// m_nFileSize, u32 m_nStatusFlags, u8 m_nStatus, u64 m_nFileId. The transfer
// id and the file path are not serialized.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelEventFileTransferProgress : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelEventFileTransferProgress();

    // A version-0 or version-1 form is the header alone: true, nothing more read.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventFileTransferProgress"; }

    std::wstring GetFileName() const { return m_strFileName; }
    std::wstring GetFilePath() const { return m_strFilePath; }

    std::uint16_t m_nMcsId = 0;        // the peer's session-layer user id
    std::wstring m_strFileName;
    std::uint64_t m_nOffset = 0;       // bytes done
    std::uint64_t m_nFileSize = 0;
    std::uint32_t m_nStatusFlags = 0;  // bits 0 to 3 reach the user interface one by one
    std::uint8_t m_nStatus = 0;        // the engine's job status: 1 sending side, 3 receiving side
    std::uint64_t m_nFileId = 0;
    std::uint32_t m_nTransferId = 0;   // not serialized
    std::wstring m_strFilePath;        // not serialized
};
