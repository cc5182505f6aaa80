// File-transfer stop, type 70, version 2: ends a collecting
// (m_eOperation eCollectStop) or sending (eSendStop) command. The common part only.
#pragma once

#include <string>

#include "command/messages/OrvelMessageFileTransferBase.h"

class COrvelMessageFileTransferStop : public COrvelMessageFileTransferBase {
public:
    COrvelMessageFileTransferStop();

    std::string GetClassName() const override { return "COrvelMessageFileTransferStop"; }
};
