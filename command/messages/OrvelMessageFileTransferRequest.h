// File-transfer request, type 71, version 2: sent to a student that reported
// it is ready to hand over the file a collecting command asked for. The
// common part, then u32 m_nTransferId (that of the start command).
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageFileTransferBase.h"

class COrvelMessageFileTransferRequest : public COrvelMessageFileTransferBase {
public:
    COrvelMessageFileTransferRequest();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    std::string GetClassName() const override { return "COrvelMessageFileTransferRequest"; }

    std::uint32_t m_nTransferId = 0;
};
