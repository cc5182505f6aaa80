// The two bytes that begin most serialized messages: the type
// code, then the version. The fields of the concrete class follow from
// offset 2; there is no length field and no terminator.
#pragma once

#include <cstdint>

struct MessageHeader {
    std::uint8_t nMsgType;     // offset 0: the message type code (MessageType)
    std::uint8_t nMsgVersion;  // offset 1: the sender's version of the message
};
static_assert(sizeof(MessageHeader) == 2, "MessageHeader is two bytes without padding");

constexpr std::uint32_t kMessageHeaderSize = sizeof(MessageHeader);
