#include "platform/display/OrvelPointerVisibility.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform::display {

namespace {

std::mutex g_pointerMutex;
std::function<int(bool)> g_hook;
int g_nDisplayCount = 0;
// The connection that hid the pointer; open only while it is hidden.
::Display* g_pHidingDisplay = nullptr;

// Hiding and showing the pointer came with version 4 of the extension.
bool CanHidePointer(::Display* display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XFixesQueryExtension(display, &event, &error) == True && XFixesQueryVersion(display, &major, &minor) != 0 &&
           major >= 4;
}

// Called under g_pointerMutex. False when a display is there and refused.
bool HidePointer()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return true;  // no display: nothing on the screen to hide
    ::Display* display = XOpenDisplay(name);
    if (!display)
        return false;
    if (!CanHidePointer(display)) {
        XCloseDisplay(display);
        return false;
    }
    XFixesHideCursor(display, DefaultRootWindow(display));
    XSync(display, False);
    g_pHidingDisplay = display;
    return true;
}

void RestorePointer()
{
    if (!g_pHidingDisplay)
        return;
    XFixesShowCursor(g_pHidingDisplay, DefaultRootWindow(g_pHidingDisplay));
    XSync(g_pHidingDisplay, False);
    XCloseDisplay(g_pHidingDisplay);
    g_pHidingDisplay = nullptr;
}

}  // namespace

int ShowPointer(bool show)
{
    std::function<int(bool)> hook;
    {
        std::lock_guard lock(g_pointerMutex);
        if (!g_hook) {
            const int count = show ? g_nDisplayCount + 1 : g_nDisplayCount - 1;
            const bool wasShown = g_nDisplayCount >= 0;
            const bool shown = count >= 0;
            if (wasShown && !shown && !HidePointer())
                return g_nDisplayCount;
            if (!wasShown && shown)
                RestorePointer();
            g_nDisplayCount = count;
            return count;
        }
        hook = g_hook;
    }
    return hook(show);
}

std::function<int(bool)> InstallShowPointer(std::function<int(bool)> hook)
{
    std::lock_guard lock(g_pointerMutex);
    std::swap(g_hook, hook);
    return hook;
}

}  // namespace platform::display
