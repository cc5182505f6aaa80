// A stopwatch over the wall clock, in 100-ns units as the system time is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "command/repository/IOrvelEntityTimestamp.h"

class COrvelEntityTimestampImpl : public IOrvelEntityTimestamp {
public:
    // Reads the wall clock in 100-ns units; replaceable so tests can step time.
    using Clock = std::function<std::int64_t()>;

    // Starts at the current time.
    explicit COrvelEntityTimestampImpl(Clock clock = SystemTime);

    void UpdateTimestamp() override;
    std::int64_t GetElapsedTime() override;

    static std::int64_t SystemTime();

private:
    Clock m_fnClock;
    std::mutex m_mutex;
    std::int64_t m_nStamp;
};
