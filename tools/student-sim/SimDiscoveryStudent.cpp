/*
 * Plays a student in the discovery exchange over UDP. Open binds two sockets to one port, one for
 * datagrams sent to the student's own address and one for broadcasts, and starts a thread that
 * passes each datagram to the m_react callback and then queues it. WaitFor, Count and Clear work
 * on that queue under m_mutex, while the sending methods go out through the unicast socket and
 * need a successful Open first.
 */
#include "tools/student-sim/SimDiscoveryStudent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::sim {

namespace {

int BoundSocket(const std::string& address, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    // Lets several sockets on one computer share the port; without it a second student could not
    // bind the same broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Takes numeric IPv4 addresses only, and bind runs only once the text has been parsed. Either
    // failure gives the descriptor back.
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CSimDiscoveryStudent::CSimDiscoveryStudent(StudentIdentity identity, std::string address)
    : m_identity(std::move(identity)), m_address(std::move(address))
{
}

CSimDiscoveryStudent::~CSimDiscoveryStudent()
{
    Close();
}

bool CSimDiscoveryStudent::Open(std::uint16_t port)
{
    if (m_unicastFd >= 0)
        return false;
    m_port = port;
    m_unicastFd = BoundSocket(m_address, port);
    m_broadcastFd = BoundSocket("255.255.255.255", port);
    // One socket without the other is no use here, so Close releases whichever did open and the
    // object can be opened again.
    if (m_unicastFd < 0 || m_broadcastFd < 0) {
        Close();
        return false;
    }
    m_bStop = false;
    m_reader = std::thread([this] { ReadLoop(); });
    return true;
}

void CSimDiscoveryStudent::Close()
{
    // The reader notices this after its current poll, at most about 50 ms when nothing arrives. It
    // is joined before the descriptors close, and the queue is kept.
    m_bStop = true;
    if (m_reader.joinable())
        m_reader.join();
    for (int* fd : {&m_unicastFd, &m_broadcastFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void CSimDiscoveryStudent::ReadLoop()
{
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::uint8_t buffer[65536];
    while (!m_bStop) {
        pollfd fds[2] = {{m_unicastFd, POLLIN, 0}, {m_broadcastFd, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t got = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender),
                                         &length);
            // Drops empty datagrams as well as errors, so neither reaches the callback or the
            // queue.
            if (got <= 0)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
            Datagram datagram{Bytes(buffer, buffer + got), text, i == 1};
            if (m_react)
                m_react(datagram);
            std::lock_guard lock(m_mutex);
            m_received.push_back({std::move(datagram), false});
            m_changed.notify_all();
        }
    }
}

bool CSimDiscoveryStudent::SendRaw(const Bytes& datagram, const std::string& to)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_port);
    // Needs an open socket and a numeric address. The target port is the one given to Open, so
    // both ends use the same number.
    if (m_unicastFd < 0 || inet_pton(AF_INET, to.c_str(), &target.sin_addr) != 1)
        return false;
    return sendto(m_unicastFd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(datagram.size());
}

bool CSimDiscoveryStudent::Announce(const std::string& to)
{
    return SendRaw(StudentAnnounce(m_identity), to);
}

bool CSimDiscoveryStudent::RequestConnection(const std::string& classCode, const std::string& to)
{
    return SendRaw(StudentConnectRequest(classCode, m_identity), to);
}

bool CSimDiscoveryStudent::Leave(const std::string& to)
{
    return SendRaw(StudentLeaving(m_identity.machineId), to);
}

std::optional<CSimDiscoveryStudent::Datagram> CSimDiscoveryStudent::WaitFor(
    std::uint8_t type, const std::function<bool(const Datagram&)>& match, Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    std::optional<Datagram> found;
    // Searches from the oldest entry, so datagrams that came before the call count too. A match is
    // marked taken and satisfies one wait only; the others stay for later calls. On timeout the
    // result is empty. `match` runs with m_mutex held.
    m_changed.wait_for(lock, timeout, [&] {
        for (auto& entry : m_received) {
            const Bytes& bytes = entry.datagram.bytes;
            if (entry.taken || bytes.empty() || bytes[0] != type || (match && !match(entry.datagram)))
                continue;
            entry.taken = true;
            found = entry.datagram;
            return true;
        }
        return false;
    });
    return found;
}

std::size_t CSimDiscoveryStudent::Count(std::uint8_t type) const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    // Includes entries WaitFor has already taken, so this is the total received since the last
    // Clear.
    for (const auto& entry : m_received)
        count += !entry.datagram.bytes.empty() && entry.datagram.bytes[0] == type;
    return count;
}

void CSimDiscoveryStudent::Clear()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

}  // namespace orvel::sim
