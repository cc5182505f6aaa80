// Send data on a channel, type 15, packet code 109: a 32-byte record after the
// packet header, then the user data (a serialized inner message, a legacy
// command block or a confirmation), which the message holds in its own buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageChannelSend : public COrvelMessageTransport {
public:
    static constexpr std::uint32_t kRecordSize = 32;

    COrvelMessageChannelSend();

    // Refuses a packet without user data, although Save writes one.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageChannelSend"; }

    // Replaces the user data by a copy of `length` bytes; 0 bytes leave none.
    bool SetData(const void* data, std::uint32_t length);
    // The user data buffer (its used bytes); never empty.
    const std::shared_ptr<COrvelMemoryBuffer>& GetData() const { return m_spData; }
    std::uint32_t GetDataSize() const { return m_spData->GetSize(); }

    std::int64_t m_nSendingNode = 0;
    std::uint32_t m_nDomain = 0;
    std::uint16_t m_nSenderId = 0;
    std::uint16_t m_nChannelId = 0;
    std::uint8_t m_nPriority = 0;      // a u32 on the wire
    std::uint8_t m_nSegmentation = 0;

private:
    std::shared_ptr<COrvelMemoryBuffer> m_spData;
};
