#include "tools/student-sim/SessionWire.h"

namespace orvel::sim {

Writer& Writer::U8(std::uint8_t value)
{
    m_body.push_back(value);
    return *this;
}

Writer& Writer::U16(std::uint16_t value)
{
    return U8(static_cast<std::uint8_t>(value)).U8(static_cast<std::uint8_t>(value >> 8));
}

Writer& Writer::U32(std::uint32_t value)
{
    return U16(static_cast<std::uint16_t>(value)).U16(static_cast<std::uint16_t>(value >> 16));
}

Writer& Writer::U64(std::uint64_t value)
{
    return U32(static_cast<std::uint32_t>(value)).U32(static_cast<std::uint32_t>(value >> 32));
}

Writer& Writer::Raw(const Bytes& bytes)
{
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
    return *this;
}

Writer& Writer::Zeros(std::size_t count)
{
    m_body.insert(m_body.end(), count, 0);
    return *this;
}

Bytes Writer::Packet(std::uint32_t code) const
{
    Writer header;
    header.U32(static_cast<std::uint32_t>(kHeaderSize + m_body.size())).U32(kSignature).U32(code).U32(0);
    header.Raw(m_body);
    return header.m_body;
}

bool Reader::Need(std::size_t count)
{
    if (m_bFailed || m_nSize - m_nPos < count) {
        m_bFailed = true;
        return false;
    }
    return true;
}

std::uint8_t Reader::U8()
{
    return Need(1) ? m_pData[m_nPos++] : 0;
}

std::uint16_t Reader::U16()
{
    const std::uint16_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
}

std::uint32_t Reader::U32()
{
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
}

std::uint64_t Reader::U64()
{
    const std::uint64_t low = U32();
    return low | (static_cast<std::uint64_t>(U32()) << 32);
}

Bytes Reader::Take(std::size_t count)
{
    if (!Need(count))
        return {};
    Bytes out(m_pData + m_nPos, m_pData + m_nPos + count);
    m_nPos += count;
    return out;
}

void Reader::Skip(std::size_t count)
{
    if (Need(count))
        m_nPos += count;
}

Bytes DomainConnect(std::uint32_t code, const DomainParameters& f)
{
    Writer w;
    w.U64(f.callingNode).U32(f.callingDomain).U32(f.calledDomain).U32(static_cast<std::uint32_t>(f.upConnection));
    w.Zeros(28);  // channel, user and token limits, throughput, height, pdu size, version, result
    w.U8(f.segmentation).Zeros(3).U32(0);
    return w.Packet(code);
}

Bytes UserId(std::uint32_t code, const UserIdFields& f)
{
    Writer w;
    w.U64(f.requestingNode).U32(f.domain).U32(f.userHandle).U16(f.userId).Zeros(2).U32(
        static_cast<std::uint32_t>(f.reason));
    return w.Packet(code);
}

Bytes Join(std::uint32_t code, const JoinFields& f)
{
    Writer w;
    w.U32(f.domain).U32(0).U64(f.nodeId).U16(f.userId).U16(f.channelId).U32(static_cast<std::uint32_t>(f.result));
    w.U16(f.ownerId).U32(0).U16(0);
    return w.Packet(code);
}

Bytes AdEx(std::uint32_t code, const AdExFields& f)
{
    Writer w;
    w.U32(f.domain).U16(f.ownerId).U16(f.channelId).U32(static_cast<std::uint32_t>(f.reason));
    w.U32(static_cast<std::uint32_t>(f.users.size()));
    for (const auto user : f.users)
        w.U16(user);
    return w.Packet(code);
}

Bytes ChannelSend(const SendFields& f)
{
    Writer w;
    w.U64(f.sendingNode).U32(f.domain).U16(f.senderId).U16(f.channelId).U32(f.priority).U8(f.segmentation);
    w.Zeros(3).U32(static_cast<std::uint32_t>(f.data.size())).U32(0).Raw(f.data);
    return w.Packet(kChannelSend);
}

Bytes DomainDisconnect(const DisconnectFields& f)
{
    Writer w;
    w.U64(f.callingNode).U32(f.callingDomain).U32(static_cast<std::uint32_t>(f.reason));
    return w.Packet(kDomainDisconnect);
}

Bytes DeleteListUsers(std::uint32_t domain, const std::vector<std::pair<std::uint16_t, std::uint64_t>>& entries)
{
    Writer w;
    w.U32(domain).U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [user, node] : entries)
        w.U16(user).Zeros(6).U64(node);
    return w.Packet(kDeleteListUsers);
}

std::optional<DomainParameters> ReadDomainConnect(const Bytes& body)
{
    Reader r(body.data(), body.size());
    DomainParameters f;
    f.callingNode = r.U64();
    f.callingDomain = r.U32();
    f.calledDomain = r.U32();
    f.upConnection = static_cast<std::int32_t>(r.U32());
    r.Skip(28);
    f.segmentation = r.U8();
    r.Skip(7);
    return r.Ok() ? std::optional(f) : std::nullopt;
}

std::optional<UserIdFields> ReadUserId(const Bytes& body)
{
    Reader r(body.data(), body.size());
    UserIdFields f;
    f.requestingNode = r.U64();
    f.domain = r.U32();
    f.userHandle = r.U32();
    f.userId = r.U16();
    r.Skip(2);
    f.reason = static_cast<std::int32_t>(r.U32());
    return r.Ok() ? std::optional(f) : std::nullopt;
}

std::optional<JoinFields> ReadJoin(const Bytes& body)
{
    Reader r(body.data(), body.size());
    JoinFields f;
    f.domain = r.U32();
    r.Skip(4);
    f.nodeId = r.U64();
    f.userId = r.U16();
    f.channelId = r.U16();
    f.result = static_cast<std::int32_t>(r.U32());
    f.ownerId = r.U16();
    r.Skip(6);
    return r.Ok() ? std::optional(f) : std::nullopt;
}

std::optional<AdExFields> ReadAdEx(const Bytes& body)
{
    Reader r(body.data(), body.size());
    AdExFields f;
    f.domain = r.U32();
    f.ownerId = r.U16();
    f.channelId = r.U16();
    f.reason = static_cast<std::int32_t>(r.U32());
    const std::uint32_t count = r.U32();
    if (!r.Ok() || static_cast<std::uint64_t>(count) * 2 > body.size())
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i)
        f.users.push_back(r.U16());
    return r.Ok() ? std::optional(f) : std::nullopt;
}

std::optional<SendFields> ReadChannelSend(const Bytes& body)
{
    Reader r(body.data(), body.size());
    SendFields f;
    f.sendingNode = r.U64();
    f.domain = r.U32();
    f.senderId = r.U16();
    f.channelId = r.U16();
    f.priority = r.U32();
    f.segmentation = r.U8();
    r.Skip(3);
    const std::uint32_t length = r.U32();
    r.Skip(4);
    f.data = r.Take(length);
    return r.Ok() ? std::optional(f) : std::nullopt;
}

std::optional<DisconnectFields> ReadDomainDisconnect(const Bytes& body)
{
    Reader r(body.data(), body.size());
    DisconnectFields f;
    f.callingNode = r.U64();
    f.callingDomain = r.U32();
    f.reason = static_cast<std::int32_t>(r.U32());
    return r.Ok() ? std::optional(f) : std::nullopt;
}

}  // namespace orvel::sim
