// Window work that a worker thread hands to the GUI thread. A worker keeps
// its state and its own queue; every window is made, changed and destroyed
// on the GUI thread.
#pragma once

#include <functional>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

// Queues `work` for the GUI thread and returns at once; never waits. False
// when no application runs (the work is then dropped unrun).
ORVEL_EXPORT bool RequestWindowWork(std::function<void()> work);

// Runs `work` on the GUI thread and waits until it has run; on the GUI thread
// it runs at once. False when no application runs or the application ended
// before the work ran. The caller must hold no lock that the GUI thread may
// take, or the two wait for each other.
ORVEL_EXPORT bool RunWindowWorkAndWait(std::function<void()> work);

}  // namespace orvel::ui
