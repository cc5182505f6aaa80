// Packets over real TCP sockets on loopback: SendPacket writes what the
// builders say a packet is, and the completion condition frames what a peer
// writes, up to a broken header, after which the reader closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelMCSUtils.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageStudentLeaving.h"
#include "command/network/IOrvelSocketEvents.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/Wait.h"

using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, first octet lowest

// A blocking loopback peer: one listening socket and the one connection it accepts.
class Peer {
public:
    // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads it
    // back. If a step fails, m_port stays 0, which Connection::Open takes as a failure.
    Peer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~Peer()
    {
        if (m_connection >= 0)
            ::close(m_connection);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    std::uint16_t Port() const { return m_port; }
    // The poll bounds the wait to 5 seconds, so a connection that does not arrive fails the test
    // instead of blocking it in accept.
    bool Accept()
    {
        pollfd ready{m_listen, POLLIN, 0};
        if (::poll(&ready, 1, 5000) != 1)
            return false;
        m_connection = ::accept(m_listen, nullptr, nullptr);
        return m_connection >= 0;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test program. A partial write counts as a failure.
    bool Send(const Bytes& bytes) { return ::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    // Up to `count` bytes, fewer when the other end closes or 5 s pass.
    Bytes Receive(std::size_t count)
    {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_connection, POLLIN, 0};
            if (::poll(&ready, 1, 100) != 1)
                continue;
            std::uint8_t chunk[4096];
            // Asking for no more than what is left of count keeps later bytes in the socket for
            // the next call.
            const ssize_t got = ::recv(m_connection, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    bool WaitClosed()
    {
        pollfd ready{m_connection, POLLIN, 0};
        std::uint8_t byte;
        // True when the stream ends with nothing left to read. A waiting data byte makes recv
        // return 1 and the result false, while a reset counts as closed, as recv then returns -1.
        return ::poll(&ready, 1, 5000) == 1 && ::recv(m_connection, &byte, 1, 0) <= 0;
    }

private:
    int m_listen = -1;
    int m_connection = -1;
    std::uint16_t m_port = 0;
};

// Reads packets the way the session connection does, and closes the socket
// at the first frame that breaks the framing.
class PacketSink : public IOrvelSocketEvents {
public:
    void OnConnected(bool&) override { m_bConnected = true; }
    // A result above 0 is the number of bytes still wanted; 0 ends the read and hands what has
    // come so far to OnDataReceived.
    std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override
    {
        return COrvelMCSUtils::GetCompletionCondition(bytesSoFar, buffer.data());
    }
    bool OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                        const std::shared_ptr<COrvelBaseSocket>& socket) override
    {
        std::lock_guard lock(m_mutex);
        // Checked before the packet is parsed: past a broken header there is no telling where the
        // next packet starts.
        if (COrvelMCSUtils::IsFramingError(bytes, buffer.data())) {
            ++m_nFramingErrors;
            // m_mutex is held here, so a callback that comes out of Close on this thread must not
            // lock it; OnNetworkError takes no lock.
            socket->Close();
            return true;
        }
        std::shared_ptr<COrvelMessageBase> message;
        // A well-framed packet that does not parse is dropped without closing the socket.
        if (COrvelMCSUtils::ReceivePacket(bytes, buffer.data(), message))
            m_messages.push_back(message);
        return true;
    }
    bool OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>&) override { return true; }
    void OnTimer() override {}
    bool OnNetworkError(NetworkErrorCategory, ErrorCode, const std::string&) override { return true; }

    bool Connected() const { return m_bConnected; }
    std::size_t MessageCount()
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }
    int FramingErrors()
    {
        std::lock_guard lock(m_mutex);
        return m_nFramingErrors;
    }

private:
    std::atomic<bool> m_bConnected{false};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_messages;
    int m_nFramingErrors = 0;
};

// Both ends of one TCP connection. The destructor body runs before the members go, so the socket
// is detached and then closed while the sink and the peer still exist.
struct Connection {
    Peer peer;
    std::shared_ptr<PacketSink> sink = std::make_shared<PacketSink>();
    std::shared_ptr<COrvelBaseSocket> socket = CreateSocket(SocketType::eTCP);

