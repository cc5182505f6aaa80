// Client info, type 30, version 1: the 16-byte identification frame of the
// thumbnail connection (u32 16, u8 kind 1, three zero bytes, u32 client
// value, u32 client user id), without message header.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageClientInfo : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kFrameSize = 16;
    static constexpr std::uint8_t kFrameKind = 1;

    COrvelMessageClientInfo();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string&) const override {}
    std::string GetClassName() const override { return "COrvelMessageClientInfo"; }

    std::uint32_t m_dwClientValue = 0;
    std::uint32_t m_dwClientMcsId = 0;
};
