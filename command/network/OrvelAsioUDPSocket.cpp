/*
 * Sends and receives IPv4 datagrams and tells an event sink what arrived, what went out and when a
 * timer ticks. Connect opens the socket for sending; Listen also binds the port and starts a
 * receive that is renewed while the socket stays open. A send is tried on the calling thread first
 * and goes asynchronous when that fails or earlier ones still wait. Completions, ticks and reports
 * run on one strand, and the sink is called there without the mutex that guards starting
 * operations. Close changes the state at once and leaves the closing itself to the strand, after
 * which the socket can be opened again.
 */
#include "command/network/OrvelAsioUDPSocket.h"

#include <array>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "command/messages/OrvelBaseStorage.h"
#include "command/network/OrvelAsioHelpers.h"
#include "platform/log/OrvelLogger.h"

namespace asio = boost::asio;
using boost::system::error_code;

// The I/O objects. Handlers are bound to the strand, so two of them never run at once; direct
// sends and the starting of operations happen on callers' threads as well, which is why those take
// the mutex.
struct COrvelAsioUDPSocket::Impl {
    explicit Impl(asio::io_context& ioService)
        : io(ioService), socket(ioService), timer(ioService), strand(asio::make_strand(ioService))
    {
    }

    asio::io_context& io;
    asio::ip::udp::socket socket;
    asio::steady_timer timer;
    asio::strand<asio::io_context::executor_type> strand;
    // Filled by the pending receive; copied for the sink once it completes.
    asio::ip::udp::endpoint receiveEndpoint;
    // Takes the first byte beyond the receive buffer: Linux cuts a longer
    // datagram silently, so a byte here is how one is recognised.
    std::array<std::uint8_t, 1> overflow{};

    // The receive buffer, and the byte that tells a longer datagram.
    std::array<asio::mutable_buffer, 2> Buffers(COrvelAsioReadBuffer& buffer)
    {
        // The buffers are filled in this order, so the extra byte is touched only when the first
        // one is full. With a buffer of 1024 bytes, a datagram of 1024 counts 1024 and one of 1500
        // counts 1025.
        return {asio::buffer(buffer), asio::buffer(overflow)};
    }
};

namespace {

// The limited broadcast address; the system refuses to send to it unless the broadcast option is
// set, as Open does.
constexpr std::uint32_t kBroadcastAddress = 0xFFFFFFFF;

// Gives, for example, "Connection refused [error code = 111]." on Linux.
std::string Describe(const error_code& error)
{
    return error.message() + " [error code = " + std::to_string(error.value()) + "].";
}

// Gives a view into the storage, not a copy: the pointer is good only while the storage lives.
// False for a null pointer, a storage of another kind, or one with a size but no memory. Size 0 is
// accepted with a null pointer, as an empty datagram is a valid one.
bool StorageBytes(const std::shared_ptr<IOrvelStorage>& data, const std::uint8_t*& bytes, std::uint32_t& size)
{
    auto* storage = dynamic_cast<COrvelBaseStorage*>(data.get());
    if (!storage || !storage->GetSize(size))
        return false;
    bytes = size ? storage->GetAsMemoryBuffer() : nullptr;
    return size == 0 || bytes != nullptr;
}

}  // namespace

COrvelAsioUDPSocket::COrvelAsioUDPSocket(asio::io_context& io)
    : m_pImpl(std::make_unique<Impl>(io)), m_spReceiveBuffer(std::make_shared<COrvelAsioReadBuffer>(kReceiveBufferSize))
{
}

// Pending receives, sends and timer waits hold a shared pointer to the socket. A listening socket
// therefore outlives its owner's pointer until Close breaks the chain of receives.
COrvelAsioUDPSocket::~COrvelAsioUDPSocket() = default;

