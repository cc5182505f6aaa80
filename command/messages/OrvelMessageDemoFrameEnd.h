// Demo frame end, type 59, version 1: the 20-byte frame-end packet of the
// demo connections (u32 20, the compact order header 0D 65 00, zeros).
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelCompactOrderHeader.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemoFrameEnd : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageDemoFrameEnd();

    // Exactly 20 bytes beginning with the length word 20.
    bool Load(COrvelBaseStorage& storage) override;
    // True exactly when the storage then holds the 20 bytes, so it must be empty before.
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override { DumpHeader(text); }
    std::string GetClassName() const override { return "COrvelMessageDemoFrameEnd"; }

    COrvelCompactOrderHeader m_header;
};
