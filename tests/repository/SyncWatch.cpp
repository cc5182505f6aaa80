/*
 * Defines an fsync that records the path behind the descriptor, waits while the gate is shut and
 * then calls the next fsync in the library search order. One mutex guards the record, the gate
 * flag and the count of waiting callers. One condition variable serves both directions: a flush
 * arriving and the gate opening.
 */
#include "tests/repository/SyncWatch.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::string> g_synced;
bool g_held = false;
int g_waiting = 0;

std::string PathOf(int fd)
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : path.string();
}

}  // namespace

extern "C" int fsync(int fd)
{
    {
        std::unique_lock lock(g_mutex);
        g_synced.push_back(PathOf(fd));
        ++g_waiting;
        g_changed.notify_all();
        // The wait gives up the mutex, so a test can read the record or open the gate meanwhile.
        g_changed.wait(lock, [] { return !g_held; });
        --g_waiting;
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real ? real(fd) : 0;
}

namespace orvel::test {

std::vector<std::string> SyncedPaths()
{
    std::lock_guard lock(g_mutex);
    return g_synced;
}

void ClearSynced()
{
    std::lock_guard lock(g_mutex);
    g_synced.clear();
}

void HoldSyncs()
{
    std::lock_guard lock(g_mutex);
    g_held = true;
}

void ReleaseSyncs()
{
    std::lock_guard lock(g_mutex);
    g_held = false;
    g_changed.notify_all();
}

bool WaitForHeldSync()
{
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(30), [] { return g_held && g_waiting > 0; });
}

}  // namespace orvel::test
