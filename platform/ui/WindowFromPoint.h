// The window under a point of the desktop, as the design asks the system for
// it: the deepest visible widget there, widgets that let the mouse through
// (a picture that takes no clicks) giving way to the window below them.
// Floating windows (tools, popups, tooltips) lie above ordinary ones. GUI
// thread only.
#pragma once

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

class QWidget;

namespace orvel::ui {

// Null when no window of this program is there.
ORVEL_EXPORT QWidget* WindowFromPoint(Point screenPoint);

}  // namespace orvel::ui
