// DPI arithmetic shared by every window: one rounding rule everywhere.
#pragma once

#include "platform/base/OrvelExport.h"
#include "platform/base/WindowMessages.h"

namespace orvel::ui {

constexpr float kDefaultDpi = 96.0f;

// WM_APP + 35: a window's DPI, sent to a window and every window below it
// when it is first known and at every change; the DPI stands in both 16-bit
// halves of wParam and is read from the high one.
constexpr UINT kWmDpiChanged = platform::kWmApp + 35;
constexpr WPARAM DpiWParam(float dpi)
{
    const auto value = WPARAM(dpi < 0 ? 0 : dpi > 0xFFFF ? 0xFFFF : dpi) & 0xFFFF;
    return value | value << 16;
}
constexpr float DpiFromWParam(WPARAM wParam) { return float(wParam >> 16 & 0xFFFF); }

// floor(value * dpi / 96 + 0.5), computed in single precision.
ORVEL_EXPORT int Scale(int value, float dpi);

// Image strips and icons come in four sizes, chosen by band.
enum class DpiBand { Dpi96, Dpi120, Dpi144, DpiAbove144 };
ORVEL_EXPORT DpiBand BandOf(float dpi);

}  // namespace orvel::ui
