// Send-data indication, type 62, version 1: data received on a channel, with
// the channel-send fields and the message parsed from its user data. Built in
// memory by the domain; Load reads and Save writes the two header bytes only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelSendDataIndication : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelSendDataIndication();

    bool Load(COrvelBaseStorage& storage) override { return LoadHeader(storage); }
    bool Save(COrvelBaseStorage& storage) override { return SaveHeader(storage); }
    // Header lines only; the inner message is not dumped.
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelSendDataIndication"; }

    // Stores the inner message, releasing the previous one.
    void SetMessage(std::shared_ptr<COrvelMessageBase> message) { m_spMessage = std::move(message); }
    // The inner message; empty when there is none.
    std::shared_ptr<COrvelMessageBase> GetMessage() const { return m_spMessage; }

    std::int64_t m_nSendingNode = 0;
    std::uint32_t m_nDomain = 0;
    std::uint16_t m_nSenderId = 0;
    std::uint16_t m_nChannelId = 0;
    std::uint8_t m_nPriority = 0;
    std::uint8_t m_nSegmentation = 0;
    std::uint32_t m_nPeerAddress = 0;  // not serialized; the receiving connection's peer, network order; 0 unknown
    std::uint64_t m_nConnection = 0;   // not serialized; the receiving connection's number; 0 unknown

private:
    std::shared_ptr<COrvelMessageBase> m_spMessage;
};