// The address is ignored and nothing goes over the network: the port is kept as the target of
// later sends. No receive is started, so a socket opened this way hears no replies.
bool COrvelAsioUDPSocket::Connect(std::uint32_t, std::uint16_t port)
{
    try {
        std::lock_guard lock(m_mutex);
        if (GetState() != SocketState::eClosed) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioUDPSocket::Connect - socket should be in Closed state.");
            return false;
        }
        m_wPort.store(port);
        return Open();
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelAsioUDPSocket::Listen(std::uint16_t port)
{
    try {
        std::lock_guard lock(m_mutex);
        if (GetState() != SocketState::eClosed) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioUDPSocket::Listen - socket should be in Closed state.");
            return false;
        }
        // One port serves both ways: it is bound here, and SendToEndpoint also uses it as the
        // target port on the other side.
        m_wPort.store(port);
        if (!Open())
            return false;
        error_code error;
        m_pImpl->socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), error);
        if (error) {
            // Before closeSocket, because the description asks the native socket for its local
            // address, which a closed one no longer gives.
            ReportLater(NetworkErrorCategory::eBind, error);
            closeSocket();
            return false;
        }
        StartReceive();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Called with the mutex held and the state closed. The state becomes eOpen as the last step, so a
// failure on the way leaves eClosed and Connect or Listen may be tried again.
bool COrvelAsioUDPSocket::Open()
{
    error_code error;
    m_pImpl->socket.open(asio::ip::udp::v4(), error);
    if (error) {
        ReportLater(NetworkErrorCategory::eOpen, error);
        return false;
    }
    try {
        // Has to be set before Listen binds, as it has no effect on a bind already made.
        m_pImpl->socket.set_option(asio::socket_base::reuse_address(true));
        m_pImpl->socket.set_option(asio::socket_base::broadcast(true));
        // Room for a burst of datagrams while the reader is busy, as far as
        // the system lets a socket have (net.core.rmem_max): past what the
        // buffer holds, the kernel drops what comes, a student's request with
        // a flood's.
        error_code ignored;
        m_pImpl->socket.set_option(asio::socket_base::receive_buffer_size(kKernelReceiveBytes), ignored);
        // The reads in OnReceiveCompleted depend on this mode too: an empty socket must answer
        // would_block, where a blocking read would hold the strand and the mutex until the next
        // datagram.
        m_pImpl->socket.native_non_blocking(true);
        // Sends written at once must never wait for room in the send buffer.
        m_pImpl->socket.non_blocking(true);
    } catch (...) {
        // The native socket is open by now but the state still says closed, so Close would pass it
        // by; it has to be closed here.
        error_code ignored;
        m_pImpl->socket.close(ignored);
        throw;
    }
    {
        // A sender remembered from an earlier opening must not be reported for this one. The order
        // is the mutex first, then the sender mutex, as in GetIPAddress.
        std::lock_guard lock(m_senderMutex);
        m_nSenderAddress = 0;
    }
    m_bOpen.store(true);
    SetState(SocketState::eOpen);
    return true;
}

bool COrvelAsioUDPSocket::IsOpen() const
{
    // The two differ while a close is on its way: Close sets eClosing at once, m_bOpen stays true
    // until closeSocket. Sends and reads stop at the first of them.
    return m_bOpen.load() && GetState() == SocketState::eOpen;
}

// A datagram socket has no peer to be connected to, so being open counts as connected.
bool COrvelAsioUDPSocket::IsConnected()
{
    return IsOpen();
}

