// Showcase stop, type 56, version 1: the message header alone.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageShowcaseStop : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageShowcaseStop() : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageShowcaseStop), kVersion)
    {
    }

    bool Load(COrvelBaseStorage& storage) override { return LoadHeader(storage); }
    bool Save(COrvelBaseStorage& storage) override { return SaveHeader(storage); }
    void Dump(std::string& text) const override { DumpHeader(text); }
    std::string GetClassName() const override { return "COrvelMessageShowcaseStop"; }

    std::uint16_t m_nChannelId = 0;  // not serialized; set by the packet parser from the channel send
};
