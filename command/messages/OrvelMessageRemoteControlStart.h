// Remote-control start, type 42, version 1. The library never sends one: its
// legacy command block is written as nothing.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageScreenTilesBase.h"

class COrvelMessageRemoteControlStart : public COrvelMessageScreenTilesBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageRemoteControlStart()
        : COrvelMessageScreenTilesBase(MessageTypeCode(MessageType::COrvelMessageRemoteControlStart), kVersion)
    {
    }

    std::string GetClassName() const override { return "COrvelMessageRemoteControlStart"; }
    bool SaveLegacyCommand(COrvelBaseStorage&) override { return true; }
};
