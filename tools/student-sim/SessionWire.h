// The session protocol as a student speaks it: packets of a 16-byte header
// (u32 size of the whole packet, "T125", u32 packet code, u32 0) and a
// little-endian body. Written from the protocol alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvel::sim {

using Bytes = std::vector<std::uint8_t>;

enum PacketCode : std::uint32_t {
    kDomainConnectRequest = 100,
    kDomainConnectResponse = 101,
    kListNodes = 102,
    kListUsers = 103,
    kDeleteListUsers = 105,
    kUserIdRequest = 106,
    kUserIdResponse = 107,
    kDomainDisconnect = 108,
    kChannelSend = 109,
    kChannelJoinRequest = 112,
    kChannelJoinResponse = 113,
    kChannelAdmit = 116,
    kChannelExpel = 117,
};

constexpr std::uint32_t kSignature = 0x35323154;  // "T125"
constexpr std::uint32_t kHeaderSize = 16;
constexpr std::uint32_t kGlobalDomain = 0x5250454D;

// Little-endian writer of one packet body.
class Writer {
public:
    Writer& U8(std::uint8_t value);
    Writer& U16(std::uint16_t value);
    Writer& U32(std::uint32_t value);
    Writer& U64(std::uint64_t value);
    Writer& Raw(const Bytes& bytes);
    Writer& Zeros(std::size_t count);
    // The body behind its packet header.
    Bytes Packet(std::uint32_t code) const;
    // The body as written so far.
    const Bytes& Body() const { return m_body; }

private:
    Bytes m_body;
};

// Bounds-checked little-endian reader; a short read sets the failed flag.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    Bytes Take(std::size_t count);
    void Skip(std::size_t count);
    bool Ok() const { return !m_bFailed; }

private:
    bool Need(std::size_t count);
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
    bool m_bFailed = false;
};

struct DomainParameters {
    std::uint64_t callingNode = 0;
    std::uint32_t callingDomain = 0;
    std::uint32_t calledDomain = 0;
    std::int32_t upConnection = 0;
    std::uint8_t segmentation = 0;
};
struct UserIdFields {
    std::uint64_t requestingNode = 0;
    std::uint32_t domain = 0;
    std::uint32_t userHandle = 0;
    std::uint16_t userId = 0;
    std::int32_t reason = 0;
};
struct JoinFields {
    std::uint32_t domain = 0;
    std::uint64_t nodeId = 0;
    std::uint16_t userId = 0;
    std::uint16_t channelId = 0;
    std::int32_t result = 0;
    std::uint16_t ownerId = 0;
};
struct AdExFields {
    std::uint32_t domain = 0;
    std::uint16_t ownerId = 0;
    std::uint16_t channelId = 0;
    std::int32_t reason = 0;
    std::vector<std::uint16_t> users;
};
struct SendFields {
    std::uint64_t sendingNode = 0;
    std::uint32_t domain = 0;
    std::uint16_t senderId = 0;
    std::uint16_t channelId = 0;
    std::uint32_t priority = 0;
    std::uint8_t segmentation = 0;
    Bytes data;
};
struct DisconnectFields {
    std::uint64_t callingNode = 0;
    std::uint32_t callingDomain = 0;
    std::int32_t reason = 0;
};

Bytes DomainConnect(std::uint32_t code, const DomainParameters& fields);
Bytes UserId(std::uint32_t code, const UserIdFields& fields);
Bytes Join(std::uint32_t code, const JoinFields& fields);
Bytes AdEx(std::uint32_t code, const AdExFields& fields);
Bytes ChannelSend(const SendFields& fields);
Bytes DomainDisconnect(const DisconnectFields& fields);
// A removal of users with (user id, node id) entries.
Bytes DeleteListUsers(std::uint32_t domain, const std::vector<std::pair<std::uint16_t, std::uint64_t>>& entries);

// One received packet: its code and body.
struct Packet {
    std::uint32_t code = 0;
    Bytes body;
};
std::optional<DomainParameters> ReadDomainConnect(const Bytes& body);
std::optional<UserIdFields> ReadUserId(const Bytes& body);
std::optional<JoinFields> ReadJoin(const Bytes& body);
std::optional<AdExFields> ReadAdEx(const Bytes& body);
std::optional<SendFields> ReadChannelSend(const Bytes& body);
std::optional<DisconnectFields> ReadDomainDisconnect(const Bytes& body);

}  // namespace orvel::sim
