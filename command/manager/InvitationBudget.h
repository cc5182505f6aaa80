// What the teacher may send to the computers that asked by the class code.
// Their addresses are datagrams' sources, anybody's to forge: an invitation
// to one is a datagram thrown at whoever the forger named. Each request is
// answered by one invitation at most, so no address is sent more than was
// asked in its name; and however many ask, they get at most kRate
// invitations a second in all (kBurst at once) and kAddressRate to one
// address (kAddressBurst at once): a lab of a hundred seats behind one
// address that asks at once is invited at once, and a flood of forged
// requests from one source gets a trickle.
//
// A student asks again every 2 s with the same machine id until it is
// invited; a forger that floods an address, or all of them, with requests
// makes up a new machine id for each. So the machine ids that ask for the
// first time may take only a share of each bound, and those that asked
// before all of it: the seats behind a flooded address (a lab's NAT, or a
// source a forger copies) are invited when they ask again, however many new
// ids come with them. To one address the share is half (a lab of a hundred
// seats still fits in its burst); in all it is three quarters, so that a
// flood of new ids from ever-new sources at a rate the teacher keeps up with
// still leaves room for a newcomer's first request.
//
// Each bound is a cell rate: the time from which the next invitation is on
// schedule moves on by one interval per invitation, and one is allowed while
// that time lies at most a burst ahead of now. An address is forgotten once
// its times have come (its bursts are whole again), so what is kept is one
// entry per invitation of the last two seconds at most.
//
// Not thread-safe: its owner's mutex guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>
#include <utility>

class CInvitationBudget {
public:
    static constexpr std::int64_t kRate = 20000;  // a second
    static constexpr std::int64_t kBurst = 20000;
    static constexpr std::int64_t kAddressRate = 128;  // a second
    static constexpr std::int64_t kAddressBurst = 256;
    // The share of the machine ids that ask for the first time.
    static constexpr std::int64_t kNewRate = kRate * 3 / 4;
    static constexpr std::int64_t kNewBurst = kBurst * 3 / 4;
    static constexpr std::int64_t kAddressNewRate = kAddressRate / 2;
    static constexpr std::int64_t kAddressNewBurst = kAddressBurst / 2;

    // Whether the machine id asked before, as the record of requests tells.
    enum class Asker { eNew, eAgain };

    // One invitation to `address` at `now` (nanoseconds, monotonic), when
    // the bounds of its asker allow it.
    bool Take(std::uint32_t address, Asker asker, std::int64_t now);
    // The addresses it keeps a time for, at `now`.
    std::size_t KeptAddresses(std::int64_t now);

private:
    static constexpr std::int64_t kInterval = 1000000000 / kRate;
    static constexpr std::int64_t kNewInterval = 1000000000 / kNewRate;
    static constexpr std::int64_t kAddressInterval = 1000000000 / kAddressRate;
    static constexpr std::int64_t kAddressNewInterval = 1000000000 / kAddressNewRate;

    // The times from which the next invitation is on schedule: of every
    // asker, and of the new ones.
    struct Schedule {
        std::int64_t nAll = std::numeric_limits<std::int64_t>::min();
        std::int64_t nNew = std::numeric_limits<std::int64_t>::min();
        std::int64_t Until() const { return std::max(nAll, nNew); }
    };

    void Forget(std::int64_t now);

    Schedule m_all;
    std::unordered_map<std::uint32_t, Schedule> m_mapAddress;
    // Each invitation's address and the time its schedule was whole again
    // after it, in the order they went.
    std::deque<std::pair<std::uint32_t, std::int64_t>> m_queueSet;
};
