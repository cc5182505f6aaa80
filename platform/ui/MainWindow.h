// The program's main window, which frame furniture acts on when it is given
// no window of its own (dragging a caption moves it).
#pragma once

#include "platform/base/OrvelExport.h"

class QWidget;

namespace orvel::ui {

// GUI thread only. The window is not owned; it is forgotten when destroyed.
ORVEL_EXPORT void SetMainWindow(QWidget* window);
ORVEL_EXPORT QWidget* GetMainWindow();

}  // namespace orvel::ui
