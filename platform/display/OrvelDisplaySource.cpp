/*
 * Holds one installed source behind a mutex and hands it to callers that open one, turning to the
 * X server only when none is installed.
 */
#include "platform/display/OrvelDisplaySource.h"

#include <mutex>

namespace platform::display {

namespace {

std::mutex g_installedMutex;
std::shared_ptr<IDisplaySource> g_spInstalled;

}  // namespace

std::shared_ptr<IDisplaySource> InstallDisplaySource(std::shared_ptr<IDisplaySource> source)
{
    std::lock_guard lock(g_installedMutex);
    std::swap(g_spInstalled, source);
    return source;
}

std::shared_ptr<IDisplaySource> OpenDisplaySource(int& error)
{
    {
        std::lock_guard lock(g_installedMutex);
        if (g_spInstalled) {
            error = kDisplayOk;
            return g_spInstalled;
        }
    }
    // Reached with the lock released, so connecting does not hold up other callers.
    return OpenX11DisplaySource(nullptr, error);
}

}  // namespace platform::display
