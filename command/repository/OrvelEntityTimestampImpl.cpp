/*
 * Measures elapsed milliseconds by keeping one clock reading and subtracting it from a later one.
 * The constructor and UpdateTimestamp set the reading; GetElapsedTime leaves it as it is. Both
 * methods call the clock with the mutex held, so a supplied clock must not call back into the same
 * object.
 */
#include "command/repository/OrvelEntityTimestampImpl.h"

#include <chrono>
#include <utility>

#include "platform/log/OrvelLogger.h"

namespace {

// 10000 units of 100 ns make 1 ms: a difference of 34999 gives 3, one of -15000 gives -1.
constexpr std::int64_t kTicksPerMillisecond = 10000;

}  // namespace

std::int64_t COrvelEntityTimestampImpl::SystemTime()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

COrvelEntityTimestampImpl::COrvelEntityTimestampImpl(Clock clock)
    : m_fnClock(std::move(clock)), m_nStamp(m_fnClock())
{
}

void COrvelEntityTimestampImpl::UpdateTimestamp()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStamp = m_fnClock();
    } ORVEL_CATCH_ALL()
}

std::int64_t COrvelEntityTimestampImpl::GetElapsedTime()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Integer division truncates toward zero, also for a clock set back.
        return (m_fnClock() - m_nStamp) / kTicksPerMillisecond;
    } ORVEL_CATCH_ALL(0)
}
