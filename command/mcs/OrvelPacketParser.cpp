/*
 * Turns the user data of channel sends, and discovery datagrams, into loaded messages.
 * ParseMCSPacket goes by the 16-bit tag at the front of the user data: a legacy command block is
 * unpacked into a storage, mapped to a message type by its category and codes, and loaded from
 * that same storage; one other tag gives a confirmation, and the rest goes to the factory
 * unchanged. Loading ends by setting sender fields from the channel send and the sender's address.
 * ParseDiscoveryPacket is a separate path that chooses by the first byte. Failures come back as
 * null or false.
 */
#include "command/mcs/OrvelPacketParser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <zlib.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelFixedMemStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoStop.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelMessageShowcaseStop.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::mcs;
using orvel::storage::LoadLe;

namespace {

// The parser's lines, told apart for the limit of its lines per peer.
enum ParserLine : std::uint32_t {
    eLineUserTask,
    eLineUserSVTask,
    eLineCommandData,
    eLineJoinTokens,
    eLineUncompress,
    eLineCreate,
    eLineLoad,
    // Shared by the oversize and the failed-inflate cases, so both count against the same limit.
    eLineInflate,
    eLineMCSCommand,
    eLineLoadMessage,
};

void Log(int level, ParserLine line, const std::string& text)
{
    // The optional is tested, not its text: an empty string still means that the line is to be
    // written, with nothing appended.
    if (const auto count = COrvelPacketLineScope::Admit(line))
        orvel::log::Write(level, text + *count);
}

// The fields of a legacy block's command header that the parser uses.
struct CommandHeader {
    std::uint16_t tag = 0;
    COrvelGuid category;
    std::uint32_t commandId = 0;
    std::uint32_t commandSize = 0;
    std::uint32_t compressedSize = 0;
};

bool ReadCommandHeader(const std::shared_ptr<COrvelMemoryBuffer>& block, CommandHeader& header)
{
    // The loads below use fixed offsets and bare pointers, so this test is what keeps them inside
    // the block.
    if (!block || !block->GetData() || block->GetSize() < kBlockHeaderSize)
        return false;
    const std::uint8_t* data = block->GetData();
    header.tag = LoadLe<std::uint16_t>(data + kBlockTag);
    header.category = COrvelGuid::FromBytes(data + kBlockCategory);
    header.commandId = LoadLe<std::uint32_t>(data + kBlockCommandId);
    header.commandSize = LoadLe<std::uint32_t>(data + kBlockCommandSize);
    header.compressedSize = LoadLe<std::uint32_t>(data + kBlockCompressedSize);
    return true;
}

// The type a legacy command record stands for; `legacy` selects the legacy
// layouts of the factory. 0 when the record names nothing this side knows.
struct LegacyType {
    std::uint32_t type = 0;
    bool legacy = false;
};

constexpr std::uint32_t TypeOf(MessageType type)
{
    return static_cast<std::uint32_t>(MessageTypeCode(type));
}

// The command record must hold every word that is read from it: the code,
// and the flag word of codes 1015 (at 4) and 1005 (at 92).
bool RecordHolds(std::uint32_t recordSize, std::uint32_t offset)
{
    // Widened to 64 bits so that an offset near the top of the range cannot wrap to a small sum.
    // For the word at 92, a record of 96 bytes passes and one of 95 does not.
    return static_cast<std::uint64_t>(offset) + sizeof(std::uint32_t) <= recordSize;
}

constexpr std::uint32_t kStopFlagsOffset = 4;
constexpr std::uint32_t kBlankFlagsOffset = 92;

// Needs a record of at least 4 bytes, which CreateUserDataMessage checks first. False means only
// that a flag word is missing from the record. An unknown code, or flags with no known bit, gives
// true and leaves the type at 0.
bool MeUserTaskType(const std::uint8_t* record, std::uint32_t size, LegacyType& result)
{
    const auto code = LoadLe<std::uint32_t>(record);
    switch (code) {
    case kMeUserTaskDemoStart:
    case kMeUserTaskDemoStartLegacy:
        result = {TypeOf(MessageType::COrvelMessageDemoStart), true};
        return true;
    case kMeUserTaskLockKeyboard:
        result = {TypeOf(MessageType::COrvelMessageLockKeyboard), false};
        return true;
    case kMeUserTaskBlankScreen: {
        if (!RecordHolds(size, kBlankFlagsOffset))
            return false;
        const auto flags = LoadLe<std::uint32_t>(record + kBlankFlagsOffset);
        // The image bit wins when both are set: 0x2001 gives the image message, 0x2000 the text
        // one.
        if (flags & 0x1)
            result = {TypeOf(MessageType::COrvelMessageBlankScreenImage), false};
        else if (flags & 0x2000)
            result = {TypeOf(MessageType::COrvelMessageBlankScreenText), false};
        return true;
    }
    case kMeUserTaskRemoteControlStart:
        result = {TypeOf(MessageType::COrvelMessageRemoteControlStart), false};
        return true;
    case kMeUserTaskStop: {
        if (!RecordHolds(size, kStopFlagsOffset))
            return false;
        const auto flags = LoadLe<std::uint32_t>(record + kStopFlagsOffset);
        // One record can carry several stop bits but yields one message, so the order decides: 0x5
        // stops remote control, not the demo. Bits 0x10000 and 0x8 both end the blank screen, but
        // 0x8 is tested last, so 0x20008 gives the keyboard message.
        if (flags & 0x4)
            result = {TypeOf(MessageType::COrvelMessageRemoteControlStopLegacy), false};
        else if (flags & 0x1)
            result = {TypeOf(MessageType::COrvelMessageDemoStopLegacy), false};
        else if (flags & 0x10000)
            result = {TypeOf(MessageType::COrvelMessageBlankScreenStop), false};
        else if (flags & 0x20000)
            result = {TypeOf(MessageType::COrvelMessageLockKeyboardStop), false};
        else if (flags & 0x8)
            result = {TypeOf(MessageType::COrvelMessageBlankScreenStop), false};
        return true;
    }
    case kMeUserTaskShowcaseStart:
        result = {TypeOf(MessageType::COrvelMessageShowcaseStart), false};
        return true;
    case kMeUserTaskShowcaseStop:
        // Type 44 has no class: the factory makes nothing of it.
        result = {44, false};
        return true;
    case kMeUserTaskDemoSetPreferences:
        result = {TypeOf(MessageType::COrvelMessageDemoSetPreferences), true};
        return true;
    default:
        // Returns true because the record is well formed, just not known here; false would have it
        // logged as invalid command data.
        Log(orvel::log::Info, eLineUserTask,
            "CreateUserDataMessage - MeUserTask command not implemented: " + std::to_string(code));
        return true;
    }
}

// Reads nothing past the code, so once the caller has checked the first 4 bytes there is nothing
// left to fail. An unknown code is logged and leaves the type at 0.
void MeUserSVTaskType(const std::uint8_t* record, LegacyType& result)
{
    const auto code = LoadLe<std::uint32_t>(record);
    switch (code) {
    case kMeUserSVTaskGetFrame:
        result = {TypeOf(MessageType::COrvelMessageGetFrame), false};
        break;
    case kMeUserSVTaskLiveViewStart:
        result = {TypeOf(MessageType::COrvelMessageLiveViewStart), false};
        break;
    case kMeUserSVTaskLiveViewStop:
        result = {TypeOf(MessageType::COrvelMessageLiveViewStop), false};
        break;
    default:
        Log(orvel::log::Info, eLineUserSVTask,
            "CreateUserDataMessage - MeUserSVTask command not implemented: " + std::to_string(code));
        break;
    }
}

void WebFilterType(const std::uint8_t* record, LegacyType& result)
{
    // A code other than these two leaves the result at type 0 without a log line.
    const auto code = LoadLe<std::uint32_t>(record);
    if (code == kWebFilterStart)
        result = {TypeOf(MessageType::COrvelMessageWebFilterStart), true};
    else if (code == kWebFilterStop)
        result = {TypeOf(MessageType::COrvelMessageWebFilterStop), true};
}

void LogInvalidCommandData()
{
    Log(orvel::log::Error, eLineCommandData, "CreateUserDataMessage - invalid CCommand data.");
}

// The client-information token list, read into the join event.
bool CompleteStudentJoin(COrvelEventStudentJoin& join, COrvelMemStorage& storage)
{
    std::uint32_t size = 0;
    // Takes the storage's buffer and full size instead of reading on from its position, which the
    // message's own Load may have moved.
    const std::uint8_t* data = storage.GetAsMemoryBuffer();
    COrvelMemoryBuffer content(4096);
    COrvelLegacyDeserializeToken token;
    // The tests run in this order because each needs the one before it. The event's fields are not
    // touched until the whole token has been read, so a failure leaves no half-filled join.
    if (!data || !storage.GetSize(size) || !content.Append(data, size) || !token.DeserializeToken(content)) {
        Log(orvel::log::Error, eLineJoinTokens,
            "LoadUserDataMessage - most probably deserialization failed (Win student?).");
        return false;
    }
    join.m_strUsername = token.GetUserName();
    join.m_strNickname = token.GetNickname();
    join.m_strClassroomName = token.GetClassroomName();
    join.m_nMCSId = token.m_nMCSId;
    join.m_strMachineName = token.GetMachineName();
    join.m_strMachineId = token.GetMachineId();
    join.m_strOSName = token.GetOSName();
    join.m_nProperties = token.m_nProperties;
    join.m_nUserModeState = token.m_nUserModeState;
    join.m_strAppVersion = token.GetAppVersion();
    join.m_nAppBuild = token.m_nAppBuild;
    join.nAppType = token.m_nAppType;
    join.m_nMajorVersion = token.m_nMajorVersion;
    join.m_nMinorVersion = token.m_nMinorVersion;
    join.m_nPlatformId = token.m_nPlatformId;
    join.m_nStartupMode = token.m_nStartupMode;
    join.m_nIPAddress = token.m_nIPAddress;
    join.m_nMACAddress = token.m_nMACAddress;
    // Brought down to 0 or 1, so a token value of 2 becomes 1.
    join.m_nIsEthernet = token.m_nIsEthernet != 0 ? 1 : 0;
    return true;
}

}  // namespace

