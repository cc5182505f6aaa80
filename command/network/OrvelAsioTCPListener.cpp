#include "command/network/OrvelAsioTCPListener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "command/network/OrvelAsioHelpers.h"
#include "command/network/OrvelAsioTCPSocket.h"
#include "command/network/OrvelAsioTCPSocketImpl.h"
#include "command/network/OrvelSocketFactory.h"
#include "platform/log/OrvelLogger.h"

namespace asio = boost::asio;
using boost::system::error_code;

struct COrvelAsioTCPListener::Impl {
    explicit Impl(asio::io_context& ioService) : io(ioService), retryTimer(ioService) {}

    asio::io_context& io;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    asio::steady_timer retryTimer;
};

namespace {

std::string Describe(const error_code& error)
{
    return std::to_string(error.value()) + "(" + error.message() + ")";
}

// The listener's line among the peer lines it shares with its connections
// (whose sockets number theirs from just below their owners' down).
constexpr std::uint32_t kLineAcceptFailed = COrvelBaseSocket::kFirstOwnerLine - 0x80;

// Failures of one incoming connection; the next accept may well succeed.
bool IsTransient(const error_code& error)
{
    return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
           error == asio::error::interrupted || error == asio::error::try_again ||
           error == asio::error::would_block;
}

bool IsOutOfDescriptors(const error_code& error)
{
    return error == boost::system::errc::too_many_files_open ||
           error == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

COrvelAsioTCPListener::COrvelAsioTCPListener(asio::io_context& io) : m_pImpl(std::make_unique<Impl>(io)) {}

COrvelAsioTCPListener::~COrvelAsioTCPListener() = default;

bool COrvelAsioTCPListener::Start(const std::shared_ptr<IOrvelAcceptorEvents>& events, std::uint16_t port,
                                  std::uint32_t socketTimeout)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!COrvelBaseListener::Start(events, port, socketTimeout))
            return false;
        m_spDoor = m_doorRule ? COrvelConnectionDoor::Process() : nullptr;
        m_bRunning = StartAccept();
        if (m_bRunning && m_spDoor && m_doorRule->bJoins)
            m_spDoor->OpenJoiningPort();
        // A listener that could not listen lets go of its sink at once: held,
        // the sink (which holds the listener) would never be freed.
        if (!m_bRunning)
            COrvelBaseListener::Stop();
        return m_bRunning;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelAsioTCPListener::Stop()
{
    try {
        std::lock_guard lock(m_mutex);
        if (m_bRunning && m_spDoor && m_doorRule && m_doorRule->bJoins)
            m_spDoor->CloseJoiningPort();
        m_bRunning = false;
        const bool result = COrvelBaseListener::Stop();
        m_pImpl->retryTimer.cancel();
        if (!m_pImpl->acceptor) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioTCPListener::Stop - invalid TCP acceptor.");
            return false;
        }
        // Aborts the pending accept, which then ends silently.
        error_code error;
        m_pImpl->acceptor->close(error);
        if (error) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioTCPListener::Stop - failed with error " + Describe(error));
            return false;
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

std::size_t COrvelAsioTCPListener::GetAcceptedSocketCount()
{
    std::lock_guard lock(m_mutex);
    return GetSocketCount();
}

bool COrvelAsioTCPListener::StartAccept()
{
    try {
        auto socket = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(CreateSocket(SocketType::eTCP));
        if (!socket) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioTCPListener::Start - cannot create TCP socket.");
            return false;
        }
        socket->SetTimeout(m_nSocketTimeout);
        if (!m_pImpl->acceptor || !m_pImpl->acceptor->is_open()) {
            // Opens, sets SO_REUSEADDR, binds and listens with the system's
            // largest backlog; a failure throws.
            m_pImpl->acceptor = std::make_shared<asio::ip::tcp::acceptor>(
                socket->GetImpl().io, asio::ip::tcp::endpoint(asio::ip::address_v4::any(), m_wPort));
        }
        // The peer's address as the accept gives it: a peer that resets at
        // once has none the socket could still tell.
        auto peer = std::make_shared<asio::ip::tcp::endpoint>();
        m_pImpl->acceptor->async_accept(socket->GetImpl().socket, *peer,
                                        [self = shared_from_this(), socket, peer](const error_code& error) {
                                            self->OnAccept(socket, orvel::GetIPAddress(peer->address()), error);
                                        });
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPListener::OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket, std::uint32_t peer,
                                     const error_code& error)
{
    try {
        if (error) {
            if (error == asio::error::operation_aborted)
                return;  // Stop closed the acceptor
            // Peers that flood the port (out of descriptors) or abort their
            // connections make every accept fail: once a minute, with the
            // count, for the computer the accept named, if any.
            if (const auto count = m_spPeerLines->Admit(orvel::log::LineKey(kLineAcceptFailed, peer)))
                orvel::log::Write(orvel::log::Error,
                                  "COrvelAsioTCPListener::OnAccept - failed with error " + Describe(error) + *count);
            if (socket && socket->IsConnected())
                socket->Close();
            std::lock_guard lock(m_mutex);
            if (!m_bRunning)
                return;
            if (IsTransient(error)) {
                StartAccept();
            } else if (IsOutOfDescriptors(error) && AcceptAndClose()) {
                // The connection that could not be had is gone from the
                // backlog; the next one may find a descriptor again.
                StartAccept();
            } else {
                // Running out of descriptors fails again at once; let some close.
                m_pImpl->retryTimer.expires_after(std::chrono::milliseconds(m_nRetryPauseMs.load()));
                m_pImpl->retryTimer.async_wait(
                    [self = shared_from_this()](const error_code& e) { self->RetryAccept(e); });
            }
            return;
        }

        std::shared_ptr<IOrvelAcceptorEvents> events;
        {
            std::lock_guard lock(m_mutex);
            if (!m_bRunning)
                return;  // stopped meanwhile; the socket closes with its last owner
            events = m_spAcceptorEvents;
        }
        auto tcpSocket = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(socket);
        if (!tcpSocket) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioTCPListener::OnAccept - invalid TCP socket.");
            ContinueAccepting();
            return;
        }
        if (!KeepReserve(*tcpSocket)) {
            ContinueAccepting();
            return;
        }
        tcpSocket->OnAccepted(peer);
        tcpSocket->SetPeerLines(m_spPeerLines, peer);
        std::shared_ptr<COrvelConnectionDoor> door;
        std::optional<COrvelDoorRule> rule;
        std::uint16_t port = 0;
        {
            std::lock_guard lock(m_mutex);
            door = m_spDoor;
            rule = m_doorRule;
            port = m_wPort;
        }
        if (door && rule) {
            const std::weak_ptr<COrvelAsioTCPSocket> weak(tcpSocket);
            auto ticket = door->Enter(
                port, peer, *rule,
                [weak](const std::string& why) {
                    if (const auto shut = weak.lock())
                        shut->ShutAtDoor(why);
                },
                [weak] {
                    if (const auto open = weak.lock())
                        open->OpenAtDoor();
                });
            if (!ticket) {
                // No room even after the oldest waiting connection went: the
                // newcomer goes before any sink has seen it.
                tcpSocket->Close();
                ContinueAccepting();
                return;
            }
            tcpSocket->EnterDoor(std::move(ticket));
        }
        // The sink is told outside the listener's lock: it takes its own, and
        // its owner may be stopping this listener under that lock right now.
        if (events) {
            try {
                events->OnAccept(socket);
            } catch (...) {
                orvel::log::LogExceptionCaught(__FILE__, __LINE__);
            }
        }
        bool kept = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_bRunning) {
                AddSocket(socket);
                kept = true;
            }
        }
        if (!kept) {
            // Stopped meanwhile: Stop could not close what it did not hold yet.
            socket->Close();
            return;
        }
        // A sink (or its owner, on another thread) may have closed the socket already.
        if (tcpSocket->IsConnected() && !tcpSocket->StartReceiving() && tcpSocket->IsConnected())
            orvel::log::Write(orvel::log::Error,
                              "COrvelAsioTCPListener::OnAccept - failed to put TCP socket in receive mode.");
        ContinueAccepting();
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPListener::ContinueAccepting()
{
    std::lock_guard lock(m_mutex);
    if (m_bRunning)
        StartAccept();
}

bool COrvelAsioTCPListener::AcceptAndClose()
{
    std::shared_ptr<COrvelConnectionDoor> door = m_spDoor ? m_spDoor : COrvelConnectionDoor::Process();
    bool taken = false;
    door->SpendReserve([&] {
        if (!m_pImpl->acceptor || !m_pImpl->acceptor->is_open())
            return;
        error_code error;
        m_pImpl->acceptor->non_blocking(true, error);
        asio::ip::tcp::socket waiting(m_pImpl->io);
        m_pImpl->acceptor->accept(waiting, error);
        if (!error) {
            taken = true;
            waiting.close(error);
        }
        // The asynchronous accepts wait for the next connection again.
        m_pImpl->acceptor->non_blocking(false, error);
    });
    return taken;
}

bool COrvelAsioTCPListener::KeepReserve(COrvelAsioTCPSocket& socket)
{
    std::shared_ptr<COrvelConnectionDoor> door;
    {
        std::lock_guard lock(m_mutex);
        door = m_spDoor ? m_spDoor : COrvelConnectionDoor::Process();
    }
    // The reserve is lost when another thread took the number it gave back
    // before the accept that spent it; it is taken again at the next accept.
    // When that accept took the process's last descriptor, the connection
    // gives it up for the reserve: with the reserve held, that connection's
    // accept would have failed, and the reserve taken it off and closed it.
    if (door->RetakeReserve())
        return true;
    error_code ignored;
    socket.GetImpl().socket.close(ignored);
    door->RetakeReserve();
    return false;
}

void COrvelAsioTCPListener::RetryAccept(const error_code& error)
{
    try {
        if (!error)
            ContinueAccepting();
    }
    ORVEL_CATCH_ALL()
}
