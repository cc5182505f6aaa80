/*
 * Gives the network tests two kinds of endpoint: recording handlers to attach to the program's own
 * sockets, and plain POSIX sockets to act as the other side over loopback. An accepted socket gets
 * its own sink, which frames incoming bytes by a four-byte length and keeps what was received,
 * sent or reported. Callbacks may arrive on other threads than the test's, so recorded state sits
 * behind a mutex and the getters return copies. The test's hooks run outside that mutex.
 */
#include "tests/support/FreePort.h"
#include "tests/network/NetworkTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "command/messages/OrvelBaseStorage.h"

namespace orvel::test {

// The four parts are laid out in memory in the order written, which is network byte order whatever
// the host. On a little-endian machine Ip(10, 0, 0, 2) is therefore the number 0x0200000A.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint16_t FreeTcpPort() { return orvel::test::FreeTestPort(); }
std::uint16_t FreeUdpPort() { return orvel::test::FreeTestPort(); }

std::shared_ptr<COrvelMemStorage> Bytes(const std::string& bytes)
{
    auto storage = std::make_shared<COrvelMemStorage>();
    storage->WriteBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return storage;
}

// The prefix counts the payload alone, not its own four bytes, and goes lowest byte first: 300
// bytes of payload (0x12C) are preceded by 2C 01 00 00.
std::string FrameBytes(const std::string& payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>(length >> (8 * i));
    return frame + payload;
}

std::shared_ptr<COrvelMemStorage> Frame(const std::string& payload)
{
    return Bytes(FrameBytes(payload));
}

// A null storage, one of another class and an empty one all give an empty string, so the result
// alone does not tell them apart.
std::string StorageText(const std::shared_ptr<IOrvelStorage>& storage)
{
    auto* base = dynamic_cast<COrvelBaseStorage*>(storage.get());
    std::uint32_t size = 0;
    if (!base || !base->GetSize(size) || size == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(base->GetAsMemoryBuffer()), size);
}

RecordingSink::RecordingSink() : m_caller(std::this_thread::get_id()) {}

// Call it with m_mutex held. The thread compared against is the one that constructed the sink, and
// the flag is never cleared: one callback on that thread marks the whole run.
void RecordingSink::Note()
{
    if (std::this_thread::get_id() == m_caller)
        m_bOnCaller = true;
}

void RecordingSink::OnConnected(bool& start)
{
    std::lock_guard lock(m_mutex);
    Note();
    ++m_nConnected;
    start = startReceiving;
}

// Answers how many bytes are still wanted, 0 meaning the frame is complete. For a payload of 5 the
// answers are 4 with nothing read, 5 once the prefix is in (9 - 4), and 0 at 9 bytes.
std::uint32_t RecordingSink::GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer)
{
    {
        std::lock_guard lock(m_mutex);
        Note();
        ++m_nConditions;
    }
    if (framing)
        return framing(bytesSoFar, buffer);
    if (bytesSoFar < 4)
        return 4 - bytesSoFar;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.data(), sizeof length);
    // Summed in 64 bits, since a length close to the 32-bit maximum would wrap when the prefix is
    // added.
    const std::uint64_t total = 4ull + length;
    return static_cast<std::uint32_t>(total - bytesSoFar);
}

bool RecordingSink::OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                   const std::shared_ptr<COrvelBaseSocket>& socket)
{
    std::string data(reinterpret_cast<const char*>(buffer.data()), bytes);
    {
        std::lock_guard lock(m_mutex);
        Note();
    }
    // Called without the lock so that the hook may use the sink's getters. The frame is stored
    // only afterwards: once a test sees it in Frames(), the hook for it has returned.
    if (onData)
        onData(data, socket);
    std::lock_guard lock(m_mutex);
    m_frames.push_back(std::move(data));
    return true;
}

