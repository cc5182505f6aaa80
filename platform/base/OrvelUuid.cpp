/*
 * Creates, parses and formats identifiers and converts them to and from 16 bytes. The numeric
 * fields hold the values the text shows, so text is written highest digit first, while ToBytes
 * puts the low byte of each of them first: text starting 12345678 gives data1 0x12345678 and the
 * bytes 78 56 34 12. UuidCreate asks the installed generator if there is one, otherwise Boost's
 * random generator.
 */
#include "platform/base/OrvelUuid.h"

#include <atomic>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

namespace platform {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal characters at `text[pos]`.
bool ReadHex(const std::string& text, std::size_t pos, int digits, std::uint64_t& value)
{
    // The caller makes sure that pos + digits stays within the text; on failure value holds only
    // the digits read so far.
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int v = HexValue(text[pos + i]);
        if (v < 0)
            return false;
        value = (value << 4) | static_cast<std::uint64_t>(v);
    }
    return true;
}

}  // namespace

bool Uuid::IsNull() const
{
    return *this == Uuid{};
}

std::array<std::uint8_t, 16> Uuid::ToBytes() const
{
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(data1 >> (8 * i));
    b[4] = static_cast<std::uint8_t>(data2);
    b[5] = static_cast<std::uint8_t>(data2 >> 8);
    b[6] = static_cast<std::uint8_t>(data3);
    b[7] = static_cast<std::uint8_t>(data3 >> 8);
    for (int i = 0; i < 8; ++i)
        b[8 + i] = data4[i];
    return b;
}

// Reads exactly 16 bytes at b, which the caller must provide, and undoes ToBytes whatever the byte
// order of the host.
Uuid Uuid::FromBytes(const std::uint8_t* b)
{
    Uuid id;
    id.data1 = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    id.data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    id.data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i)
        id.data4[i] = b[8 + i];
    return id;
}

namespace {
// Atomic, so that the generator can be swapped while other threads create identifiers.
std::atomic<UuidGenerator> g_generator{nullptr};
}

UuidGenerator SetUuidGenerator(UuidGenerator generator)
{
    return g_generator.exchange(generator);
}

bool UuidCreate(Uuid& out)
{
    // Loaded once, so the pointer tested is the one called even if it is replaced in between.
    if (UuidGenerator generator = g_generator.load())
        return generator(out);
    try {
        boost::uuids::random_generator generator;
        boost::uuids::uuid u = generator();
        // The generator's bytes are in text order; the first three fields are numbers.
        out.data1 = static_cast<std::uint32_t>(u.data[0]) << 24 | static_cast<std::uint32_t>(u.data[1]) << 16 |
                    static_cast<std::uint32_t>(u.data[2]) << 8 | u.data[3];
        out.data2 = static_cast<std::uint16_t>(u.data[4] << 8 | u.data[5]);
        out.data3 = static_cast<std::uint16_t>(u.data[6] << 8 | u.data[7]);
        for (int i = 0; i < 8; ++i)
            out.data4[i] = u.data[8 + i];
        return true;
    } catch (...) {
        // Boost reports a failed random source by throwing; out is written only after generation
        // succeeded, so it is unchanged here.
        return false;
    }
}

bool UuidFromString(const std::string& text, Uuid& out)
{
    // The length is tested first, which makes the fixed positions used here and in ReadHex valid.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    Uuid id;
    std::uint64_t v = 0;
    if (!ReadHex(text, 0, 8, v))
        return false;
    id.data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(text, 9, 4, v))
        return false;
    id.data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 14, 4, v))
        return false;
    id.data3 = static_cast<std::uint16_t>(v);
    // Start of each byte's two digits; the step from 21 to 24 passes over the dash at 23.
    static constexpr std::size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, v))
            return false;
        id.data4[i] = static_cast<std::uint8_t>(v);
    }
    out = id;
    return true;
}

std::string UuidToString(const Uuid& id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    // Counts down from the top digit, so leading zeros are kept: 0x1F in 4 digits gives 001f.
    auto put = [&](std::uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            text.push_back(kDigits[(value >> (4 * i)) & 0xF]);
    };
    put(id.data1, 8);
    text.push_back('-');
    put(id.data2, 4);
    text.push_back('-');
    put(id.data3, 4);
    text.push_back('-');
    put(id.data4[0], 2);
    put(id.data4[1], 2);
    text.push_back('-');
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    return text;
}

}  // namespace platform
