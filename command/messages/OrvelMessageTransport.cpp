/*
 * Translates between message types and legacy packet codes, and uses that mapping to read and
 * write the transport header: size, signature and code. One table serves both directions, so a new
 * packet type needs a single row, with a type and a code not used by another row. The header
 * methods work on m_nMsgType, which must already be set, and carry m_dwSize between the header and
 * the caller.
 */
#include "command/messages/OrvelMessageTransport.h"

#include <array>
#include <utility>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

namespace {

// The codes are not in the order of the types: 105 is the removal of users,
// 106 and 107 the user-id pair.
constexpr std::array<std::pair<MessageType, std::uint32_t>, 13> kPacketCodes = {{
    {MessageType::COrvelMessageDomainConnectRequest, 100},
    {MessageType::COrvelMessageDomainConnectResponse, 101},
    {MessageType::COrvelMessageListNodes, 102},
    {MessageType::COrvelMessageListUsers, 103},
    {MessageType::COrvelMessageUserIdRequest, 106},
    {MessageType::COrvelMessageUserIdResponse, 107},
    {MessageType::COrvelMessageChannelJoinRequest, 112},
    {MessageType::COrvelMessageChannelJoinResponse, 113},
    {MessageType::COrvelMessageDeleteListUsers, 105},
    {MessageType::COrvelMessageDomainDisconnect, 108},
    {MessageType::COrvelMessageChannelSend, 109},
    {MessageType::COrvelMessageChannelAdmit, 116},
    {MessageType::COrvelMessageChannelExpel, 117},
}};

}  // namespace

// Searches the table from the start. The result 0 means the type has no packet code, which is
// unambiguous because no row uses 0.
std::uint32_t MessageTypeToLegacyCode(int type)
{
    for (const auto& [messageType, code] : kPacketCodes)
        if (MessageTypeCode(messageType) == type)
            return code;
    return 0;
}

// The same table searched by code; 105, for example, gives the type of
// COrvelMessageDeleteListUsers.
int LegacyCodeToMessageType(std::uint32_t code)
{
    for (const auto& [messageType, packetCode] : kPacketCodes)
        if (packetCode == code)
            return MessageTypeCode(messageType);
    return 0;
}

bool COrvelMessageTransport::LoadTransportHeader(COrvelBaseStorage& storage)
{
    std::uint8_t header[kPacketHeaderSize];
    // The header is consumed from the storage even when one of the checks below then refuses it.
    if (!storage.ReadBytes(header, sizeof header))
        return false;
    if (LoadLe<std::uint32_t>(header + 4) != kSignature)
        return false;
    // An unknown code gives 0 and so never matches.
    if (LegacyCodeToMessageType(LoadLe<std::uint32_t>(header + 8)) != m_nMsgType)
        return false;
    // Set only after both checks pass, so a refused header leaves the two members as they were.
    m_dwSize = LoadLe<std::uint32_t>(header);
    m_dwSign = kSignature;
    return true;
}

// The caller must set m_dwSize beforehand, since it is written as it stands and not computed here.
bool COrvelMessageTransport::SaveTransportHeader(COrvelBaseStorage& storage) const
{
    // Zeroed so that any header bytes beyond the three words go out as 0.
    std::uint8_t header[kPacketHeaderSize] = {};
    StoreLe(header, m_dwSize);
    // Taken from the constant, so the header is signed correctly even if m_dwSign was never set.
    StoreLe(header + 4, kSignature);
    StoreLe(header + 8, MessageTypeToLegacyCode(m_nMsgType));
    return storage.WriteBytes(header, sizeof header);
}

void COrvelMessageTransport::DumpTransportHeader(std::string& text) const
{
    DumpLine(text, "m_dwSize", static_cast<std::uint64_t>(m_dwSize));
    DumpLine(text, "m_dwSign", static_cast<std::uint64_t>(m_dwSign));
}
