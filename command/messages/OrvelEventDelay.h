// Delay event, type 77: a delay in milliseconds that the connection manager
// schedules for itself. Internal only: Load and Save fail.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelEventDelay : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventDelay();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventDelay"; }

    std::uint32_t m_nDelay = 0;  // milliseconds
};
