/*
 * Scales 96-dpi lengths to a window's DPI and picks image bands by inclusive upper bounds.
 */
#include "platform/ui/Dpi.h"

#include <cmath>

namespace orvel::ui {

int Scale(int value, float dpi)
{
    // Halves round up, also below zero: -3 at 144 dpi is -4.5 and gives -4.
    return int(std::floor(float(value) * dpi / 96.0f + 0.5f));
}

DpiBand BandOf(float dpi)
{
    if (dpi <= 96.0f)
        return DpiBand::Dpi96;
    if (dpi <= 120.0f)
        return DpiBand::Dpi120;
    if (dpi <= 144.0f)
        return DpiBand::Dpi144;
    return DpiBand::DpiAbove144;
}

}  // namespace orvel::ui
