// Little-endian storing and loading of the scalars of the binary encoding,
// shared by the binary storages. Internal to the message model.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvel::storage {

template <std::size_t N> struct UnsignedOfSize;
template <> struct UnsignedOfSize<1> { using Type = std::uint8_t; };
template <> struct UnsignedOfSize<2> { using Type = std::uint16_t; };
template <> struct UnsignedOfSize<4> { using Type = std::uint32_t; };
template <> struct UnsignedOfSize<8> { using Type = std::uint64_t; };

template <class U> constexpr U SwapBytes(U value)
{
    U swapped = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
        swapped = static_cast<U>((swapped << 8) | (value & 0xFF));
        value = static_cast<U>(value >> 8);
    }
    return swapped;
}

// Stores `value` at `out` as sizeof(T) little-endian bytes.
template <class T> inline void StoreLe(std::uint8_t* out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    using U = typename UnsignedOfSize<sizeof(T)>::Type;
    U bits = std::bit_cast<U>(value);
    if constexpr (std::endian::native != std::endian::little)
        bits = SwapBytes(bits);
    std::memcpy(out, &bits, sizeof bits);
}

// Loads sizeof(T) little-endian bytes at `in`.
template <class T> inline T LoadLe(const std::uint8_t* in)
{
    static_assert(std::is_arithmetic_v<T>);
    using U = typename UnsignedOfSize<sizeof(T)>::Type;
    U bits;
    std::memcpy(&bits, in, sizeof bits);
    if constexpr (std::endian::native != std::endian::little)
        bits = SwapBytes(bits);
    return std::bit_cast<T>(bits);
}

// Byte count of `StringLengthPrefix` of n.
constexpr std::uint32_t StrLenPrefixSize(std::uint32_t length)
{
    return length < 0xFF ? 1u : (length < 0xFFFF ? 3u : 7u);
}

}  // namespace orvel::storage
