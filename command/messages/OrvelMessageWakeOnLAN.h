// Wake-on-LAN command, type 76, version 2: the wake-on-LAN feature's command
// message. It has no serialized form at all, not even the header: Load and
// Save touch nothing and succeed, and the dump is empty.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageWakeOnLAN : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageWakeOnLAN();

    bool Load(COrvelBaseStorage&) override { return true; }
    bool Save(COrvelBaseStorage&) override { return true; }
    void Dump(std::string&) const override {}
    std::string GetClassName() const override { return "COrvelMessageWakeOnLAN"; }
};
