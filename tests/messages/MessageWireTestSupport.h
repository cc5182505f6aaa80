// Helpers for the wire-form tests of the message classes: the bytes a Save
// writes, and a read-only storage over hexadecimal test bytes.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/messages/OrvelSerializableObject.h"
#include "tests/messages/MessagesTestBytes.h"

namespace orvel::test {

// The bytes `object.Save` writes into a new memory storage, as hexadecimal
// text; "SAVE FAILED" when Save returns false.
inline std::string SavedHex(COrvelSerializableObject& object)
{
    COrvelMemStorage storage;
    if (!object.Save(storage))
        return "SAVE FAILED";
    return ToHex(Written(storage));
}

// A read-only storage over test bytes, as receivers build one over a frame.
class ByteSource {
public:
    explicit ByteSource(const std::string& hex) : ByteSource(Hex(hex)) {}
    explicit ByteSource(Bytes bytes)
        : m_bytes(std::move(bytes)), m_storage(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()))
    {
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    COrvelReadOnlyMemStorage& Storage() { return m_storage; }
    operator COrvelBaseStorage&() { return m_storage; }
    std::uint32_t Position()
    {
        std::uint32_t position = 0;
        m_storage.GetPosition(position);
        return position;
    }
    std::size_t Size() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
    COrvelReadOnlyMemStorage m_storage;
};

}  // namespace orvel::test
