// Base of the remote-control start (42) and the showcase start (43): where a
// viewer connects for the screen tiles. At version 1 the legacy command block
// (code 1014 or 1028); at any other version, without a message header: u8
// display option, u32 address, u16 port, u32 multicast or broadcast address,
// u32 demo id.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageScreenTilesBase : public COrvelMessageBase {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    // The command block at the start of the storage's buffer.
    virtual bool LoadLegacyCommand(COrvelBaseStorage& storage);
    virtual bool SaveLegacyCommand(COrvelBaseStorage& storage) = 0;

    std::uint32_t m_nIpAddress = 0;               // IPv4
    std::uint16_t m_nPort = 0;
    std::int32_t m_eDisplayOption = 0;            // one byte on the wire
    std::uint32_t m_nMulticastBroadcastAddr = 0;  // IPv4
    std::uint32_t m_nDemoId = 0;

protected:
    COrvelMessageScreenTilesBase(int type, std::uint8_t version) : COrvelMessageBase(type, version) {}
};
