// Which refused joins the teacher controller writes a line for: a computer
// that keeps trying is named once a minute, by its session connection's
// address, not at every attempt. Its calls come from the classroom queue;
// tests move time on by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

class CJoinRefusalLog {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kInterval = 60LL * 1000000000;
    // The addresses remembered at once: beyond that, a refusal from a new
    // address within the minute goes unwritten rather than growing the list.
    static constexpr std::size_t kMaxAddresses = 4096;

    CJoinRefusalLog();

    // True when a refusal from `address` is to be written now: the first
    // one, or the first since a minute passed after the last one written.
    bool ShouldWrite(std::uint32_t address);

    // The steady clock when empty.
    void SetClock(Clock clock);

private:
    std::unordered_map<std::uint32_t, std::int64_t> m_mapWritten;  // address -> when its line was written
    Clock m_fnClock;
    std::mutex m_mutex;
};
