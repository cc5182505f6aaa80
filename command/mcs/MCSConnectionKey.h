// Names one session connection of a domain: by node id when that is not 0,
// otherwise by user id. Node id 0 with user id 0xFFFF names nothing.
#pragma once

#include <cstdint>

struct MCSConnectionKey {
    std::uint64_t nNodeId = 0;
    std::uint16_t nUserId = 0xFFFF;
};

namespace orvel::mcs {
constexpr std::uint16_t kNoUserId = 0xFFFF;
constexpr std::uint16_t kFirstUserId = 1001;
constexpr std::uint16_t kFirstStudentUserId = 1002;
constexpr std::uint16_t kLastUserId = 32767;
constexpr std::uint16_t kFirstPrivateChannelId = 32768;
constexpr std::uint16_t kLastPrivateChannelId = 65534;
constexpr std::uint32_t kGlobalDomainId = 0x5250454D;
}  // namespace orvel::mcs
