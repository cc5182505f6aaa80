// Base of the channel join request (11) and response (12): 32 bytes written
// member by member after the packet header, three of them reserved.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageChannelJoin : public COrvelMessageTransport {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    std::uint32_t m_nDomain = 0;
    std::int64_t m_nNodeId = 0;
    std::uint16_t m_nUserId = 0;
    std::uint16_t m_nChannelId = 0;
    std::int32_t m_nResult = 0;
    std::uint16_t m_nOwnerId = 0;

protected:
    explicit COrvelMessageChannelJoin(int type) : COrvelMessageTransport(type) {}
};
