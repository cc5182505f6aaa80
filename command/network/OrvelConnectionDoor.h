// The door every connection to a teacher port passes before it is anybody.
//
// A student's computer names itself in its first message (the session's
// domain connect, the thumbnail identification, the demo hello, the file
// handshake) within milliseconds of connecting; until then a connection is
// only a descriptor and a read buffer that any computer can make the teacher
// hold. The door bounds what such connections hold, for the whole process
// (descriptors are the process's), told by each port what its first message
// is:
// - before its first message a connection may send a frame only as large as
//   that message, and must send it within a deadline counted from the accept
//   (bytes that trickle in do not move it);
// - many computers may share one address (the seats of a terminal server, a
//   NAT), so what an address may hold grows with what it has shown: the
//   sessions joined from it and the invitations the teacher sent it of late
//   (its allowance); beyond that, a few;
// - connections waiting for their first message are bounded per address and
//   port (a few beyond the allowance, and a few more that connected a moment
//   ago), and in all; the oldest waiting goes when a newer one needs room, so
//   an honest student behind a busy address still gets in;
// - a session connection that named itself must send its join within a
//   deadline. What counts is its progress through the enrolment a student
//   makes (its naming, its user id, its own channel), never its chatter: one
//   that made a step of late is on its way to a join, the others are
//   stalled. Stalled ones are bounded per address (a few beyond the
//   allowance), those on their way by a further few, and all of them in
//   all; when one must go, it is one sent away, else the one whose last step
//   is oldest (a squatter's sessions bound themselves long ago, seats that
//   start together are all stepping); where the bound in all is met, it is
//   one of the address holding most;
// - one that sent its join is joining, and is not closed to make room for a
//   newer one: the teacher answers it, and it must be taken as a student
//   within a longer deadline;
// - a session the teacher refused or sent away that its address does not
//   close is closed after a short grace;
// - once a session port is open, the side ports' named connections of one
//   address are bounded by the sessions joining and joined from it, plus a
//   few spare; those beyond what its joined sessions and the spare pay for
//   are held at their window until a join of the address is taken;
// - until its session joined (on a side port: until a session of its address
//   joined for it), a connection is read a small window of bytes, and then
//   not read until it joins: the rest waits at the sender, held back by the
//   socket's own flow control. Side connections so held are never closed
//   while a join of their address waits for the teacher; once none does,
//   those still held are closed at the join deadline from their naming. Those
//   of addresses with no session joining or joined are bounded in all;
// - whatever happens, the process keeps descriptors for its own files, and
//   one in reserve so that a listener out of descriptors can still take a
//   connection off its backlog and close it.
// Each kind of refusal is logged once a minute, however many addresses.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <string>
#include <utility>

#include "command/network/OrvelSocketTypes.h"
#include "platform/log/LineLimiter.h"

// What a port tells the door of its connections.
struct COrvelDoorRule {
    std::string strPort;                   // the port's name in the door's lines
    std::uint32_t nFirstMessageMaxBytes = 0;
    bool bJoins = false;                   // the session port: its connections join as students
};

class COrvelConnectionDoor;

// One connection's place at the door, held by its socket until the
// descriptor is closed; leaving frees the place.
class COrvelDoorTicket {
public:
    ~COrvelDoorTicket();
    COrvelDoorTicket(const COrvelDoorTicket&) = delete;
    COrvelDoorTicket& operator=(const COrvelDoorTicket&) = delete;

    // The first whole message came. False, with the reason, when the door
    // has no room for a named connection of this computer: the connection is
    // closed unheard.
    bool Identify(std::string& why);
    bool IsIdentified() const;
    // What the teacher made of the session (see DoorMark): joining, it has a
    // longer deadline and is not closed for a newer one; joined, no deadline
    // is left for it; sent away, it is closed after a short grace. The
    // time of its next deadline, if it has one.
    std::optional<std::chrono::steady_clock::time_point> Mark(DoorMark mark);
    // Whether the connection is still read only its window (see the door).
    bool IsWindowed();
    // Past its deadline: the reason to close it (the door's line is
    // written). Otherwise empty, and `next` is when to ask again, if ever.
    std::optional<std::string> CheckDeadline(std::optional<std::chrono::steady_clock::time_point>& next);
    // When to ask CheckDeadline first.
    std::chrono::steady_clock::time_point FirstDeadline() const;
    const COrvelDoorRule& GetRule() const { return m_rule; }
    // What the connection is read before the door opens it.
    std::uint32_t WindowBytes() const;
    std::uint32_t GetAddress() const { return m_nAddress; }
    // The door no longer counts the connection (its descriptor is closed).
    void Leave();

private:
    friend class COrvelConnectionDoor;
    enum class State { eWaiting, eNotJoined, eJoining, eJoined, eSentAway, eNamed, eLeft };
    using Shut = std::function<void(const std::string&)>;
    using Open = std::function<void()>;
    COrvelDoorTicket(std::shared_ptr<COrvelConnectionDoor> door, std::uint16_t port, std::uint32_t address,
                     COrvelDoorRule rule, Shut shut, Open open);

