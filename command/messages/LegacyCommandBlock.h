// The fixed 432-byte command block that older student programs understand
// (blank screen, keyboard lock and the stops of several features). It
// carries no message header: the first u32 is a command code, and code 1015
// carries a u32 flag word at offset 4, code 1005 one at offset 92. The
// blank-screen messages write and read it; the session-layer parser picks
// the message class from its code and flags.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/base/OrvelText.h"

namespace orvel::legacy {

constexpr std::uint32_t kBlockSize = 432;
using Block = std::array<std::uint8_t, kBlockSize>;

// Command codes (offset 0).
constexpr std::uint32_t kCodeLockKeyboard = 1004;
constexpr std::uint32_t kCodeBlankScreen = 1005;
constexpr std::uint32_t kCodeStop = 1015;

// Code 1015: which feature stops (offset 4).
constexpr std::uint32_t kOffsetStopFlags = 4;
constexpr std::uint32_t kStopDemo = 0x1;
constexpr std::uint32_t kStopRemoteControl = 0x4;
constexpr std::uint32_t kStopBlankScreenOld = 0x8;
constexpr std::uint32_t kStopBlankScreen = 0x10000;
constexpr std::uint32_t kStopLockKeyboard = 0x20000;
// The shortest code-1015 block a student program sends.
constexpr std::uint32_t kStopBlockMinSize = 24;

// Code 1005: the blank-screen record.
constexpr std::uint32_t kOffsetBlankFlags = 92;
constexpr std::uint32_t kBlankImage = 0x0001;
constexpr std::uint32_t kBlankText = 0x2000;
constexpr std::uint32_t kBlankAlignLeft = 0x4000;
constexpr std::uint32_t kBlankAlignRight = 0x8000;
constexpr std::uint32_t kOffsetBackColor = 296;
constexpr std::uint32_t kOffsetTextColor = 320;
// A LOGFONTW record from 328; only these of its fields are used.
constexpr std::uint32_t kOffsetFontHeight = 328;  // i32 lfHeight
constexpr std::uint32_t kOffsetFontWeight = 344;  // i32 lfWeight
constexpr std::uint32_t kOffsetFontItalic = 348;  // u8 lfItalic
constexpr std::uint32_t kOffsetFontUnderline = 349;  // u8 lfUnderline
constexpr std::uint32_t kOffsetFontFaceName = 356;  // 32 UTF-16 units, NUL-terminated
constexpr std::uint32_t kFontFaceNameUnits = 32;
constexpr std::int32_t kFontWeightNormal = 400;
constexpr std::int32_t kFontWeightBold = 700;

inline void PutU32(std::uint8_t* block, std::uint32_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t GetU32(const std::uint8_t* block, std::uint32_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | block[offset + i];
    return value;
}

// A zeroed block with `code` at offset 0.
inline Block MakeBlock(std::uint32_t code)
{
    Block block{};
    PutU32(block.data(), 0, code);
    return block;
}

// The UTF-16LE text that starts at `begin` and runs to the first NUL unit,
// never past `end` (a last odd byte is ignored).
inline std::wstring GetUtf16z(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end)
{
    if (begin >= end)
        return {};
    const std::uint32_t limit = (end - begin) / 2;
    std::uint32_t units = 0;
    while (units < limit && (data[begin + 2 * units] | data[begin + 2 * units + 1]) != 0)
        ++units;
    return orvel::text::FromUtf16Le(data + begin, units);
}

}  // namespace orvel::legacy
