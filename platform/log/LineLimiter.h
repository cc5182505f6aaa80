// Which of a repeated line are written: a peer that makes the teacher fail
// again and again (a stranger's containers, a flood of connections) gets its
// line once a minute, carrying how often it happened since, instead of one
// flushed write per message that would push the day's history out of the
// bounded log folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/base/OrvelExport.h"

namespace orvel::log {

class ORVEL_EXPORT LineLimiter {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kInterval = 60LL * 1000000000;
    // The keys remembered at once. A key whose minute is over gives its room
    // to a new one; past that, the lines of keys that find no room are
    // limited together, per kind of line (a key's `line`, see LineKey): once
    // a minute, with how many there were.
    static constexpr std::size_t kMaxKeys = 4096;
    // The kinds of line kept apart past the cap. Kinds are the caller's own
    // fixed few, never chosen by a peer; a limiter fed more limits the
    // further ones past the cap together, as if they were one kind: a line
    // of any of them once a minute, telling what all of them withheld.
    static constexpr std::size_t kMaxKinds = 256;

    LineLimiter() = default;
    LineLimiter(const LineLimiter&) = delete;
    LineLimiter& operator=(const LineLimiter&) = delete;

    // Empty while the line of `key` is withheld: within a minute after its
    // last written one. Otherwise the text to append to the line: nothing
    // when it is the only one since, else " (N times since the last line)",
    // N counting this one. A line that also tells what of its kind (or, for
    // the kinds past kMaxKinds, of those kinds) went unwritten past the cap
    // (or was withheld for a key forgotten since) says
    // " (N times from any peer, untold till now)" instead.
    std::optional<std::string> Admit(std::uint64_t key);

    // The process's limiter clock (see SetLineLimiterClock) when empty.
    void SetClock(Clock clock);

private:
    struct Entry {
        std::uint64_t nKey = 0;
        std::int64_t nWritten = 0;  // when its last line was written
        std::uint64_t nSince = 0;   // occurrences withheld since
    };
    // Oldest line first: as the clock only moves on, the front is the only
    // key that may need looking at to make room.
    using Entries = std::list<Entry>;
    // Past the cap, one kind of line (or all the kinds past kMaxKinds):
    // written once a minute like a key, and holding what of its kind went
    // unwritten meanwhile, or was withheld for a key that had to be forgotten.
    struct Overflow {
        std::int64_t nWritten = 0;
        std::uint64_t nSince = 0;
    };

    std::int64_t Now() const;
    // Forgets the oldest key if its minute is over, handing on what it held.
    void MakeRoom(std::int64_t now);
    std::optional<std::string> AdmitPastCap(std::uint32_t kind, std::int64_t now);
    // The entry `kind` is counted in past the cap: its own, else, while
    // kinds have room, one of its own set to `fresh`, else the one of the
    // kinds that found none, set to `fresh` when it had gone. The flag is
    // true when the entry was set to `fresh` just now.
    std::pair<Overflow*, bool> OverflowFor(std::uint32_t kind, const Overflow& fresh);
    // The entry a written line of `kind` tells: its own, else the one of the
    // kinds that found none while that is held.
    Overflow* ToldBy(std::uint32_t kind);
    // The text for a line of `kind` that is written, `times` being its key's
    // own count: what the entry it tells (see ToldBy) holds rides on it once
    // that entry's minute is over.
    std::string Written(std::uint32_t kind, std::uint64_t times, std::int64_t now);

    Entries m_lstEntries;
    std::unordered_map<std::uint64_t, Entries::iterator> m_mapEntries;
    std::unordered_map<std::uint32_t, Overflow> m_mapOverflow;
    // The one entry of the kinds past kMaxKinds, while it is held.
    std::optional<Overflow> m_optOtherKinds;
    Clock m_fnClock;
    mutable std::mutex m_mutex;
};

// A key of one line and one peer, for a limiter that serves several lines:
// `line` tells them apart (and is the kind of line past the cap), `peer` is
// the remote IPv4 address where known, else an id the peer goes by.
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
