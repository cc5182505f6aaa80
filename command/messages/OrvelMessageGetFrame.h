// Thumbnail request, type 28, version 1: a 316-byte block without message
// header: u32 1200 at 0, zeros, then from 296 the eight fields below.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageGetFrame : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kBlockSize = 316;
    static constexpr std::uint32_t kBlockCode = 1200;

    COrvelMessageGetFrame();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageGetFrame"; }

    std::uint16_t m_wCompression = 0;
    std::uint16_t m_wSmooth = 0;
    std::uint32_t m_dwCx = 0;
    std::uint32_t m_dwCy = 0;
    std::uint16_t m_wStripes = 0;
    std::uint16_t m_wQuality = 0;
    std::uint16_t m_wMinPostCaptureDelay = 0;
    std::uint16_t m_wRandomPreCaptureDelay = 0;
};
