// Remote-control activate, type 49, version 1: the screen geometry in the
// 719-byte activate packet (the remote control's variant of it).
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// Holds the desktop size, origin, colour depth and clip rectangle that Load takes from a packet
// and Save puts into one. All fields are plain values that a sender sets before Save.
class COrvelMessageRemoteControlActivate : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageRemoteControlActivate();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageRemoteControlActivate"; }

    std::uint16_t m_nSourceDesktopWidth = 0;
    std::uint16_t m_nSourceDesktopHeight = 0;
    std::uint32_t m_nDesktopOriginX = 0;
    std::uint32_t m_nDesktopOriginY = 0;
    std::uint16_t m_nPreferredBitsPerPixel = 0;
    // The clip edges are kept as absolute left, top, right and bottom values, not as a width and
    // height; nothing here enforces left <= right or top <= bottom.
    std::uint16_t m_wLeftSourceClippedRect = 0;
    std::uint16_t m_wTopSourceClippedRect = 0;
    std::uint16_t m_wRightSourceClippedRect = 0;
    std::uint16_t m_wBottomSourceClippedRect = 0;
};
