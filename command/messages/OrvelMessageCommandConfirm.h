// Command confirmation, type 54, version 1: a student confirming a command's
// channel. It shares the session-layer base but is written with the ordinary
// two-byte header; the packet size and signature are not serialized.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageCommandConfirm : public COrvelMessageTransport {
public:
    COrvelMessageCommandConfirm();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageCommandConfirm"; }

    std::int64_t m_nSendingNode = 0;
    std::uint32_t m_nDomain = 0;
    std::uint16_t m_nSenderId = 0;
    std::uint16_t m_nChannelId = 0;
    std::uint8_t m_nPriority = 0;
    std::uint8_t m_nSegmentation = 0;
    // Never serialized: the address of the session connection the
    // confirmation came on (network byte order), which the class connector
    // sets for its lines.
    std::uint32_t m_nPeerAddress = 0;
};
