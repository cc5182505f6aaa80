/*
 * Plays a student on a TCP session: it enrols with requests and matching responses, then sends
 * data to channels. A reader thread cuts the stream into packets and appends them to m_received;
 * WaitFor takes them from there by code, which is how the request methods find their answers.
 * m_mutex guards the received packets and the pause and closing flags, with m_changed signalling
 * changes, while m_sendMutex keeps outgoing packets whole. Connect comes first, and Close or Reset
 * ends the reader before the descriptor is closed.
 */
#include "tools/student-sim/SimStudent.h"
#include "tools/student-sim/SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::sim {

CSimStudent::CSimStudent(std::uint64_t nodeId, std::uint32_t domain) : m_nNodeId(nodeId), m_nDomain(domain) {}

CSimStudent::~CSimStudent()
{
    Close();
}

bool CSimStudent::Connect(const std::string& address, std::uint16_t port)
{
    m_fd = ConnectTcp(address, port, m_strSource, m_nReceiveBuffer);
    if (m_fd < 0)
        return false;
    m_reader = std::thread([this] { ReadLoop(); });
    return true;
}

void CSimStudent::PauseReading()
{
    // Takes effect between packets: a reader already past its pause check still reads and records
    // one more packet.
    std::lock_guard lock(m_mutex);
    m_bPaused = true;
}

void CSimStudent::ResumeReading()
{
    std::lock_guard lock(m_mutex);
    m_bPaused = false;
    m_changed.notify_all();
}

void CSimStudent::Close()
{
    {
        std::lock_guard lock(m_mutex);
        // Releases a reader parked by PauseReading, which the shutdown below cannot wake; the join
        // would otherwise wait for ever.
        m_bClosing = true;
        m_changed.notify_all();
    }
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    // Taken after the shutdown, which makes a send blocked in another thread fail and give up the
    // lock. Taking it earlier could mean waiting for that send.
    std::lock_guard lock(m_sendMutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CSimStudent::Reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_bClosing = true;
        m_changed.notify_all();
    }
    if (m_fd >= 0) {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        ::shutdown(m_fd, SHUT_RD);  // wakes the reader without sending anything
    }
    if (m_reader.joinable())
        m_reader.join();
    std::lock_guard lock(m_sendMutex);
    if (m_fd >= 0) {
        ::close(m_fd);  // with a zero linger time the close resets the connection
        m_fd = -1;
    }
}

bool CSimStudent::SendBytes(const Bytes& bytes)
{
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

bool CSimStudent::ReadExactly(std::uint8_t* data, std::size_t size)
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

void CSimStudent::ReadLoop()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // Waiting here, ahead of the header, keeps a pause from splitting a packet. Unread
            // bytes then fill the socket's buffer and in time hold up the sender.
            m_changed.wait(lock, [this] { return !m_bPaused || m_bClosing; });
        }
        std::uint8_t header[kHeaderSize];
        if (!ReadExactly(header, sizeof(header)))
            break;
        Reader r(header, sizeof(header));
        const auto size = r.U32();
        const auto sign = r.U32();
        const auto code = r.U32();
        // A student has no way to resynchronise a broken stream either.
        if (sign != kSignature || size < kHeaderSize || size > (1u << 21))
            break;
        // size includes the header, so a packet of exactly kHeaderSize has an empty body. The
        // check above keeps this subtraction from wrapping and the packet within 2 MiB (1 << 21
        // bytes).
        Packet packet{code, Bytes(size - kHeaderSize)};
        if (!packet.body.empty() && !ReadExactly(packet.body.data(), packet.body.size()))
            break;
        std::lock_guard lock(m_mutex);
        m_received.push_back({std::move(packet), false});
        m_changed.notify_all();
    }
    std::lock_guard lock(m_mutex);
    m_bClosed = true;
    m_changed.notify_all();
}

std::optional<Packet> CSimStudent::WaitFor(std::uint32_t code, const std::function<bool(const Packet&)>& match,
                                           Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    std::optional<Packet> found;
    // The predicate does the search, oldest packet first, and runs once before any waiting, so a
    // packet that came earlier is found at once. Marking it taken makes a second wait for the same
    // code get the next one. After a close the stored packets are still searched before giving up.
    // match runs with m_mutex held, so it must not call methods that lock it.
    m_changed.wait_for(lock, timeout, [&] {
        for (auto& entry : m_received) {
            if (!entry.taken && entry.packet.code == code && (!match || match(entry.packet))) {
                entry.taken = true;
                found = entry.packet;
                return true;
            }
        }
        return m_bClosed;
    });
    return found;
}

