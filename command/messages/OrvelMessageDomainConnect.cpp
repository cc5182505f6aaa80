/*
 * Converts the domain parameters between the members and one fixed record behind the transport
 * header. Load reads the whole record into a local array and then picks the fields out by offset;
 * Save fills such an array and writes it in one call; Dump lists the same fields as text. The
 * offset table is shared by Load and Save, so a field that moves there moves in both directions at
 * once. The request and the response both run through this code.
 */
#include "command/messages/OrvelMessageDomainConnect.h"

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

// Record offsets; the gaps (34, 42, 49 to 51) are zero padding.
namespace {
// Each offset is the previous one plus that field's width, rounded up where padding is needed. The
// 16-bit height at 32 ends at 34, but the 32-bit PDU size starts at 36; the last field starts at
// 52 and ends at 56, the record size.
constexpr int kCallingNode = 0, kCallingDomain = 8, kCalledDomain = 12, kUpConnection = 16,
              kMaximumChannels = 20, kMaximumUsers = 22, kMaximumTokens = 24, kNumberOfPriorities = 26,
              kMinimumThroughput = 28, kMaximumDomainHeight = 32, kMaximumPduSize = 36,
              kProtocolVersion = 40, kResult = 44, kSegmentation = 48, kUserDataLen = 52;
}

bool COrvelMessageDomainConnect::Load(COrvelBaseStorage& storage)
{
    try {
        // The version is compared first, so a message set to another version fails before this
        // method touches the storage.
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint8_t record[kRecordSize];
        // The record is read in one piece before a field is assigned, so a short storage leaves
        // the parameters below as they were.
        if (!storage.ReadBytes(record, sizeof record))
            return false;
        m_calling_node = LoadLe<std::int64_t>(record + kCallingNode);
        m_calling_domain = LoadLe<std::uint32_t>(record + kCallingDomain);
        m_called_domain = LoadLe<std::uint32_t>(record + kCalledDomain);
        m_up_connection = LoadLe<std::int32_t>(record + kUpConnection);
        m_maximum_channels = LoadLe<std::uint16_t>(record + kMaximumChannels);
        m_maximum_users = LoadLe<std::uint16_t>(record + kMaximumUsers);
        m_maximum_tokens = LoadLe<std::uint16_t>(record + kMaximumTokens);
        m_number_of_priorities = LoadLe<std::uint16_t>(record + kNumberOfPriorities);
        m_minimum_throughput = LoadLe<std::uint32_t>(record + kMinimumThroughput);
        m_maximum_domain_height = LoadLe<std::uint16_t>(record + kMaximumDomainHeight);
        m_maximum_pdu_size = LoadLe<std::uint32_t>(record + kMaximumPduSize);
        m_protocol_version = LoadLe<std::uint16_t>(record + kProtocolVersion);
        m_result = LoadLe<std::int32_t>(record + kResult);
        // A single byte has no byte order, so it is copied without the helper.
        m_segmentation = record[kSegmentation];
        // The length is only taken over as a value; no user data is read behind the record here.
        m_user_data_len = LoadLe<std::uint32_t>(record + kUserDataLen);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDomainConnect::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        // The zero fill matters: the stores below skip bytes 34, 35, 42, 43 and 49 to 51, and
        // without it those seven would carry whatever was on the stack.
        std::uint8_t record[kRecordSize] = {};
        // The width stored follows from the member's type, while Load names it explicitly. If
        // m_maximum_channels at 20 became 32 bits wide, it would cover 20 to 23 and the users
        // stored at 22 would overwrite its second half. Change a member's type only together with
        // the offsets and Load.
        StoreLe(record + kCallingNode, m_calling_node);
        StoreLe(record + kCallingDomain, m_calling_domain);
        StoreLe(record + kCalledDomain, m_called_domain);
        StoreLe(record + kUpConnection, m_up_connection);
        StoreLe(record + kMaximumChannels, m_maximum_channels);
        StoreLe(record + kMaximumUsers, m_maximum_users);
        StoreLe(record + kMaximumTokens, m_maximum_tokens);
        StoreLe(record + kNumberOfPriorities, m_number_of_priorities);
        StoreLe(record + kMinimumThroughput, m_minimum_throughput);
        StoreLe(record + kMaximumDomainHeight, m_maximum_domain_height);
        StoreLe(record + kMaximumPduSize, m_maximum_pdu_size);
        StoreLe(record + kProtocolVersion, m_protocol_version);
        StoreLe(record + kResult, m_result);
        record[kSegmentation] = m_segmentation;
        StoreLe(record + kUserDataLen, m_user_data_len);
        return storage.WriteBytes(record, sizeof record);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDomainConnect::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        // The casts follow the sign of the member: node, up connection and result are widened as
        // signed, so a result of -1 stays -1, and the others as unsigned. The one-byte
        // segmentation is widened too, so that it is passed as a number and not as a character.
        DumpLine(text, "m_calling_node", static_cast<std::int64_t>(m_calling_node));
        DumpLine(text, "m_calling_domain", static_cast<std::uint64_t>(m_calling_domain));
        DumpLine(text, "m_called_domain", static_cast<std::uint64_t>(m_called_domain));
        DumpLine(text, "m_up_connection", static_cast<std::int64_t>(m_up_connection));
        DumpLine(text, "m_maximum_channels", static_cast<std::uint64_t>(m_maximum_channels));
        DumpLine(text, "m_maximum_users", static_cast<std::uint64_t>(m_maximum_users));
        DumpLine(text, "m_maximum_tokens", static_cast<std::uint64_t>(m_maximum_tokens));
        DumpLine(text, "m_number_of_priorities", static_cast<std::uint64_t>(m_number_of_priorities));
        DumpLine(text, "m_minimum_throughput", static_cast<std::uint64_t>(m_minimum_throughput));
        DumpLine(text, "m_maximum_domain_height", static_cast<std::uint64_t>(m_maximum_domain_height));
        DumpLine(text, "m_maximum_pdu_size", static_cast<std::uint64_t>(m_maximum_pdu_size));
        DumpLine(text, "m_protocol_version", static_cast<std::uint64_t>(m_protocol_version));
        DumpLine(text, "m_result", static_cast<std::int64_t>(m_result));
        DumpLine(text, "m_segmentation", static_cast<std::uint64_t>(m_segmentation));
        DumpLine(text, "m_user_data_len", static_cast<std::uint64_t>(m_user_data_len));
    }
    ORVEL_CATCH_ALL()
}
