// Showing and hiding the user's own pointer, counted the way the system's
// callers expect: every hide lowers a display count, every show raises it,
// and the pointer is shown while the count is 0 or above.
//
// On Linux a program cannot hide the pointer of the whole desktop for
// others, so the count is kept here and nothing on the screen changes; a
// test installs its own hook to see the calls and script the answers.
#pragma once

#include <functional>

namespace platform::display {

// Raises (show) or lowers (hide) the display count by one; returns the new count.
int ShowPointer(bool show);

// Makes ShowPointer call `hook` instead (an empty hook restores the counter);
// returns the hook installed before. For tests.
std::function<int(bool)> InstallShowPointer(std::function<int(bool)> hook);

}  // namespace platform::display
