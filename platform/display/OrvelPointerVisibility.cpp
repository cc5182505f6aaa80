#include "platform/display/OrvelPointerVisibility.h"

#include <mutex>
#include <utility>

namespace platform::display {

namespace {

std::mutex g_pointerMutex;
std::function<int(bool)> g_hook;
int g_nDisplayCount = 0;

}  // namespace

int ShowPointer(bool show)
{
    std::function<int(bool)> hook;
    {
        std::lock_guard lock(g_pointerMutex);
        if (!g_hook)
            return show ? ++g_nDisplayCount : --g_nDisplayCount;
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
