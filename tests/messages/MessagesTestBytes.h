// Byte vectors for the message-model tests: written as hexadecimal text
// ("39 02 FF") and compared with what a storage holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command/messages/OrvelMemStorage.h"

namespace orvel::test {

using Bytes = std::vector<std::uint8_t>;

// "FF FF 00" -> {0xFF, 0xFF, 0x00}; spaces are ignored.
inline Bytes Hex(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits.push_back(c);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const Bytes& bytes)
{
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}

// The written bytes of a memory storage (its size, not its capacity).
inline Bytes Written(COrvelMemStorage& storage)
{
    std::uint32_t size = 0;
    storage.GetSize(size);
    const std::uint8_t* data = storage.GetAsMemoryBuffer();
    return data ? Bytes(data, data + size) : Bytes{};
}

}  // namespace orvel::test
