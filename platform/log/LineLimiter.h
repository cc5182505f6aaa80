// Which of a repeated line are written: a peer that makes the teacher fail
// again and again (a stranger's containers, a flood of connections) gets its
// line once a minute, carrying how often it happened since, instead of one
// flushed write per message that would push the day's history out of the
// bounded log folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/OrvelExport.h"

namespace orvel::log {

class ORVEL_EXPORT LineLimiter {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kInterval = 60LL * 1000000000;
    // The keys remembered at once: beyond that, a line of a new key within
    // the minute goes unwritten (and uncounted) rather than growing the list.
    static constexpr std::size_t kMaxKeys = 4096;

    LineLimiter() = default;
    LineLimiter(const LineLimiter&) = delete;
    LineLimiter& operator=(const LineLimiter&) = delete;

    // Empty while the line of `key` is withheld: within a minute after its
    // last written one. Otherwise the text to append to the line: nothing
    // when it is the only one since, else " (N times since the last line)",
    // N counting this one.
    std::optional<std::string> Admit(std::uint64_t key);

    // The process's limiter clock (see SetLineLimiterClock) when empty.
    void SetClock(Clock clock);

private:
    struct Entry {
        std::int64_t nWritten = 0;  // when its last line was written
        std::uint64_t nSince = 0;   // occurrences withheld since
    };

    std::int64_t Now() const;
    // Forgets the keys whose minute is over; false when none is.
    bool ForgetExpired(std::int64_t now);

    std::unordered_map<std::uint64_t, Entry> m_mapEntries;
    std::int64_t m_nOldest = 0;  // no entry was written before; under m_mutex
    Clock m_fnClock;
    mutable std::mutex m_mutex;
};

// A key of one line and one peer, for a limiter that serves several lines:
// `line` tells them apart, `peer` is the remote IPv4 address where known,
// else an id the peer goes by.
constexpr std::uint64_t LineKey(std::uint32_t line, std::uint32_t peer)
{
    return (static_cast<std::uint64_t>(line) << 32) | peer;
}

// The peer of a line whose peer is known by a name only (a student's id on
// the window side): two names may come to the same peer, which only joins
// their lines' minutes.
constexpr std::uint32_t LinePeerOf(std::wstring_view name)
{
    std::uint32_t hash = 2166136261u;
    for (const wchar_t c : name)
        hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
    return hash;
}

// The clock of every limiter without one of its own: the steady clock, or
// `clock` while a test sets one (empty restores the steady clock).
ORVEL_EXPORT void SetLineLimiterClock(LineLimiter::Clock clock);

}  // namespace orvel::log
