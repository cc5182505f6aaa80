/*
 * Builds the frames of the thumbnail port in memory and carries them over one TCP socket. The
 * frame functions touch no connection: they return finished bytes, numbers low byte first, with a
 * leading length that counts the whole frame. The student class shares one descriptor among its
 * methods, -1 while there is no connection, so Connect has to succeed before a send can.
 * Identification goes through the same Send as other frames, and the destructor closes whatever is
 * still open.
 */
#include "tools/student-sim/SimThumbnailStudent.h"
#include "tools/student-sim/SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace orvel::sim {

namespace {

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // Low byte first whatever the host's byte order: 0x0000008C is stored as 8C 00 00 00. The four
    // bytes must already exist, so callers size the buffer first.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutU16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

Bytes ThumbnailIdentification(std::uint16_t mcsId)
{
    Bytes frame(16, 0);
    PutU32(frame, 0, 16);
    PutU16(frame, 12, mcsId);
    return frame;
}

Bytes ThumbnailFrame(const std::uint32_t (&header)[5], const Bytes& picture)
{
    Bytes frame(28, 0);
    // The length includes the 28 header bytes: a 100-byte picture gives 128.
    PutU32(frame, 0, static_cast<std::uint32_t>(28 + picture.size()));
    frame[4] = 5;
    for (int i = 0; i < 5; ++i)
        PutU32(frame, 8 + 4 * i, header[i]);
    frame.insert(frame.end(), picture.begin(), picture.end());
    return frame;
}

Bytes LiveViewFrame(std::uint32_t reserved, std::uint32_t field1, std::uint16_t field3, std::uint16_t field2,
                    const std::vector<LiveViewChunk>& chunks)
{
    Bytes frame(28, 0);
    frame[4] = 6;
    PutU32(frame, 8, reserved);
    PutU32(frame, 12, field1);
    PutU16(frame, 16, field3);
    PutU16(frame, 18, field2);
    PutU32(frame, 20, 8);
    PutU32(frame, 24, static_cast<std::uint32_t>(chunks.size()));
    for (const auto& chunk : chunks) {
        Bytes head(12, 0);
        PutU32(head, 0, static_cast<std::uint32_t>(chunk.data.size()));
        PutU16(head, 4, chunk.x);
        PutU16(head, 6, chunk.y);
        PutU16(head, 8, chunk.width);
        PutU16(head, 10, chunk.height);
        frame.insert(frame.end(), head.begin(), head.end());
        frame.insert(frame.end(), chunk.data.begin(), chunk.data.end());
    }
    // Written last, when the size of all chunks is known: one chunk of 100 bytes gives 28 + 12 +
    // 100 = 140.
    PutU32(frame, 0, static_cast<std::uint32_t>(frame.size()));
    return frame;
}

CSimThumbnailStudent::~CSimThumbnailStudent()
{
    Close();
}

bool CSimThumbnailStudent::Connect(const std::string& address, std::uint16_t port)
{
    m_fd = ConnectTcp(address, port, m_strSource);
    return m_fd >= 0;
}

bool CSimThumbnailStudent::Send(const Bytes& bytes)
{
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns a connection closed by the peer into an error return instead of a SIGPIPE that
        // would end the process.
        const auto n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return m_fd >= 0;
}

bool CSimThumbnailStudent::SendBefore(const Bytes& bytes, std::chrono::steady_clock::time_point deadline)
{
    return WriteAllBefore(m_fd, bytes, deadline);
}

bool CSimThumbnailStudent::SendInPieces(const Bytes& bytes, std::initializer_list<std::size_t> pieces)
{
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        // A piece larger than what is left ends the splitting, and the rest goes out whole: 28
        // bytes with pieces 4 and 30 leave as 4 and 24.
        if (at + piece > bytes.size())
            break;
        if (!Send(Bytes(bytes.begin() + at, bytes.begin() + at + piece)))
            return false;
        at += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return at == bytes.size() || Send(Bytes(bytes.begin() + at, bytes.end()));
}

bool CSimThumbnailStudent::WaitClosed(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::uint8_t sink[256];
    while (m_fd >= 0) {
        // Counted from one fixed deadline, so data that keeps arriving cannot prolong the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const auto n = ::recv(m_fd, sink, sizeof(sink), 0);
        // Zero is the orderly end, a negative result an error such as a reset; both count as
        // closed. The descriptor stays open until Close or Reset.
        if (n <= 0)
            return true;
    }
    return true;
}

void CSimThumbnailStudent::Reset()
{
    if (m_fd >= 0) {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        ::close(m_fd);  // with a zero linger time the close resets the connection
        // Keeps the destructor's Close from closing the same number again, which the system may
        // have given to another socket by then.
        m_fd = -1;
    }
}

void CSimThumbnailStudent::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace orvel::sim
