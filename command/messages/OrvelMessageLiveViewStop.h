// Live-view stop, type 32, version 2: no serialized form at all (it reads and
// writes nothing); only a version 0 object fails.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageLiveViewStop : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageLiveViewStop() : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageLiveViewStop), kVersion)
    {
    }

    bool Load(COrvelBaseStorage&) override { return m_nMsgVersion >= 1; }
    bool Save(COrvelBaseStorage&) override { return m_nMsgVersion >= 1; }
    void Dump(std::string& text) const override { DumpHeader(text); }
    std::string GetClassName() const override { return "COrvelMessageLiveViewStop"; }
};
