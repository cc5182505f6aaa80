/*
 * Plays one end of a file-transfer connection, either dialling out with Connect or taking a
 * connection with Listen and then Accept. Both ways start a reader thread that cuts the stream
 * into frames and records handshakes, chunks and a count of the rest. The waits and getters read
 * those records under m_mutex, and the reader signals m_changed after a recorded frame and again
 * when the stream ends. Sending runs on the caller's thread under a mutex of its own, so a blocked
 * send does not stop the recording.
 */
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace orvel::sim {

CSimFileStudent::CSimFileStudent(std::uint32_t mcsId) : m_nMcsId(mcsId) {}

CSimFileStudent::~CSimFileStudent()
{
    Close();
}

bool CSimFileStudent::Connect(const std::string& address, std::uint16_t port)
{
    m_fd = ConnectTcp(address, port, m_strSource);
    if (m_fd < 0)
        return false;
    // m_fd has to be set before the thread starts, because ReadLoop uses it without a lock.
    StartReader();
    return true;
}

bool CSimFileStudent::SendHandShake(std::optional<std::uint32_t> mcsId)
{
    return SendBytes(HandShake(mcsId.value_or(m_nMcsId)));
}

bool CSimFileStudent::Request(const std::string& address, std::uint16_t port)
{
    return Connect(address, port) && SendHandShake();
}

std::uint16_t CSimFileStudent::LocalPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

bool CSimFileStudent::Listen(std::uint16_t port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    socklen_t length = sizeof(local);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(m_listenFd, 4) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // getsockname has written the bound address back over local, so a request for port 0 ends here
    // with the port the system picked.
    m_nListenPort = ntohs(local.sin_port);
    return true;
}

bool CSimFileStudent::Accept(Timeout timeout)
{
    if (m_listenFd < 0)
        return false;
    pollfd waiting{m_listenFd, POLLIN, 0};
    // Zero is a time-out and -1 an error; after either the listening socket stays open for another
    // Accept.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    StartReader();
    return true;
}

std::optional<std::uint32_t> CSimFileStudent::WaitHandShake(Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_handShakes.size() > m_nHandShakesTaken || m_bClosed; });
    // The wait also ends on a closed connection, so the size is tested again; a handshake that
    // came in before the close is still handed out.
    if (m_handShakes.size() <= m_nHandShakesTaken)
        return std::nullopt;
    return m_handShakes[m_nHandShakesTaken++];
}

bool CSimFileStudent::SendChunk(const ChunkFields& chunk)
{
    return SendBytes(Chunk(chunk));
}

bool CSimFileStudent::SendFile(const Bytes& content, const std::u16string& name, std::uint64_t fileId,
                               std::int32_t transferId, std::uint32_t chunkSize)
{
    std::uint64_t offset = 0;
    // The test stands at the end so that empty content still sends one chunk. Ten bytes with a
    // chunkSize of 4 go out at offsets 0, 4 and 8 with lengths 4, 4 and 2. For content that is not
    // empty chunkSize must be above zero, or offset would not advance.
    do {
        ChunkFields chunk;
        chunk.fileSize = content.size();
        chunk.offset = offset;
        chunk.fileId = fileId;
        chunk.fileName = name;
        chunk.transferId = transferId;
        const auto length = std::min<std::uint64_t>(chunkSize, content.size() - offset);
        chunk.data.assign(content.begin() + static_cast<std::ptrdiff_t>(offset),
                          content.begin() + static_cast<std::ptrdiff_t>(offset + length));
        if (!SendChunk(chunk))
            return false;
        offset += length;
    } while (offset < content.size());
    return true;
}

bool CSimFileStudent::SendBytes(const Bytes& bytes)
{
    // Held until the last byte is out, so frames sent from two threads cannot mix in the stream.
    std::lock_guard lock(m_sendMutex);
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const auto n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return m_fd >= 0;
}

