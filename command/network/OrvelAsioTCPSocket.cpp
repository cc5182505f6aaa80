#include "command/network/OrvelAsioTCPSocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "command/messages/OrvelBaseStorage.h"
#include "command/network/OrvelAsioHelpers.h"
#include "command/network/OrvelAsioTCPSocketImpl.h"
#include "command/network/OrvelConnectionDoor.h"
#include "platform/log/OrvelLogger.h"
#include "platform/net/OrvelDeadPeer.h"

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The socket's own lines among its peer lines: above every failure kind (one
// byte), below its owner's lines (and above the listener's, which shares
// the limiter of the connections it accepts).
constexpr std::uint32_t kLineSendLimit = COrvelBaseSocket::kFirstOwnerLine - 1;
// The refusals of a connection its peer closed, reset or stopped reading:
// a computer that connects and drops again and again meets them each time.
constexpr std::uint32_t kLineSendClosed = COrvelBaseSocket::kFirstOwnerLine - 2;
constexpr std::uint32_t kLineSendFailedBefore = COrvelBaseSocket::kFirstOwnerLine - 3;
constexpr std::uint32_t kLineWriteClosed = COrvelBaseSocket::kFirstOwnerLine - 4;
constexpr std::uint32_t kLineSyncClosed = COrvelBaseSocket::kFirstOwnerLine - 5;
constexpr std::uint32_t kLineSyncFailedBefore = COrvelBaseSocket::kFirstOwnerLine - 6;
constexpr std::uint32_t kLineSyncAborted = COrvelBaseSocket::kFirstOwnerLine - 7;
constexpr std::uint32_t kLineSyncFailed = COrvelBaseSocket::kFirstOwnerLine - 8;
constexpr std::uint32_t kLineAddressClosed = COrvelBaseSocket::kFirstOwnerLine - 9;
constexpr std::uint32_t kLineReceiveClosed = COrvelBaseSocket::kFirstOwnerLine - 10;
constexpr std::uint32_t kLineNoEventsHandler = COrvelBaseSocket::kFirstOwnerLine - 11;
constexpr std::uint32_t kLineOpenFailed = COrvelBaseSocket::kFirstOwnerLine - 12;
constexpr std::uint32_t kLineAddressFailed = COrvelBaseSocket::kFirstOwnerLine - 13;

// The first allocation of the read buffer: most frames and every header fit.
constexpr std::size_t kInitialReadBufferSize = 4096;

std::atomic<std::size_t> g_nReadBufferBytes{0};

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, text);
}

std::string Describe(const error_code& error)
{
    return error.message() + " [error code = " + std::to_string(error.value()) + "].";
}

// The bytes a storage holds: its buffer for GetSize bytes.
bool StorageBytes(const std::shared_ptr<IOrvelStorage>& data, const std::uint8_t*& bytes, std::uint32_t& size)
{
    auto* storage = dynamic_cast<COrvelBaseStorage*>(data.get());
    if (!storage || !storage->GetSize(size))
        return false;
    bytes = size ? storage->GetAsMemoryBuffer() : nullptr;
    return size == 0 || bytes != nullptr;
}

}  // namespace

COrvelAsioTCPSocket::COrvelAsioTCPSocket(asio::io_context& io)
    : m_pImpl(std::make_unique<Impl>(io)), m_spReadBuffer(std::make_shared<COrvelAsioReadBuffer>())
{
}

COrvelAsioTCPSocket::~COrvelAsioTCPSocket()
{
    g_nReadBufferBytes.fetch_sub(m_nReadBufferSize.load());
}

std::size_t COrvelAsioTCPSocket::GetReadBufferBytesInAll()
{
    return g_nReadBufferBytes.load();
}

