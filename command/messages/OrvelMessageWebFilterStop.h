// Web-filter command, type 52, version 1: ends web blocking. The
// two header bytes are its whole wire form.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageWebFilterStop : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageWebFilterStop();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageWebFilterStop"; }
};