bool ParseChannelSendData(std::shared_ptr<COrvelMessageBase>& message, std::uint32_t senderIpAddress,
                          const std::shared_ptr<COrvelMessageBase>& channelSend)
{
    try {
        if (!channelSend)
            return false;
        // The result goes through a local pointer so that `message` is replaced only on success.
        auto parsed = ParseMCSPacket(senderIpAddress, channelSend);
        if (!parsed)
            return false;
        message = std::move(parsed);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<COrvelMessageBase> ParseMCSPacket(std::uint32_t senderIpAddress,
                                                  const std::shared_ptr<COrvelMessageBase>& channelSend)
{
    try {
        if (!channelSend || channelSend->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageChannelSend))
            return nullptr;
        // The type number alone does not prove the class, so the cast is checked too before the
        // channel fields are used.
        const auto* send = dynamic_cast<const COrvelMessageChannelSend*>(channelSend.get());
        if (!send)
            return nullptr;

        const auto& userData = send->GetData();
        // Null data counts as length 0, and such a send is dropped without a log line.
        const std::uint32_t length = userData->GetData() ? userData->GetSize() : 0;
        if (length == 0)
            return nullptr;
        auto block = std::make_shared<COrvelMemoryBuffer>(length);
        if (!block->Append(userData->GetData(), length))
            return nullptr;

        // A single byte cannot hold a tag; 0 is used instead, so that the load does not read past
        // the end.
        const std::uint16_t tag = length >= 2 ? LoadLe<std::uint16_t>(block->GetData()) : 0;
        if (tag == kTagNC || tag == kTagXC) {
            COrvelMemStorage storage;
            // The storage must be filled first: CreateUserDataMessage reads the header from the
            // block but the command record from the storage, and LoadUserDataMessage then loads
            // the message from the storage as well.
            if (!ReadUserDataMemory(block, storage)) {
                Log(orvel::log::Error, eLineUncompress, "ParseMCSPacket - failed to uncompress user data.");
                return nullptr;
            }
            auto message = CreateUserDataMessage(block, storage);
            if (!message) {
                // Info, because a command that maps to no message ends here too; data that cannot
                // be unpacked or loaded is logged as Error.
                Log(orvel::log::Info, eLineCreate, "ParseMCSPacket - failed to create message from user data.");
                return nullptr;
            }
            if (!LoadUserDataMessage(message, senderIpAddress, *send, storage)) {
                Log(orvel::log::Error, eLineLoad, "ParseMCSPacket - failed to load message data.");
                return nullptr;
            }
            return message;
        }
        // The block's content after the tag is not looked at; the confirmation is built from the
        // fields of the channel send alone.
        if (tag == kTagTS)
            return CreateCommandConfirmMessage(*send);

        // With no tag known here, the factory gets the block from its first byte, including the
        // two that were examined as a tag.
        COrvelFixedMemStorage storage(block->GetData(), length);
        return COrvelMessageFactory::LoadMessage(storage);
    }
    ORVEL_CATCH_ALL(nullptr)
}

bool ReadUserDataMemory(const std::shared_ptr<COrvelMemoryBuffer>& block, COrvelMemStorage& storage)
{
    try {
        CommandHeader header;
        if (!ReadCommandHeader(block, header))
            return false;
        const std::uint8_t* commandData = block->GetData() + kBlockHeaderSize;
        // Cannot wrap, since ReadCommandHeader has refused blocks shorter than the header. A block
        // that is just a header gives 0.
        const std::uint32_t received = block->GetSize() - kBlockHeaderSize;

        // A block with the compressed tag but a zero compressed size is stored as it is, by the
        // plain copy at the end.
        if (header.tag == kTagXC && header.compressedSize != 0) {
            // The compressed-size word is only a flag: the command size bounds
            // the input as well as the output, and the input can never reach
            // past what was received.
            if (header.commandSize > kMaxCommandSize) {
                Log(orvel::log::Error, eLineInflate, "ReadUserDataMemory - failed to decompress packet using zlib.");
                return false;
            }
            // The limit above has to come first: the command size is a word taken from the packet,
            // and this allocates that many bytes before any data is inflated.
            std::vector<std::uint8_t> inflated(header.commandSize);
            // With a command size of 500 and 300 bytes received, zlib gets 300 bytes of input and
            // room for 500 of output. With 200 and 300 it gets 200 of input, and the last 100
            // bytes are ignored.
            if (!UncompressUserData(commandData, std::min(header.commandSize, received), inflated)) {
                Log(orvel::log::Error, eLineInflate, "ReadUserDataMemory - failed to decompress packet using zlib.");
                return false;
            }
            // A valid stream may inflate to nothing. That is a success with nothing written, and
            // categories that need a code are refused later for their short record.
            if (inflated.empty())
                return true;
            return storage.WriteBytes(inflated.data(), static_cast<std::uint32_t>(inflated.size()));
        }

        // Bytes beyond the command size are ignored: a size of 100 with 120 received stores 100,
        // while a size of 130 is refused.
        if (header.commandSize > received)
            return false;
        return storage.WriteBytes(commandData, header.commandSize);
    }
    ORVEL_CATCH_ALL(false)
}

bool UncompressUserData(const std::uint8_t* compressed, std::uint32_t length, std::vector<std::uint8_t>& output)
{
    try {
        // The size of `output` on entry is the room zlib may fill, so the caller must set it
        // beforehand. The call replaces `produced` with the count written: 500 bytes of room and
        // 320 produced leave a vector of 320. A stream that needs more than the room fails, and
        // failure by error or exception leaves `output` empty.
        uLongf produced = static_cast<uLongf>(output.size());
        if (!compressed || uncompress(output.data(), &produced, compressed, length) != Z_OK) {
            output.clear();
            return false;
        }
        output.resize(produced);
        return true;
    } catch (...) {
        output.clear();
        return false;
    }
}

// Chooses the message class but does not fill it; LoadUserDataMessage does that. `storage` must
// already hold the command data of this same `block`.
std::shared_ptr<COrvelMessageBase> CreateUserDataMessage(const std::shared_ptr<COrvelMemoryBuffer>& block,
                                                         COrvelMemStorage& storage)
{
    try {
        CommandHeader header;
        if (!ReadCommandHeader(block, header)) {
            Log(orvel::log::Error, eLineMCSCommand, "CreateUserDataMessage - invalid MCSCommand data.");
            return nullptr;
        }
        // In this category the command id is itself the message type, so the record in the storage
        // is not consulted.
        if (header.category == guidMCSCommandCategory) {
            // The join and the other internal events are raised by this side
            // only; a peer cannot name one.
            if (COrvelMessageFactory::IsInternalEvent(header.commandId))
                return nullptr;
            return COrvelMessageFactory::CreateMessage(header.commandId);
        }

        const std::uint8_t* record = storage.GetAsMemoryBuffer();
        std::uint32_t recordSize = 0;
        // Applies to the remaining categories, including client information, whose record is not
        // read until the load.
        if (!record || !storage.GetSize(recordSize)) {
            LogInvalidCommandData();
            return nullptr;
        }

        LegacyType result;
        // The three categories whose mapping begins by loading a 32-bit code. One test here covers
        // that load in all three functions. Client information is left out because it is
        // recognized by the header alone.
        const bool hasCode = header.category == guidMeUserTask || header.category == guidMeUserSVTask ||
                             header.category == guidWebFilterCommand;
        if (hasCode && !RecordHolds(recordSize, 0)) {
            LogInvalidCommandData();
            return nullptr;
        }
        if (header.category == guidMeUserTask) {
            // False here means that the code was present but the flag word it calls for was not.
            if (!MeUserTaskType(record, recordSize, result)) {
                LogInvalidCommandData();
                return nullptr;
            }
        } else if (header.category == guidMeUserSVTask) {
            MeUserSVTaskType(record, result);
        } else if (header.category == guidWebFilterCommand) {
            WebFilterType(record, result);
        } else if (header.category == guidClientInfo) {
            // The join event is made from the client information category, not by its number as a
            // command id. It is filled from the token list in CompleteStudentJoin. Another tag or
            // a non-zero command id leaves the type at 0.
            if (header.tag == kTagXC && header.commandId == 0)
                result = {TypeOf(MessageType::COrvelEventStudentJoin), false};
        }
        // Records that matched nothing also arrive here, with type 0 and the ordinary layout.
        // ParseMCSPacket logs a null result.
        return COrvelMessageFactory::CreateLegacyMessage(result.type, result.legacy);
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<COrvelMessageBase> CreateCommandConfirmMessage(const COrvelMessageChannelSend& channelSend)
{
    try {
        auto confirm = std::make_shared<COrvelMessageCommandConfirm>();
        confirm->m_nSendingNode = channelSend.m_nSendingNode;
        confirm->m_nDomain = channelSend.m_nDomain;
        confirm->m_nSenderId = channelSend.m_nSenderId;
        confirm->m_nChannelId = channelSend.m_nChannelId;
        confirm->m_nPriority = channelSend.m_nPriority;
        confirm->m_nSegmentation = channelSend.m_nSegmentation;
        return confirm;
    }
    ORVEL_CATCH_ALL(nullptr)
}

bool LoadUserDataMessage(const std::shared_ptr<COrvelMessageBase>& message, std::uint32_t senderIpAddress,
                         const COrvelMessageChannelSend& channelSend, COrvelMemStorage& storage)
{
    try {
        if (!message)
            return false;
        // Has to come before the assignments below, which replace loaded values with those of the
        // actual sender and channel.
        if (!message->Load(storage)) {
            Log(orvel::log::Error, eLineLoadMessage,
                "LoadUserDataMessage - failed to load message: " + message->GetClassName());
            return false;
        }

        COrvelMessageBase* loaded = message.get();
        // The legacy demo start is handled inside this branch, so it gets the sender fields as
        // well as the port swap. A port loaded as 0x901F becomes 0x1F90, which is 8080; the cast
        // to 16 bits drops the high bits left by the shift.
        if (auto* start = dynamic_cast<COrvelMessageDemoStart*>(loaded)) {
            start->m_dwDemoSenderIp = senderIpAddress;
            start->m_nSenderId = channelSend.m_nSenderId;
            // The legacy record holds the port in network byte order.
            if (dynamic_cast<COrvelMessageDemoStartLegacy*>(loaded))
                start->m_vipIfTeacherPort =
                    static_cast<std::uint16_t>((start->m_vipIfTeacherPort >> 8) | (start->m_vipIfTeacherPort << 8));
        } else if (auto* stop = dynamic_cast<COrvelMessageDemoStop*>(loaded)) {
            stop->m_nChannelId = channelSend.m_nChannelId;
        } else if (auto* showcase = dynamic_cast<COrvelMessageShowcaseStart*>(loaded)) {
            showcase->m_nSenderUserId = channelSend.m_nSenderId;
            showcase->m_nSenderChannelId = channelSend.m_nChannelId;
        } else if (auto* join = dynamic_cast<COrvelEventStudentJoin*>(loaded)) {
            // The token list is decoded only here, so its result decides the whole load: a join
            // whose tokens cannot be read is not delivered.
            return CompleteStudentJoin(*join, storage);
        } else if (auto* showcaseStop = dynamic_cast<COrvelMessageShowcaseStop*>(loaded)) {
            showcaseStop->m_nChannelId = channelSend.m_nChannelId;
        } else if (auto* transfer = dynamic_cast<COrvelMessageFileTransferStart*>(loaded)) {
            transfer->m_nIpAddress = senderIpAddress;
        }
        // Messages of other classes need nothing from the channel send and stay as they were
        // loaded.
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::uint32_t GetDiscoveryMessageType(const std::uint8_t* data, std::uint32_t length)
{
    if (!data || length == 0)
        return 0;
    // Only a byte found in the list is returned, so the factory is not asked for a type just
    // because a datagram begins with it.
    for (std::uint8_t type : kDiscoveryTypes)
        if (data[0] == type)
            return type;
    return 0;
}

namespace {

// A session-layer packet (its "T125" signature at offset 4) sent to the
// discovery port is no discovery datagram, whatever its first byte says.
bool IsSessionPacket(const std::uint8_t* data, std::uint32_t length)
{
    // The first byte of a session packet is the low byte of its size and can match a discovery
    // type by chance: a size of 261 begins with byte 5. The signature settles it, and at least 8
    // bytes are needed to see it.
    constexpr std::uint32_t kSignatureOffset = 4;
    static constexpr std::uint8_t kSignature[] = {'T', '1', '2', '5'};
    return length >= kSignatureOffset + sizeof(kSignature) &&
           std::memcmp(data + kSignatureOffset, kSignature, sizeof(kSignature)) == 0;
}

// Writes the address if the message is a T and tells whether it was. ParseDiscoveryPacket joins
// these calls with `||`, so the first class that matches ends the search; the final value is not
// used, since a message of none of these classes is still valid.
template <class T> bool StampSender(COrvelMessageBase& message, std::uint32_t senderIpAddress)
{
    auto* typed = dynamic_cast<T*>(&message);
    if (typed)
        typed->m_nSenderIpAddress = senderIpAddress;
    return typed != nullptr;
}

}  // namespace

bool ParseDiscoveryPacket(std::shared_ptr<COrvelMessageBase>& message, std::uint32_t senderIpAddress,
                          std::uint32_t length, const std::uint8_t* data)
{
    try {
        const std::uint32_t type = GetDiscoveryMessageType(data, length);
        // The type test must stay first: null or empty data gives type 0, and IsSessionPacket does
        // not check the pointer itself.
        if (type == 0 || IsSessionPacket(data, length))
            return false;
        COrvelReadOnlyMemStorage storage(data, length);
        auto created = COrvelMessageFactory::CreateMessage(type);
        // Refused without a log line, and `message` keeps its earlier value, as it is assigned
        // only at the end.
        if (!created || !created->Load(storage))
            return false;
        // The leaving notices carry no address.
        StampSender<COrvelMessageTeacherAnnounce>(*created, senderIpAddress) ||
            StampSender<COrvelMessageStudentAnnounce>(*created, senderIpAddress) ||
            StampSender<COrvelMessageStudentConnectRequest>(*created, senderIpAddress) ||
            StampSender<COrvelMessageTeacherConnectRequest>(*created, senderIpAddress);
        message = std::move(created);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
