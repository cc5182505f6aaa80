// File-transfer start, type 69, version 2: asks the students for a file
// (m_eOperation eCollectStart) or announces a file to them (eSendStart).
// Wire form: the common part, then u32 m_nIpAddress, u16 m_nPort, wide
// m_strFullPath, i32 m_nTransferId.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageFileTransferBase.h"

class COrvelMessageFileTransferStart : public COrvelMessageFileTransferBase {
public:
    COrvelMessageFileTransferStart();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageFileTransferStart"; }

    void SetFullPath(std::wstring fullPath) { m_strFullPath = std::move(fullPath); }
    std::wstring GetFullPath() const { return m_strFullPath; }

    std::uint32_t m_nIpAddress = 0;  // the sender's address, stamped on receipt; 0 in the teacher's own
    std::uint16_t m_nPort = 0;       // the teacher's file-transfer port
    std::wstring m_strFullPath;      // the file to send
    std::int32_t m_nTransferId = 0;
};