    // The order matters: the sink is set before Connect so that OnConnected finds it, and the peer
    // accepts before the wait for the sink. The first step that fails skips the rest.
    bool Open()
    {
        return socket && peer.Port() != 0 && socket->SetEvents(sink) && socket->Connect(kLoopback, peer.Port()) &&
               peer.Accept() && WaitUntil([this] { return sink->Connected(); });
    }
    ~Connection()
    {
        if (socket) {
            socket->ResetEvents();
            socket->Close();
        }
    }
};

class MCSUtilsSocketTest : public LoggedTest {};

}  // namespace

TEST_F(MCSUtilsSocketTest, SendPacketWritesTheMeasuredPacket)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    Connection connection;
    ASSERT_TRUE(connection.Open());

    const auto send = ChannelSend(Confirmation(), {.sendingNode = 5, .senderId = 1001, .channelId = 32768});
    send->m_dwSize = 1;  // whatever stands there, the true size is written
    ASSERT_TRUE(COrvelMCSUtils::SendPacket(connection.socket, send));
    // 16 bytes of header, 32 of fixed fields and the 2 bytes of the confirmation make 50.
    // SendPacket stores this in the message in place of the 1.
    EXPECT_EQ(send->m_dwSize, 16u + 32u + 2u);
    const Bytes expected = Packet(*ChannelSend(Confirmation(), {.sendingNode = 5, .senderId = 1001, .channelId = 32768}));
    EXPECT_EQ(connection.peer.Receive(expected.size()), expected);
}

TEST_F(MCSUtilsSocketTest, SendPacketRefusals)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    Connection connection;
    ASSERT_TRUE(connection.Open());

    EXPECT_FALSE(COrvelMCSUtils::SendPacket(connection.socket, std::make_shared<COrvelMessageStudentLeaving>()));
    EXPECT_LOGGED(3, "COrvelMCSUtils::SendPacket - invalid transport message.");
    EXPECT_FALSE(COrvelMCSUtils::SendPacket(connection.socket, nullptr));
    const auto unsaveable = ChannelSend(Confirmation());
    unsaveable->m_nMsgVersion = 2;
    EXPECT_FALSE(COrvelMCSUtils::SendPacket(connection.socket, unsaveable));
    EXPECT_LOGGED(3, "COrvelMCSUtils::SendPacket - invalid computed message size.");

    // Without a socket or a connection the send fails silently.
    m_log.Clear();
    const auto send = ChannelSend(Confirmation());
    EXPECT_FALSE(COrvelMCSUtils::SendPacket(nullptr, send));
    // Gives the peer the end of the stream that WaitClosed looks for below; bytes from a refused
    // send would be read before it and fail that check.
    connection.socket->Close();
    EXPECT_FALSE(COrvelMCSUtils::SendPacket(connection.socket, send));
    EXPECT_TRUE(m_log.Lines().empty());
    // Nothing of the refused sends reached the peer.
    EXPECT_TRUE(connection.peer.WaitClosed());
}

// The socket reads exactly one packet at a time; after a header that cannot
// frame a packet the reader closes, and the packets behind it are never read.
TEST_F(MCSUtilsSocketTest, ABrokenHeaderClosesTheConnection)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    Connection connection;
    ASSERT_TRUE(connection.Open());

    const Bytes good = Packet(*ChannelSend(Confirmation()));
    Bytes stream = good;
    stream.insert(stream.end(), good.begin(), good.end());
    // One byte over the largest size allowed. The header goes out without the body it announces,
    // and the good packet right behind it must not be taken for that body.
    const Bytes huge = PacketHeader(COrvelMCSUtils::kMaxPacketSize + 1, 109);
    stream.insert(stream.end(), huge.begin(), huge.end());
    stream.insert(stream.end(), good.begin(), good.end());
    // All four pieces go out in one write, so the reader has to find the packet borders from the
    // headers rather than from how the bytes arrive.
    ASSERT_TRUE(connection.peer.Send(stream));

    EXPECT_TRUE(connection.peer.WaitClosed());
    // The sink counts the error before it closes, so once the peer has seen the close both counts
    // are final: two packets ahead of the broken header, none from behind it.
    EXPECT_EQ(connection.sink->FramingErrors(), 1);
    EXPECT_EQ(connection.sink->MessageCount(), 2u);
    EXPECT_LOGGED(3, "COrvelMCSUtils::GetCompletionCondition - invalid message size.");
}
