#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command/network/OrvelAsioTCPListener.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

class TcpListenerTest : public LoggedTest {
protected:
    void SetUp() override { ORVEL_REQUIRE_PRIVATE_NETWORK(); }
    void TearDown() override { listener->Stop(); }

    std::shared_ptr<COrvelAsioTCPListener> listener =
        std::dynamic_pointer_cast<COrvelAsioTCPListener>(CreateListener());
    std::shared_ptr<RecordingAcceptor> acceptor = std::make_shared<RecordingAcceptor>();
    const std::uint16_t port = FreeTcpPort();
};

TEST_F(TcpListenerTest, HandsConnectionsOverInAcceptOrderBeforeTheirFirstRead)
{
    ASSERT_TRUE(listener->Start(acceptor, port, 1));
    RawSocket first = RawSocket::ConnectTcp(port);
    ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == 1; }));
    RawSocket second = RawSocket::ConnectTcp(port);
    ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == 2; }));

    const auto accepted = acceptor->All();
    EXPECT_EQ(accepted[0].socket->GetIPAddress(true), Ip(127, 0, 0, 1));
    ASSERT_TRUE(first.SendAll(FrameBytes("from first")));
    ASSERT_TRUE(second.SendAll(FrameBytes("from second")));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(accepted[i].conditionCallsAtAccept, 0) << "read before the sink took the socket";
        EXPECT_EQ(accepted[i].socket->GetTimeout(), 1u);
        ASSERT_TRUE(accepted[i].sink->WaitFor([&] { return accepted[i].sink->Frames().size() == 1; }));
    }
    EXPECT_EQ(accepted[0].sink->Frames()[0], FrameBytes("from first"));
    EXPECT_EQ(accepted[1].sink->Frames()[0], FrameBytes("from second"));

    // The listener's time-out holds for every accepted connection.
    ASSERT_TRUE(accepted[0].sink->WaitFor(
        [&] { return accepted[0].sink->ErrorCount(NetworkErrorCategory::eReceiveTimedOut) == 1; }, 3s));
}

// A peer that resets its connection leaves the socket nothing to ask for its
// address: the one the accept gave still names the computer, so its failure
// lines and events do, without a line of their own.
TEST_F(TcpListenerTest, AConnectionResetByItsPeerStillNamesItsComputer)
{
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    RawSocket peer = RawSocket::ConnectTcp(port);
    ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == 1; }));
    const auto accepted = acceptor->All()[0];
    peer.Reset();
    ASSERT_TRUE(accepted.sink->WaitFor([&] { return !accepted.sink->Errors().empty(); }));
    EXPECT_EQ(accepted.socket->GetIPAddress(true), Ip(127, 0, 0, 1));
    EXPECT_NOT_LOGGED("COrvelAsioTCPSocket::GetIPAddress - failed to retrive socket remote endpoint.");
    EXPECT_NOT_LOGGED("COrvelAsioTCPSocket::GetIPAddress - socket is closed.");
}

TEST_F(TcpListenerTest, PortZeroIsRefusedAndListensOnNothing)
{
    EXPECT_FALSE(listener->Start(acceptor, 0, 0));
    EXPECT_LOGGED(3, "COrvelBaseListener::Start - invalid listener port.");
    EXPECT_FALSE(listener->Stop());
    EXPECT_LOGGED(3, "COrvelAsioTCPListener::Stop - invalid TCP acceptor.");
}

TEST_F(TcpListenerTest, APortTakenByAnotherProgramFailsTheStart)
{
    RawListener other;
    EXPECT_FALSE(listener->Start(acceptor, other.Port(), 0));
    EXPECT_CAUGHT_IN("OrvelAsioTCPListener.cpp");
}

TEST_F(TcpListenerTest, StopClosesWhatIsStillConnectedAndEndsThePendingAcceptSilently)
{
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    RawSocket first = RawSocket::ConnectTcp(port);
    RawSocket second = RawSocket::ConnectTcp(port);
    ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == 2; }));
    acceptor->All()[0].socket->Close();
    ASSERT_TRUE(first.WaitClosed());

    EXPECT_TRUE(listener->Stop());
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_TRUE(RawSocket::ConnectTcp(port).Valid() == false);
    std::this_thread::sleep_for(50ms);
    for (const auto& line : m_log.Lines())
        EXPECT_EQ(line.second.find("COrvelAsioTCPListener::OnAccept - failed with error"), std::string::npos)
            << line.second;
}

TEST_F(TcpListenerTest, ClosedConnectionsAreDroppedFromTheList)
{
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    std::vector<RawSocket> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(RawSocket::ConnectTcp(port));
        ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == static_cast<std::size_t>(i + 1); }));
        auto socket = acceptor->All()[i].socket;
        socket->Close();
        ASSERT_TRUE(WaitUntil([&] { return socket->GetState() == SocketState::eClosed; }));
    }
    EXPECT_EQ(listener->GetAcceptedSocketCount(), 1u);
}

// A computer that opens connections until the teacher has no descriptor
// left makes every accept fail, over and over: the failure is written once a
// minute with how often it came since.
TEST_F(TcpListenerTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfEndingIt)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of that build open descriptors of their
    // own to look at memory, and report failures where there are none left.
    GTEST_SKIP() << "needs descriptors that this test takes away";
#endif
    LineLimiterClock clock;
    const std::string line = "COrvelAsioTCPListener::OnAccept - failed with error 24(";
    const auto written = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 3 && text.rfind(line, 0) == 0)
                found.push_back(text);
        return found;
    };
    listener->SetAcceptRetryPause(1ms);
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    RawSocket client(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(client.Valid());

    // No descriptor can be made from here on: the accept fails with EMFILE.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = connect(client.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The first failure writes the line. The minute moves on only once a
    // failure after it was held back and counted (each failure asks the
    // limiter the time): the next line then has a count to carry, however
    // slowly the retries come on a busy machine.
    const bool failed = WaitUntil([&] { return !written().empty(); }, 30s);
    const auto readsAtTheLine = clock.Reads();
    const bool heldBack = failed && WaitUntil([&] { return clock.Reads() > readsAtTheLine; }, 30s);
    if (heldBack)
        clock.NextMinute();
    const bool wroteAgain = heldBack && WaitUntil([&] { return written().size() > 1; }, 30s);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_EQ(connected, 0);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(heldBack) << "no failure after the first";
    ASSERT_TRUE(wroteAgain) << "no line in the next minute";
    const auto lines = written();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find(" times since the last line)"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" times since the last line)")) << lines[1];

    ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == 1; }));
    ASSERT_TRUE(client.SendAll(FrameBytes("late")));
    auto accepted = acceptor->All()[0];
    ASSERT_TRUE(accepted.sink->WaitFor([&] { return accepted.sink->Frames().size() == 1; }));
}

TEST_F(TcpListenerTest, StoppingUnderTheSinksOwnLockWhileItAcceptsDoesNotDeadlock)
{
    // The owner stops the listener holding the lock its OnAccept takes.
    std::mutex ownerLock;
    std::atomic<bool> entered{false};
    acceptor->onAccept = [&](const std::shared_ptr<COrvelBaseSocket>&) {
        entered = true;
        std::lock_guard wait(ownerLock);
    };
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    RawSocket client;
    {
        std::lock_guard hold(ownerLock);
        client = RawSocket::ConnectTcp(port);
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
        EXPECT_TRUE(listener->Stop());
    }
    // Handed over after Stop: closed rather than kept.
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(listener->GetAcceptedSocketCount(), 0u);
}

}  // namespace
