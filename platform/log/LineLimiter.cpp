#include "platform/log/LineLimiter.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace orvel::log {
namespace {

std::mutex g_clockMutex;
LineLimiter::Clock g_fnClock;  // under g_clockMutex; empty: the steady clock

std::int64_t ProcessNow()
{
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_fnClock)
            return g_fnClock();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void SetLineLimiterClock(LineLimiter::Clock clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_fnClock = std::move(clock);
}

void LineLimiter::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClock = std::move(clock);
}

std::int64_t LineLimiter::Now() const
{
    return m_fnClock ? m_fnClock() : ProcessNow();
}

std::optional<std::string> LineLimiter::Admit(std::uint64_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t now = Now();
    const auto found = m_mapEntries.find(key);
    if (found != m_mapEntries.end()) {
        Entry& entry = found->second;
        if (now - entry.nWritten < kInterval) {
            ++entry.nSince;
            return std::nullopt;
        }
        const std::uint64_t times = entry.nSince + 1;
        entry = Entry{now, 0};
        if (times == 1)
            return std::string();
        return " (" + std::to_string(times) + " times since the last line)";
    }
    if (m_mapEntries.size() >= kMaxKeys && !ForgetExpired(now))
        return std::nullopt;
    if (m_mapEntries.empty())
        m_nOldest = now;
    m_mapEntries.emplace(key, Entry{now, 0});
    return std::string();
}

bool LineLimiter::ForgetExpired(std::int64_t now)
{
    // Only once the oldest line's minute is over can a scan free anything:
    // a flood of new keys at the cap costs no scan per line.
    if (now - m_nOldest < kInterval)
        return false;
    std::int64_t oldest = now;
    for (auto it = m_mapEntries.begin(); it != m_mapEntries.end();) {
        if (now - it->second.nWritten >= kInterval) {
            it = m_mapEntries.erase(it);
            continue;
        }
        oldest = std::min(oldest, it->second.nWritten);
        ++it;
    }
    m_nOldest = oldest;
    return m_mapEntries.size() < kMaxKeys;
}

}  // namespace orvel::log
