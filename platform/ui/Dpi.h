// DPI arithmetic shared by every window: one rounding rule everywhere.
#pragma once

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

constexpr float kDefaultDpi = 96.0f;

// floor(value * dpi / 96 + 0.5), computed in single precision.
ORVEL_EXPORT int Scale(int value, float dpi);

// Image strips and icons come in four sizes, chosen by band.
enum class DpiBand { Dpi96, Dpi120, Dpi144, DpiAbove144 };
ORVEL_EXPORT DpiBand BandOf(float dpi);

}  // namespace orvel::ui