    const std::shared_ptr<COrvelConnectionDoor> m_spDoor;
    const std::uint16_t m_wPort;
    const std::uint32_t m_nAddress;
    const COrvelDoorRule m_rule;
    const Shut m_fnShut;
    const Open m_fnOpen;
    // Under the door's mutex.
    State m_eState = State::eWaiting;
    std::chrono::steady_clock::time_point m_tEntered;
    std::chrono::steady_clock::time_point m_tIdentified;
    // Since when it is joining, or was sent away.
    std::chrono::steady_clock::time_point m_tMarked;
    // When the session last made a step of its enrolment (its naming
    // first), and how many steps it made.
    std::chrono::steady_clock::time_point m_tStep;
    std::size_t m_nSteps = 0;
    // A named side connection read only its window.
    bool m_bWindowed = false;
    // In the waiting queue, the not-joined one (not joined, or sent away) or
    // the windowed one (a named side connection that is windowed).
    std::list<COrvelDoorTicket*>::iterator m_itQueue;
};

class COrvelConnectionDoor : public std::enable_shared_from_this<COrvelConnectionDoor> {
public:
    struct Limits {
        // Connections of one address on one port that have not sent their
        // first message, beyond the address's allowance.
        std::size_t nWaitingPerAddress = 16;
        // The same across every port and address.
        std::size_t nWaitingInAll = 256;
        // Session connections of one address that named themselves and have
        // not sent their join, stalled or sent away, beyond its allowance.
        std::size_t nNotJoinedPerAddress = 16;
        // Beyond those (and beyond the connections waiting for their first
        // message on a port), its connections on their way: the seats of a
        // lab behind one address that start together, uninvited.
        std::size_t nOnTheirWayPerAddress = 48;
        // A session that made no step of its enrolment for this long, or a
        // connection that has waited this long for its first message, is stalled.
        std::chrono::milliseconds onTheirWay{1000};
        // The same across every address.
        std::size_t nNotJoinedInAll = 512;
        // Named connections of one address on a side port beyond one per joined session.
        std::size_t nSparePerAddress = 4;
        // Named side connections held at their window, across every address
        // with no session joining or joined.
        std::size_t nWindowedInAll = 256;
        // What a connection is read before its session joined.
        std::uint32_t nWindowBytes = 16 * 1024;
        // The invitations of an address counted in its allowance, at most,
        // and how long one counts (between one and two such periods).
        std::size_t nInvitedMost = 256;
        std::chrono::milliseconds invitedPeriod{30000};
        // Descriptors kept for the process's own files (the log, the classroom's save, ...).
        std::size_t nReservedDescriptors = 64;
        // An honest student names itself within milliseconds; the rest is
        // for a teacher whose network threads are busy.
        std::chrono::milliseconds firstMessageDeadline{10000};
        std::chrono::milliseconds joinDeadline{10000};
        // From the join a session sent to the teacher's answer: the
        // teacher's own handling, however busy it is.
        std::chrono::milliseconds joiningDeadline{60000};
        // A session the teacher sent away has this long to close itself.
        std::chrono::milliseconds sentAwayGrace{2000};
    };

    // The process's door.
    static std::shared_ptr<COrvelConnectionDoor> Process();
    COrvelConnectionDoor();
    ~COrvelConnectionDoor();
    COrvelConnectionDoor(const COrvelConnectionDoor&) = delete;
    COrvelConnectionDoor& operator=(const COrvelConnectionDoor&) = delete;

    Limits GetLimits();
    // For tests: the periods and bounds; a default Limits restores the designed ones.
    void SetLimits(const Limits& limits);
    // For tests: the descriptor limit the door goes by (0: the process's own).
    void SetDescriptorLimit(std::uint64_t limit);

    // A connection accepted on `port` from `address` (network byte order).
    // `shut` closes it (on any thread; it must not call back into the door
    // synchronously). Empty when there is no room even after the oldest
    // waiting connection went: the caller closes the connection at once.
    // `open` is called (the same way) when the door stops holding the
    // connection at its window.
    std::shared_ptr<COrvelDoorTicket> Enter(std::uint16_t port, std::uint32_t address, const COrvelDoorRule& rule,
                                            std::function<void(const std::string&)> shut,
                                            std::function<void()> open = {});

    // The teacher invited a computer at `address`: a seat may come from it.
    void Invited(std::uint32_t address);
    // What the address may hold beyond the few anybody may: its joined
    // sessions and the invitations it was sent of late.
    std::size_t Allowance(std::uint32_t address);

    // A port whose connections join (the session port) is open: from the
    // first one on, side ports go by the joined sessions.
    void OpenJoiningPort();
    void CloseJoiningPort();

    // Out of descriptors: gives the reserve back for `use` (taking one
    // connection off a backlog and closing it), then takes it again.
    void SpendReserve(const std::function<void()>& use);
    // Takes the reserve again if another thread took the number it gave back
    // before `use` could; false while no descriptor is left for it (see
    // CDescriptorReserve::Retake).
    bool RetakeReserve();

