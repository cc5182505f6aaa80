#include "command/network/OrvelConnectionDoor.h"

#include <algorithm>

#include "platform/base/OrvelDescriptors.h"
#include "platform/log/OrvelLogger.h"

using Clock = std::chrono::steady_clock;

namespace {

// Network byte order: the first octet is the least significant byte.
std::string AddressText(std::uint32_t address)
{
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

template <class Map, class Key> std::size_t Count(const Map& map, const Key& key)
{
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

std::string Seconds(std::chrono::milliseconds period)
{
    const auto ms = period.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

COrvelDoorTicket::COrvelDoorTicket(std::shared_ptr<COrvelConnectionDoor> door, std::uint16_t port,
                                   std::uint32_t address, COrvelDoorRule rule, Shut shut)
    : m_spDoor(std::move(door)), m_wPort(port), m_nAddress(address), m_rule(std::move(rule)), m_fnShut(std::move(shut))
{
}

COrvelDoorTicket::~COrvelDoorTicket()
{
    Leave();
}

bool COrvelDoorTicket::Identify(std::string& why)
{
    return m_spDoor->Identify(*this, why);
}

bool COrvelDoorTicket::IsIdentified() const
{
    std::lock_guard lock(m_spDoor->m_mutex);
    return m_eState != State::eWaiting;
}

std::optional<Clock::time_point> COrvelDoorTicket::Mark(DoorMark mark)
{
    return m_spDoor->Mark(*this, mark);
}

std::optional<std::string> COrvelDoorTicket::CheckDeadline(std::optional<Clock::time_point>& next)
{
    return m_spDoor->CheckDeadline(*this, next);
}

Clock::time_point COrvelDoorTicket::FirstDeadline() const
{
    std::lock_guard lock(m_spDoor->m_mutex);
    return m_tEntered + m_spDoor->m_limits.firstMessageDeadline;
}

void COrvelDoorTicket::Leave()
{
    m_spDoor->Leave(*this);
}

std::shared_ptr<COrvelConnectionDoor> COrvelConnectionDoor::Process()
{
    static const auto door = std::make_shared<COrvelConnectionDoor>();
    return door;
}

struct COrvelConnectionDoor::Reserve : orvel::platform::CDescriptorReserve {};

COrvelConnectionDoor::COrvelConnectionDoor() : m_pReserve(std::make_unique<Reserve>()) {}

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
    return m_nDescriptorLimit ? m_nDescriptorLimit : orvel::platform::GetDescriptorLimit();
}

void COrvelConnectionDoor::WriteLine(Line line, std::uint32_t address, const std::string& text)
{
    if (const auto count = m_lines.Admit(orvel::log::LineKey(line, address)))
        orvel::log::Write(orvel::log::Warning, "COrvelConnectionDoor - " + text + *count);
}

template <class Match>
bool COrvelConnectionDoor::EvictOldest(Queue& queue, Match match, const std::string& why, Evicted& evicted)
{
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
                                                               std::function<void(const std::string&)> shut)
{
    try {
        Evicted evicted;
        std::shared_ptr<COrvelDoorTicket> ticket;
        {
            std::lock_guard lock(m_mutex);
            ticket = Admit(port, address, rule, std::move(shut), evicted);
        }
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
                                                               Evicted& evicted)
{
    const auto any = [](const COrvelDoorTicket&) { return true; };
    const auto same = [&](const COrvelDoorTicket& other) { return other.m_nAddress == address && other.m_wPort == port; };
    const std::string name = rule.strPort + " connection from " + AddressText(address);
    // The process's own files come first: past the descriptors it may spend
    // on connections, the oldest waiting connection makes room, and without
    // one the newcomer is refused.
    const std::uint64_t limit = DescriptorLimit();
    const std::uint64_t room = limit > m_limits.nReservedDescriptors ? limit - m_limits.nReservedDescriptors : 0;
    if (limit != 0 && m_nAll >= room) {
        const std::string why = "the teacher is at its " + std::to_string(limit) + " descriptors";
        if (!EvictOldest(m_queWaiting, any, why, evicted)) {
            WriteLine(eLineDescriptors, address, name + " refused: " + why + ".");
            return nullptr;
        }
        WriteLine(eLineDescriptors, address, "the oldest connection waiting for its first message closed: " + why + ".");
    }
    const auto waiting = m_mapWaiting.find({address, port});
    if (waiting != m_mapWaiting.end() && waiting->second >= m_limits.nWaitingPerAddress) {
        const std::string why = "its computer has " + std::to_string(waiting->second) +
                                " connections waiting for their first message on this port";
        EvictOldest(m_queWaiting, same, why, evicted);
        WriteLine(eLineWaitingPerAddress, address, name + ": the oldest of them closed, " + why + ".");
    }
    if (m_queWaiting.size() >= m_limits.nWaitingInAll) {
        const std::string why = "the teacher holds " + std::to_string(m_queWaiting.size()) +
                                " connections waiting for their first message";
        EvictOldest(m_queWaiting, any, why, evicted);
        WriteLine(eLineWaitingInAll, address, "the oldest connection waiting closed: " + why + ".");
    }
    std::shared_ptr<COrvelDoorTicket> ticket(new COrvelDoorTicket(shared_from_this(), port, address, rule, std::move(shut)));
    ticket->m_tEntered = Clock::now();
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
        if (ticket.m_eState != COrvelDoorTicket::State::eWaiting)
            return ticket.m_eState != COrvelDoorTicket::State::eLeft;
        const std::uint32_t address = ticket.m_nAddress;
        const auto named = std::make_pair(address, ticket.m_wPort);
        const std::string name = ticket.m_rule.strPort + " connection from " + AddressText(address);
        if (ticket.m_rule.bJoins) {
            // A newcomer takes the place of its computer's oldest session
            // that has not joined: an honest student joins within
            // milliseconds, a squatter's sessions are the old ones.
            const std::size_t notJoined = Count(m_mapNotJoined, address);
            if (notJoined >= m_limits.nNotJoinedPerAddress) {
                const std::string oldest = "its computer has " + std::to_string(notJoined) +
                                           " sessions that have not joined";
                EvictOldest(
                    m_queNotJoined, [&](const COrvelDoorTicket& other) { return other.m_nAddress == address; }, oldest,
                    evicted);
                WriteLine(eLineNotJoinedPerAddress, address, name + ": the oldest of them closed, " + oldest + ".");
            }
            Forget(ticket);
            ++m_nAll;
            ticket.m_eState = COrvelDoorTicket::State::eNotJoined;
            ticket.m_tIdentified = Clock::now();
            ticket.m_itQueue = m_queNotJoined.insert(m_queNotJoined.end(), &ticket);
            ++m_mapNotJoined[address];
        } else {
            // Without a session port there are no joins to go by.
            const std::size_t joined = Count(m_mapJoined, address);
            const std::size_t held = Count(m_mapNamed, named);
            if (m_nJoiningPorts && held >= joined + m_limits.nSparePerAddress) {
                why = "its computer holds " + std::to_string(held) + " such connections for " +
                      std::to_string(joined) + " joined sessions";
                WriteLine(eLineNamedPerAddress, address, name + " closed: " + why + ".");
                Forget(ticket);
                taken = false;
            } else {
                Forget(ticket);
                ++m_nAll;
                ticket.m_eState = COrvelDoorTicket::State::eNamed;
                ticket.m_tIdentified = Clock::now();
                ++m_mapNamed[named];
            }
        }
    }
    for (auto& [close, reason] : evicted)
        if (close)
            close(reason);
    return taken;
}

std::optional<Clock::time_point> COrvelConnectionDoor::Mark(COrvelDoorTicket& ticket, DoorMark mark)
{
    using State = COrvelDoorTicket::State;
    std::lock_guard lock(m_mutex);
    const State state = ticket.m_eState;
    const bool session = state == State::eNotJoined || state == State::eJoining || state == State::eJoined;
    if (!session)
        return std::nullopt;
    switch (mark) {
    case DoorMark::eJoining:
        if (state != State::eNotJoined)
            return std::nullopt;
        Forget(ticket);
        ++m_nAll;
        ++m_mapJoining[ticket.m_nAddress];
        ticket.m_eState = State::eJoining;
        ticket.m_tMarked = Clock::now();
        return ticket.m_tMarked + m_limits.joiningDeadline;
    case DoorMark::eJoined:
        if (state == State::eJoined)
            return std::nullopt;
        Forget(ticket);
        ++m_nAll;
        ++m_mapJoined[ticket.m_nAddress];
        ticket.m_eState = State::eJoined;
        return std::nullopt;
    case DoorMark::eSentAway:
        // Counted again among its computer's sessions that have not joined,
        // as the first to go when a newer one of its computer needs room.
        Forget(ticket);
        ++m_nAll;
        ticket.m_eState = State::eSentAway;
        ticket.m_tMarked = Clock::now();
        ticket.m_itQueue = m_queNotJoined.insert(m_queNotJoined.begin(), &ticket);
        ++m_mapNotJoined[ticket.m_nAddress];
        return ticket.m_tMarked + m_limits.sentAwayGrace;
    }
    return std::nullopt;
}

void COrvelConnectionDoor::Leave(COrvelDoorTicket& ticket)
{
    std::lock_guard lock(m_mutex);
    Forget(ticket);
}

void COrvelConnectionDoor::Forget(COrvelDoorTicket& ticket)
{
    const std::uint32_t address = ticket.m_nAddress;
    const auto decrement = [](auto& map, const auto& key) {
        const auto found = map.find(key);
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
    case COrvelDoorTicket::State::eNamed: decrement(m_mapNamed, std::make_pair(address, ticket.m_wPort)); break;
    }
    ticket.m_eState = COrvelDoorTicket::State::eLeft;
    --m_nAll;
}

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
    case COrvelDoorTicket::State::eSentAway:
        return expire(ticket.m_tMarked + m_limits.sentAwayGrace, eLineSentAway,
                      "the teacher sent its session away " + Seconds(m_limits.sentAwayGrace) +
                          " ago and its computer did not close it");
    default: return std::nullopt;
    }
}

void COrvelConnectionDoor::OpenJoiningPort()
{
    std::lock_guard lock(m_mutex);
    ++m_nJoiningPorts;
}

void COrvelConnectionDoor::CloseJoiningPort()
{
    std::lock_guard lock(m_mutex);
    if (m_nJoiningPorts)
        --m_nJoiningPorts;
}

void COrvelConnectionDoor::SpendReserve(const std::function<void()>& use)
{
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

std::size_t COrvelConnectionDoor::CountAll()
{
    std::lock_guard lock(m_mutex);
    return m_nAll;
}
