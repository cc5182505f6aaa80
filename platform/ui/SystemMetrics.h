// The desktop's measures that the design reads from the system.
#pragma once

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

enum class SystemMetric {
    CxDrag,     // horizontal distance the mouse moves, button held, before a drag starts
    CyDrag,     // the same, vertically
    CxVScroll,  // width of a vertical scroll bar
    CyHScroll,  // height of a horizontal scroll bar
    CyBorder,   // height of a window border line
};

// GUI thread, once the application object exists.
ORVEL_EXPORT int GetSystemMetric(SystemMetric metric);

}  // namespace orvel::ui
