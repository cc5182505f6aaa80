// Field helpers shared by the discovery messages: the application type, held
// as 32 bits in memory and sent as its low byte, and the dump forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "command/messages/OrvelBaseStorage.h"

namespace orvel::discovery {

inline constexpr const char* kAppTypeLabel = "static_cast<orvel::v_uint8_t>(m_eAppType)";

// The byte is zero-extended; the member is left alone when it cannot be read.
inline bool ReadAppType(COrvelBaseStorage& storage, std::uint32_t& appType)
{
    std::uint8_t byte = 0;
    if (!storage.ReadUInt8(byte))
        return false;
    appType = byte;
    return true;
}

inline bool WriteAppType(COrvelBaseStorage& storage, std::uint32_t appType)
{
    return storage.WriteUInt8(static_cast<std::uint8_t>(appType & 0xFF));
}

// "0x" and lower-case hexadecimal digits without leading zeros.
inline std::string HexText(std::uint32_t value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%x", value);
    return digits;
}

}  // namespace orvel::discovery