bool COrvelAsioUDPSocket::Close()
{
    try {
        std::lock_guard lock(m_mutex);
        // A second Close finds eClosing or eClosed and posts nothing, yet returns true. True means
        // the close is under way or done, not that the socket is shut already.
        if (IsOpen()) {
            SetState(SocketState::eClosing);
            asio::post(m_pImpl->strand, [self = shared_from_this()] { self->OnClose(); });
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioUDPSocket::OnClose()
{
    try {
        // Under the mutex, so that no send is being started on the socket
        // while it is closed.
        std::lock_guard lock(m_mutex);
        const SocketState state = GetState();
        if (state != SocketState::eClosing) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioUDPSocket::OnClose - invalid socket state: " +
                                                     std::to_string(static_cast<int>(state)));
            return;
        }
        if (GetTimeout() != 0)
            StopTimer();
        // This cancels the pending receive. Its handler comes with operation_aborted, finds the
        // socket not open and starts no other.
        closeSocket();
    }
    ORVEL_CATCH_ALL()
}

// Called with the mutex held, from OnClose and from a Listen whose bind failed. Errors are logged
// and the closing goes on, so the state ends as eClosed either way.
void COrvelAsioUDPSocket::closeSocket()
{
    try {
        ExchangeState(SocketState::eClosed);
        m_bOpen.store(false);
        error_code error;
        // A socket without a peer normally answers not_connected here, so that error is not
        // logged.
        m_pImpl->socket.shutdown(asio::socket_base::shutdown_both, error);
        if (error && error != asio::error::not_connected)
            orvel::log::Write(orvel::log::Error,
                              "COrvelAsioUDPSocket::closeSocket - socket shutdown failed with: " + Describe(error));
        m_pImpl->socket.close(error);
        if (error)
            orvel::log::Write(orvel::log::Error,
                              "COrvelAsioUDPSocket::closeSocket - socket close failed with: " + Describe(error));
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioUDPSocket::Send(const std::shared_ptr<IOrvelStorage>& data)
{
    try {
        std::lock_guard lock(m_mutex);
        return SendToEndpoint(data, kBroadcastAddress);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelAsioUDPSocket::SendTo(const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address)
{
    try {
        std::lock_guard lock(m_mutex);
        return SendToEndpoint(data, address);
    }
    ORVEL_CATCH_ALL(false)
}

// Called with the mutex held. True means sent or handed to the system; a failure of an
// asynchronous send reaches HandleSocketError later, not the caller.
bool COrvelAsioUDPSocket::SendToEndpoint(const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address)
{
    if (!IsOpen())
        return false;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    if (!StorageBytes(data, bytes, size)) {
        orvel::log::Write(orvel::log::Error, "COrvelAsioUDPSocket::SendToEndpoint - invalid data.");
        return false;
    }
    const std::uint16_t port = m_wPort.load();
    const asio::ip::udp::endpoint target(orvel::ToAddressV4(address), port);
    // Written directly only while no asynchronous send is pending, or this datagram would overtake
    // the waiting ones. If A finds the buffer full, the count becomes 1 and B queues behind A;
    // when both have completed, the count is 0 and C is written directly again.
    if (m_nAsyncSends == 0) {
        error_code error;
        const std::size_t sent = m_pImpl->socket.send_to(asio::buffer(bytes, size), target, 0, error);
        if (!error) {
            // The sink hears of it on the strand, not from here, where the caller's thread holds
            // the mutex. The entry keeps the storage alive until then.
            m_vecSent.push_back({data, sent, address, port});
            if (!m_bSentPosted) {
                m_bSentPosted = true;
                asio::post(m_pImpl->strand, [self = shared_from_this()] { self->DeliverSent(); });
            }
            return true;
        }
        // Full buffer or a failure: the asynchronous send waits for room or reports it.
    }
    ++m_nAsyncSends;
    // The buffer only points into the storage, so the handler must own data: without that capture
    // the bytes could be freed before they are sent.
    m_pImpl->socket.async_send_to(
        asio::buffer(bytes, size), target,
        asio::bind_executor(m_pImpl->strand, [self = shared_from_this(), data, address, port](
                                                 const error_code& error, std::size_t sent) {
            {
                std::lock_guard lock(self->m_mutex);
                // Lowered before the sink is told, so a send made from OnDataSent may already go
                // the direct way.
                --self->m_nAsyncSends;
            }
            self->OnSendCompleted(error, sent, data, address, port);
        }));
    return true;
}

// Tells the sink of direct sends. At most one run is posted at a time: if three sends are made
// before it starts, the first posts it and the other two only add their entries.
void COrvelAsioUDPSocket::DeliverSent()
{
    try {
        // Goes on while sends keep coming, so that a burst costs one wake-up.
        std::vector<SentDatagram> sent;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                // The flag falls under the same lock that finds the list empty. A send after that
                // posts a new run, so no entry is left between the two.
                if (m_vecSent.empty()) {
                    m_bSentPosted = false;
                    return;
                }
                sent.swap(m_vecSent);
            }
            for (const auto& datagram : sent)
                OnSendCompleted(error_code(), datagram.bytes, datagram.data, datagram.address, datagram.port);
            // Clearing keeps the memory, and the next swap hands it to m_vecSent for further
            // entries.
            sent.clear();
        }
    } catch (...) {
        // With the flag left set, no later send would post a run again.
        std::lock_guard lock(m_mutex);
        m_bSentPosted = false;
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

void COrvelAsioUDPSocket::OnSendCompleted(const error_code& error, std::size_t bytes,
                                          const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address,
                                          std::uint16_t port)
{
    try {
        if (error) {
            HandleSocketError(NetworkErrorCategory::eSend, error, true, address, port);
            return;
        }
        if (auto events = GetEvents())
            events->OnDataSent(static_cast<std::uint32_t>(bytes), data);
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioUDPSocket::StartReceive()
{
    m_pImpl->socket.async_receive_from(
        m_pImpl->Buffers(*m_spReceiveBuffer), m_pImpl->receiveEndpoint,
        asio::bind_executor(m_pImpl->strand, [self = shared_from_this()](const error_code& error, std::size_t bytes) {
            self->OnReceiveCompleted(error, bytes);
        }));
}

void COrvelAsioUDPSocket::OnReceiveCompleted(const error_code& error, std::size_t bytes)
{
    Deliver(error, bytes);
    // What else waits is read at once, up to a batch, before the socket is
    // watched again: under a flood of datagrams the wake-up of each would
    // cost more than its reading, and the socket's buffer, which is not
    // large, would drop what comes meanwhile.
    for (int i = 0; i < kReceiveBatch; ++i) {
        error_code more;
        std::size_t moreBytes = 0;
        try {
            // Locked for one read at a time, so sends and a Close get their turn between
            // datagrams. The state is asked each time because the sink may have closed the socket.
            std::lock_guard lock(m_mutex);
            if (!IsOpen())
                return;
            moreBytes = m_pImpl->socket.receive_from(m_pImpl->Buffers(*m_spReceiveBuffer), m_pImpl->receiveEndpoint, 0, more);
        }
        ORVEL_CATCH_ALL()
        if (more == asio::error::would_block || more == asio::error::try_again)
            break;
        Deliver(more, moreBytes);
    }
    try {
        std::lock_guard lock(m_mutex);
        if (IsOpen())
            StartReceive();
    }
    ORVEL_CATCH_ALL()
}

// Runs on the strand without the mutex. An error is reported here but does not end the receiving;
// OnReceiveCompleted decides that by the state alone.
void COrvelAsioUDPSocket::Deliver(const error_code& error, std::size_t bytes)
{
    try {
        const auto& sender = m_pImpl->receiveEndpoint;
        const std::uint32_t address = orvel::GetIPAddress(sender.address());
        if (!error) {
            if (bytes > kReceiveBufferSize) {
                // All senders share the key 0, so changing the source address brings no further
                // lines.
                if (const auto count = m_oversizeLines.Admit(0))
                    orvel::log::Write(orvel::log::Warning,
                                      "COrvelAsioUDPSocket::OnReceiveCompleted - datagram from " +
                                          orvel::EndpointToString(sender.address(), sender.port()) +
                                          " is longer than 1024 bytes, dropped." + *count);
            } else {
                {
                    // Stored before the sink is called, so GetIPAddress(true) inside
                    // OnDataReceived names the sender of this very datagram. The next receive
                    // overwrites both this address and the buffer.
                    std::lock_guard lock(m_senderMutex);
                    m_nSenderAddress = address;
                }
                if (auto events = GetEvents())
                    events->OnDataReceived(static_cast<std::uint32_t>(bytes), *m_spReceiveBuffer, shared_from_this());
            }
        } else if (error != asio::error::operation_aborted && error != asio::error::connection_reset &&
                   error != asio::error::connection_refused) {
            HandleSocketError(NetworkErrorCategory::eReceive, error, true, address, sender.port());
        }
    } catch (...) {
        // A sink that throws loses its datagram, not the socket's receiving.
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

bool COrvelAsioUDPSocket::SetTimer(std::uint16_t seconds)
{
    try {
        std::lock_guard lock(m_mutex);
        m_nTimeout.store(seconds);
        // Cancelling cannot recall a wait that has expired and whose handler is already queued. If
        // SetTimer(5) is number 1 and expires just as SetTimer(10) makes it 2, the old handler
        // arrives without an error but carries 1 and is ignored.
        const std::uint64_t generation = ++m_nTimerGeneration;
        if (seconds == 0)
            return StopTimer(), true;
        m_pImpl->timer.expires_after(std::chrono::seconds(seconds));
        m_pImpl->timer.async_wait(asio::bind_executor(
            m_pImpl->strand, [self = shared_from_this(), generation](const error_code& error) {
                self->OnTimer(error, generation);
            }));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioUDPSocket::OnTimer(const error_code& error, std::uint64_t generation)
{
    try {
        if (error) {
            if (error != asio::error::operation_aborted)
                orvel::log::Write(orvel::log::Error, "COrvelAsioUDPSocket::OnTimer - failed with: " + Describe(error));
            return;
        }
        if (generation != m_nTimerGeneration.load())
            return;  // a later SetTimer restarted the series
        if (auto events = GetEvents()) {
            // A sink that throws loses this tick, not the rest of the series.
            try {
                events->OnTimer();
            } catch (...) {
                orvel::log::LogExceptionCaught(__FILE__, __LINE__);
            }
        }
        std::lock_guard lock(m_mutex);
        const std::uint32_t interval = GetTimeout();
        // Asked again because the sink may have closed the socket, stopped the timer or started a
        // new series during its call.
        if (generation != m_nTimerGeneration.load() || !IsOpen() || interval == 0)
            return;
        // Counted from the end of the callback: with 5 seconds set and a sink that takes 2, ticks
        // come about 7 seconds apart.
        m_pImpl->timer.expires_after(std::chrono::seconds(interval));
        m_pImpl->timer.async_wait(asio::bind_executor(
            m_pImpl->strand, [self = shared_from_this(), generation](const error_code& e) { self->OnTimer(e, generation); }));
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioUDPSocket::StopTimer()
{
    try {
        m_pImpl->timer.cancel();
        return true;
    } catch (const boost::system::system_error& failure) {
        orvel::log::Write(orvel::log::Error,
                          "COrvelAsioUDPSocket::StopTimer - cancel timer failed with: " + Describe(failure.code()));
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// The remote address is that of the last datagram accepted since the socket was opened, 0 before
// the first. The local one is the any address after Listen, since that is what it binds.
std::uint32_t COrvelAsioUDPSocket::GetIPAddress(bool remote)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!IsOpen()) {
            orvel::log::Write(orvel::log::Warning, "COrvelAsioUDPSocket::GetIPAddress - socket is closed.");
            return 0;
        }
        if (remote) {
            std::lock_guard senderLock(m_senderMutex);
            return m_nSenderAddress;
        }
        error_code error;
        const auto local = m_pImpl->socket.local_endpoint(error);
        if (error) {
            orvel::log::Write(orvel::log::Error, "COrvelAsioUDPSocket::GetIPAddress - failed to retrive socket endpoint.");
            return 0;
        }
        return orvel::GetIPAddress(local.address());
    }
    ORVEL_CATCH_ALL(0)
}

// The caller holds the mutex. With both ends known the text is "UDP socket[local address ... -
// remote address ...]"; on a closed socket the local part is left out.
std::string COrvelAsioUDPSocket::GetSocketDescription(bool hasRemote, std::uint32_t address, std::uint16_t port)
{
    std::string parts;
    error_code error;
    const auto local = m_pImpl->socket.local_endpoint(error);
    if (!error)
        parts = "local address " + orvel::EndpointToString(local.address(), local.port());
    if (hasRemote) {
        if (!parts.empty())
            parts += " - ";
        parts += "remote address " + orvel::EndpointToString(orvel::ToAddressV4(address), port);
    }
    return parts.empty() ? std::string("UDP socket") : "UDP socket[" + parts + "]";
}

void COrvelAsioUDPSocket::HandleSocketError(NetworkErrorCategory category, const error_code& error, bool hasRemote,
                                            std::uint32_t address, std::uint16_t port)
{
    try {
        std::string text;
        const ErrorCode code = ToErrorCode(error, text);
        std::string description;
        {
            // Held for the description only; HandleNetworkError runs without it.
            std::lock_guard lock(m_mutex);
            description = GetSocketDescription(hasRemote, address, port);
        }
        if (hasRemote)
            HandleNetworkError(category, description, code, text, m_failureLines, address);
        else
            HandleNetworkError(category, description, code, text);
    }
    ORVEL_CATCH_ALL()
}

// For failures inside Connect and Listen, which hold the mutex. The texts are made now, while the
// socket can still be asked, and the report runs on the strand after the caller has been told
// false or while it still returns.
void COrvelAsioUDPSocket::ReportLater(NetworkErrorCategory category, const error_code& error)
{
    std::string text;
    const ErrorCode code = ToErrorCode(error, text);
    std::string description = GetSocketDescription(false, 0, 0);
    asio::post(m_pImpl->strand, [self = shared_from_this(), category, description, code, text] {
        self->HandleNetworkError(category, description, code, text);
    });
}
