// Turns what students send over the session layer into the messages it
// carries, and discovery datagrams into discovery messages.
//
// Channel user data comes in three forms, told apart by its first u16:
//   "NC"  a legacy command block, its command data never compressed;
//   "XC"  a legacy command block, its command data zlib-compressed when the
//         block's compressed-size word is not 0;
//   "TS"  a command confirmation: nothing after the tag is read;
//   else  a whole serialized message with its two-byte header.
// A legacy command block is the 48-byte command header of the command wrapper
// (tag at 0, category GUID at 4, command id at 32, command size at 36,
// compressed-size word at 44) followed by the command data.
//
// Nothing here produces an internal event from peer bytes, with one
// exception: a client-information block becomes the student-join event,
// which is how a student announces itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/OrvelGuid.h"

class COrvelMemStorage;
class COrvelMemoryBuffer;
class COrvelMessageBase;
class COrvelMessageChannelSend;

// Command families of the legacy blocks, besides guidMCSCommandCategory
// (OrvelMessageMCSCommand.h) and guidClientInfo (OrvelLegacyDeserializeToken.h).
// {A122B426-65F6-11CF-B686-00A024004672}
inline const COrvelGuid guidMeUserTask(
    platform::Uuid{0xA122B426, 0x65F6, 0x11CF, {0xB6, 0x86, 0x00, 0xA0, 0x24, 0x00, 0x46, 0x72}});
// {662DA7A2-763C-415A-94D9-07EFCD7C8356}
inline const COrvelGuid guidMeUserSVTask(
    platform::Uuid{0x662DA7A2, 0x763C, 0x415A, {0x94, 0xD9, 0x07, 0xEF, 0xCD, 0x7C, 0x83, 0x56}});
// {18542CB5-F7C0-419A-98E0-C07C0FD7507C}
inline const COrvelGuid guidWebFilterCommand(
    platform::Uuid{0x18542CB5, 0xF7C0, 0x419A, {0x98, 0xE0, 0xC0, 0x7C, 0x0F, 0xD7, 0x50, 0x7C}});

namespace orvel::mcs {

constexpr std::uint16_t kTagNC = 0x434E;  // the bytes "NC"
constexpr std::uint16_t kTagXC = 0x4358;  // the bytes "XC"
constexpr std::uint16_t kTagTS = 0x5354;  // the bytes "TS"

// Offsets in the 48-byte command header of a legacy block.
constexpr std::uint32_t kBlockHeaderSize = 48;
constexpr std::uint32_t kBlockTag = 0;
constexpr std::uint32_t kBlockCategory = 4;
constexpr std::uint32_t kBlockCommandId = 32;
constexpr std::uint32_t kBlockCommandSize = 36;
constexpr std::uint32_t kBlockCompressedSize = 44;

// The most a compressed block may inflate to: no packet is larger.
constexpr std::uint32_t kMaxCommandSize = 2097152;

// Command codes of the legacy command records.
constexpr std::uint32_t kMeUserTaskDemoStart = 34;
constexpr std::uint32_t kMeUserTaskLockKeyboard = 1004;
constexpr std::uint32_t kMeUserTaskBlankScreen = 1005;
constexpr std::uint32_t kMeUserTaskDemoStartLegacy = 1012;
constexpr std::uint32_t kMeUserTaskRemoteControlStart = 1014;
constexpr std::uint32_t kMeUserTaskStop = 1015;
constexpr std::uint32_t kMeUserTaskShowcaseStart = 1028;
constexpr std::uint32_t kMeUserTaskShowcaseStop = 1029;
constexpr std::uint32_t kMeUserTaskDemoSetPreferences = 1095;
constexpr std::uint32_t kMeUserSVTaskGetFrame = 1200;
constexpr std::uint32_t kMeUserSVTaskLiveViewStart = 1202;
constexpr std::uint32_t kMeUserSVTaskLiveViewStop = 1203;
constexpr std::uint32_t kWebFilterStart = 1;
constexpr std::uint32_t kWebFilterStop = 2;

// The first byte of the discovery datagrams that are accepted.
constexpr std::uint8_t kDiscoveryTypes[] = {1, 2, 3, 4, 18, 78};

}  // namespace orvel::mcs

// The message carried by a received channel send; false when there is none.
bool ParseChannelSendData(std::shared_ptr<COrvelMessageBase>& message, std::uint32_t senderIpAddress,
                          const std::shared_ptr<COrvelMessageBase>& channelSend);
// The same, empty when the user data yields no message. `senderIpAddress` is
// the sending connection's IPv4 address in network byte order.
std::shared_ptr<COrvelMessageBase> ParseMCSPacket(std::uint32_t senderIpAddress,
                                                  const std::shared_ptr<COrvelMessageBase>& channelSend);

// Writes the command data of a legacy block into `storage`, inflated when the
// block says it is compressed. False for a block shorter than its header, for
// command data that does not fit in what was received, and for a stream that
// does not inflate to at most kMaxCommandSize bytes.
bool ReadUserDataMemory(const std::shared_ptr<COrvelMemoryBuffer>& block, COrvelMemStorage& storage);
// One-shot zlib inflation of `length` bytes into `output`, whose size is the
// most that may come out; `output` is then cut to what came out, or emptied
// on failure.
bool UncompressUserData(const std::uint8_t* compressed, std::uint32_t length, std::vector<std::uint8_t>& output);
// The still empty message that a legacy block stands for, chosen by its
// family and, for most families, by the command record in `storage`.
std::shared_ptr<COrvelMessageBase> CreateUserDataMessage(const std::shared_ptr<COrvelMemoryBuffer>& block,
                                                         COrvelMemStorage& storage);
// A command confirmation carrying the transport fields of the channel send.
std::shared_ptr<COrvelMessageBase> CreateCommandConfirmMessage(const COrvelMessageChannelSend& channelSend);
// Loads the created message from the command data in `storage` and adds what
// only the transport knows (sender address, user and channel ids).
bool LoadUserDataMessage(const std::shared_ptr<COrvelMessageBase>& message, std::uint32_t senderIpAddress,
                         const COrvelMessageChannelSend& channelSend, COrvelMemStorage& storage);

// The discovery type of a datagram (its first byte), 0 when it is not one of
// orvel::mcs::kDiscoveryTypes.
std::uint32_t GetDiscoveryMessageType(const std::uint8_t* data, std::uint32_t length);
// The discovery message of one datagram, stamped with its sender's address
// where the message has a place for it.
bool ParseDiscoveryPacket(std::shared_ptr<COrvelMessageBase>& message, std::uint32_t senderIpAddress,
                          std::uint32_t length, const std::uint8_t* data);
