// Base of the channel admit (16) and expel (17): a private channel, its
// owner and the users concerned, written member by member after the packet
// header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageChannelAdEx : public COrvelMessageTransport {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    std::uint32_t m_Domain = 0;
    std::uint16_t m_owner_id = 0;
    std::uint16_t m_Channel_id = 0;
    std::int32_t m_reason = 0;
    std::vector<std::uint16_t> m_vecUserIds;  // a load appends to it

protected:
    explicit COrvelMessageChannelAdEx(int type) : COrvelMessageTransport(type) {}
};
