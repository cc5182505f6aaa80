// The computers that asked to join by the class code and have not joined
// yet. A request is a datagram: its source and what it says of its computer
// are anybody's to forge. So a request is kept here, in memory only, and
// makes a member only when a session joins from the request's own source
// with the request's machine id (a TCP peer's address cannot be forged from
// off its path). Until then it is invited, for kLife from its last request.
//
// What waits is bounded: kSourceBound requests of one source, kBound in all.
// A new request past either bound pushes out the oldest one (of its source,
// or of all): a flood of forged requests thus holds a computer out only while
// the flood lasts, as each request the computer repeats then finds room at
// once, and whatever a forged request left is gone kLife after it came.
// Refusing new requests past the bound instead would keep the computer out
// for as long as the flood's requests still wait after the flood ended.
//
// Its calls come from the discovery queue's thread, the classroom queue's
// and the discovery engine's timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CPendingAdmissions {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kLife = 30LL * 1000000000;
    static constexpr std::size_t kBound = 1000;
    static constexpr std::size_t kSourceBound = 4;

    // Where a request came from and the computer it names: what its
    // invitation carries. The rest the computer tells again at its join.
    struct Request {
        std::uint32_t address = 0;  // the datagram's source, network order
        std::string machineId;
        std::wstring machineName;
    };

    CPendingAdmissions();

    // Waits from now on for kLife. A request of the same source and machine
    // id that waits already is replaced, and waits from now on.
    void Note(Request request);
    // Whether a request of this source and machine id waits.
    bool Holds(std::uint32_t address, const std::string& machineId);
    // The request of this source and machine id, which waits no more.
    std::optional<Request> Take(std::uint32_t address, const std::string& machineId);
    // The requests that wait, oldest first.
    std::vector<Request> Waiting();
    void Clear();

    // Tests move time on by hand; the steady clock otherwise.
    void SetClock(Clock clock);

private:
    using Key = std::pair<std::uint32_t, std::string>;
    struct Entry {
        Request request;
        std::int64_t nNoted = 0;
    };
    using Entries = std::list<Entry>;

    // With m_mutex held.
    void Expire(std::int64_t now);
    void Erase(Entries::iterator it);

    // Oldest first: a request noted again moves to the end, so the order is
    // also that of their ends.
    Entries m_listEntries;
    std::map<Key, Entries::iterator> m_mapByKey;
    // Each source's requests, oldest first.
    std::unordered_map<std::uint32_t, std::list<Entries::iterator>> m_mapBySource;
    Clock m_fnClock;
    std::mutex m_mutex;
};
