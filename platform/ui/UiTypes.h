// Plain types of the user-interface layer, free of any toolkit type, so that
// code that only posts to windows or asks for colours builds without a display.
#pragma once

#include <cstdint>

namespace orvel::ui {

// A window's identity: 32 bits, never reused within a process, 0 for none.
using WindowId = std::uint32_t;

// A colour as 0x00BBGGRR (red in the low byte).
using Color = std::uint32_t;
constexpr Color kInvalidColor = 0xFFFFFFFF;
constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return Color(r) | Color(g) << 8 | Color(b) << 16;
}
// A colour written as the design's colour reference, 0x00BBGGRR. Every such
// value enters the code through here.
constexpr Color ColorFromRef(std::uint32_t bbggrr) { return Color(bbggrr & 0x00FFFFFF); }
constexpr std::uint8_t RedOf(Color c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t GreenOf(Color c) { return std::uint8_t(c >> 8 & 0xFF); }
constexpr std::uint8_t BlueOf(Color c) { return std::uint8_t(c >> 16 & 0xFF); }

// Message numbers: application messages count from 0x8000, registered
// messages from 0xC000, so that neither meets the layer's own messages.
constexpr unsigned kWmApp = 0x8000;
constexpr unsigned kFirstRegisteredMessage = 0xC000;

// Control ids of the standard buttons, which are also the message-box answers.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

constexpr std::uint16_t LowWord(std::uintptr_t v) { return std::uint16_t(v & 0xFFFF); }
constexpr std::uint16_t HighWord(std::uintptr_t v) { return std::uint16_t(v >> 16 & 0xFFFF); }
constexpr std::uintptr_t MakeWord32(std::uint16_t low, std::uint16_t high)
{
    return std::uintptr_t(low) | std::uintptr_t(high) << 16;
}

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace orvel::ui
