/*
 * Supplies the refusing defaults that socket kinds override and the bookkeeping they share: a
 * weakly held event sink, the peer's line limiter and the reporting of failures. A completion
 * locks the sink for one use through GetEvents, so the owner may go away while network threads
 * still run. Both forms of HandleNetworkError end in ReportNetworkError, one with the limiter kept
 * by SetPeerLines, the other with the one passed in. The events mutex is released before a sink is
 * called.
 */
#include "command/network/OrvelBaseSocket.h"

#include "platform/log/OrvelLogger.h"

COrvelBaseSocket::~COrvelBaseSocket() = default;

bool COrvelBaseSocket::Connect(std::uint32_t, std::uint16_t) { return false; }
bool COrvelBaseSocket::Listen(std::uint16_t) { return false; }
bool COrvelBaseSocket::Close() { return false; }
bool COrvelBaseSocket::IsConnected() { return false; }
bool COrvelBaseSocket::Send(const std::shared_ptr<IOrvelStorage>&) { return false; }
// Goes through the virtual Send, so a kind that overrides Send alone gets a matching SendHere.
bool COrvelBaseSocket::SendHere(const std::shared_ptr<IOrvelStorage>& data) { return Send(data); }
bool COrvelBaseSocket::SendSync(const std::shared_ptr<IOrvelStorage>&) { return false; }
bool COrvelBaseSocket::SendTo(const std::shared_ptr<IOrvelStorage>&, std::uint32_t) { return false; }
bool COrvelBaseSocket::SetTimer(std::uint16_t) { return false; }
std::uint32_t COrvelBaseSocket::GetIPAddress(bool) { return 0; }
std::uint16_t COrvelBaseSocket::GetPort(bool) { return 0; }
void COrvelBaseSocket::SetSendLimit(std::size_t) {}
std::size_t COrvelBaseSocket::GetUnsentBytes() const { return 0; }
void COrvelBaseSocket::MarkAtDoor(DoorMark) {}

bool COrvelBaseSocket::SetEvents(const std::weak_ptr<IOrvelSocketEvents>& events)
{
    {
        std::lock_guard lock(m_eventsMutex);
        // Expired covers both a sink never set and one already destroyed, so either may be
        // replaced without a ResetEvents first.
        if (!m_wpEvents.expired())
            return false;
        m_wpEvents = events;
        m_bEventsLetGo = false;
    }
    // The lock is released by now, so an override may call GetEvents, which takes the same mutex.
    OnEventsSet();
    return true;
}

bool COrvelBaseSocket::ResetEvents()
{
    std::lock_guard lock(m_eventsMutex);
    // A sink that died by itself leaves m_bEventsLetGo unchanged. The flag marks an owner that
    // dropped a live sink, and it decides the log level of failures reported without a sink.
    if (m_wpEvents.expired())
        return false;
    m_wpEvents.reset();
    m_bEventsLetGo = true;
    return true;
}

bool COrvelBaseSocket::EventsLetGo() const
{
    std::lock_guard lock(m_eventsMutex);
    return m_bEventsLetGo;
}

std::shared_ptr<IOrvelSocketEvents> COrvelBaseSocket::GetEvents() const
{
    std::lock_guard lock(m_eventsMutex);
    return m_wpEvents.lock();
}

void COrvelBaseSocket::SetPeerLines(std::shared_ptr<orvel::log::LineLimiter> lines, std::uint32_t peer)
{
    std::lock_guard lock(m_eventsMutex);
    m_spPeerLines = std::move(lines);
    m_nLinePeer = peer;
}

std::shared_ptr<orvel::log::LineLimiter> COrvelBaseSocket::GetPeerLines(std::uint32_t& peer) const
{
    std::lock_guard lock(m_eventsMutex);
    // Peer and limiter are read under one lock, so both come from the same SetPeerLines call.
    peer = m_nLinePeer;
    return m_spPeerLines;
}

std::optional<std::string> COrvelBaseSocket::AdmitPeerLine(std::uint32_t line) const
{
    std::uint32_t peer = 0;
    const auto lines = GetPeerLines(peer);
    // An empty string admits the line with nothing to append, while an empty optional withholds
    // it.
    return lines ? lines->Admit(orvel::log::LineKey(line, peer)) : std::optional<std::string>(std::string());
}

void COrvelBaseSocket::HandleNetworkError(NetworkErrorCategory category, const std::string& description,
                                          ErrorCode code, const std::string& text)
{
    try {
        std::uint32_t peer = 0;
        // This local keeps the limiter alive during the report, which gets a raw pointer, even if
        // SetPeerLines replaces the member meanwhile.
        const auto lines = GetPeerLines(peer);
        ReportNetworkError(category, description, code, text, lines.get(), peer);
    }
    ORVEL_CATCH_ALL()
}

void COrvelBaseSocket::HandleNetworkError(NetworkErrorCategory category, const std::string& description,
                                          ErrorCode code, const std::string& text, orvel::log::LineLimiter& lines,
                                          std::uint32_t peer)
{
    ReportNetworkError(category, description, code, text, &lines, peer);
}

void COrvelBaseSocket::ReportNetworkError(NetworkErrorCategory category, const std::string& description,
                                          ErrorCode code, const std::string& text, orvel::log::LineLimiter* lines,
                                          std::uint32_t peer)
{
    try {
        // Counted before the sink hears of it: once the sink has heard of a
        // failure, its line has been counted.
        const auto count = lines ? lines->Admit(orvel::log::LineKey(static_cast<std::uint32_t>(category), peer))
                                 : std::optional<std::string>(std::string());
        const auto events = GetEvents();
        // The sink hears of the failure even when its line is withheld: the limiter thins the log,
        // not the events. A sink that answers true lowers the line from error to information.
        const bool handled = events && events->OnNetworkError(category, code, text);
        if (!count)
            return;
        const std::string categoryText = NetworkErrorCategoryToString(category);
        const std::string codeText = ErrorCodeToString(code);
        const std::string stateText = SocketStateToString(GetState());
        const std::string head = "COrvelBaseSocket::HandleNetworkError on " + description + " socket state [" + stateText;
        const std::string tail = categoryText + " and " + codeText + " [" + text + "]." + *count;
        if (events)
            orvel::log::Write(handled ? orvel::log::Info : orvel::log::Error, head + "] for " + tail);
        else
            // A socket whose owner let it go as it closes it (the session of
            // a student that left) still hears what the close brings, the
            // peer's own end or the read it aborts: nobody's failure.
            orvel::log::Write(EventsLetGo() ? orvel::log::Info : orvel::log::Error,
                              head + "] get invalid events handler for " + tail);
    }
    ORVEL_CATCH_ALL()
}
