// Blank-screen stop, type 26, version 1. Travels as the legacy command block
// with code 1015 and nothing else set (its stop flags 0), with no message header.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageBlankScreenStop : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageBlankScreenStop();

    // False unless the version is 1, the storage holds at least 24 bytes and
    // its first u32 is 1015; reads nothing else.
    bool Load(COrvelBaseStorage& storage) override;
    // False unless the version is 1.
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageBlankScreenStop"; }
};
