// Plain types of the user-interface layer, free of any toolkit type, so that
// code that only posts to windows or asks for colours builds without a display.
#pragma once

#include <cstdint>

#include "platform/base/WindowMessages.h"

namespace orvel::ui {

// A window's identity: 32 bits, never reused within a process, 0 for none.
using WindowId = std::uint32_t;

// A colour of the user interface. It is made only from its red, green and
// blue parts (Rgb) or from the colour-reference form 0x00BBGGRR in which the
// system's tables write colours (ColorFromRef), never from a bare integer, so
// that 0xFF0000 cannot be read as red by mistake. The default colour is black;
// kInvalidColor means "no colour" (drawn in some other colour).
class Color {
public:
    constexpr Color() = default;

    constexpr std::uint8_t Red() const { return std::uint8_t(m_ref & 0xFF); }
    constexpr std::uint8_t Green() const { return std::uint8_t(m_ref >> 8 & 0xFF); }
    constexpr std::uint8_t Blue() const { return std::uint8_t(m_ref >> 16 & 0xFF); }
    constexpr bool IsValid() const { return m_ref != kNone; }
    // The colour-reference form, for log lines and stored values.
    constexpr std::uint32_t ToColorRef() const { return m_ref; }

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    explicit constexpr Color(std::uint32_t ref) : m_ref(ref) {}

    friend constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    friend constexpr Color ColorFromRef(std::uint32_t bbggrr);

    std::uint32_t m_ref = 0;
};

constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return Color(std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16);
}
// A colour written as a colour reference, 0x00BBGGRR (red in the low byte).
// Every such value enters the code through here. 0xFFFFFFFF, the reference
// that means "no colour", gives kInvalidColor; otherwise the high byte is
// ignored.
constexpr Color ColorFromRef(std::uint32_t bbggrr)
{
    return Color(bbggrr == Color::kNone ? bbggrr : bbggrr & 0x00FFFFFF);
}
inline constexpr Color kInvalidColor = ColorFromRef(0xFFFFFFFF);

// Message numbers: one set for windows and thread queues.
using platform::kFirstRegisteredMessage;
using platform::kWmApp;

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
