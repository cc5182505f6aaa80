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
// Each bound is a cell rate: the time from which the next invitation is on
// schedule moves on by one interval per invitation, and one is allowed while
// that time lies at most a burst ahead of now. An address is forgotten once
// its time has come (its burst is whole again), so what is kept is one entry
// per invitation of the last two seconds at most.
//
// Not thread-safe: its owner's mutex guards it.
#pragma once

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

    // One invitation to `address` at `now` (nanoseconds, monotonic), when
    // both bounds allow it.
    bool Take(std::uint32_t address, std::int64_t now);
    // The addresses it keeps a time for, at `now`.
    std::size_t KeptAddresses(std::int64_t now);

private:
    static constexpr std::int64_t kInterval = 1000000000 / kRate;
    static constexpr std::int64_t kAddressInterval = 1000000000 / kAddressRate;

    void Forget(std::int64_t now);

    std::int64_t m_nNext = std::numeric_limits<std::int64_t>::min();
    std::unordered_map<std::uint32_t, std::int64_t> m_mapAddressNext;
    // Each invitation's address and the time it set, in the order they went.
    std::deque<std::pair<std::uint32_t, std::int64_t>> m_queueSet;
};
