/*
 * Serves a millisecond count from the steady clock or an installed source, cut to its low 32 bits,
 * so 4294967296 reads as 0.
 */
#include "platform/base/OrvelTickCount.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace orvel::platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<std::function<std::uint64_t()>> g_source;

}  // namespace

std::uint32_t GetTickCount()
{
    std::shared_ptr<std::function<std::uint64_t()>> source;
    {
        std::lock_guard lock(g_mutex);
        // The shared copy keeps the source alive while it runs outside the lock, even if another
        // thread replaces it meanwhile.
        source = g_source;
    }
    if (source)
        return std::uint32_t((*source)());
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSourceForTests(std::function<std::uint64_t()> source)
{
    std::lock_guard lock(g_mutex);
    g_source = source ? std::make_shared<std::function<std::uint64_t()>>(std::move(source)) : nullptr;
}

}  // namespace orvel::platform
