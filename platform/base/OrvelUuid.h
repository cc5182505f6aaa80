// Universally unique identifiers in their 16-byte layout:
// a 32-bit, two 16-bit fields and eight bytes. Text is the lower-case
// 8-4-4-4-12 form without braces.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct Uuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    bool IsNull() const;
    bool operator==(const Uuid&) const = default;

    // The 16 bytes as they stand in memory on the wire: the first three
    // fields little-endian, then the eight bytes.
    std::array<std::uint8_t, 16> ToBytes() const;
    static Uuid FromBytes(const std::uint8_t* bytes);
};

// A new random (version 4) identifier; false when no randomness could be had.
bool UuidCreate(Uuid& out);
// Replaces the source of new identifiers (tests script failures); returns
// the previous one. nullptr restores the random generator.
using UuidGenerator = bool (*)(Uuid&);
UuidGenerator SetUuidGenerator(UuidGenerator generator);
// Parses exactly 36 characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" of
// either case; false (and `out` untouched) for anything else.
bool UuidFromString(const std::string& text, Uuid& out);
// Lower-case text of the identifier.
std::string UuidToString(const Uuid& id);

}  // namespace platform
