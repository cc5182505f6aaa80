// The computers that asked to join by the class code and have not joined
// yet. A request is a datagram: its source and what it says of its computer
// are anybody's to forge. So a request is kept here, in memory only, and
// makes a member only when a session joins from the request's own source
// with the request's machine id (a TCP peer's address cannot be forged from
// off its path), within the seconds CRecentRequests remembers it.
//
// Every request is noted, whatever becomes of its invitation, and is invited
// at once as far as what may be sent to the addresses that asked allows (see
// CInvitationBudget), and only then: a student that was not invited asks
// again, as it does every 2 s until it is. A machine id the record held
// before its request (one asking again) may take all of each bound, a new
// one only its share, so a student behind an address flooded with new ids
// is invited when it asks again.
// A request whose source and machine id were invited within the last
// kInvitedWindow (up to twice that) is a copy of one just answered: it is not
// invited again, so that a forger that sends each request twice spends no
// more of the budget than one that sends it once.
// What is kept of the requests is a fixed field of bits, not a list: a flood
// pushes an honest computer's request out only after a field's capacity of
// requests came after it (see CRecentRequests), and the computers of a lab
// behind one address that ask at once are all found at their joins.
// Whatever a forged request left is gone two windows of CRecentRequests
// after the flood ended.
//
// Its calls come from the discovery queue's thread, the classroom queue's
// and the discovery engine's timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "command/manager/InvitationBudget.h"
#include "command/manager/RecentRequests.h"

class CPendingAdmissions {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kInvitedWindow = 500LL * 1000000;  // nanoseconds
    // Those invited lately: 32 KiB a window, thirteen thousand of them.
    static constexpr std::size_t kInvitedBits = std::size_t{1} << 18;
    // The most RecentBytes tells: two windows of each record.
    static constexpr std::size_t kMostBytes = 2 * (CRecentRequests::kBits + kInvitedBits) / 8;

    // What becomes of a request's invitation.
    enum class Invitation {
        eNow,       // it is to be sent now, and is counted as sent
        eCopy,      // one went for this request within kInvitedWindow
        eWithheld,  // the budget of its address, or of all, is spent
    };

    CPendingAdmissions();

    // A request from `address` (network order) naming `machineId`.
    Invitation Note(std::uint32_t address, const std::string& machineId);
    // Whether a request of this source and machine id came lately.
    bool Holds(std::uint32_t address, const std::string& machineId);
    // Lets what is older than the record keeps go; each discovery cycle.
    void Age();
    // The bytes kept of what asked lately.
    std::size_t RecentBytes();
    // Forgets every request. The budget stays: it bounds what goes out
    // whichever class runs.
    void Clear();

    // Tests move time on by hand; the steady clock otherwise. What was
    // noted before is forgotten.
    void SetClock(Clock clock);

private:
    CRecentRequests m_recent;
    CRecentRequests m_invited{kInvitedWindow, kInvitedBits};
    CInvitationBudget m_budget;
    Clock m_fnClock;
    std::mutex m_mutex;
};
