// Helpers for the screen-message tests: saving a message into bytes, loading
// one from bytes, and packets written as a size plus the bytes that are not
// zero.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"

namespace orvel::test {

// What Save writes into a new memory storage; `saved` tells whether it succeeded.
inline Bytes SaveToBytes(COrvelMessageBase& message, bool* saved = nullptr)
{
    COrvelMemStorage storage;
    const bool result = message.Save(storage);
    if (saved)
        *saved = result;
    return Written(storage);
}

inline bool LoadFromBytes(COrvelMessageBase& message, const Bytes& bytes)
{
    COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return message.Load(storage);
}

// `size` zero bytes with the given hexadecimal runs placed at their offsets.
inline Bytes Sparse(std::size_t size, std::initializer_list<std::pair<std::size_t, const char*>> runs)
{
    Bytes bytes(size, 0);
    for (const auto& [offset, hex] : runs) {
        const Bytes run = Hex(hex);
        for (std::size_t i = 0; i < run.size() && offset + i < size; ++i)
            bytes[offset + i] = run[i];
    }
    return bytes;
}

}  // namespace orvel::test
