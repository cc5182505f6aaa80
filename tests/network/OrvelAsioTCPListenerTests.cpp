#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "command/network/OrvelAsioTCPListener.h"
#include "command/network/OrvelAsioTCPSocket.h"
#include "command/network/OrvelAsioTCPSocketImpl.h"
#include "command/network/OrvelConnectionDoor.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/DoorLimits.h"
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

// A student's connection may stay silent for the whole lesson (a viewer of a
// still screen). When its computer vanishes without a reset (switched off,
// its wireless link dropped) the system probes it and gives up within about
// 30 s, on every port, and as soon when its data goes unacknowledged: each
// accepted connection asks for that (tests/deadpeer holds it on a vanished
// computer's connections, through the whole stack).
TEST_F(TcpListenerTest, EveryAcceptedConnectionGivesUpOnASilentPeerWithinHalfAMinute)
{
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    RawSocket client = RawSocket::ConnectTcp(port);
    ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == 1; }));
    const auto accepted = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(acceptor->All()[0].socket);
    ASSERT_TRUE(accepted);
    const int descriptor = accepted->GetImpl().socket.native_handle();
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(descriptor, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    EXPECT_GT(interval, 0);
    EXPECT_GT(probes, 0);
    EXPECT_LE(idle + interval * probes, 30) << idle << " s idle, then " << probes << " probes " << interval << " s apart";
    // Data in flight stops the probes: what it waits for ends it as soon.
    const int unanswered = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(unanswered, 0);
    EXPECT_LE(unanswered, 30000) << "data unacknowledged for " << unanswered << " ms";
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

// Another thread of the process may take the number the reserve gave back
// before the accept that spent it: the reserve is lost. The next accept
// takes it back, there being a descriptor again, so that a connection that
// comes when none is left is still taken off the backlog and closed, not
// left there to be offered again and again.
TEST_F(TcpListenerTest, AReserveLostToAnotherThreadIsTakenBackAtTheNextAccept)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of that build open descriptors of their
    // own to look at memory, and report failures where there are none left.
    GTEST_SKIP() << "needs descriptors that this test takes away";
#endif
    const auto door = COrvelConnectionDoor::Process();
    listener->SetAcceptRetryPause(1ms);
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    RawSocket first(::socket(AF_INET, SOCK_STREAM, 0));
    RawSocket second(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(first.Valid() && second.Valid());

    // No descriptor can be made from here on (see the test above).
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<RawSocket> holes;
    const auto fill = [&] {
        for (RawSocket hole(dup(0)); hole.Valid(); hole = RawSocket(dup(0)))
            holes.push_back(std::move(hole));
    };
    fill();
    // The reserve is spent, and another thread takes its number first.
    RawSocket thief;
    door->SpendReserve([&] { thief = RawSocket(dup(0)); });
    const bool stolen = thief.Valid();
    fill();
    thief = RawSocket();  // something of the process closes: one descriptor is free

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto knock = [&](RawSocket& client) {
        return connect(client.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
    // The first is accepted on the free descriptor, which the reserve takes
    // back; the second then finds the reserve.
    const bool firstConnected = knock(first);
    const bool secondConnected = knock(second);
    const bool secondClosed = second.WaitClosed(30s);
    holes.clear();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(stolen);
    EXPECT_TRUE(firstConnected);
    EXPECT_TRUE(secondConnected);
    EXPECT_TRUE(secondClosed) << "left in the backlog: the reserve was not taken back";
}

// A computer that opens connections until the teacher has no descriptor
// left makes every accept fail, over and over: the failure is written once a
// minute with how often it came since.
TEST_F(TcpListenerTest, OutOfDescriptorsEachWaitingConnectionIsTakenOffWithTheReserveAndClosed)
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
    // The door keeps the process's reserve from its first use on.
    COrvelConnectionDoor::Process();
    listener->SetAcceptRetryPause(1ms);
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    std::vector<RawSocket> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back(::socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(clients.back().Valid());
    }

    // No descriptor can be made from here on: the accept fails with EMFILE.
    // What an earlier test let go of may still be closing on the network's
    // threads: each place it freed below the limit is taken while the
    // listener waits, before the first knock.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<RawSocket> holes;
    for (RawSocket hole(dup(0)); hole.Valid(); hole = RawSocket(dup(0)))
        holes.push_back(std::move(hole));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<bool> connected, closed;
    const auto knock = [&](RawSocket& client) {
        connected.push_back(connect(client.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // Taken off the backlog and closed: the computer knows at once,
        // instead of waiting in the backlog to be offered again and again.
        closed.push_back(client.WaitClosed(30s));
    };
    knock(clients[0]);
    const bool failed = WaitUntil([&] { return !written().empty(); }, 30s);
    knock(clients[1]);  // its line is held back within the minute
    clock.NextMinute();
    knock(clients[2]);
    const bool wroteAgain = WaitUntil([&] { return written().size() > 1; }, 30s);
    holes.clear();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(connected, std::vector<bool>(3, true));
    EXPECT_EQ(closed, std::vector<bool>(3, true));
    ASSERT_TRUE(failed);
    ASSERT_TRUE(wroteAgain) << "no line in the next minute";
    const auto lines = written();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find(" times since the last line)"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" times since the last line)")) << lines[1];
    EXPECT_EQ(acceptor->Count(), 0u);

    // With descriptors back the listener goes on accepting. It may still be
    // handling the last knock's failure as they come back, and take the
    // next connection off too: that computer tries again, and gets in.
    RawSocket late;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (acceptor->Count() == 1)
                return true;
            if (!late.Valid() || late.WaitClosed(10ms))
                late = RawSocket::ConnectTcp(port);
            return false;
        },
        30s));
    ASSERT_TRUE(late.SendAll(FrameBytes("late")));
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

TEST_F(TcpListenerTest, ThroughTheDoorAConnectionNamesItselfInTimeWithAFrameNoLargerThanTheFirstMessage)
{
    enum class Peer { kNamesItself, kTrickles, kAnnouncesMore, kKeepsSilent };
    struct Row {
        const char* name;
        Peer peer;
    };
    const Row rows[] = {
        {"a first message in time stays, and larger frames follow it", Peer::kNamesItself},
        {"bytes that keep trickling do not move the deadline", Peer::kTrickles},
        {"a first frame larger than the port's first message", Peer::kAnnouncesMore},
        {"silence", Peer::kKeepsSilent},
    };
    ScopedDoorLimits limits([](COrvelConnectionDoor::Limits& door) { door.firstMessageDeadline = 1s; });
    listener->SetDoorRule(COrvelDoorRule{"test", 16, false});
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t index = acceptor->Count();
        RawSocket client = RawSocket::ConnectTcp(port);
        ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == index + 1; }));
        const auto accepted = acceptor->All()[index];
        const auto socket = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(accepted.socket);
        ASSERT_TRUE(socket);
        switch (row.peer) {
        case Peer::kNamesItself: {
            ASSERT_TRUE(client.SendAll(FrameBytes("hello")));
            ASSERT_TRUE(accepted.sink->WaitFor([&] { return accepted.sink->Frames().size() == 1; }));
            // Past the deadline the named connection is still open and may
            // send what frames it likes.
            EXPECT_FALSE(client.WaitClosed(2s));
            const std::string large(100 * 1024, 'x');
            ASSERT_TRUE(client.SendAll(FrameBytes(large)));
            EXPECT_TRUE(accepted.sink->WaitFor([&] { return accepted.sink->Frames().size() == 2; }));
            break;
        }
        case Peer::kTrickles: {
            // A 16-byte first message, a byte every half second: whole only
            // after 8 s, long after the deadline.
            const std::string frame = FrameBytes(std::string(12, 'n'));
            bool closed = false;
            for (std::size_t i = 0; i < frame.size() && !closed; ++i) {
                client.SendAll(frame.substr(i, 1));
                closed = client.WaitClosed(500ms);
            }
            EXPECT_TRUE(closed);
            EXPECT_TRUE(accepted.sink->Frames().empty());
            break;
        }
        case Peer::kAnnouncesMore: {
            std::string header(4, '\0');
            const std::uint32_t announced = 1024 * 1024;
            std::memcpy(header.data(), &announced, sizeof announced);
            ASSERT_TRUE(client.SendAll(header + std::string(4000, 'x')));
            EXPECT_TRUE(client.WaitClosed(500ms));
            EXPECT_TRUE(accepted.sink->Frames().empty());
            break;
        }
        case Peer::kKeepsSilent: EXPECT_TRUE(client.WaitClosed(10s)); break;
        }
        if (row.peer != Peer::kNamesItself) {
            // Its sink heard why; unnamed, it cost a first read buffer at most.
            EXPECT_TRUE(accepted.sink->WaitFor([&] { return !accepted.sink->Errors().empty(); }));
            EXPECT_LE(socket->GetReadBufferCapacity(), 4096u);
        }
    }
}