bool CSimStudent::Received(std::uint32_t code, Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    // Looks without taking, so a later WaitFor still gets the packet. A close does not end this
    // wait early; a miss lasts the full time-out.
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto& entry : m_received) {
            if (!entry.taken && entry.packet.code == code)
                return true;
        }
        return false;
    });
}

bool CSimStudent::WaitClosed(Timeout timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_bClosed; });
}

std::optional<DomainParameters> CSimStudent::DomainConnect(Timeout timeout)
{
    DomainParameters request;
    request.callingNode = m_nNodeId;
    request.callingDomain = m_nDomain;
    request.calledDomain = m_nDomain;
    request.upConnection = 1;
    request.segmentation = 0xC0;
    // The qualified name is needed because this method hides the free function that builds the
    // packet.
    if (!SendBytes(orvel::sim::DomainConnect(kDomainConnectRequest, request)))
        return std::nullopt;
    const auto packet = WaitFor(kDomainConnectResponse, {}, timeout);
    return packet ? ReadDomainConnect(packet->body) : std::nullopt;
}

std::optional<std::uint16_t> CSimStudent::RequestUserId(Timeout timeout)
{
    UserIdFields request;
    request.requestingNode = m_nNodeId;
    request.domain = m_nDomain;
    request.userHandle = 1;
    if (!SendBytes(orvel::sim::UserId(kUserIdRequest, request)))
        return std::nullopt;
    const auto packet = WaitFor(kUserIdResponse, {}, timeout);
    const auto response = packet ? ReadUserId(packet->body) : std::nullopt;
    if (!response)
        return std::nullopt;
    m_nUserId.store(response->userId);
    return response->userId;
}

std::optional<JoinFields> CSimStudent::JoinChannel(std::uint16_t channelId, std::uint16_t ownerId, Timeout timeout)
{
    JoinFields request;
    request.domain = m_nDomain;
    request.nodeId = m_nNodeId;
    request.userId = UserId();
    request.channelId = channelId;
    request.ownerId = ownerId;
    if (!SendBytes(Join(kChannelJoinRequest, request)))
        return std::nullopt;
    const auto packet = WaitFor(
        kChannelJoinResponse,
        [channelId](const Packet& p) {
            // Matching on the channel leaves a response for another channel untaken, so joins
            // under way on several threads do not take each other's answers.
            const auto join = ReadJoin(p.body);
            return join && join->channelId == channelId;
        },
        timeout);
    return packet ? ReadJoin(packet->body) : std::nullopt;
}

bool CSimStudent::Enroll(const std::string& address, std::uint16_t port, Timeout timeout)
{
    // Each step needs the one before: the user id asked for next is also the number of the channel
    // joined last. The time-out applies to each response, so a 5 second one allows up to 15
    // seconds after connecting.
    if (!Connect(address, port) || !DomainConnect(timeout))
        return false;
    const auto userId = RequestUserId(timeout);
    return userId && JoinChannel(*userId, 0, timeout).has_value();
}

bool CSimStudent::SendData(std::uint16_t channelId, const Bytes& data, std::optional<std::uint16_t> senderId)
{
    SendFields fields;
    fields.sendingNode = m_nNodeId;
    fields.domain = m_nDomain;
    fields.senderId = senderId.value_or(UserId());
    fields.channelId = channelId;
    fields.segmentation = 0xC0;
    fields.data = data;
    return SendBytes(ChannelSend(fields));
}

bool CSimStudent::SendDataBefore(std::uint16_t channelId, const Bytes& data,
                                 std::chrono::steady_clock::time_point deadline)
{
    SendFields fields;
    fields.sendingNode = m_nNodeId;
    fields.domain = m_nDomain;
    fields.senderId = UserId();
    fields.channelId = channelId;
    fields.segmentation = 0xC0;
    fields.data = data;
    const Bytes packet = ChannelSend(fields);
    // Deferred so that LockBefore does the waiting under the same deadline; a plain lock could
    // wait behind a blocked SendBytes for longer. After a false return part of the packet may be
    // out, and a further packet would then not start where the receiver expects a header.
    std::unique_lock lock(m_sendMutex, std::defer_lock);
    return LockBefore(lock, deadline) && WriteAllBefore(m_fd, packet, deadline);
}

bool CSimStudent::SendDisconnect(std::uint64_t callingNode, std::int32_t reason)
{
    return SendBytes(DomainDisconnect({callingNode, m_nDomain, reason}));
}

bool CSimStudent::SendLeave()
{
    // The list names one user, this student; the connection itself stays open until Close or
    // Reset.
    return SendBytes(DeleteListUsers(m_nDomain, {{UserId(), m_nNodeId}}));
}

}  // namespace orvel::sim