bool COrvelAsioTCPSocket::Connect(std::uint32_t address, std::uint16_t port)
{
    try {
        std::lock_guard lock(m_socketMutex);
        SetState(SocketState::eConnecting);
        auto& socket = m_pImpl->socket;
        if (m_bOpen.load()) {
            ShutdownAndWait("Connect");
            error_code error;
            socket.close(error);
            if (error && error != asio::error::not_connected)
                Log(orvel::log::Warning, "COrvelAsioTCPSocket::Connect - socket close failed with: " + Describe(error));
            m_bOpen.store(false);
        }
        const std::uint32_t generation = ++m_nGeneration;
        m_pImpl->closeTimer.cancel();
        m_bDraining.store(false);
        ResetSendQueue();
        m_bReadPaused = false;
        m_nBuffered.store(0);

        error_code error;
        socket.open(asio::ip::tcp::v4(), error);
        if (error) {
            if (const auto count = AdmitPeerLine(kLineOpenFailed))
                Log(orvel::log::Error,
                    "COrvelAsioTCPSocket::Connect - socket open failed with: " + Describe(error) + *count);
            return false;
        }
        m_bOpen.store(true);
        // A connection the teacher opens (to a presenting student, to a
        // student sending a file) is held as long as one it accepts, and its
        // peer may vanish as silently.
        platform::net::FindDeadPeerWithin(socket.native_handle());
        // Set once here, so that later operations only read the socket's mode
        // (a synchronous send runs beside the asynchronous ones).
        socket.native_non_blocking(true);

        auto self = shared_from_this();
        m_bConnectTimedOut = false;
        m_pImpl->connectTimer.expires_after(std::chrono::milliseconds(m_nConnectTimeoutMs.load()));
        m_pImpl->connectTimer.async_wait(
            [self, generation](const error_code& e) { self->OnConnectTimedOut(e, generation); });
        socket.async_connect(asio::ip::tcp::endpoint(orvel::ToAddressV4(address), port),
                             [self, generation](const error_code& e) { self->OnConnect(e, generation); });
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPSocket::OnConnectTimedOut(const error_code& error, std::uint32_t generation)
{
    try {
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            Log(orvel::log::Error, "COrvelAsioTCPSocket::OnConnectTimedOut - called with error: " + Describe(error));
            return;
        }
        std::lock_guard lock(m_socketMutex);
        if (generation != m_nGeneration.load() || GetState() != SocketState::eConnecting)
            return;
        m_bConnectTimedOut = true;
        error_code ignored;
        m_pImpl->socket.cancel(ignored);  // the connect completes as aborted
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::OnConnect(const error_code& error, std::uint32_t generation)
{
    try {
        bool timedOut = false;
        {
            std::lock_guard lock(m_socketMutex);
            if (generation != m_nGeneration.load())
                return;
            m_pImpl->connectTimer.cancel();
            timedOut = m_bConnectTimedOut;
            if (!error)
                DisableNagle();
        }
        if (error) {
            if (timedOut && error == asio::error::operation_aborted && GetState() == SocketState::eConnecting)
                HandleSocketError(NetworkErrorCategory::eConnect, asio::error::timed_out);
            else
                HandleSocketError(NetworkErrorCategory::eConnect, error);
            return;
        }
        // A Close that came first wins.
        if (!ChangeState(SocketState::eConnecting, SocketState::eConnected))
            return;
        bool startReceiving = true;
        if (auto events = GetEvents())
            events->OnConnected(startReceiving);
        if (startReceiving)
            Receive();
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::Close()
{
    try {
        SocketState state = GetState();
        do {
            if (state == SocketState::eClosing || state == SocketState::eClosed)
                return true;
        } while (!m_eState.compare_exchange_weak(state, SocketState::eClosing));
        const std::uint32_t generation = m_nGeneration.load();
        asio::post(m_pImpl->strand, [self = shared_from_this(), generation] { self->BeginClose(generation); });
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPSocket::BeginClose(std::uint32_t generation)
{
    try {
        if (generation != m_nGeneration.load())
            return;
        bool drain = false;
        bool startWrite = false;
        {
            std::lock_guard lock(m_socketMutex);
            std::lock_guard queueLock(m_queueMutex);
            // The last words of a connection (a disconnect notice) are in the
            // queue when the owner closes it: they still go out.
            drain = m_bOpen.load() && !m_bSendFailed && !m_queSend.empty();
            if (drain) {
                m_bDraining.store(true);
                startWrite = !m_bWritePosted && !m_bWriteInFlight && !m_bSyncWriting && m_nSyncWaiting == 0;
                m_pImpl->closeTimer.expires_after(std::chrono::milliseconds(m_nCloseDrainMs.load()));
                m_pImpl->closeTimer.async_wait([self = shared_from_this(), generation](const error_code& e) {
                    self->OnCloseDrainTimedOut(e, generation);
                });
            }
        }
        if (!drain)
            CloseSocket();
        else if (startWrite)
            Write();
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::OnCloseDrainTimedOut(const error_code& error, std::uint32_t generation)
{
    if (error == asio::error::operation_aborted || generation != m_nGeneration.load())
        return;
    PostCloseSocket(generation);
}

void COrvelAsioTCPSocket::PostCloseSocket(std::uint32_t generation)
{
    asio::post(m_pImpl->strand, [self = shared_from_this(), generation] {
        if (generation == self->m_nGeneration.load())
            self->CloseSocket();
    });
}

bool COrvelAsioTCPSocket::CanWrite() const
{
    if (!m_bOpen.load())
        return false;
    // Closing, the socket still writes until it is shut: a write posted or
    // completed between Close and BeginClose carries bytes Send accepted
    // (a disconnect notice queued just before the close), and refusing it
    // would throw the whole queue away. BeginClose, on the strand behind
    // every write posted before it, decides whether the queue drains;
    // CloseSocket clears m_bOpen, which ends the writes.
    const SocketState state = GetState();
    return state == SocketState::eConnected || state == SocketState::eClosing;
}

bool COrvelAsioTCPSocket::IsConnected()
{
    return m_bOpen.load() && GetState() == SocketState::eConnected;
}

void COrvelAsioTCPSocket::ShutdownAndWait(const char* operation)
{
    error_code error;
    m_pImpl->socket.shutdown(asio::socket_base::shutdown_both, error);
    if (error && error != asio::error::not_connected)
        Log(orvel::log::Warning,
              std::string("COrvelAsioTCPSocket::") + operation + " - socket shutdown failed with: " + Describe(error));
    // The shutdown ends a synchronous send in progress; the handle must
    // outlive it.
    WaitForSyncWriter();
}

void COrvelAsioTCPSocket::CloseSocket()
{
    try {
        error_code closeError;
        {
            std::lock_guard lock(m_socketMutex);
            m_pImpl->connectTimer.cancel();
            m_pImpl->closeTimer.cancel();
            m_pImpl->doorTimer.cancel();
            // The descriptor goes now: so does its place at the door.
            if (m_spDoorTicket) {
                m_spDoorTicket->Leave();
                m_spDoorTicket.reset();
            }
            m_bDraining.store(false);
            if (m_bOpen.load()) {
                ShutdownAndWait("CloseSocket");
                m_bOpen.store(false);
                m_pImpl->socket.close(closeError);
            }
            {
                std::lock_guard queueLock(m_queueMutex);
                m_bSendClosed = true;
                // A write still in flight holds its own bytes; the rest go now.
                m_queSend.clear();
                m_nUnsentBytes.store(0);
                m_cvSend.notify_all();
            }
            SetState(SocketState::eClosed);
        }
        if (closeError)
            HandleSocketError(NetworkErrorCategory::eClose, closeError);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::Send(const std::shared_ptr<IOrvelStorage>& data)
{
    return Queue(data, false);
}

bool COrvelAsioTCPSocket::SendHere(const std::shared_ptr<IOrvelStorage>& data)
{
    return Queue(data, true);
}

bool COrvelAsioTCPSocket::Queue(const std::shared_ptr<IOrvelStorage>& data, bool writeHere)
{
    try {
        if (!IsConnected()) {
            LogPeerLine(orvel::log::Warning, kLineSendClosed, "COrvelAsioTCPSocket::Send - socket is closed.");
            return false;
        }
        const std::uint8_t* bytes = nullptr;
        std::uint32_t size = 0;
        if (!StorageBytes(data, bytes, size)) {
            Log(orvel::log::Error, "COrvelAsioTCPSocket::Send - invalid data.");
            return false;
        }
        const std::uint32_t generation = m_nGeneration.load();
        bool startWrite = false;
        std::size_t unsent = 0;
        bool overLimit = false;
        {
            std::lock_guard lock(m_queueMutex);
            if (m_bSendFailed) {
                LogPeerLine(orvel::log::Warning, kLineSendFailedBefore,
                            "COrvelAsioTCPSocket::Send - an earlier send failed.");
                return false;
            }
            unsent = m_nUnsentBytes.load();
            overLimit = !m_queSend.empty() && unsent + size > m_nSendLimit.load();
            if (!overLimit)
                startWrite = PushSendItem({data, GetTimeout(), 0, size});
        }
        if (overLimit) {
            OnSendLimitPassed(unsent, size);
            return false;
        }
        if (startWrite && writeHere)
            WriteAhead(generation);
        else if (startWrite)
            asio::post(m_pImpl->strand, [self = shared_from_this(), generation] { self->DoSend(generation); });
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPSocket::WriteAhead(std::uint32_t generation)
{
    bool post = true;
    bool closeNow = false;
    bool claimed = false;
    try {
        // Held through the write, so that the handle cannot be closed under it.
        std::lock_guard lock(m_socketMutex);
        SendItem item;
        if (generation == m_nGeneration.load() && CanWrite() && !m_bDraining.load()) {
            std::lock_guard queueLock(m_queueMutex);
            // The write posted for this item is still ours (m_bWritePosted):
            // no other write starts, and a SendSync waits for this one.
            claimed = !m_queSend.empty() && !m_bWriteInFlight && !m_bSyncWriting && m_nSyncWaiting == 0 &&
                      !m_bSendFailed;
            if (claimed) {
                m_bWriteInFlight = true;
                item = m_queSend.front();
            }
        }
        if (claimed) {
            const std::uint8_t* bytes = nullptr;
            std::uint32_t size = 0;
            StorageBytes(item.data, bytes, size);
            const int handle = m_pImpl->socket.native_handle();
            std::uint32_t written = item.written;
            while (written < size) {
                const ssize_t n = ::send(handle, bytes + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    written += static_cast<std::uint32_t>(n);
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;  // full, or failed: the strand's write takes over and reports it
            }
            std::lock_guard queueLock(m_queueMutex);
            const bool ours = !m_bSendFailed && !m_queSend.empty() && m_queSend.front().sequence == item.sequence;
            if (!ours) {
                // The sends failed meanwhile: nothing is left to write.
                m_bWritePosted = false;
                post = false;
            } else if (written == size) {
                m_nUnsentBytes.store(m_nUnsentBytes.load() - (size - item.written));
                m_queSend.pop_front();
                PostDataSent(size, item.data);
                post = !m_queSend.empty();
                m_bWritePosted = post;
                // A Close that came meanwhile waits for this write to end the queue.
                closeNow = !post && m_bDraining.load();
            } else {
                m_nUnsentBytes.store(m_nUnsentBytes.load() - (written - item.written));
                m_queSend.front().written = written;
            }
            m_bWriteInFlight = false;
            m_cvSend.notify_all();
        }
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        if (claimed) {
            // The strand's write goes on from what is recorded as written.
            std::lock_guard queueLock(m_queueMutex);
            m_bWriteInFlight = false;
            m_cvSend.notify_all();
        }
    }
    try {
        if (post)
            asio::post(m_pImpl->strand, [self = shared_from_this(), generation] { self->DoSend(generation); });
        else if (closeNow)
            PostCloseSocket(generation);
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::OnSendLimitPassed(std::size_t unsent, std::uint32_t size)
{
    // A computer can connect and read nothing again and again.
    if (const auto count = AdmitPeerLine(kLineSendLimit))
        Log(orvel::log::Warning, "COrvelAsioTCPSocket::Send - " + GetSocketDescription() + " holds " +
                                     std::to_string(unsent) + " unsent bytes; " + std::to_string(size) +
                                     " more would pass its limit of " + std::to_string(m_nSendLimit.load()) +
                                     " bytes: the peer is not reading, connection dropped." + *count);
    // Thrown away first, so that the close below does not wait for a peer
    // that reads nothing.
    const bool first = FailSends();
    Close();
    if (first) {
        auto self = shared_from_this();
        asio::post(m_pImpl->io,
                   [self] { self->HandleSocketError(NetworkErrorCategory::eSend, asio::error::no_buffer_space); });
    }
}

void COrvelAsioTCPSocket::LogPeerLine(int level, std::uint32_t line, const char* text) const
{
    if (const auto count = AdmitPeerLine(line))
        Log(level, text + *count);
}

void COrvelAsioTCPSocket::DoSend(std::uint32_t generation)
{
    // A write posted for an earlier connection: Connect reset the queue.
    if (generation != m_nGeneration.load())
        return;
    {
        std::lock_guard lock(m_queueMutex);
        m_bWritePosted = false;
    }
    Write();
}

bool COrvelAsioTCPSocket::Write()
{
    try {
        std::lock_guard lock(m_socketMutex);
        if (!CanWrite()) {
            // A completion that went on to the next write can come after the
            // drained queue let the socket shut: then nothing was refused.
            bool refused = false;
            {
                std::lock_guard queueLock(m_queueMutex);
                refused = !m_queSend.empty();
            }
            if (refused)
                LogPeerLine(orvel::log::Warning, kLineWriteClosed, "COrvelAsioTCPSocket::Write - socket is closed.");
            FailSends();  // nothing queued will be written any more
            return false;
        }
        SendItem item;
        if (!FrontSendItem(item))
            return false;  // written already, or another write or a synchronous send is under way
        const std::uint8_t* bytes = nullptr;
        std::uint32_t size = 0;
        StorageBytes(item.data, bytes, size);

        auto self = shared_from_this();
        std::shared_ptr<Timer> timer;
        if (item.timeout) {
            timer = std::make_shared<Timer>(m_pImpl->io, std::chrono::seconds(item.timeout));
            timer->async_wait([self](const error_code& e) { self->OnSendTimedOut(e); });
        }
        const std::uint32_t generation = m_nGeneration.load();
        asio::async_write(m_pImpl->socket, asio::buffer(bytes + item.written, size - item.written),
                          [self, data = item.data, timer, generation](const error_code& e, std::size_t written) {
                              self->OnWriteCompleted(e, written, data, timer, generation);
                          });
        return true;
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        FailSends();
        return false;
    }
}

void COrvelAsioTCPSocket::OnWriteCompleted(const error_code& error, std::size_t bytes,
                                           const std::shared_ptr<IOrvelStorage>& data,
                                           const std::shared_ptr<Timer>& timer, std::uint32_t generation)
{
    try {
        if (timer)
            timer->cancel();
        if (generation != m_nGeneration.load())
            return;
        if (error || !CanWrite()) {
            // Whatever was queued behind the failed write can no longer keep
            // its order: it is dropped, and the failure is told once (not
            // while closing: the owner has let the connection go).
            const bool draining = m_bDraining.load();
            if (FailSends() && !draining && GetState() != SocketState::eClosing)
                HandleSocketError(NetworkErrorCategory::eSend, error);
            if (draining)
                PostCloseSocket(generation);
            return;
        }
        if (PopSendItem(static_cast<std::uint32_t>(bytes), data)) {
            PostCloseSocket(generation);  // a closing connection has written its last byte
            return;
        }
        ContinueWrites();
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::OnSendTimedOut(const error_code& error)
{
    try {
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            Log(orvel::log::Error, "COrvelAsioTCPSocket::OnSendTimedOut - called with: " + Describe(error));
            return;
        }
        HandleSocketError(NetworkErrorCategory::eSendTimedOut, error_code());
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::SendSync(const std::shared_ptr<IOrvelStorage>& data)
{
    try {
        if (!IsConnected()) {
            LogPeerLine(orvel::log::Warning, kLineSyncClosed, "COrvelAsioTCPSocket::SendSync - socket is closed.");
            return false;
        }
        const std::uint8_t* bytes = nullptr;
        std::uint32_t size = 0;
        if (!StorageBytes(data, bytes, size)) {
            Log(orvel::log::Error, "COrvelAsioTCPSocket::SendSync - invalid data.");
            return false;
        }
        auto self = shared_from_this();
        const std::uint32_t generation = m_nGeneration.load();

        // Wait only for a write already handed to the system; what was queued
        // before this call and not yet started is written here, ahead of our
        // bytes, so no network thread has to be free for it.
        std::vector<SendItem> earlier;
        {
            std::unique_lock lock(m_queueMutex);
            const std::uint64_t limit = m_nNextSequence;
            ++m_nSyncWaiting;
            m_cvSend.wait(lock, [&] {
                return m_bSendFailed || m_bSendClosed || generation != m_nGeneration.load() ||
                       (!m_bWriteInFlight && !m_bSyncWriting);
            });
            --m_nSyncWaiting;
            if (m_bSendFailed || m_bSendClosed || generation != m_nGeneration.load()) {
                const bool failed = m_bSendFailed;
                lock.unlock();
                if (failed)
                    LogPeerLine(orvel::log::Warning, kLineSyncFailedBefore,
                                "COrvelAsioTCPSocket::SendSync - an earlier send failed.");
                else
                    LogPeerLine(orvel::log::Warning, kLineSyncClosed,
                                "COrvelAsioTCPSocket::SendSync - socket is closed.");
                return false;
            }
            m_bSyncWriting = true;
            while (!m_queSend.empty() && m_queSend.front().sequence < limit) {
                m_nUnsentBytes.store(m_nUnsentBytes.load() - (m_queSend.front().size - m_queSend.front().written));
                earlier.push_back(std::move(m_queSend.front()));
                m_queSend.pop_front();
            }
        }

        error_code error;
        for (const auto& item : earlier) {
            const std::uint8_t* itemBytes = nullptr;
            std::uint32_t itemSize = 0;
            StorageBytes(item.data, itemBytes, itemSize);
            asio::write(m_pImpl->socket, asio::buffer(itemBytes + item.written, itemSize - item.written), error);
            if (error)
                break;
            PostDataSent(itemSize, item.data);
        }
        if (!error)
            asio::write(m_pImpl->socket, asio::buffer(bytes, size), error);

        bool firstFailure = false;
        bool startWrite = false;
        {
            std::lock_guard lock(m_queueMutex);
            m_bSyncWriting = false;
            if (error) {
                firstFailure = !m_bSendFailed;
                m_bSendFailed = true;
                m_queSend.clear();
                m_nUnsentBytes.store(0);
            } else if (!m_bSendFailed && !m_bSendClosed && !m_bWriteInFlight && !m_bWritePosted &&
                       m_nSyncWaiting == 0 && !m_queSend.empty()) {
                m_bWritePosted = true;
                startWrite = true;
            }
            m_cvSend.notify_all();
        }
        if (startWrite)
            asio::post(m_pImpl->strand, [self, generation] { self->DoSend(generation); });
        if (!error)
            return true;
        if (error == asio::error::operation_aborted) {
            LogPeerLine(orvel::log::Warning, kLineSyncAborted,
                        "COrvelAsioTCPSocket::SendSync - getting operation_aborted, socket operations "
                        "were cancelled/aborted.");
        } else {
            if (const auto count = AdmitPeerLine(kLineSyncFailed))
                Log(orvel::log::Error, "COrvelAsioTCPSocket::SendSync - failed with: " + Describe(error) + *count);
            if (firstFailure) {
                // Sinks hear of failures on a network thread, never on the caller's.
                asio::post(m_pImpl->io, [self, error] { self->HandleSocketError(NetworkErrorCategory::eSend, error); });
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelAsioTCPSocket::IsSyncSendUnderWay()
{
    std::lock_guard lock(m_queueMutex);
    return m_nSyncWaiting != 0 || m_bSyncWriting;
}

std::uint32_t COrvelAsioTCPSocket::GetIPAddress(bool remote)
{
    try {
        if (const std::uint32_t accepted = remote ? m_nAcceptedPeer.load() : 0)
            return accepted;
        std::lock_guard lock(m_socketMutex);
        if (!IsConnected()) {
            LogPeerLine(orvel::log::Warning, kLineAddressClosed,
                        "COrvelAsioTCPSocket::GetIPAddress - socket is closed.");
            return 0;
        }
        error_code error;
        const auto endpoint = remote ? m_pImpl->socket.remote_endpoint(error) : m_pImpl->socket.local_endpoint(error);
        if (error) {
            // A peer that resets the connection at once has no endpoint left.
            if (remote)
                LogPeerLine(orvel::log::Error, kLineAddressFailed,
                            "COrvelAsioTCPSocket::GetIPAddress - failed to retrive socket remote endpoint.");
            else
                Log(orvel::log::Error, "COrvelAsioTCPSocket::GetIPAddress - failed to retrive socket local endpoint.");
            return 0;
        }
        return orvel::GetIPAddress(endpoint.address());
    }
    ORVEL_CATCH_ALL(0)
}

std::uint16_t COrvelAsioTCPSocket::GetPort(bool remote)
{
    try {
        std::lock_guard lock(m_socketMutex);
        if (!IsConnected())
            return 0;
        error_code error;
        const auto endpoint = remote ? m_pImpl->socket.remote_endpoint(error) : m_pImpl->socket.local_endpoint(error);
        return error ? 0 : endpoint.port();
    }
    ORVEL_CATCH_ALL(0)
}

void COrvelAsioTCPSocket::DisableNagle()
{
    // Every write is a whole message, and answers follow one another closely
    // (a join response, then the command): held back until the peer's
    // delayed acknowledgement of the previous one, the next would wait up to
    // 40 ms.
    error_code ignored;
    m_pImpl->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void COrvelAsioTCPSocket::OnAccepted(std::uint32_t peer)
{
    std::lock_guard lock(m_socketMutex);
    m_bOpen.store(true);
    ResetSendQueue();
    m_nBuffered.store(0);
    error_code ignored;
    m_pImpl->socket.native_non_blocking(true, ignored);
    DisableNagle();
    // A student's connections are held for the lesson, some silent for long
    // (a viewer of a still screen): one whose computer vanished without a
    // reset must not keep its place until a send stalls.
    platform::net::FindDeadPeerWithin(m_pImpl->socket.native_handle());
    m_nAcceptedPeer.store(peer);
    // Connected from here on, so that the listener's sink may already send
    // (or close) while it takes the connection over; reading starts later.
    SetState(SocketState::eConnected);
}

bool COrvelAsioTCPSocket::StartReceiving()
{
    try {
        // Accepted sockets are connected already; a closing one stays closing.
        if (m_bOpen.load())
            ChangeState(SocketState::eClosed, SocketState::eConnected);
        return Receive();
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPSocket::OnEventsSet()
{
    try {
        std::lock_guard lock(m_socketMutex);
        if (m_bReadPaused && IsConnected())
            StartRead(m_nPausedBytes, false);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::Receive()
{
    return StartRead(0, true);
}

std::shared_ptr<COrvelAsioTCPSocket::Timer> COrvelAsioTCPSocket::ArmReceiveTimer()
{
    const std::uint32_t timeout = GetTimeout();
    if (timeout == 0)
        return {};
    auto timer = std::make_shared<Timer>(m_pImpl->io, std::chrono::seconds(timeout));
    timer->async_wait([self = shared_from_this()](const error_code& e) { self->OnReceiveTimedOut(e); });
    return timer;
}

void COrvelAsioTCPSocket::RestartReceiveTimer(Timer& timer)
{
    // Only the read under way touches its timer: this runs in its completion.
    const std::uint32_t timeout = GetTimeout();
    if (timeout == 0) {
        timer.cancel();
        return;
    }
    timer.expires_after(std::chrono::seconds(timeout));
    timer.async_wait([self = shared_from_this()](const error_code& e) { self->OnReceiveTimedOut(e); });
}

bool COrvelAsioTCPSocket::StartRead(std::uint32_t bytesSoFar, bool fromInside)
{
    try {
        std::uint32_t generation = 0;
        {
            std::lock_guard lock(m_socketMutex);
            if (!IsConnected()) {
                LogPeerLine(orvel::log::Warning, kLineReceiveClosed,
                            "COrvelAsioTCPSocket::Receive - socket is closed.");
                return false;
            }
            m_bReadPaused = false;
            generation = m_nGeneration.load();
        }
        auto timer = ArmReceiveTimer();
        // The sink is asked on a network thread, never inside a call its owner
        // made (which may hold the owner's own locks).
        if (fromInside && m_pImpl->io.get_executor().running_in_this_thread()) {
            ContinueRead(timer, bytesSoFar, error_code(), generation);
        } else {
            asio::post(m_pImpl->io, [self = shared_from_this(), timer, bytesSoFar, generation] {
                self->ContinueRead(timer, bytesSoFar, error_code(), generation);
            });
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPSocket::ContinueRead(std::shared_ptr<Timer> timer, std::uint32_t bytesSoFar, error_code error,
                                       std::uint32_t generation)
{
    try {
        std::uint32_t needed = 0;
        std::uint64_t frameSize = 0;
        // Frames already read ahead are handed over here, one after the other,
        // without a read or a trip through the scheduler.
        for (;;) {
            if (generation != m_nGeneration.load()) {
                if (timer)
                    timer->cancel();
                return;
            }
            bool noEvents = false;
            needed = CompletionCondition(error, bytesSoFar, noEvents);
            if (needed == 0) {
                if (noEvents) {
                    PauseReading(bytesSoFar, timer);
                    return;
                }
                if (!OnReadCompleted(error, bytesSoFar, timer))
                    return;
                timer = ArmReceiveTimer();
                bytesSoFar = 0;
                continue;
            }
            frameSize = static_cast<std::uint64_t>(bytesSoFar) + needed;
            if (frameSize > m_nFrameLimit.load()) {
                OnFrameTooLarge(frameSize, timer);
                return;
            }
            if (!m_bWindowOpen.load() && m_nReadAtDoor + frameSize > m_nWindowBytes &&
                HoldAtWindow(bytesSoFar, timer))
                return;
            const std::uint32_t buffered = m_nBuffered.load();
            if (buffered <= bytesSoFar)
                break;
            // As if a read had returned what was read ahead, up to what the frame needs.
            bytesSoFar = static_cast<std::uint32_t>(std::min<std::uint64_t>(frameSize, buffered));
        }
        // Room for what has come and as much again, not for what the peer
        // says is coming: a header that announces megabytes costs bytes
        // until they arrive.
        GrowReadBuffer(std::min<std::uint64_t>(
            frameSize, std::max<std::uint64_t>(kInitialReadBufferSize,
                                               2 * static_cast<std::uint64_t>(std::max(bytesSoFar, m_nBuffered.load())))));

        std::lock_guard lock(m_socketMutex);
        if (!m_bOpen.load()) {
            if (timer)
                timer->cancel();
            return;  // closed between two parts of the frame: silent, as a cancelled read
        }
        // What the frame needs and whatever else fits the buffer as it is:
        // the sink is still asked exactly as if every read had stopped where
        // its frame ends.
        m_pImpl->socket.async_read_some(
            asio::buffer(m_spReadBuffer->data() + bytesSoFar, m_spReadBuffer->size() - bytesSoFar),
            [self = shared_from_this(), timer, bytesSoFar, needed, generation](const error_code& e, std::size_t read) {
                if (generation == self->m_nGeneration.load())
                    self->m_nBuffered.store(bytesSoFar + static_cast<std::uint32_t>(read));
                // The time allowed is for a silence, not for a frame: a large
                // frame that keeps coming slowly keeps its connection.
                if (!e && read > 0 && timer)
                    self->RestartReceiveTimer(*timer);
                const auto counted = static_cast<std::uint32_t>(std::min<std::size_t>(read, needed));
                self->ContinueRead(timer, bytesSoFar + counted, e, generation);
            });
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        if (timer)
            timer->cancel();
    }
}

std::uint32_t COrvelAsioTCPSocket::CompletionCondition(const error_code& error, std::uint32_t bytesSoFar,
                                                       bool& noEvents)
{
    try {
        const SocketState state = GetState();
        if (state == SocketState::eClosing || state == SocketState::eClosed)
            return 0;
        if (error) {
            HandleSocketError(NetworkErrorCategory::eReceiveCompletion, error);
            return 0;
        }
        if (auto events = GetEvents())
            return events->GetCompletionCondition(bytesSoFar, *m_spReadBuffer);
        noEvents = true;
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

bool COrvelAsioTCPSocket::OnReadCompleted(const error_code& error, std::uint32_t bytes,
                                          const std::shared_ptr<Timer>& timer)
{
    try {
        if (timer)
            timer->cancel();
        const SocketState state = GetState();
        if (state == SocketState::eClosing || state == SocketState::eClosed)
            return false;
        if (error) {
            HandleSocketError(NetworkErrorCategory::eReceive, error);
            return false;
        }
        if (!IsConnected()) {
            HandleSocketError(NetworkErrorCategory::eReceive, error_code());
            return false;
        }
        if (bytes == 0) {
            // A frame of nothing would be asked for again at once, without end.
            Log(orvel::log::Error, "COrvelAsioTCPSocket::OnReadCompleted - events handler asked for an empty frame, "
                                   "reading stopped.");
            return false;
        }
        auto events = GetEvents();
        if (!events) {
            PauseReading(bytes, nullptr);  // the frame waits for the next sink
            return false;
        }
        const bool first = m_nFrameLimit.load() < kReadBufferSize;
        if (first && !PassDoor())
            return false;
        if (!m_bWindowOpen.load())
            CountAtDoor(bytes);
        try {
            events->OnDataReceived(bytes, *m_spReadBuffer, shared_from_this());
        } catch (...) {
            orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        }
        // What was read beyond the frame begins the next one.
        const std::uint32_t buffered = m_nBuffered.load();
        const std::uint32_t ahead = buffered > bytes ? buffered - bytes : 0;
        if (ahead)
            std::memmove(m_spReadBuffer->data(), m_spReadBuffer->data() + bytes, ahead);
        m_nBuffered.store(ahead);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelAsioTCPSocket::OnFrameTooLarge(std::uint64_t frameSize, const std::shared_ptr<Timer>& timer)
{
    if (timer)
        timer->cancel();
    const std::uint32_t limit = m_nFrameLimit.load();
    if (limit < kReadBufferSize) {
        // Not the port's first message: the door closes the connection.
        ShutAtDoor("a first frame of " + std::to_string(frameSize) + " bytes, larger than the port's first message of " +
                   std::to_string(limit) + " bytes");
        return;
    }
    // The stream can no longer be cut into frames: reading stops here and the
    // sink decides what becomes of the connection.
    HandleNetworkError(NetworkErrorCategory::eReceive, GetSocketDescription(), ErrorCode::eMessageSize,
                       "frame of " + std::to_string(frameSize) + " bytes does not fit the receive buffer of " +
                           std::to_string(kReadBufferSize) + " bytes");
}

void COrvelAsioTCPSocket::PauseReading(std::uint32_t bytesSoFar, const std::shared_ptr<Timer>& timer)
{
    try {
        if (timer)
            timer->cancel();
        const SocketState state = GetState();
        if (state == SocketState::eClosing || state == SocketState::eClosed)
            return;
        {
            std::lock_guard lock(m_socketMutex);
            if (!GetEvents()) {
                // Without a sink every read would end at once: wait for
                // SetEvents, keeping what was read for the sink that comes.
                m_bReadPaused = true;
                m_nPausedBytes = bytesSoFar;
                LogPeerLine(orvel::log::Warning, kLineNoEventsHandler,
                            "COrvelAsioTCPSocket::OnReadCompleted - no events handler, reading waits for one.");
                return;
            }
        }
        StartRead(bytesSoFar, true);  // a sink was set while we were asking
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::GrowReadBuffer(std::uint64_t size)
{
    auto& buffer = *m_spReadBuffer;
    if (buffer.size() >= size)
        return;
    // To the next power of two: room to read the following frame's start
    // along with this one's end.
    std::size_t grown = std::max<std::size_t>(kInitialReadBufferSize, buffer.size());
    while (grown < size)
        grown *= 2;
    buffer.resize(std::min<std::size_t>(grown, kReadBufferSize));
    g_nReadBufferBytes.fetch_add(buffer.size() - m_nReadBufferSize.exchange(buffer.size()));
}

void COrvelAsioTCPSocket::OnReceiveTimedOut(const error_code& error)
{
    try {
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            Log(orvel::log::Error, "COrvelAsioTCPSocket::OnReceiveTimedOut - called with error: " + Describe(error));
            return;
        }
        HandleSocketError(NetworkErrorCategory::eReceiveTimedOut, error_code());
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::EnterDoor(std::shared_ptr<COrvelDoorTicket> ticket)
{
    try {
        if (!ticket)
            return;
        std::lock_guard lock(m_socketMutex);
        const std::uint32_t first = ticket->GetRule().nFirstMessageMaxBytes;
        if (first != 0)
            m_nFrameLimit.store(std::min(first, kReadBufferSize));
        const auto deadline = ticket->FirstDeadline();
        m_nWindowBytes = ticket->WindowBytes();
        m_nReadAtDoor = 0;
        m_bWindowPaused = false;
        m_bWindowOpen.store(false);
        m_spDoorTicket = std::move(ticket);
        ArmDoorTimer(deadline);
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::ArmDoorTimer(std::chrono::steady_clock::time_point when)
{
    m_pImpl->doorTimer.expires_at(when);
    m_pImpl->doorTimer.async_wait([self = shared_from_this()](const error_code& e) { self->OnDoorDeadline(e); });
}

void COrvelAsioTCPSocket::OnDoorDeadline(const error_code& error)
{
    try {
        if (error == asio::error::operation_aborted)
            return;
        std::optional<std::string> why;
        {
            std::lock_guard lock(m_socketMutex);
            if (!m_spDoorTicket)
                return;
            std::optional<std::chrono::steady_clock::time_point> next;
            why = m_spDoorTicket->CheckDeadline(next);
            if (!why && next)
                ArmDoorTimer(*next);
        }
        if (why)
            ShutAtDoor(*why);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::PassDoor()
{
    std::shared_ptr<COrvelDoorTicket> ticket;
    {
        std::lock_guard lock(m_socketMutex);
        ticket = m_spDoorTicket;
    }
    std::string why;
    if (ticket && !ticket->Identify(why)) {
        ShutAtDoor(why);
        return false;
    }
    m_nFrameLimit.store(kReadBufferSize);
    return true;
}

void COrvelAsioTCPSocket::MarkAtDoor(DoorMark mark)
{
    try {
        {
            std::lock_guard lock(m_socketMutex);
            if (!m_spDoorTicket)
                return;
            // A new deadline (joining, sent away) is watched from now on.
            if (const auto next = m_spDoorTicket->Mark(mark))
                ArmDoorTimer(*next);
        }
        if (mark == DoorMark::eJoined)
            OpenAtDoor();
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::HoldAtWindow(std::uint32_t bytesSoFar, const std::shared_ptr<Timer>& timer)
{
    std::lock_guard lock(m_socketMutex);
    // Asked under the socket's lock, which OpenAtDoor takes too: the door
    // opens the window either before this (and reading goes on) or after
    // (and finds reading held).
    if (m_spDoorTicket && m_spDoorTicket->IsWindowed()) {
        if (timer)
            timer->cancel();
        m_bWindowPaused = true;
        m_nPausedBytes = bytesSoFar;
        return true;
    }
    m_bWindowOpen.store(true);
    return false;
}

void COrvelAsioTCPSocket::CountAtDoor(std::uint32_t bytes)
{
    // What a connection sends before its join buys it nothing at the door:
    // only the window it is read.
    m_nReadAtDoor = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{m_nReadAtDoor} + bytes, std::numeric_limits<std::uint32_t>::max()));
}

void COrvelAsioTCPSocket::OpenAtDoor()
{
    try {
        // On a network thread, never inside the door or the caller's locks.
        asio::post(m_pImpl->io, [self = shared_from_this()] {
            try {
                std::optional<std::uint32_t> paused;
                {
                    std::lock_guard lock(self->m_socketMutex);
                    self->m_bWindowOpen.store(true);
                    if (self->m_bWindowPaused) {
                        self->m_bWindowPaused = false;
                        if (self->IsConnected())
                            paused = self->m_nPausedBytes;
                    }
                }
                if (paused)
                    self->StartRead(*paused, false);
            }
            ORVEL_CATCH_ALL()
        });
    }
    ORVEL_CATCH_ALL()
}

bool COrvelAsioTCPSocket::IsHeldAtWindow()
{
    std::lock_guard lock(m_socketMutex);
    return m_bWindowPaused;
}

void COrvelAsioTCPSocket::ShutAtDoor(const std::string& why)
{
    try {
        // On a network thread, never inside the door or the caller's locks.
        asio::post(m_pImpl->io, [self = shared_from_this(), why] {
            try {
                const SocketState state = self->GetState();
                if (state == SocketState::eClosing || state == SocketState::eClosed)
                    return;
                self->HandleNetworkError(NetworkErrorCategory::eReceive, self->GetSocketDescription(),
                                         ErrorCode::eConnectionAborted, why);
                self->Close();
            }
            ORVEL_CATCH_ALL()
        });
    }
    ORVEL_CATCH_ALL()
}

void COrvelAsioTCPSocket::HandleSocketError(NetworkErrorCategory category, const error_code& error)
{
    try {
        std::string text;
        const ErrorCode code = ToErrorCode(error, text);
        HandleNetworkError(category, GetSocketDescription(), code, text);
    }
    ORVEL_CATCH_ALL()
}

std::string COrvelAsioTCPSocket::GetSocketDescription()
{
    try {
        std::lock_guard lock(m_socketMutex);
        std::string part;
        error_code error;
        const auto local = m_pImpl->socket.local_endpoint(error);
        if (!error)
            part = "local address " + orvel::EndpointToString(local.address(), local.port());
        const auto remote = m_pImpl->socket.remote_endpoint(error);
        if (!error) {
            if (!part.empty())
                part += " - ";
            part += "remote address " + orvel::EndpointToString(remote.address(), remote.port());
        }
        std::string text = "TCP socket";
        if (!part.empty())
            text += " [" + part + "]";
        return text;
    }
    ORVEL_CATCH_ALL(std::string())
}

void COrvelAsioTCPSocket::ResetSendQueue()
{
    std::lock_guard lock(m_queueMutex);
    m_queSend.clear();
    m_nUnsentBytes.store(0);
    m_bWritePosted = false;
    m_bWriteInFlight = false;
    m_bSendFailed = false;
    m_bSendClosed = false;
    m_cvSend.notify_all();
}

bool COrvelAsioTCPSocket::PushSendItem(SendItem item)
{
    item.sequence = m_nNextSequence++;
    m_nUnsentBytes.store(m_nUnsentBytes.load() + item.size);
    m_queSend.push_back(std::move(item));
    if (m_bWritePosted || m_bWriteInFlight || m_bSyncWriting || m_nSyncWaiting != 0)
        return false;
    m_bWritePosted = true;
    return true;
}

bool COrvelAsioTCPSocket::FrontSendItem(SendItem& item)
{
    // One write in flight, and none beside a synchronous send: this decision
    // and the one of SendSync are taken under the same mutex.
    std::lock_guard lock(m_queueMutex);
    if (m_queSend.empty() || m_bWriteInFlight || m_bSyncWriting || m_nSyncWaiting != 0 || m_bSendFailed)
        return false;
    m_bWriteInFlight = true;
    item = m_queSend.front();
    return true;
}

bool COrvelAsioTCPSocket::PopSendItem(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& data)
{
    std::lock_guard lock(m_queueMutex);
    if (!m_queSend.empty()) {
        const SendItem& front = m_queSend.front();
        m_nUnsentBytes.store(m_nUnsentBytes.load() - (front.size - front.written));
        bytes += front.written;  // the sink hears of the whole item
        m_queSend.pop_front();
    }
    // Posted before the write counts as done, so that the sink hears of its
    // sends in their order even when a SendSync writes what queued up next.
    PostDataSent(bytes, data);
    // Cleared before the sink hears of the send, so that a SendSync from
    // inside OnDataSent does not wait for itself.
    m_bWriteInFlight = false;
    m_cvSend.notify_all();
    return m_bDraining.load() && m_queSend.empty();
}

void COrvelAsioTCPSocket::PostDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& data)
{
    asio::post(m_pImpl->sentStrand, [self = shared_from_this(), bytes, data] {
        try {
            if (auto events = self->GetEvents())
                events->OnDataSent(bytes, data);
        }
        ORVEL_CATCH_ALL()
    });
}

void COrvelAsioTCPSocket::ContinueWrites()
{
    {
        std::lock_guard lock(m_queueMutex);
        // A write posted to the strand starts the next one there.
        if (m_bWritePosted || m_bWriteInFlight || m_bSyncWriting || m_nSyncWaiting != 0 || m_bSendFailed ||
            m_queSend.empty())
            return;
    }
    Write();
}

bool COrvelAsioTCPSocket::FailSends()
{
    std::lock_guard lock(m_queueMutex);
    const bool first = !m_bSendFailed;
    m_bSendFailed = true;
    m_queSend.clear();
    m_nUnsentBytes.store(0);
    m_bWriteInFlight = false;
    m_cvSend.notify_all();
    return first;
}

void COrvelAsioTCPSocket::WaitForSyncWriter()
{
    std::unique_lock lock(m_queueMutex);
    m_cvSend.wait(lock, [this] { return !m_bSyncWriting; });
}
