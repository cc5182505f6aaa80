// The clock of the process's line limiters, in the test's hand while this
// lives: it starts at 0 and moves only when the test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/log/LineLimiter.h"

namespace orvel::test {

class LineLimiterClock {
public:
    LineLimiterClock()
    {
        orvel::log::SetLineLimiterClock([this] {
            m_nReads.fetch_add(1);
            return m_nNow.load();
        });
    }
    ~LineLimiterClock() { orvel::log::SetLineLimiterClock({}); }
    LineLimiterClock(const LineLimiterClock&) = delete;
    LineLimiterClock& operator=(const LineLimiterClock&) = delete;

    // On by a whole minute: every withheld line may be written again.
    void NextMinute() { m_nNow += orvel::log::LineLimiter::kInterval; }
    void Set(std::int64_t now) { m_nNow = now; }

    // How often a limiter asked the time: once for each line it was asked
    // to write, written or withheld. While only one limiter is at work and
    // the clock stands still, a read that comes after its line was seen in
    // the log is one more occurrence withheld and counted for the next line.
    std::uint64_t Reads() const { return m_nReads.load(); }

private:
    std::atomic<std::int64_t> m_nNow{0};
    std::atomic<std::uint64_t> m_nReads{0};
};

}  // namespace orvel::test
