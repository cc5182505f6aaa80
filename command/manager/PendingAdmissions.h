// The computers that asked to join by the class code and have not joined
// yet. A request is a datagram: its source and what it says of its computer
// are anybody's to forge. So a request is kept here, in memory only, and
// makes a member only when a session joins from the request's own source
// with the request's machine id (a TCP peer's address cannot be forged from
// off its path). Until then it is invited, for kLife from its last request:
// at once when it comes, and on each discovery cycle while it waits, within
// what may be sent to the addresses that asked (see CInvitationBudget).
//
// What waits is bounded: kSourceBound requests of one source, kBound in all.
// A new request past either bound pushes out the oldest one (of its source,
// or of all): refusing new requests instead would keep a computer out for as
// long as the flood's requests still wait after the flood ended. Under R
// forged requests a second a first-time request thus waits only kBound / R
// seconds, less than a student waits between two requests once R passes a
// few hundred. So a request that repeats (its source and machine id asked
// within the last seconds, see CRecentRequests) waits apart, among at most
// kRepeatedBound (kSourceBound of one source) that first-time requests
// cannot push out, and is invited at once from a part of the budget they
// cannot spend: a student that asks again while a flood runs is invited at
// its second request, and its join finds it waiting. Whatever a forged
// request left is gone kLife after it came.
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

#include "command/manager/InvitationBudget.h"
#include "command/manager/RecentRequests.h"

class CPendingAdmissions {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kLife = 30LL * 1000000000;
    static constexpr std::size_t kBound = 1000;
    static constexpr std::size_t kRepeatedBound = 250;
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
    // id that waits already is replaced, and waits from now on among those
    // that repeat. True when it is to be invited now (its invitation is
    // counted as sent).
    bool Note(Request request);
    // Whether a request of this source and machine id waits.
    bool Holds(std::uint32_t address, const std::string& machineId);
    // The request of this source and machine id, which waits no more.
    std::optional<Request> Take(std::uint32_t address, const std::string& machineId);
    // The requests a discovery cycle invites now, counted as sent: those
    // that repeat first, then the others, each oldest first, as far as the
    // budget goes.
    std::vector<Request> Due();
    // The requests that wait: those that repeat, then the others, each
    // oldest first.
    std::vector<Request> Waiting();
    // Those that repeat, oldest first.
    std::vector<Request> Repeated();
    // The bytes kept of what asked lately, beside the requests that wait.
    std::size_t RecentBytes();
    // Forgets every request. The budget stays: it bounds what goes out
    // whichever class runs.
    void Clear();

    // Tests move time on by hand; the steady clock otherwise.
    void SetClock(Clock clock);

private:
    using Key = std::pair<std::uint32_t, std::string>;
    struct Entry {
        Request request;
        std::int64_t nNoted = 0;
        bool bRepeated = false;
    };
    using Entries = std::list<Entry>;
    // The first-time requests, or those that repeat.
    struct Kind {
        // Oldest first: a request noted again moves to the end, so the order
        // is also that of their ends.
        Entries entries;
        // Each source's requests, oldest first.
        std::unordered_map<std::uint32_t, std::list<Entries::iterator>> bySource;
    };

    // With m_mutex held.
    void Expire(std::int64_t now);
    void Place(Entry entry);
    void Erase(Entries::iterator it);
    Kind& KindOf(const Entry& entry) { return entry.bRepeated ? m_repeated : m_first; }

    Kind m_first;
    Kind m_repeated;
    std::map<Key, Entries::iterator> m_mapByKey;
    CRecentRequests m_recent;
    CInvitationBudget m_budget;
    Clock m_fnClock;
    std::mutex m_mutex;
};
