// Handshake, type 67, version 2: the first frame on every new data-engine
// connection, naming the sender's session-layer user id. Ten bytes: the
// transport header (m_nMessageSize 10), then u32 m_dwMcsId.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageTransportBase.h"

class COrvelMessageHandShake : public COrvelMessageTransportBase {
public:
    static constexpr std::uint32_t kSize = 10;

    COrvelMessageHandShake();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageHandShake"; }

    std::uint32_t m_dwMcsId = 0;  // the sender's user id; receivers use the low 16 bits
};
