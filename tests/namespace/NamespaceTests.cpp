/*
 * Checks that the tests run in a network of their own, where a broadcast comes back to a local
 * receiver and the test address can be bound. The first two tests use real UDP sockets and pass
 * the guard macro before opening one; the third hands the guard made-up interface lists and needs
 * no network.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/NetworkGuard.h"

namespace {

// Closes its socket at the end of the scope, also when an ASSERT returns early; the -1 of a failed
// socket() is left alone.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST(PrivateNetwork, BroadcastDatagramArrivesOnLoopback)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    constexpr std::uint16_t kPort = 47001;

    Fd receiver(socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_GE(receiver.fd, 0);
    int on = 1;
    setsockopt(receiver.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Bound before the send, since a datagram for a port without a socket is dropped, not kept.
    ASSERT_EQ(bind(receiver.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << strerror(errno);
    // After five seconds a lost datagram fails the test instead of hanging it.
    timeval timeout{5, 0};
    setsockopt(receiver.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    Fd sender(socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_GE(sender.fd, 0);
    // Without this option the system refuses to send to a broadcast address.
    ASSERT_EQ(setsockopt(sender.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(kPort);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // sizeof counts the closing zero, so six bytes travel and the buffer is a complete string.
    const char payload[] = "orvel";
    ASSERT_EQ(sendto(sender.fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast),
              static_cast<ssize_t>(sizeof payload))
        << strerror(errno);

    char buffer[16] = {};
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ASSERT_EQ(recvfrom(receiver.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
              static_cast<ssize_t>(sizeof payload))
        << strerror(errno);
    EXPECT_STREQ(buffer, "orvel");
}

TEST(PrivateNetwork, TestAddressIsLocal)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, orvel::test::kTestAddress, &address.sin_addr), 1);
    EXPECT_EQ(bind(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
}

TEST(PrivateNetwork, GuardRefusesAnyOtherNetwork)
{
    // An empty answer means accepted.
    EXPECT_EQ(orvel::test::CheckPrivateNetwork({"lo", "orvel0", "orvel0p"}, "1"), "");
    EXPECT_NE(orvel::test::CheckPrivateNetwork({"lo", "eth0"}, "1"), "");
    EXPECT_NE(orvel::test::CheckPrivateNetwork({"lo", "orvel0"}, nullptr), "");
    EXPECT_NE(orvel::test::CheckPrivateNetwork({"lo"}, "0"), "");
    EXPECT_NE(orvel::test::CheckPrivateNetwork({}, "1"), "");
}

}  // namespace
