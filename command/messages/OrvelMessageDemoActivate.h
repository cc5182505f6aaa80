// Demo activate, type 37, version 1: the geometry of the demo screen. With
// m_bLegacyPacket set (as the demo engine sends it) it is written as the
// 719-byte activate packet of the demo connections; otherwise as the header
// and the nine fields (i32, i32, u32, u32, u16, four i16).
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemoActivate : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    struct ClippedRect {
        std::int16_t left = 0;
        std::int16_t top = 0;
        std::int16_t right = 0;
        std::int16_t bottom = 0;
    };

    COrvelMessageDemoActivate();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageDemoActivate"; }
    virtual bool SaveLegacyPacket(COrvelBaseStorage& storage);

    std::int32_t m_nSourceDesktopWidth = 0;
    std::int32_t m_nSourceDesktopHeight = 0;
    std::uint32_t m_nDesktopOriginX = 0;
    std::uint32_t m_nDesktopOriginY = 0;
    std::uint16_t m_nPreferredBitsPerPixel = 0;
    ClippedRect m_rcSourceClippedRect;
    bool m_bLegacyPacket = false;  // not serialized
};
