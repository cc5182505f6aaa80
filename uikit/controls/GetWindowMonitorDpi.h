// The DPI of the monitor nearest to a window (its vertical effective DPI),
// 96 when it cannot be read. Tests set the DPI instead of reading a screen.
#pragma once

#include <functional>

#include "platform/base/OrvelExport.h"

class QWidget;

namespace orvel::controls {

ORVEL_EXPORT float GetWindowMonitorDpi(const QWidget* window);

// Replaces the monitor look-up; empty restores it.
ORVEL_EXPORT void SetMonitorDpiSourceForTests(std::function<float(const QWidget*)> source);

}  // namespace orvel::controls
