// Base of the domain connect request (5) and response (6): the domain
// parameters, sent as one 56-byte record (MCSDomainParameters) after the
// packet header.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageTransport.h"

// The request and the response add only their type code and class name, so a change to the record
// or its fields here alters both messages.
class COrvelMessageDomainConnect : public COrvelMessageTransport {
public:
    // This is the end of the last field, 52 + 4; Load and Save size their arrays with it.
    static constexpr std::uint32_t kRecordSize = 56;

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    // The members start at zero, so a field the sender leaves alone goes out as 0.
    std::int64_t m_calling_node = 0;
    std::uint32_t m_calling_domain = 0;
    std::uint32_t m_called_domain = 0;
    std::int32_t m_up_connection = 0;
    std::uint16_t m_maximum_channels = 0;
    std::uint16_t m_maximum_users = 0;
    std::uint16_t m_maximum_tokens = 0;
    std::uint16_t m_number_of_priorities = 0;
    std::uint32_t m_minimum_throughput = 0;
    std::uint16_t m_maximum_domain_height = 0;
    std::uint32_t m_maximum_pdu_size = 0;
    std::uint16_t m_protocol_version = 0;
    std::int32_t m_result = 0;
    std::uint8_t m_segmentation = 0;
    std::uint32_t m_user_data_len = 0;

protected:
    // Protected, because the type code must come from a derived message.
    explicit COrvelMessageDomainConnect(int type) : COrvelMessageTransport(type) {}
};