// Records short messages as they are and long ones by size, so a failed comparison stays readable:
// 1000 bytes become "<1000 bytes>". A count that differs from the storage's size shows as "<3 of 5
// bytes>".
bool RecordingSink::OnDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& sent)
{
    std::lock_guard lock(m_mutex);
    Note();
    const std::string text = StorageText(sent);
    if (text.size() != bytes)
        m_sent.push_back("<" + std::to_string(bytes) + " of " + std::to_string(text.size()) + " bytes>");
    else
        m_sent.push_back(text.size() <= 64 ? text : "<" + std::to_string(bytes) + " bytes>");
    return true;
}

void RecordingSink::OnTimer()
{
    {
        std::lock_guard lock(m_mutex);
        Note();
        ++m_nTimers;
    }
    if (onTimer)
        onTimer();
}

bool RecordingSink::OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    Note();
    m_errors.push_back({category, code, text});
    return handled;
}

int RecordingSink::Connected() const
{
    std::lock_guard lock(m_mutex);
    return m_nConnected;
}

int RecordingSink::Timers() const
{
    std::lock_guard lock(m_mutex);
    return m_nTimers;
}

int RecordingSink::ConditionCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_nConditions;
}

std::vector<std::string> RecordingSink::Frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<std::string> RecordingSink::Sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

std::vector<SinkError> RecordingSink::Errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

int RecordingSink::ErrorCount(NetworkErrorCategory category) const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& error : m_errors)
        count += error.category == category;
    return count;
}

bool RecordingSink::CalledOnCallerThread() const
{
    std::lock_guard lock(m_mutex);
    return m_bOnCaller;
}

// The sink is attached before the socket is listed or handed to onAccept, so whoever gets the
// socket finds its events already recorded. The entry also keeps how many completion conditions
// had been asked for at that moment.
bool RecordingAcceptor::OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket)
{
    auto sink = std::make_shared<RecordingSink>();
    socket->SetEvents(sink);
    {
        std::lock_guard lock(m_mutex);
        m_accepted.push_back({socket, sink, sink->ConditionCalls()});
    }
    if (onAccept)
        onAccept(socket);
    return true;
}

std::vector<RecordingAcceptor::Accepted> RecordingAcceptor::All() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::size_t RecordingAcceptor::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted.size();
}

RawSocket::~RawSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Closes the descriptor held so far, then leaves the source at -1 so that only one object closes
// the one taken over. Without the self check, assigning an object to itself would close its own
// descriptor.
RawSocket& RawSocket::operator=(RawSocket&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

RawSocket RawSocket::ConnectTcp(std::uint16_t port)
{
    RawSocket socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket.m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return RawSocket();
    return socket;
}

std::uint16_t RawSocket::LocalPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool RawSocket::SendAll(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t sent = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Returns early with what has arrived on timeout, close or error, so callers must check the size.
// It never reads past `count`; later bytes stay in the socket for the next call.
std::string RawSocket::Receive(std::size_t count, std::chrono::milliseconds timeout)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<char> chunk(64 * 1024);
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Must come before poll, for which a negative timeout means waiting without end.
        if (left.count() <= 0)
            break;
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t received = recv(m_fd, chunk.data(), std::min(chunk.size(), count - bytes.size()), 0);
        if (received <= 0)
            break;
        bytes.append(chunk.data(), static_cast<std::size_t>(received));
    }
    return bytes;
}

// Data still arriving is read and dropped until the end shows. A reset counts as closed too, since
// recv then fails.
bool RawSocket::WaitClosed(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return false;
        if (recv(m_fd, chunk, sizeof chunk, 0) <= 0)
            return true;
    }
}

void RawSocket::Reset()
{
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of the
    // normal end of stream.
    linger immediately{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    close(m_fd);
    // Keeps the destructor from closing the number again, which by then may belong to another
    // descriptor.
    m_fd = -1;
}

// The port is left at zero, so the system picks a free one. m_port is set only if both bind and
// listen succeed.
RawListener::RawListener() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_socket.Fd(), 16) == 0)
        m_port = m_socket.LocalPort();
}

RawSocket RawListener::Accept(std::chrono::milliseconds timeout)
{
    pollfd waiting{m_socket.Fd(), POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0)
        return RawSocket();
    return RawSocket(accept(m_socket.Fd(), nullptr, nullptr));
}

}  // namespace orvel::test
