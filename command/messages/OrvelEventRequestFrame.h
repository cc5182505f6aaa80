// Frame-request event, type 58, without members: handled by the controller as
// a thumbnail frame request. Internal only: Load and Save fail.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelEventRequestFrame : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventRequestFrame();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventRequestFrame"; }
};
