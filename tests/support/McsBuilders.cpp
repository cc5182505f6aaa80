/*
 * Builds test input from the inside out: little-endian writers fill byte vectors, payload builders
 * use them, TokenList wraps payloads as tokens, Block puts a command header before command data,
 * and ChannelSend and Packet carry the result in session-layer messages. Builders return new
 * vectors, so pieces can be reused and combined; Packet alone also changes the message it is
 * given. A failed save, size query or compression throws std::runtime_error, so a test stops
 * instead of going on with incomplete bytes.
 */
#include "tests/support/McsBuilders.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageTransport.h"
#include "platform/base/OrvelText.h"

namespace orvel::test {

// Overwrites bytes that already exist and never grows the vector: at() throws std::out_of_range
// when the offset runs past the end. 0x434E is stored as 4E 43, which reads "NC".
void PutLe16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    for (int i = 0; i < 2; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendLe16(Bytes& bytes, std::uint16_t value)
{
    // The vector grows first because PutLe16 writes only inside it.
    bytes.resize(bytes.size() + 2);
    PutLe16(bytes, bytes.size() - 2, value);
}

void AppendLe32(Bytes& bytes, std::uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    PutLe32(bytes, bytes.size() - 4, value);
}

void AppendLe64(Bytes& bytes, std::uint64_t value)
{
    // Low half first, so that the eight bytes together are little-endian.
    AppendLe32(bytes, static_cast<std::uint32_t>(value));
    AppendLe32(bytes, static_cast<std::uint32_t>(value >> 32));
}

void AppendGuid(Bytes& bytes, const COrvelGuid& guid)
{
    const auto raw = guid.ToBytes();
    bytes.insert(bytes.end(), raw.begin(), raw.end());
}

void AppendUtf16(Bytes& bytes, const std::wstring& text, bool terminate)
{
    std::string utf16;
    orvel::text::AppendUtf16Le(text, utf16);
    bytes.insert(bytes.end(), utf16.begin(), utf16.end());
    if (terminate)
        AppendLe16(bytes, 0);
}

// The size is written as given and not checked against anything, so a test can also make a header
// that disagrees with its packet.
Bytes PacketHeader(std::uint32_t size, std::uint32_t code)
{
    Bytes bytes;
    AppendLe32(bytes, size);
    AppendLe32(bytes, COrvelMessageTransport::kSignature);
    AppendLe32(bytes, code);
    AppendLe32(bytes, 0);
    return bytes;
}

Bytes Serialized(COrvelMessageBase& message)
{
    COrvelMemStorage storage;
    if (!message.Save(storage))
        throw std::runtime_error("Save failed for " + message.GetClassName());
    std::uint32_t size = 0;
    storage.GetSize(size);
    // The bytes are copied out while the storage still lives; a null buffer gives an empty result.
    const std::uint8_t* data = storage.GetAsMemoryBuffer();
    return data ? Bytes(data, data + size) : Bytes{};
}

Bytes Packet(COrvelMessageBase& message)
{
    auto* transport = dynamic_cast<COrvelMessageTransport*>(&message);
    std::uint32_t size = 0;
    if (!transport || !transport->GetSerializedSize(size))
        throw std::runtime_error("not a session-layer message: " + message.GetClassName());
    // The size has to be in the message before it is saved, since Save writes the field out with
    // the rest. The caller's message keeps the new value.
    transport->m_dwSize = size;
    return Serialized(message);
}

Bytes Compress(const Bytes& data)
{
    // compressBound gives the worst-case length; compress then replaces it with the real one, to
    // which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(size);
    return out;
}

Bytes Block(const LegacyBlock& block)
{
    const Bytes data = block.compress ? Compress(block.commandData) : block.commandData;
    // The command size counts the data before compression. Any override from 0 up is taken as it
    // stands, so 0 is a real value and only a negative one means the default.
    const auto commandSize =
        block.commandSize >= 0 ? static_cast<std::uint32_t>(block.commandSize) : static_cast<std::uint32_t>(block.commandData.size());
    const auto compressedSize = block.compressedSize >= 0 ? static_cast<std::uint32_t>(block.compressedSize)
                                : block.compress      ? static_cast<std::uint32_t>(data.size())
                                                      : 0u;
    // Header bytes that no line below sets stay zero. Ten bytes of uncompressed data give a block
    // of 58 bytes, with 10 at offset 36 and 0 at offset 44.
    Bytes bytes(48, 0);
    PutLe16(bytes, 0, block.tag);
    PutLe16(bytes, 2, 1);
    const auto guid = block.category.ToBytes();
    std::copy(guid.begin(), guid.end(), bytes.begin() + 4);
    PutLe32(bytes, 32, block.commandId);
    PutLe32(bytes, 36, commandSize);
    PutLe32(bytes, 44, compressedSize);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

Bytes NcBlock(const COrvelGuid& category, std::uint32_t commandId, const Bytes& commandData)
{
    return Block({.tag = 0x434E, .category = category, .commandId = commandId, .commandData = commandData});
}

Bytes XcBlock(const COrvelGuid& category, std::uint32_t commandId, const Bytes& commandData, bool compress)
{
    return Block(
        {.tag = 0x4358, .category = category, .commandId = commandId, .commandData = commandData, .compress = compress});
}

Bytes CommandRecord(std::uint32_t code, std::uint32_t size,
                    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> words)
{
    Bytes bytes(size, 0);
    PutLe32(bytes, 0, code);
    // The words go in after the code, so a pair with offset 0 replaces it, and of two pairs with
    // one offset the later wins. Each offset must leave four bytes before `size`, else PutLe32
    // throws.
    for (const auto& [offset, value] : words)
        PutLe32(bytes, offset, value);
    return bytes;
}

Bytes Confirmation(const Bytes& extra)
{
    Bytes bytes(2 + extra.size());
    bytes[0] = 'T';
    bytes[1] = 'S';
    std::copy(extra.begin(), extra.end(), bytes.begin() + 2);
    return bytes;
}

std::shared_ptr<COrvelMessageChannelSend> ChannelSend(const Bytes& userData, const ChannelSendFields& fields)
{
    auto send = std::make_shared<COrvelMessageChannelSend>();
    send->m_nSendingNode = fields.sendingNode;
    send->m_nDomain = fields.domain;
    send->m_nSenderId = fields.senderId;
    send->m_nChannelId = fields.channelId;
    send->m_nPriority = fields.priority;
    send->m_nSegmentation = fields.segmentation;
    // With empty user data SetData is not called at all, and the message keeps the data state it
    // was constructed with.
    if (!userData.empty())
        send->SetData(userData.data(), static_cast<std::uint32_t>(userData.size()));
    return send;
}

Bytes MachineInfoPayload(const MachineInfo& info)
{
    using T = COrvelLegacyDeserializeToken;
    // The fixed part ends exactly where the OS name starts, so the name appended last lands at its
    // offset and may have any length.
    Bytes bytes(T::kMachineOSName, 0);
    PutLe32(bytes, T::kMachineUserModeState, info.userModeState);
    PutLe32(bytes, T::kMachineIPAddress, info.ipAddress);
    // The 64-bit address goes in as two words, low one first: 0x0000AABBCCDDEEFF puts 0xCCDDEEFF
    // at the offset and 0x0000AABB four bytes on.
    PutLe32(bytes, T::kMachineMACAddress, static_cast<std::uint32_t>(info.macAddress));
    PutLe32(bytes, T::kMachineMACAddress + 4, static_cast<std::uint32_t>(info.macAddress >> 32));
    const auto putText = [&bytes](std::uint32_t offset, const std::wstring& text) {
        Bytes units;
        AppendUtf16(units, text, true);
        std::copy(units.begin(), units.end(), bytes.begin() + offset);
    };
    putText(T::kMachineName, info.machineName);
    putText(T::kMachineClassroomName, info.classroomName);
    putText(T::kMachineUserName, info.userName);
    PutLe32(bytes, T::kMachineVersion, info.version);
    PutLe16(bytes, T::kMachineAppBuild, info.appBuild);
    PutLe16(bytes, T::kMachineThirdVersion, info.thirdVersion);
    PutLe32(bytes, T::kMachineProperties, info.properties);
    PutLe32(bytes, T::kMachinePlatformId, info.platformId);
    AppendUtf16(bytes, info.osName, true);
    return bytes;
}

Bytes UserInfoPayload(const UserInfo& info)
{
    Bytes bytes;
    Bytes nickname;
    AppendUtf16(nickname, info.nickname, false);
    // The count is in UTF-16 units, not bytes: "Ann" takes 6 bytes and counts 3. The machine id
    // below is counted in bytes.
    AppendLe32(bytes, static_cast<std::uint32_t>(nickname.size() / 2));
    bytes.insert(bytes.end(), nickname.begin(), nickname.end());
    AppendLe32(bytes, info.startupMode);
    bytes.push_back(info.ethernet);
    AppendLe32(bytes, static_cast<std::uint32_t>(info.machineId.size()));
    bytes.insert(bytes.end(), info.machineId.begin(), info.machineId.end());
    return bytes;
}

TokenList& TokenList::Token(const COrvelGuid& guid, const Bytes& payload)
{
    // The length covers itself (2 bytes), the GUID (16) and the payload, so ClientInfo's two-byte
    // payload gives 20. It holds for payloads up to 65517 bytes; beyond that the 16-bit value
    // wraps.
    AppendLe16(m_bytes, static_cast<std::uint16_t>(18 + payload.size()));
    AppendGuid(m_bytes, guid);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

TokenList& TokenList::ClientInfo(std::uint16_t userId)
{
    Bytes payload;
    AppendLe16(payload, userId);
    return Token(guidClientInfo, payload);
}

TokenList& TokenList::Machine(const MachineInfo& info)
{
    return Token(guidMachineInfoToken, MachineInfoPayload(info));
}

TokenList& TokenList::User(const UserInfo& info)
{
    return Token(guidUserInfoToken, UserInfoPayload(info));
}

TokenList& TokenList::Skipped(const Bytes& payload)
{
    return Token(guidSkippedToken, payload);
}

TokenList& TokenList::Raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes TokenList::Build(bool terminate) const
{
    // The terminator goes on a copy, so the list can be extended and built again. A list without
    // tokens builds to 18 bytes: the 16 leading ones and the zero length.
    Bytes bytes = m_bytes;
    if (terminate)
        AppendLe16(bytes, 0);
    return bytes;
}

}  // namespace orvel::test
