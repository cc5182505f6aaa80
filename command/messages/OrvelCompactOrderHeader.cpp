/*
 * Packs and unpacks an order record whose control flags decide which fields are present. The
 * object also carries state from one record to the next: fields that a decoded record omits keep
 * their earlier values, so successive records must go through the same object. SetOrderType
 * belongs before Encode, because it decides whether the type byte is written.
 */
#include "command/messages/OrvelCompactOrderHeader.h"

#include "command/messages/OrvelStorageEncoding.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

void COrvelCompactOrderHeader::ResetToFrameEnd()
{
    // 0x0D contains 0x08 and 0x04, so the type and the bounds mask are both present. Type 101 has
    // no field-flag bytes, and the record encodes to three bytes: 0x0D, 0x65, 0x00.
    m_nControlFlags = kFrameEndFlags;
    m_nValue = 0;
    m_nOrderType = kFrameEndOrderType;
    for (auto& flags : m_aFieldFlags)
        flags = 0;
    m_nBoundsMask = 0;
    for (auto& bound : m_aBounds)
        bound = 0;
}

void COrvelCompactOrderHeader::SetOrderType(std::uint8_t orderType)
{
    if (m_nOrderType == orderType) {
        m_nControlFlags = static_cast<std::uint8_t>(m_nControlFlags & ~kFlagTypeChange);
        return;
    }
    m_nControlFlags = static_cast<std::uint8_t>(m_nControlFlags | kFlagTypeChange);
    m_nOrderType = orderType;
}

std::uint32_t COrvelCompactOrderHeader::FieldFlagBytes(std::uint8_t orderType)
{
    switch (orderType) {
    case 0: case 2: case 40: case 90: return 1;
    case 1: case 3: case 4: case 5: case 30: return 2;
    case 6: case 20: return 3;
    default: return 0;
    }
}

std::size_t COrvelCompactOrderHeader::Encode(std::uint8_t* out, std::size_t capacity) const
{
    // The longest record is 1 + 2 + 1 + 3 + 1 + 4 * 2 = 16 bytes, exactly kMaxSize. Building it
    // here first leaves the output untouched when the capacity is too small.
    std::uint8_t bytes[kMaxSize];
    std::size_t n = 0;
    bytes[n++] = m_nControlFlags;
    if (m_nControlFlags & kFlagValue) {
        StoreLe(bytes + n, m_nValue);
        n += 2;
    }
    if (m_nControlFlags & kFlagTypeChange)
        bytes[n++] = m_nOrderType;
    for (std::uint32_t i = 0; i < FieldFlagBytes(m_nOrderType); ++i)
        bytes[n++] = m_aFieldFlags[i];
    if (m_nControlFlags & kFlagBounds) {
        bytes[n++] = m_nBoundsMask;
        for (int bit = 0; bit < 4; ++bit)
            if (m_nBoundsMask & (1u << bit)) {
                StoreLe(bytes + n, m_aBounds[bit]);
                n += 2;
            }
    }
    if (!out || n > capacity)
        return 0;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = bytes[i];
    return n;
}

bool COrvelCompactOrderHeader::Decode(const std::uint8_t* in, std::size_t size)
{
    if (!in)
        return false;
    std::size_t n = 0;
    auto take = [&](std::size_t count) {
        // n never passes size, so the subtraction cannot wrap.
        if (size - n < count)
            return false;
        n += count;
        return true;
    };
    if (!take(1))
        return false;
    // Members change as bytes arrive, so a false result can leave the record partly updated.
    m_nControlFlags = in[0];
    if (m_nControlFlags & kFlagValue) {
        if (!take(2))
            return false;
        m_nValue = LoadLe<std::uint16_t>(in + n - 2);
    }
    if (m_nControlFlags & kFlagTypeChange) {
        if (!take(1))
            return false;
        m_nOrderType = in[n - 1];
    }
    for (std::uint32_t i = 0; i < FieldFlagBytes(m_nOrderType); ++i) {
        if (!take(1))
            return false;
        m_aFieldFlags[i] = in[n - 1];
    }
    if (m_nControlFlags & kFlagBounds) {
        if (!take(1))
            return false;
        m_nBoundsMask = in[n - 1];
        for (int bit = 0; bit < 4; ++bit)
            if (m_nBoundsMask & (1u << bit)) {
                if (!take(2))
                    return false;
                m_aBounds[bit] = LoadLe<std::uint16_t>(in + n - 2);
            }
    }
    return true;
}
