// A session connection of an accepted peer and the errors it raises: each
// names the peer's computer, however the connection came to its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/IOrvelMCSConnectionEvents.h"
#include "command/mcs/OrvelMCSConnection.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/network/IOrvelAcceptorEvents.h"
#include "command/network/OrvelBaseListener.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/support/FreePort.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/Wait.h"

namespace {

std::uint32_t Address(const std::string& dotted)
{
    in_addr parsed{};
    ::inet_pton(AF_INET, dotted.c_str(), &parsed);
    return parsed.s_addr;
}

// Keeps the network errors and ignores the other events. The mutex lets the test read the list
// while a connection reports from another thread.
class CRecordingConnectionEvents : public IOrvelMCSConnectionEvents {
public:
    void OnConnected(const std::shared_ptr<COrvelMCSConnection>&) override {}
    void OnDataReceived(const std::shared_ptr<COrvelMCSConnection>&, const std::shared_ptr<COrvelMessageBase>&) override
    {
    }
    void OnDataSent(const std::shared_ptr<COrvelMCSConnection>&, int) override {}
    void OnNetworkError(const std::shared_ptr<COrvelMCSConnection>&,
                        const std::shared_ptr<COrvelEventNetworkError>& event) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(event);
    }
    // Hands out a copy taken under the lock, so the caller can walk it while further errors
    // arrive.
    std::vector<std::shared_ptr<COrvelEventNetworkError>> Errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelEventNetworkError>> m_errors;
};

// As the session port makes them: a connection on each accepted socket.
class CConnectionMaker : public IOrvelAcceptorEvents {
public:
    explicit CConnectionMaker(std::shared_ptr<CRecordingConnectionEvents> events) : m_spEvents(std::move(events)) {}
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override
    {
        auto connection = std::make_shared<COrvelMCSConnection>(m_spEvents, socket, true);
        // The socket reports to the connection from here on. This comes before the connection is
        // put in the list, so one that Latest returns is already wired to its socket.
        socket->SetEvents(connection);
        std::lock_guard lock(m_mutex);
        m_connections.push_back(connection);
        return true;
    }
    // The count-th accepted connection, counted from 1, or null until that many have come: with
    // one accepted, Latest(1) is element 0 and Latest(2) is null. A count of 0 is not allowed,
    // because count - 1 would wrap.
    std::shared_ptr<COrvelMCSConnection> Latest(std::size_t count) const
    {
        std::lock_guard lock(m_mutex);
        return m_connections.size() >= count ? m_connections[count - 1] : nullptr;
    }

private:
    std::shared_ptr<CRecordingConnectionEvents> m_spEvents;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelMCSConnection>> m_connections;
};

// A peer that connects from a local address of its own and says nothing.
class CQuietPeer {
public:
    CQuietPeer(const std::string& from, std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = Address(from);
        sockaddr_in teacher{};
        teacher.sin_family = AF_INET;
        teacher.sin_port = htons(port);
        teacher.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding before connecting makes the given address the source the listener sees; the zero
        // port leaves that choice to the kernel. If bind fails, connect is not tried and
        // Connected() stays false.
        m_bConnected = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                       ::connect(m_fd, reinterpret_cast<sockaddr*>(&teacher), sizeof teacher) == 0;
    }
    ~CQuietPeer() { ::close(m_fd); }
    // One object owns the descriptor; a copy would close it a second time.
    CQuietPeer(const CQuietPeer&) = delete;
    CQuietPeer& operator=(const CQuietPeer&) = delete;
    bool Connected() const { return m_bConnected; }

private:
    int m_fd = -1;
    bool m_bConnected = false;
};

// The connector keys a computer's lines by the address an error carries: an
// error without it would be keyed by the user id, and written again. So
// every error names the accepted peer, also one that comes after the
// connection let its socket go (a close racing the socket's own error, or a
// stream that broke).
TEST(MCSConnection, EveryErrorCarriesTheAcceptedPeersAddressAlsoAfterTheSocketWasLetGo)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    orvel::test::LogCapture log;
    auto events = std::make_shared<CRecordingConnectionEvents>();
    auto maker = std::make_shared<CConnectionMaker>(events);
    auto listener = CreateListener();
    const std::uint16_t port = orvel::test::FreeTestPort();
    ASSERT_TRUE(listener && listener->Start(maker, port, 0));

    struct Case {
        const char* name;
        std::function<void(COrvelMCSConnection&)> fail;
    };
    const std::vector<Case> cases{
        {"an error of the socket it holds",
         [](COrvelMCSConnection& connection) {
             connection.OnNetworkError(NetworkErrorCategory::eReceive, ErrorCode::eConnectionReset, "reset");
         }},
        {"an error that comes after a close let the socket go",
         [](COrvelMCSConnection& connection) {
             connection.Close();
             connection.OnNetworkError(NetworkErrorCategory::eReceive, ErrorCode::eConnectionReset, "reset");
         }},
        {"a stream that broke, which lets the socket go first",
         [](COrvelMCSConnection& connection) {
             // Eight bytes are fewer than the 16 of a packet header, so no frame can be made of
             // them. Here the connection has to raise the error itself, while the cases above hand
             // it one.
             const COrvelAsioReadBuffer shorterThanAHeader(8, 0);
             connection.OnDataReceived(8, shorterThanAHeader, nullptr);
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string from = "127.0.0." + std::to_string(5 + i);
        CQuietPeer peer(from, port);
        ASSERT_TRUE(peer.Connected());
        std::shared_ptr<COrvelMCSConnection> connection;
        // A finished connect does not mean that OnAccept has run, so the test waits. Each turn
        // adds one connection, which makes number i + 1 this peer's.
        ASSERT_TRUE(orvel::test::WaitUntil([&] { return (connection = maker->Latest(i + 1)) != nullptr; }));
        cases[i].fail(*connection);
        const auto errors = events->Errors();
        // The list is shared by the cases and read without waiting: the failure must have been
        // reported before the call returned, and exactly once. The third case therefore expects 3
        // in all.
        ASSERT_EQ(errors.size(), i + 1);
        EXPECT_EQ(errors.back()->m_eErrorSource, NetworkErrorSource::eMCSConnection);
        EXPECT_EQ(errors.back()->m_nPeerAddress, Address(from));
        // Comes before the peer's destructor closes its end; an error raised by that hang-up would
        // upset the next case's count.
        connection->Close();
    }
    listener->Stop();
}

}  // namespace
