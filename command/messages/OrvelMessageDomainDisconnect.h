// Domain disconnect, type 14, packet code 108: a node announcing that it
// leaves the domain; one 16-byte record after the packet header.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageDomainDisconnect : public COrvelMessageTransport {
public:
    static constexpr std::uint32_t kRecordSize = 16;

    COrvelMessageDomainDisconnect();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageDomainDisconnect"; }

    std::int64_t m_nCallingNode = 0;
    std::uint32_t m_nCallingDomain = 0;
    std::int32_t m_nReason = 0;
};