// Until its session joined, a connection is read its window of bytes and no
// more: a frame that would take it past the window, even partly within it,
// waits at the sender until the join, and then comes whole.
TEST_F(TcpListenerTest, ThroughTheDoorASessionIsReadItsWindowUntilItJoins)
{
    const std::uint32_t designed = COrvelConnectionDoor::Limits{}.nWindowBytes;
    struct Row {
        const char* name;
        std::uint32_t window;
        // Payloads of the frames sent, the first one naming the connection.
        std::vector<std::size_t> payloads;
        // The session joins after its first frame, before the others are sent.
        bool joinsFirst;
        // The frames read before the join.
        std::size_t readBeforeJoin;
    };
    // A 12-byte first message is a 16-byte frame; 4096 = 16 + 3 * 1024 + 1008.
    const Row rows[] = {
        {"frames that fill the window exactly", 4096, {12, 1020, 1020, 1020, 1004}, false, 5},
        {"one byte past the window", 4096, {12, 1020, 1020, 1020, 1004, 1}, false, 5},
        {"a frame that starts within the window and ends past it", 4096, {12, 1020, 1020, 1020, 900, 1000}, false, 5},
        {"the designed window", designed, {12, designed - 20, 1}, false, 2},
        {"a session that joined before sending more", 4096, {12, 20000, 20000}, true, 1},
    };
    listener->SetDoorRule(COrvelDoorRule{"session", 64, true});
    ASSERT_TRUE(listener->Start(acceptor, port, 0));
    // Each row on its own connection; a failed row does not end the others.
    const auto check = [&](const Row& row) {
        ScopedDoorLimits limits([&](COrvelConnectionDoor::Limits& door) { door.nWindowBytes = row.window; });
        std::vector<std::string> frames;
        for (std::size_t i = 0; i < row.payloads.size(); ++i) {
            std::string payload(row.payloads[i], '\0');
            for (std::size_t j = 0; j < payload.size(); ++j)
                payload[j] = static_cast<char>('a' + (i * 7 + j) % 26);
            frames.push_back(FrameBytes(payload));
        }
        const std::size_t index = acceptor->Count();
        RawSocket client = RawSocket::ConnectTcp(port);
        ASSERT_TRUE(WaitUntil([&] { return acceptor->Count() == index + 1; }));
        const auto accepted = acceptor->All()[index];
        const auto socket = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(accepted.socket);
        ASSERT_TRUE(socket);
        const auto read = [&] { return accepted.sink->Frames().size(); };

        std::string before, after;
        for (std::size_t i = 0; i < frames.size(); ++i)
            (row.joinsFirst && i > 0 ? after : before) += frames[i];
        ASSERT_TRUE(client.SendAll(before));
        // Read up to the window, then held there: what lies past it is not read.
        ASSERT_TRUE(accepted.sink->WaitFor([&] {
            return read() == row.readBeforeJoin && (row.joinsFirst || socket->IsHeldAtWindow());
        })) << read() << " frames read";

        socket->MarkAtDoor(DoorMark::eJoined);
        ASSERT_TRUE(client.SendAll(after));
        ASSERT_TRUE(accepted.sink->WaitFor([&] { return read() == frames.size() && !socket->IsHeldAtWindow(); }))
            << read() << " frames read";
        EXPECT_EQ(accepted.sink->Frames(), frames);
        EXPECT_TRUE(accepted.sink->Errors().empty());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        check(row);
    }
}
