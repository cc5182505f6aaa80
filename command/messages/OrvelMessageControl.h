// Control command, type 75, version 2: the command as exactly two bytes
// (i16), without type or version bytes. It travels only inside a command
// wrapper, whose header names type 75.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageControl : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageControl();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    // No header lines: only the command.
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageControl"; }

    std::int32_t m_eControlCommand = 0;  // the control feature's command; 16 bits on the wire
};
