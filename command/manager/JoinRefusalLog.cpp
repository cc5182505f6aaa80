/*
 * Limits refusal log lines to one per address and interval, using a bounded table of last write
 * times under one mutex.
 */
#include "command/manager/JoinRefusalLog.h"

#include <chrono>
#include <iterator>

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CJoinRefusalLog::CJoinRefusalLog() : m_fnClock(SteadyNow) {}

void CJoinRefusalLog::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty clock falls back to the steady one, as calling an empty function would throw.
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}

bool CJoinRefusalLog::ShouldWrite(std::uint32_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t now = m_fnClock();
    const auto found = m_mapWritten.find(address);
    if (found != m_mapWritten.end()) {
        // A suppressed call leaves the time alone, so constant refusals still get a line each
        // interval.
        if (now - found->second < kInterval)
            return false;
        found->second = now;
        return true;
    }
    if (m_mapWritten.size() >= kMaxAddresses) {
        for (auto it = m_mapWritten.begin(); it != m_mapWritten.end();)
            it = now - it->second < kInterval ? std::next(it) : m_mapWritten.erase(it);
        // If no entry had expired, the new address goes unlogged and unrecorded.
        if (m_mapWritten.size() >= kMaxAddresses)
            return false;
    }
    m_mapWritten.emplace(address, now);
    return true;
}
