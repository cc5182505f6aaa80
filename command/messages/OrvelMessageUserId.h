// Base of the user-id request (9) and response (10): one 24-byte record after
// the packet header.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageUserId : public COrvelMessageTransport {
public:
    static constexpr std::uint32_t kRecordSize = 24;

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    std::int64_t m_requestingNode = 0;
    std::uint32_t m_domain = 0;
    std::uint32_t m_userHandle = 0;
    std::uint16_t m_userId = 0;
    std::int32_t m_reason = 0;

protected:
    explicit COrvelMessageUserId(int type) : COrvelMessageTransport(type) {}
};
