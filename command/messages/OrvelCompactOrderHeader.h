// The compact order header of the legacy screen packets (at most 16 bytes):
// control flags; with 0x10 a u16 value; with 0x08 the order type (without
// it the record's previous type stands); the field-flag bytes that the order
// type asks for; with 0x04 a bounds mask and a u16 for each of its bits
// 0x01, 0x02, 0x04, 0x08. The frame end is the record 0x0D, type 101, mask 0.
#pragma once

#include <cstddef>
#include <cstdint>

class COrvelCompactOrderHeader {
public:
    static constexpr std::size_t kMaxSize = 16;
    static constexpr std::uint8_t kFlagBounds = 0x04;
    static constexpr std::uint8_t kFlagTypeChange = 0x08;
    static constexpr std::uint8_t kFlagValue = 0x10;
    static constexpr std::uint8_t kFrameEndFlags = 0x0D;
    static constexpr std::uint8_t kFrameEndOrderType = 101;

    // The frame-end record.
    COrvelCompactOrderHeader() { ResetToFrameEnd(); }

    void ResetToFrameEnd();
    // Sets flag 0x08 and the type, or clears flag 0x08 when the record already has that type.
    void SetOrderType(std::uint8_t orderType);
    // Field-flag bytes of an order type: 1, 2, 3 or none.
    static std::uint32_t FieldFlagBytes(std::uint8_t orderType);

    // Writes the record; the byte count, or 0 when `capacity` is too small.
    std::size_t Encode(std::uint8_t* out, std::size_t capacity) const;
    // Reads a record from at most `size` bytes; false when they run out.
    bool Decode(const std::uint8_t* in, std::size_t size);

    std::uint8_t m_nControlFlags = 0;
    std::uint16_t m_nValue = 0;
    std::uint8_t m_nOrderType = 0;
    std::uint8_t m_aFieldFlags[3] = {};
    std::uint8_t m_nBoundsMask = 0;
    std::uint16_t m_aBounds[4] = {};
};
