// The icons compiled into this library, by resource id.
#pragma once

#include <QtGui/QImage>

namespace orvel::controls {

// False when the library's resources cannot be found.
bool ControlsModuleAvailable();
// A null image when the library has no icon of that id.
QImage LoadControlsIcon(unsigned id);

// The icons by DPI band (96, 120, 144, above 144).
constexpr unsigned kClearIcons[4] = {4004, 4005, 4007, 4006};
constexpr unsigned kSearchIcons[4] = {4014, 4015, 4016, 4017};

}  // namespace orvel::controls
