// SHA-1 of a wide text, as the machine id needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HashValue {
    std::uint32_t m_dwSize = 0;
    std::vector<std::uint8_t> m_bytes;
};

// SHA-1 over the text's UTF-16LE bytes (two per unit, no terminator). False
// when the digest could not be computed; `hash` is then unchanged.
bool HashText(const std::wstring& text, HashValue& hash);
// Two lower-case hexadecimal digits per byte.
std::wstring HashToHexString(const HashValue& hash);
