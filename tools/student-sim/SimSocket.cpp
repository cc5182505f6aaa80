/*
 * Opens TCP client connections and moves whole buffers over them, looping because one send or recv
 * may handle just a part. ConnectTcp gives its caller a descriptor to close, while the other
 * functions borrow one and keep no state between calls. When they return false, some of the bytes
 * may already have been moved.
 */
#include "tools/student-sim/SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::sim {

int ConnectTcp(const std::string& address, std::uint16_t port, const std::string& source, int receiveBuffer)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Set before connect, because TCP settles the window scaling during its handshake.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    if (!source.empty()) {
        sockaddr_in local{};
        // sin_port stays 0, so the source address is fixed but the system still picks the port.
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd >= 0;
}

bool WriteAllBefore(int fd, const std::vector<std::uint8_t>& bytes, std::chrono::steady_clock::time_point deadline)
{
    std::size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Worked out afresh on each turn, so retries share one deadline. Less than a millisecond
        // left rounds down to 0 and counts as over.
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 || (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))))
            return false;
        if (ready == 0)
            continue;
        // Writable means room for some bytes, not for the whole rest; without MSG_DONTWAIT this
        // send could block past the deadline.
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd >= 0;
}

// Reads exactly `size` bytes; false on end of stream, error or time-out
// (a negative timeout waits for ever).
bool ReadExactly(int fd, std::uint8_t* data, std::size_t size, int timeoutMs, const std::atomic<bool>* stop)
{
    std::size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        // With stop the wait is cut into 50 ms slices to notice the flag soon, and timeoutMs goes
        // unused. Without it each wait gets the full timeoutMs, so that limits a silence and not
        // the total time.
        const int ready = ::poll(&p, 1, stop ? 50 : timeoutMs);
        if (stop && stop->load())
            return false;
        if (ready < 0)
            return false;
        if (ready == 0) {
            if (stop)
                continue;
            return false;
        }
        const auto n = ::recv(fd, data + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace orvel::sim
