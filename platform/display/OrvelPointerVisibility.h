// Showing and hiding the user's own pointer, counted the way the system's
// callers expect: every hide lowers a display count, every show raises it,
// and the pointer is shown while the count is 0 or above.
//
// When the count crosses from shown to hidden or back, the pointer of the X
// display named by DISPLAY is hidden or shown through XFixes. The X server
// shows a pointer again once the connection that hid it ends, so that
// connection is held for as long as the pointer is hidden. Without a display
// there is nothing to hide and only the count changes. A test installs its
// own hook to see the calls and script the answers.
#pragma once

#include <functional>

namespace platform::display {

// Raises (show) or lowers (hide) the display count by one; returns the new
// count. When the display refuses the change the count stays and is returned
// unchanged.
int ShowPointer(bool show);

// Makes ShowPointer call `hook` instead (an empty hook restores the counter);
// returns the hook installed before. For tests.
std::function<int(bool)> InstallShowPointer(std::function<int(bool)> hook);

}  // namespace platform::display