    // What the door holds now, for tests and lines. Sessions sent away count
    // among those that have not joined.
    std::size_t CountWaiting(std::uint32_t address, std::uint16_t port);
    std::size_t CountNotJoined(std::uint32_t address);
    std::size_t CountJoining(std::uint32_t address);
    std::size_t CountJoined(std::uint32_t address);
    std::size_t CountWindowed(std::uint32_t address);
    std::size_t CountAll();
    // For tests: the minute of every line starts again.
    void ForgetLines();

private:
    friend class COrvelDoorTicket;
    using Queue = std::list<COrvelDoorTicket*>;
    using Evicted = std::list<std::pair<std::function<void(const std::string&)>, std::string>>;
    using Opened = std::list<std::function<void()>>;
    enum Line : std::uint32_t {
        eLineWaitingPerAddress,
        eLineWaitingInAll,
        eLineDescriptors,
        eLineNotJoinedPerAddress,
        eLineNamedPerAddress,
        eLineNoFirstMessage,
        eLineNoJoin,
        eLineNotTaken,
        eLineSentAway,
        eLineNotJoinedInAll,
        eLineWindowedInAll,
        eLineNoJoinedSession,
    };

    // Under m_mutex: makes room for the newcomer and lets it in, or refuses it.
    std::shared_ptr<COrvelDoorTicket> Admit(std::uint16_t port, std::uint32_t address, const COrvelDoorRule& rule,
                                            std::function<void(const std::string&)> shut, std::function<void()> open,
                                            Evicted& evicted);
    // Under m_mutex.
    std::size_t AllowanceOf(std::uint32_t address, std::chrono::steady_clock::time_point now);
    void Shift(std::chrono::steady_clock::time_point now);
    // Under m_mutex: the session of `address` to go first (see the door),
    // out of every count and queue, with its line's reason.
    bool EvictSession(std::uint32_t address, const std::string& why, Evicted& evicted, bool anyHoldingAsMany = false);
    // Under m_mutex: the address's sessions that have not joined and made
    // no step of late, or were sent away.
    std::size_t CountStalled(std::uint32_t address, std::chrono::steady_clock::time_point now) const;
    bool IsStalled(const COrvelDoorTicket& ticket, std::chrono::steady_clock::time_point now) const;
    // Under m_mutex: lets the address's side connections held at their
    // window be read whole, as many as its joined sessions and the spare pay for.
    void OpenSideConnections(std::uint32_t address, Opened& opened);
    // Under m_mutex: takes a side connection off the window.
    void Unwindow(COrvelDoorTicket& ticket);
    // Under m_mutex: the address holding most in `counts`.
    template <class Map> static typename Map::key_type Fullest(const Map& counts);
    bool Identify(COrvelDoorTicket& ticket, std::string& why);
    std::optional<std::chrono::steady_clock::time_point> Mark(COrvelDoorTicket& ticket, DoorMark mark, Opened& opened);
    bool IsWindowed(COrvelDoorTicket& ticket);
    void Leave(COrvelDoorTicket& ticket);
    std::optional<std::string> CheckDeadline(COrvelDoorTicket& ticket,
                                             std::optional<std::chrono::steady_clock::time_point>& next);
    // Under m_mutex: takes the ticket out of every count and queue.
    void Forget(COrvelDoorTicket& ticket);
    // Under m_mutex: the oldest ticket of the queue that `match` takes goes.
    template <class Match> bool EvictOldest(Queue& queue, Match match, const std::string& why, Evicted& evicted);
    std::uint64_t DescriptorLimit();
    // Writes the door's line for `address` once a minute per kind.
    void WriteLine(Line line, std::uint32_t address, const std::string& text);

    std::mutex m_mutex;
    Limits m_limits;
    std::uint64_t m_nDescriptorLimit = 0;
    Queue m_queWaiting;    // oldest first
    Queue m_queNotJoined;  // oldest first, those sent away before them
    Queue m_queWindowed;   // oldest first
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> m_mapWaiting;
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> m_mapNamed;
    // Of those, the ones held at their window.
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> m_mapWindowedNamed;
    std::map<std::uint32_t, std::size_t> m_mapNotJoined;
    std::map<std::uint32_t, std::size_t> m_mapJoining;
    std::map<std::uint32_t, std::size_t> m_mapJoined;
    std::map<std::uint32_t, std::size_t> m_mapWindowed;
    // The invitations sent of late, counted per address: the current
    // period's and the last one's. A period counts so many addresses at
    // most; a flood of invitations to ever-new addresses counts none past
    // them, and raises no other address's count.
    static constexpr std::size_t kInvitedAddresses = 1 << 16;
    std::unordered_map<std::uint32_t, std::uint16_t> m_mapInvited[2];
    std::chrono::steady_clock::time_point m_tInvitedSince;
    std::size_t m_nAll = 0;
    std::size_t m_nJoiningPorts = 0;
    struct Reserve;
    std::unique_ptr<Reserve> m_pReserve;
    std::unique_ptr<orvel::log::LineLimiter> m_pLines;
};