void CSimFileStudent::Close()
{
    // The shutdown ends a recv the reader is blocked in, without which the join could wait for
    // ever. The descriptor is closed after the join, so the reader cannot read from a number the
    // system has given out again.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void CSimFileStudent::StartReader()
{
    // No earlier reader may still be joinable here, since assigning over a joinable std::thread
    // terminates the program; Close does the join.
    m_reader = std::thread([this] { ReadLoop(); });
}

bool CSimFileStudent::ReadExactly(std::uint8_t* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const auto n = ::recv(m_fd, data + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void CSimFileStudent::ReadLoop()
{
    // One buffer for every frame: large files pass through without a fresh
    // allocation per chunk.
    Bytes frame(kMaxFrameSize);
    for (;;) {
        if (!ReadExactly(frame.data(), kFrameHeaderSize))
            break;
        // A student cannot resynchronise a broken stream either.
        const auto size = FrameSize(frame.data());
        if (!size)
            break;
        // The size counts the header, so only the rest is still to be read, and it must fit the
        // kMaxFrameSize buffer.
        if (*size > kFrameHeaderSize && !ReadExactly(frame.data() + kFrameHeaderSize, *size - kFrameHeaderSize))
            break;
        // Locked after the blocking reads, so the getters do not wait for the network.
        std::lock_guard lock(m_mutex);
        if (frame[0] == kFrameHandShake) {
            if (const auto id = ReadHandShake(frame.data(), *size))
                m_handShakes.push_back(*id);
            else
                ++m_nOther;
        } else if (auto chunk = ReadChunk(frame.data(), *size, m_bKeepData.load())) {
            // Counted from the size field and not from data.size(), so the total does not depend
            // on the data being kept.
            m_nBytes += chunk->chunkSizeField.value_or(0);
            m_chunks.push_back(std::move(*chunk));
        } else {
            ++m_nOther;
        }
        m_changed.notify_all();
    }
    std::lock_guard lock(m_mutex);
    m_bClosed = true;
    m_closedAt = Clock::now();
    m_changed.notify_all();
}

bool CSimFileStudent::WaitChunks(std::size_t count, Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    // A close ends the wait early, hence the second test: waiting for 3 chunks when the stream
    // ends after 2 gives false at once.
    return m_changed.wait_for(lock, timeout, [&] { return m_chunks.size() >= count || m_bClosed; }) &&
           m_chunks.size() >= count;
}

bool CSimFileStudent::WaitClosed(Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_bClosed; });
}

bool CSimFileStudent::Closed()
{
    std::lock_guard lock(m_mutex);
    return m_bClosed;
}

std::vector<ChunkFields> CSimFileStudent::Chunks()
{
    std::lock_guard lock(m_mutex);
    return m_chunks;
}

std::size_t CSimFileStudent::ChunkCount()
{
    std::lock_guard lock(m_mutex);
    return m_chunks.size();
}

std::uint64_t CSimFileStudent::BytesReceived()
{
    std::lock_guard lock(m_mutex);
    return m_nBytes;
}

Bytes CSimFileStudent::FileBytes()
{
    std::lock_guard lock(m_mutex);
    Bytes file;
    for (const auto& chunk : m_chunks) {
        // The result grows to the furthest end seen: a chunk of 2 bytes at offset 4 makes it 6
        // long, with zeros in bytes 0 to 3 until a chunk fills them. Where chunks overlap, the
        // later arrival wins.
        const std::uint64_t end = chunk.offset + chunk.data.size();
        if (end > file.size())
            file.resize(end);
        std::copy(chunk.data.begin(), chunk.data.end(), file.begin() + static_cast<std::ptrdiff_t>(chunk.offset));
    }
    return file;
}

CSimFileStudent::Clock::time_point CSimFileStudent::ClosedAt()
{
    std::lock_guard lock(m_mutex);
    return m_bClosed ? m_closedAt : Clock::now();
}

std::size_t CSimFileStudent::OtherFrames()
{
    std::lock_guard lock(m_mutex);
    return m_nOther;
}

}  // namespace orvel::sim
