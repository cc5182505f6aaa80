// The clock of the process's line limiters, in the test's hand while this
// lives: it starts at 0 and moves only when the test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/log/LineLimiter.h"

namespace orvel::test {

class LineLimiterClock {
public:
    LineLimiterClock() { orvel::log::SetLineLimiterClock([this] { return m_nNow.load(); }); }
    ~LineLimiterClock() { orvel::log::SetLineLimiterClock({}); }
    LineLimiterClock(const LineLimiterClock&) = delete;
    LineLimiterClock& operator=(const LineLimiterClock&) = delete;

    // On by a whole minute: every withheld line may be written again.
    void NextMinute() { m_nNow += orvel::log::LineLimiter::kInterval; }
    void Set(std::int64_t now) { m_nNow = now; }

private:
    std::atomic<std::int64_t> m_nNow{0};
};

}  // namespace orvel::test
