// Builders of what students send over the session layer: packets, channel
// user data in its three forms (new-form messages, "NC"/"XC" legacy command
// blocks, "TS" confirmations) and client-information token lists. Shared by
// the session-layer tests, the fuzz seeds and the student simulator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command/messages/OrvelMessageChannelSend.h"
#include "common/OrvelGuid.h"

class COrvelMessageBase;

namespace orvel::test {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void AppendLe16(Bytes& bytes, std::uint16_t value);
void AppendLe32(Bytes& bytes, std::uint32_t value);
void AppendLe64(Bytes& bytes, std::uint64_t value);
void AppendGuid(Bytes& bytes, const COrvelGuid& guid);
// UTF-16LE units of `text`, with a terminating 0 unit when `terminate`.
void AppendUtf16(Bytes& bytes, const std::wstring& text, bool terminate);

// The 16-byte packet header: size, "T125", packet code, 0.
Bytes PacketHeader(std::uint32_t size, std::uint32_t code);
// A session-layer message as one packet, its size field set to the true size.
Bytes Packet(COrvelMessageBase& message);

// The bytes a serialized message's Save writes (the new form of user data).
Bytes Serialized(COrvelMessageBase& message);

// A zlib stream of `data` (real zlib, default level).
Bytes Compress(const Bytes& data);

struct LegacyBlock {
    std::uint16_t tag = 0x434E;  // "NC"
    COrvelGuid category;
    std::uint32_t commandId = 0;
    Bytes commandData;
    // "XC" only: compress the command data and set the compressed-size word.
    bool compress = false;
    // Overrides of the header words, for blocks that lie about their data.
    std::int64_t commandSize = -1;     // default: the size of commandData
    std::int64_t compressedSize = -1;  // default: the stream's size when compressed, else 0
};
// The 48-byte command header and the (possibly compressed) command data.
Bytes Block(const LegacyBlock& block);
Bytes NcBlock(const COrvelGuid& category, std::uint32_t commandId, const Bytes& commandData);
Bytes XcBlock(const COrvelGuid& category, std::uint32_t commandId, const Bytes& commandData, bool compress);

// A legacy command record: the code, then zeros up to `size`, with the
// given u32 words set (offset, value).
Bytes CommandRecord(std::uint32_t code, std::uint32_t size,
                    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> words = {});

// A "TS" confirmation with `extra` bytes after the tag.
Bytes Confirmation(const Bytes& extra = {});

struct ChannelSendFields {
    std::int64_t sendingNode = 0;
    std::uint32_t domain = 0x5250454D;
    std::uint16_t senderId = 1002;
    std::uint16_t channelId = 1002;
    std::uint8_t priority = 0;
    std::uint8_t segmentation = 0;
};
std::shared_ptr<COrvelMessageChannelSend> ChannelSend(const Bytes& userData, const ChannelSendFields& fields = {});

// The machine-information payload.
struct MachineInfo {
    std::uint32_t userModeState = 0;
    std::uint32_t ipAddress = 0;
    std::uint64_t macAddress = 0;
    std::wstring machineName;
    std::wstring classroomName;
    std::wstring userName;
    std::uint32_t version = 0;  // major << 16 | minor
    std::uint16_t appBuild = 0;
    std::uint16_t thirdVersion = 0;
    std::uint32_t properties = 0;
    std::uint32_t platformId = 0;
    std::wstring osName;
};
Bytes MachineInfoPayload(const MachineInfo& info);

struct UserInfo {
    std::wstring nickname;
    std::uint32_t startupMode = 0;
    std::uint8_t ethernet = 0;
    std::string machineId;
};
Bytes UserInfoPayload(const UserInfo& info);

// Command data of a client-information block: 16 unread bytes, the tokens,
// then (unless left open) a zero length.
class TokenList {
public:
    TokenList& Token(const COrvelGuid& guid, const Bytes& payload);
    TokenList& ClientInfo(std::uint16_t userId);
    TokenList& Machine(const MachineInfo& info);
    TokenList& User(const UserInfo& info);
    TokenList& Skipped(const Bytes& payload = {});
    // Raw bytes, for broken lengths.
    TokenList& Raw(const Bytes& bytes);
    Bytes Build(bool terminate = true) const;

private:
    Bytes m_bytes = Bytes(16, 0);
};

}  // namespace orvel::test
