/*
 * Decides which accepted connections may stay and which are closed to make room. Enter queues a
 * newcomer as waiting; at its first message Identify turns it into a session that has not joined
 * or a named side connection; Mark carries a session on to joining, joined or sent away, and Leave
 * ends the ticket. One mutex guards the queues, the counts per address and the state of the
 * tickets. Callbacks that close or open connections are collected under it and run after its
 * release. CheckDeadline tells when a ticket has overstayed.
 */
#include "command/network/OrvelConnectionDoor.h"

#include <algorithm>

#include "platform/base/OrvelDescriptors.h"
#include "platform/log/OrvelLogger.h"

using Clock = std::chrono::steady_clock;

namespace {

// The steps of its enrolment a session makes before its join: its user id
// and its own channel.
constexpr std::size_t kEnrolmentSteps = 2;

}  // namespace

namespace {

// Network byte order: the first octet is the least significant byte.
std::string AddressText(std::uint32_t address)
{
    // The last octet needs no mask, since shifting an unsigned 32-bit value by 24 leaves just its
    // top eight bits.
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

template <class Map, class Key> std::size_t Count(const Map& map, const Key& key)
{
    const auto found = map.find(key);
    // Uses find, not the index operator, so that asking about an unknown address adds no entry. A
    // missing entry and a count of zero mean the same here.
    return found == map.end() ? 0 : found->second;
}

std::string Seconds(std::chrono::milliseconds period)
{
    const auto ms = period.count();
    // Whole seconds are shortened and other periods keep their milliseconds: 2000 becomes "2 s",
    // 1500 stays "1500 ms" and is not rounded.
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

COrvelDoorTicket::COrvelDoorTicket(std::shared_ptr<COrvelConnectionDoor> door, std::uint16_t port,
                                   std::uint32_t address, COrvelDoorRule rule, Shut shut, Open open)
    : m_spDoor(std::move(door)),
      m_wPort(port),
      m_nAddress(address),
      m_rule(std::move(rule)),
      m_fnShut(std::move(shut)),
      m_fnOpen(std::move(open))
{
}

COrvelDoorTicket::~COrvelDoorTicket()
{
    // The door's queues hold raw pointers to tickets, so a ticket must be out of them before its
    // memory goes. For one that was evicted or has left already this does nothing.
    Leave();
}

bool COrvelDoorTicket::Identify(std::string& why)
{
    return m_spDoor->Identify(*this, why);
}

bool COrvelDoorTicket::IsIdentified() const
{
    std::lock_guard lock(m_spDoor->m_mutex);
    // The state belongs to the door's lock, not to the ticket. The answer is also true for a
    // ticket that left or was evicted before its first message.
    return m_eState != State::eWaiting;
}

std::optional<Clock::time_point> COrvelDoorTicket::Mark(DoorMark mark)
{
    COrvelConnectionDoor::Opened opened;
    const auto next = m_spDoor->Mark(*this, mark, opened);
    // The door's Mark has released its mutex by now, so a callback may ask the door again, for
    // example through IsWindowed, without blocking on it.
    for (const auto& open : opened)
        if (open)
            open();
    return next;
}

std::uint32_t COrvelDoorTicket::WindowBytes() const
{
    std::lock_guard lock(m_spDoor->m_mutex);
    return m_spDoor->m_limits.nWindowBytes;
}

bool COrvelDoorTicket::IsWindowed()
{
    return m_spDoor->IsWindowed(*this);
}

std::optional<std::string> COrvelDoorTicket::CheckDeadline(std::optional<Clock::time_point>& next)
{
    return m_spDoor->CheckDeadline(*this, next);
}

Clock::time_point COrvelDoorTicket::FirstDeadline() const
{
    std::lock_guard lock(m_spDoor->m_mutex);
    // The same sum CheckDeadline uses for a waiting ticket. It is worked out from the limits in
    // force now, so a later SetLimits moves the deadline of connections already waiting.
    return m_tEntered + m_spDoor->m_limits.firstMessageDeadline;
}

void COrvelDoorTicket::Leave()
{
    m_spDoor->Leave(*this);
}

std::shared_ptr<COrvelConnectionDoor> COrvelConnectionDoor::Process()
{
    // Built at the first call, which the language makes thread-safe. It has to be owned by a
    // shared_ptr, because Admit hands shared_from_this to each ticket.
    static const auto door = std::make_shared<COrvelConnectionDoor>();
    return door;
}

struct COrvelConnectionDoor::Reserve : orvel::platform::CDescriptorReserve {};

COrvelConnectionDoor::COrvelConnectionDoor()
    : m_pReserve(std::make_unique<Reserve>()), m_pLines(std::make_unique<orvel::log::LineLimiter>())
{
    m_tInvitedSince = Clock::now();
}

COrvelConnectionDoor::~COrvelConnectionDoor() = default;

COrvelConnectionDoor::Limits COrvelConnectionDoor::GetLimits()
{
    std::lock_guard lock(m_mutex);
    return m_limits;
}

void COrvelConnectionDoor::SetLimits(const Limits& limits)
{
    std::lock_guard lock(m_mutex);
    m_limits = limits;
}

void COrvelConnectionDoor::SetDescriptorLimit(std::uint64_t limit)
{
    std::lock_guard lock(m_mutex);
    m_nDescriptorLimit = limit;
}

std::uint64_t COrvelConnectionDoor::DescriptorLimit()
{
    // Zero means that no limit was set by hand, and the platform is asked instead. Admit calls
    // this with m_mutex held, so it takes no lock itself.
    return m_nDescriptorLimit ? m_nDescriptorLimit : orvel::platform::GetDescriptorLimit();
}

// Callers hold m_mutex, under which ForgetLines replaces the limiter.
void COrvelConnectionDoor::WriteLine(Line line, std::uint32_t, const std::string& text)
{
    // Once a minute per kind, however many addresses: the line names the
    // address it was written for, and counts the others.
    if (const auto count = m_pLines->Admit(orvel::log::LineKey(line, 0)))
        orvel::log::Write(orvel::log::Warning, "COrvelConnectionDoor - " + text + *count);
}

void COrvelConnectionDoor::ForgetLines()
{
    std::lock_guard lock(m_mutex);
    m_pLines = std::make_unique<orvel::log::LineLimiter>();
}

// Ages the two invitation counts: slot 0 is the running period, slot 1 the one before. With a
// period of 60 s, a call 70 s after the start moves slot 0 to slot 1 and the start on by 60 s; a
// call 130 s after it clears both and starts a period now. An invitation therefore counts for one
// to two periods. The caller holds m_mutex.
void COrvelConnectionDoor::Shift(Clock::time_point now)
{
    const auto period = m_limits.invitedPeriod;
    if (now - m_tInvitedSince < period)
        return;
    // One period on, the current counts become the last ones; two, both go.
    if (now - m_tInvitedSince < 2 * period) {
        std::swap(m_mapInvited[0], m_mapInvited[1]);
        // Moved by one period instead of set to now, so that the boundaries do not drift with the
        // moment of the call. The swap left the oldest counts in slot 0, where they are cleared
        // below.
        m_tInvitedSince += period;
    } else {
        m_mapInvited[1] = {};
        m_tInvitedSince = now;
    }
    // A fresh map: one that a flood grew gives its memory back.
    m_mapInvited[0] = {};
}

void COrvelConnectionDoor::Invited(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    Shift(Clock::now());
    auto& invited = m_mapInvited[0];
    auto found = invited.find(address);
    if (found == invited.end()) {
        // Bounds the memory of the map. Once it is full, a new address is not counted until the
        // next period, while addresses already in it still are.
        if (invited.size() >= kInvitedAddresses)
            return;
        found = invited.emplace(address, std::uint16_t{0}).first;
    }
    // Stopping at the most that AllowanceOf grants loses nothing and keeps the 16-bit counter from
    // running on.
    if (found->second < m_limits.nInvitedMost)
        ++found->second;
}

std::size_t COrvelConnectionDoor::AllowanceOf(std::uint32_t address, Clock::time_point now)
{
    Shift(now);
    std::size_t invited = 0;
    for (const auto& period : m_mapInvited)
        invited += Count(period, address);
    // The cap applies to both periods together. With 2 joined sessions, 4 invitations in the last
    // period, 3 in this one and nInvitedMost at 5, the allowance is 2 + 5 = 7, not 9. The caller
    // holds m_mutex.
    return Count(m_mapJoined, address) + std::min<std::size_t>(m_limits.nInvitedMost, invited);
}

std::size_t COrvelConnectionDoor::Allowance(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    return AllowanceOf(address, Clock::now());
}

template <class Map> typename Map::key_type COrvelConnectionDoor::Fullest(const Map& counts)
{
    // Of equal counts the first in map order is returned, which is why callers that want a fair
    // choice match by the count and not by this key. An empty map gives a value-initialised key.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? typename Map::key_type{} : most->first;
}

bool COrvelConnectionDoor::EvictSession(std::uint32_t address, const std::string& why, Evicted& evicted,
                                        bool anyHoldingAsMany)
{
    using State = COrvelDoorTicket::State;
    // Those sent away first (at the front); then the one whose last step of
    // its enrolment is oldest. In all, of any address holding as many as
    // `address`: a newcomer at an address of its own ties with a computer at
    // many, and is the one stepping.
    const std::size_t most = Count(m_mapNotJoined, address);
    const auto ofAddress = [&](const COrvelDoorTicket* other) {
        return anyHoldingAsMany ? Count(m_mapNotJoined, other->m_nAddress) == most : other->m_nAddress == address;
    };
    // A sent-away session ends the search at once; otherwise the earliest m_tStep wins. With last
    // steps at 10 s, 4 s and 7 s the second one goes. The comparison is strict, so of equal times
    // the one nearer the front is kept as the choice.
    auto chosen = std::find_if(m_queNotJoined.begin(), m_queNotJoined.end(), ofAddress);
    if (chosen == m_queNotJoined.end())
        return false;
    if ((*chosen)->m_eState != State::eSentAway)
        for (auto it = std::next(chosen); it != m_queNotJoined.end(); ++it) {
            if (!ofAddress(*it))
                continue;
            if ((*it)->m_eState == State::eSentAway) {
                chosen = it;
                break;
            }
            if ((*it)->m_tStep < (*chosen)->m_tStep)
                chosen = it;
        }
    COrvelDoorTicket& ticket = **chosen;
    // Forget frees the place at once, under the lock, while the connection itself is closed when
    // the caller runs the callback after unlocking. The ticket's own Leave later finds it in eLeft
    // and changes nothing.
    Forget(ticket);
    evicted.emplace_back(ticket.m_fnShut, why);
    return true;
}

bool COrvelConnectionDoor::IsStalled(const COrvelDoorTicket& ticket, Clock::time_point now) const
{
    // With onTheirWay at 2 s, a session whose last step was 3 s ago is stalled and one at 1 s is
    // not; exactly 2 s counts as stalled. A further counted step makes a session fresh again, but
    // nothing does so for one sent away.
    return ticket.m_eState == COrvelDoorTicket::State::eSentAway || now - ticket.m_tStep >= m_limits.onTheirWay;
}

std::size_t COrvelConnectionDoor::CountStalled(std::uint32_t address, Clock::time_point now) const
{
    // Walks the queue each time, because sessions become stalled by the mere passing of time and
    // no event would update a stored count.
    return static_cast<std::size_t>(std::count_if(m_queNotJoined.begin(), m_queNotJoined.end(),
                                                  [&](const COrvelDoorTicket* ticket) {
                                                      return ticket->m_nAddress == address && IsStalled(*ticket, now);
                                                  }));
}

template <class Match>
bool COrvelConnectionDoor::EvictOldest(Queue& queue, Match match, const std::string& why, Evicted& evicted)
{
    // The waiting and windowed queues passed here take new tickets at their end, so the first
    // match is the oldest. The queue of sessions not joined is ordered differently and has
    // EvictSession instead.
    const auto found = std::find_if(queue.begin(), queue.end(), [&](COrvelDoorTicket* ticket) { return match(*ticket); });
    if (found == queue.end())
        return false;
    COrvelDoorTicket& ticket = **found;
    Forget(ticket);
    evicted.emplace_back(ticket.m_fnShut, why);
    return true;
}

std::shared_ptr<COrvelDoorTicket> COrvelConnectionDoor::Enter(std::uint16_t port, std::uint32_t address,
                                                               const COrvelDoorRule& rule,
                                                               std::function<void(const std::string&)> shut,
                                                               std::function<void()> open)
{
    try {
        Evicted evicted;
        std::shared_ptr<COrvelDoorTicket> ticket;
        {
            std::lock_guard lock(m_mutex);
            ticket = Admit(port, address, rule, std::move(shut), std::move(open), evicted);
        }
        // Run without the lock, since closing a connection can lead to its ticket's Leave, which
        // takes the same mutex. When Admit refuses the newcomer, nothing has been evicted and this
        // list is empty.
        for (auto& [close, why] : evicted)
            if (close)
                close(why);
        return ticket;
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<COrvelDoorTicket> COrvelConnectionDoor::Admit(std::uint16_t port, std::uint32_t address,
                                                               const COrvelDoorRule& rule,
                                                               std::function<void(const std::string&)> shut,
                                                               std::function<void()> open, Evicted& evicted)
{
    const auto any = [](const COrvelDoorTicket&) { return true; };
    const auto same = [&](const COrvelDoorTicket& other) { return other.m_nAddress == address && other.m_wPort == port; };
    const auto now = Clock::now();
    const std::string name = rule.strPort + " connection from " + AddressText(address);
    // The process's own files come first: past the descriptors it may spend
    // on connections, the oldest waiting connection makes room, and without
    // one the newcomer is refused.
    const std::uint64_t limit = DescriptorLimit();
    // A limit of 1024 with 200 reserved leaves room for 824 connections. A reserve as large as the
    // limit gives 0 instead of wrapping round, and then each newcomer needs a waiting connection
    // to close. A limit of 0 skips the check.
    const std::uint64_t room = limit > m_limits.nReservedDescriptors ? limit - m_limits.nReservedDescriptors : 0;
    if (limit != 0 && m_nAll >= room) {
        const std::string why = "the teacher is at its " + std::to_string(limit) + " descriptors";
        // Connections that have sent their first message are not closed for descriptors: the
        // choice is among the waiting ones, of whatever address and port.
        if (!EvictOldest(m_queWaiting, any, why, evicted)) {
            WriteLine(eLineDescriptors, address, name + " refused: " + why + ".");
            return nullptr;
        }
        WriteLine(eLineDescriptors, address, "the oldest connection waiting for its first message closed: " + why + ".");
    }
    // Seats that connect together send their first messages within
    // moments: the oldest waiting makes room once it had that moment, or
    // when a few more than the bound wait.
    const auto waiting = m_mapWaiting.find({address, port});
    // Joined sessions and recent invitations raise the bound. With nWaitingPerAddress at 4, an
    // allowance of 2 and 3 more on their way, the bound is 6: from 6 waiting, a newcomer closes
    // the oldest if that one has waited for onTheirWay, and from 9 it closes the oldest in either
    // case.
    const std::size_t bound = m_limits.nWaitingPerAddress + AllowanceOf(address, now);
    if (waiting != m_mapWaiting.end() && waiting->second >= bound) {
        const auto oldest = std::find_if(m_queWaiting.begin(), m_queWaiting.end(),
                                         [&](const COrvelDoorTicket* other) { return same(*other); });
        const bool stalled = oldest != m_queWaiting.end() && now - (*oldest)->m_tEntered >= m_limits.onTheirWay;
        if (stalled || waiting->second >= bound + m_limits.nOnTheirWayPerAddress) {
            // Composed before the eviction, because Forget lowers this count and erases the entry
            // at zero, after which the iterator must not be read.
            const std::string why = "its address has " + std::to_string(waiting->second) +
                                    " connections waiting for their first message on this port";
            EvictOldest(m_queWaiting, same, why, evicted);
            WriteLine(eLineWaitingPerAddress, address, name + ": the oldest of them closed, " + why + ".");
        }
    }
    // Checked after the evictions above, so a place freed there can already be enough and no
    // second connection is closed.
    if (m_queWaiting.size() >= m_limits.nWaitingInAll) {
        // One of the address and port holding most goes: a computer at
        // many addresses pushes out its own connections, not a newcomer's.
        // Of those holding most, the oldest waiting: a newcomer at an address
        // of its own ties with a computer at many, and is the youngest.
        const std::size_t most = m_mapWaiting.at(Fullest(m_mapWaiting));
        const std::string why = "the teacher holds " + std::to_string(m_queWaiting.size()) +
                                " connections waiting for their first message, at most " + std::to_string(most) +
                                " from one address and port";
        EvictOldest(
            m_queWaiting,
            [&](const COrvelDoorTicket& other) {
                return Count(m_mapWaiting, std::make_pair(other.m_nAddress, other.m_wPort)) == most;
            },
            why, evicted);
        WriteLine(eLineWaitingInAll, address, "the oldest connection waiting of the address holding most closed: " +
                                                  why + ".");
    }
    // The ticket holds the door by shared_ptr while the door holds the ticket by raw pointer. The
    // door thus outlives its tickets, and dropping the last reference to a ticket takes it out of
    // the door.
    std::shared_ptr<COrvelDoorTicket> ticket(
        new COrvelDoorTicket(shared_from_this(), port, address, rule, std::move(shut), std::move(open)));
    ticket->m_tEntered = now;
    // The iterator is kept so that Forget can remove the ticket without a search. The queue must
    // therefore be a container whose iterators survive insertions and removals of other elements.
    ticket->m_itQueue = m_queWaiting.insert(m_queWaiting.end(), ticket.get());
    ++m_mapWaiting[{address, port}];
    ++m_nAll;
    return ticket;
}

bool COrvelConnectionDoor::Identify(COrvelDoorTicket& ticket, std::string& why)
{
    Evicted evicted;
    bool taken = true;
    {
        std::lock_guard lock(m_mutex);
        // A repeated call changes nothing: it answers true for a ticket identified before and
        // false for one that has left or was evicted meanwhile, and leaves `why` untouched in both
        // cases.
        if (ticket.m_eState != COrvelDoorTicket::State::eWaiting)
            return ticket.m_eState != COrvelDoorTicket::State::eLeft;
        const std::uint32_t address = ticket.m_nAddress;
        const auto named = std::make_pair(address, ticket.m_wPort);
        const std::string name = ticket.m_rule.strPort + " connection from " + AddressText(address);
        const auto now = Clock::now();
        if (ticket.m_rule.bJoins) {
            // A newcomer takes the place of a session of its address that
            // has not joined and is stalled: an honest student steps through
            // its enrolment within milliseconds, a squatter's sessions are
            // the ones that stopped. Seats that start together are all on
            // their way, and a few more of them are held.
            const std::size_t notJoined = Count(m_mapNotJoined, address);
            const std::size_t bound = m_limits.nNotJoinedPerAddress + AllowanceOf(address, now);
            const std::size_t stalled = CountStalled(address, now);
            // Stalled sessions are held against the bound itself, all sessions against the bound
            // plus those allowed on their way. With a bound of 6 and 3 more, 8 sessions that are
            // all moving are left alone, a ninth being held makes the newcomer close one, and so
            // do 6 stalled ones.
            if (stalled >= bound || notJoined >= bound + m_limits.nOnTheirWayPerAddress) {
                const std::string why = "its address has " + std::to_string(notJoined) +
                                        " sessions that have not joined, " + std::to_string(stalled) +
                                        " of them stalled";
                EvictSession(address, why, evicted);
                WriteLine(eLineNotJoinedPerAddress, address, name + ": one of them closed, " + why + ".");
            }
            // This queue holds sent-away sessions too, while joining and joined sessions are no
            // longer in it and do not count here.
            if (m_queNotJoined.size() >= m_limits.nNotJoinedInAll) {
                const std::uint32_t fullest = Fullest(m_mapNotJoined);
                const std::string why = "the teacher holds " + std::to_string(m_queNotJoined.size()) +
                                        " sessions that have not joined, the most from " + AddressText(fullest);
                EvictSession(fullest, why, evicted, true);
                WriteLine(eLineNotJoinedInAll, address, name + ": one of the address holding most closed, " + why + ".");
            }
            // Forget takes the ticket out of the waiting queue, lowers m_nAll and sets eLeft, so
            // the total, the state and the new place have to be set again after it. Mark moves
            // tickets the same way.
            Forget(ticket);
            ++m_nAll;
            ticket.m_eState = COrvelDoorTicket::State::eNotJoined;
            // This time stays fixed and starts the join deadline, while m_tStep moves on with each
            // step and decides whether the session is stalled. Steps therefore do not postpone the
            // deadline.
            ticket.m_tIdentified = now;
            ticket.m_tStep = now;
            ticket.m_itQueue = m_queNotJoined.insert(m_queNotJoined.end(), &ticket);
            ++m_mapNotJoined[address];
        } else {
            // Without a session port there are no joins to go by. Its
            // address's sessions pay for its side connections: those that
            // joined for connections read whole, those that sent their join
            // for connections held at their window until the teacher takes
            // it, and a few spare. A session that has just made the last
            // step of its enrolment sends its join next: a seat's side
            // connection may be named before the teacher read that join.
            const std::size_t joined = Count(m_mapJoined, address);
            const std::size_t joining =
                Count(m_mapJoining, address) + static_cast<std::size_t>(std::count_if(
                                                   m_queNotJoined.begin(), m_queNotJoined.end(),
                                                   [&](const COrvelDoorTicket* session) {
                                                       return session->m_nAddress == address &&
                                                              session->m_nSteps == kEnrolmentSteps &&
                                                              !IsStalled(*session, now);
                                                   }));
            const std::size_t held = Count(m_mapNamed, named);
            // Those read whole: with 5 held on this port and 2 of them windowed, 3 are open.
            const std::size_t open = held - Count(m_mapWindowedNamed, named);
            // With 2 joined sessions, 1 joining and 1 spare the sum is 4: the fourth side
            // connection on this port is taken, as 3 are held, and the fifth is refused.
            if (m_nJoiningPorts && held >= joined + joining + m_limits.nSparePerAddress) {
                why = "its address holds " + std::to_string(held) + " such connections for " +
                      std::to_string(joined) + " joined sessions and " + std::to_string(joining) + " joining";
                WriteLine(eLineNamedPerAddress, address, name + " closed: " + why + ".");
                // No shut callback is queued for a refused newcomer. The false answer and `why`
                // tell the caller, and the ticket has already left the door.
                Forget(ticket);
                taken = false;
            } else {
                Forget(ticket);
                ++m_nAll;
                ticket.m_eState = COrvelDoorTicket::State::eNamed;
                ticket.m_tIdentified = now;
                ++m_mapNamed[named];
                // Joining sessions pay for being held, joined ones for being read whole. With 2
                // joined and 1 spare, three connections are open and a fourth starts at its
                // window. With none joined the spare does not help, and even the first is
                // windowed.
                if (m_nJoiningPorts && (joined == 0 || open >= joined + m_limits.nSparePerAddress)) {
                    // Of an address with no session joining or joined, such
                    // connections are bounded in all.
                    if (joined == 0 && !Count(m_mapJoining, address)) {
                        // Counted afresh each time, because an address gains or loses its backing
                        // as its sessions come and go, without its windowed tickets changing.
                        std::map<std::uint32_t, std::size_t> unbacked;
                        for (const COrvelDoorTicket* other : m_queWindowed)
                            if (!Count(m_mapJoined, other->m_nAddress) && !Count(m_mapJoining, other->m_nAddress))
                                ++unbacked[other->m_nAddress];
                        std::size_t all = 0;
                        for (const auto& [of, count] : unbacked)
                            all += count;
                        // The newcomer is not in the queue yet and so is not part of this sum.
                        // Connections of addresses with a session joined or joining are left out
                        // of it as well, and cannot be the ones closed here.
                        if (all >= m_limits.nWindowedInAll) {
                            const std::size_t most = unbacked.at(Fullest(unbacked));
                            const std::string holding =
                                "the teacher holds " + std::to_string(all) +
                                " side connections of addresses with no joined session, at most " +
                                std::to_string(most) + " from one address";
                            EvictOldest(
                                m_queWindowed,
                                [&](const COrvelDoorTicket& other) { return Count(unbacked, other.m_nAddress) == most; },
                                holding, evicted);
                            WriteLine(eLineWindowedInAll, address,
                                      name + ": the oldest of the address holding most closed, " + holding + ".");
                        }
                    }
                    // The flag is true exactly while the ticket stands in the windowed queue and
                    // its two counts, and m_itQueue is valid for that queue just as long. Unwindow
                    // undoes these four together.
                    ticket.m_bWindowed = true;
                    ticket.m_itQueue = m_queWindowed.insert(m_queWindowed.end(), &ticket);
                    ++m_mapWindowed[address];
                    ++m_mapWindowedNamed[named];
                }
            }
        }
    }
    for (auto& [close, reason] : evicted)
        if (close)
            close(reason);
    return taken;
}

bool COrvelConnectionDoor::IsWindowed(COrvelDoorTicket& ticket)
{
    using State = COrvelDoorTicket::State;
    std::lock_guard lock(m_mutex);
    switch (ticket.m_eState) {
    case State::eJoined:
    case State::eLeft: return false;
    case State::eNamed: return ticket.m_bWindowed;
    // Waiting, not joined, joining and sent away: a session's connection keeps its window until
    // the join is taken.
    default: return true;
    }
}

std::optional<Clock::time_point> COrvelConnectionDoor::Mark(COrvelDoorTicket& ticket, DoorMark mark, Opened& opened)
{
    using State = COrvelDoorTicket::State;
    std::lock_guard lock(m_mutex);
    const State state = ticket.m_eState;
    // Marks on waiting connections, side connections and tickets that left are ignored. So are
    // those on a session sent away, which thus cannot become joined again through a late mark.
    const bool session = state == State::eNotJoined || state == State::eJoining || state == State::eJoined;
    if (!session)
        return std::nullopt;
    switch (mark) {
    case DoorMark::eStep:
        // Each step of the enrolment once: a session that asks again and
        // again is not on its way.
        if (state == State::eNotJoined && ticket.m_nSteps < kEnrolmentSteps) {
            // The third and later steps leave m_tStep alone, so a session that repeats itself
            // still ages into a stalled one.
            ++ticket.m_nSteps;
            ticket.m_tStep = Clock::now();
        }
        return std::nullopt;
    case DoorMark::eJoining:
        // A second join while the first still waits returns here and does not renew the joining
        // deadline.
        if (state != State::eNotJoined)
            return std::nullopt;
        Forget(ticket);
        ++m_nAll;
        // A joining session has a count but no place in a queue, so the evictions that Identify
        // makes for newer sessions no longer reach it. What limits it now is the deadline returned
        // below.
        ++m_mapJoining[ticket.m_nAddress];
        ticket.m_eState = State::eJoining;
        ticket.m_tMarked = Clock::now();
        return ticket.m_tMarked + m_limits.joiningDeadline;
    case DoorMark::eJoined:
        // A session may come here from joining or straight from not joined. From then on it has no
        // deadline, so no time is returned.
        if (state == State::eJoined)
            return std::nullopt;
        Forget(ticket);
        ++m_nAll;
        ticket.m_eState = State::eJoined;
        ++m_mapJoined[ticket.m_nAddress];
        // Called after the joined count went up, because that count decides how many side
        // connections are opened.
        OpenSideConnections(ticket.m_nAddress, opened);
        return std::nullopt;
    case DoorMark::eSentAway:
        // Counted again among its address's sessions that have not joined,
        // as the first to go when a newer one of its address needs room.
        Forget(ticket);
        ++m_nAll;
        ticket.m_eState = State::eSentAway;
        ticket.m_tMarked = Clock::now();
        // Put at the front, so EvictSession meets it before the sessions still enrolling. If it
        // had joined, its address loses that backing for later side connections, but those already
        // opened are not windowed again.
        ticket.m_itQueue = m_queNotJoined.insert(m_queNotJoined.begin(), &ticket);
        ++m_mapNotJoined[ticket.m_nAddress];
        return ticket.m_tMarked + m_limits.sentAwayGrace;
    }
    return std::nullopt;
}

void COrvelConnectionDoor::Unwindow(COrvelDoorTicket& ticket)
{
    // Also guards the erase below: without the flag, m_itQueue does not point into the windowed
    // queue.
    if (!ticket.m_bWindowed)
        return;
    m_queWindowed.erase(ticket.m_itQueue);
    const auto decrement = [](auto& map, const auto& key) {
        const auto found = map.find(key);
        if (found != map.end() && --found->second == 0)
            map.erase(found);
    };
    // The count in m_mapNamed stays as it is, since the ticket is still a named one. The number of
    // open connections, named less windowed, thereby rises by one.
    decrement(m_mapWindowed, ticket.m_nAddress);
    decrement(m_mapWindowedNamed, std::make_pair(ticket.m_nAddress, ticket.m_wPort));
    ticket.m_bWindowed = false;
}

void COrvelConnectionDoor::OpenSideConnections(std::uint32_t address, Opened& opened)
{
    // The oldest first, on each port as many as the address's joined
    // sessions and the spare pay for.
    const std::size_t pays = Count(m_mapJoined, address) + m_limits.nSparePerAddress;
    for (auto it = m_queWindowed.begin(); it != m_queWindowed.end();) {
        // Steps on before the ticket is used, because Unwindow erases its element and would leave
        // the loop on an invalid iterator.
        COrvelDoorTicket& side = **it++;
        if (side.m_nAddress != address)
            continue;
        const auto named = std::make_pair(address, side.m_wPort);
        // Read again for each ticket, as each opening uses up a place. With 2 joined and 1 spare,
        // a port with 2 open and 3 windowed opens one and keeps two. The loop goes on, since the
        // address may have room on another port.
        if (Count(m_mapNamed, named) - Count(m_mapWindowedNamed, named) >= pays)
            continue;
        Unwindow(side);
        opened.push_back(side.m_fnOpen);
    }
}

void COrvelConnectionDoor::Leave(COrvelDoorTicket& ticket)
{
    std::lock_guard lock(m_mutex);
    Forget(ticket);
}

// Undoes what the ticket's present state entered into the queues and counts, then marks it as
// left, so a second call has no effect. The caller holds m_mutex. The state must still be the old
// one when this is called, or the wrong count would be lowered.
void COrvelConnectionDoor::Forget(COrvelDoorTicket& ticket)
{
    const std::uint32_t address = ticket.m_nAddress;
    const auto decrement = [](auto& map, const auto& key) {
        const auto found = map.find(key);
        // Entries are erased at zero, so the maps keep just the addresses that have tickets and do
        // not grow with each address ever seen.
        if (found != map.end() && --found->second == 0)
            map.erase(found);
    };
    switch (ticket.m_eState) {
    case COrvelDoorTicket::State::eLeft: return;
    case COrvelDoorTicket::State::eWaiting:
        m_queWaiting.erase(ticket.m_itQueue);
        decrement(m_mapWaiting, std::make_pair(address, ticket.m_wPort));
        break;
    case COrvelDoorTicket::State::eNotJoined:
    case COrvelDoorTicket::State::eSentAway:
        m_queNotJoined.erase(ticket.m_itQueue);
        decrement(m_mapNotJoined, address);
        break;
    case COrvelDoorTicket::State::eJoining: decrement(m_mapJoining, address); break;
    case COrvelDoorTicket::State::eJoined: decrement(m_mapJoined, address); break;
    case COrvelDoorTicket::State::eNamed:
        // Comes while the ticket is still counted as named, and does nothing for one that is open.
        Unwindow(ticket);
        decrement(m_mapNamed, std::make_pair(address, ticket.m_wPort));
        break;
    }
    ticket.m_eState = COrvelDoorTicket::State::eLeft;
    // Keeps m_nAll equal to the number of tickets that have not left; Admit compares it with the
    // room for descriptors.
    --m_nAll;
}

// Gives one of three answers: a reason, when the connection is to be closed now; a time in `next`,
// when to ask again; or neither, when no deadline applies. The ticket is not forgotten here, so it
// keeps its place and its counts until it leaves.
std::optional<std::string> COrvelConnectionDoor::CheckDeadline(COrvelDoorTicket& ticket,
                                                                std::optional<Clock::time_point>& next)
{
    next.reset();
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    const std::string name = ticket.m_rule.strPort + " connection from " + AddressText(ticket.m_nAddress);
    // Past `deadline` the ticket goes for `why`, with the door's line;
    // before it, `next` tells when to ask again.
    const auto expire = [&](Clock::time_point deadline, Line line,
                            const std::string& why) -> std::optional<std::string> {
        // The moment of the deadline itself already counts as past.
        if (now < deadline) {
            next = deadline;
            return std::nullopt;
        }
        WriteLine(line, ticket.m_nAddress, name + " closed: " + why + ".");
        return why;
    };
    switch (ticket.m_eState) {
    case COrvelDoorTicket::State::eWaiting:
        return expire(ticket.m_tEntered + m_limits.firstMessageDeadline, eLineNoFirstMessage,
                      "no first message within " + Seconds(m_limits.firstMessageDeadline) + " of its accept");
    case COrvelDoorTicket::State::eNotJoined:
        return expire(ticket.m_tIdentified + m_limits.joinDeadline, eLineNoJoin,
                      "its session sent no join within " + Seconds(m_limits.joinDeadline) + " of its start");
    case COrvelDoorTicket::State::eJoining:
        return expire(ticket.m_tMarked + m_limits.joiningDeadline, eLineNotTaken,
                      "the teacher did not take its session's join within " + Seconds(m_limits.joiningDeadline));
    case COrvelDoorTicket::State::eNamed: {
        // Held at its window, it waits for a session of its address; its
        // computer gone, nothing else would tell. Never while a join of its
        // address waits for the teacher: that session may be its own.
        if (!ticket.m_bWindowed)
            return std::nullopt;
        if (Count(m_mapJoining, ticket.m_nAddress)) {
            // Looks again within a second, because nothing wakes this ticket when the join is
            // settled. A join deadline shorter than that sets the pace instead: at 200 ms the next
            // look is 200 ms away.
            next = now + std::min<Clock::duration>(m_limits.joinDeadline, std::chrono::seconds(1));
            return std::nullopt;
        }
        // Both cases below run from the same naming time and differ in the reason given. That time
        // is not renewed while a join waits, so a ticket past its deadline goes at the first look
        // after the last join is settled, unless it was opened by then.
        if (!Count(m_mapJoined, ticket.m_nAddress))
            return expire(ticket.m_tIdentified + m_limits.joinDeadline, eLineNoJoinedSession,
                          "no session of its address joined within " + Seconds(m_limits.joinDeadline) +
                              " of its naming");
        const auto named = std::make_pair(ticket.m_nAddress, ticket.m_wPort);
        return expire(ticket.m_tIdentified + m_limits.joinDeadline, eLineNamedPerAddress,
                      "its address holds " + std::to_string(Count(m_mapNamed, named)) + " such connections for " +
                          std::to_string(Count(m_mapJoined, ticket.m_nAddress)) +
                          " joined sessions, and no more of them joined within " + Seconds(m_limits.joinDeadline) +
                          " of its naming");
    }
    case COrvelDoorTicket::State::eSentAway:
        return expire(ticket.m_tMarked + m_limits.sentAwayGrace, eLineSentAway,
                      "the teacher sent its session away " + Seconds(m_limits.sentAwayGrace) +
                          " ago and it was not closed from its end");
    default: return std::nullopt;
    }
}

void COrvelConnectionDoor::OpenJoiningPort()
{
    std::lock_guard lock(m_mutex);
    // While this count is zero, Identify takes side connections without weighing them against
    // joined sessions, and opens them unwindowed.
    ++m_nJoiningPorts;
}

void COrvelConnectionDoor::CloseJoiningPort()
{
    std::lock_guard lock(m_mutex);
    // An unmatched close leaves the count at zero instead of taking it below.
    if (m_nJoiningPorts)
        --m_nJoiningPorts;
}

void COrvelConnectionDoor::SpendReserve(const std::function<void()>& use)
{
    // m_mutex is not taken here, so `use` may call the door.
    m_pReserve->Spend(use);
}

bool COrvelConnectionDoor::RetakeReserve()
{
    return m_pReserve->Retake();
}

std::size_t COrvelConnectionDoor::CountWaiting(std::uint32_t address, std::uint16_t port)
{
    std::lock_guard lock(m_mutex);
    return Count(m_mapWaiting, std::make_pair(address, port));
}

std::size_t COrvelConnectionDoor::CountNotJoined(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    // Includes the sessions sent away, which share this count until they leave.
    return Count(m_mapNotJoined, address);
}

std::size_t COrvelConnectionDoor::CountJoining(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    return Count(m_mapJoining, address);
}

std::size_t COrvelConnectionDoor::CountJoined(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    return Count(m_mapJoined, address);
}

std::size_t COrvelConnectionDoor::CountWindowed(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    // Summed over the ports of the address, whereas opening goes by the count per port.
    return Count(m_mapWindowed, address);
}

std::size_t COrvelConnectionDoor::CountAll()
{
    std::lock_guard lock(m_mutex);
    return m_nAll;
}
