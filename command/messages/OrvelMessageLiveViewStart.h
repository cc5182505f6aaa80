// Live-view start, type 31, version 2: u32 m_dwCompression, u32 m_dwMaxFPS,
// without message header. Version 1 peers send a legacy block (first u32
// 1202, the two values at 296 and 300), which is read but never written.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageLiveViewStart : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;
    static constexpr std::uint32_t kLegacyCode = 1202;
    static constexpr std::uint32_t kLegacyMinSize = 304;

    COrvelMessageLiveViewStart();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageLiveViewStart"; }

    std::uint32_t m_dwCompression = 0;
    std::uint32_t m_dwMaxFPS = 0;
};
