// Demo stop, type 35, version 2: after the header, u16 m_nChannelId. Peers
// of version 1 send no channel id; a stop always writes it.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemoStop : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageDemoStop();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageDemoStop"; }

    std::uint16_t m_nChannelId = 0;  // set by the packet parser from the channel send
};
