/*
 * Runs a UDP receiver and a UDP sender against each other on real sockets and checks what reaches
 * their recording sinks and the log. The fixture gives every test a fresh pair of closed sockets,
 * and its helper opens the receiver on a free port and then points the sender at that port.
 * Callbacks come on I/O threads, so tests wait for a count or a state before they check results.
 * Further cases cover datagrams over 1024 bytes, log lines limited to one a minute, refused calls,
 * a port already taken, timers, and sends racing a close.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

class UdpSocketTest : public LoggedTest {
protected:
    void SetUp() override { ORVEL_REQUIRE_PRIVATE_NETWORK(); }
    void TearDown() override
    {
        // The results are ignored because a test may have closed a socket already or never opened
        // it. Closing comes before the two checks so that a callback made from inside Close would
        // be noticed too.
        receiver->Close();
        sender->Close();
        EXPECT_FALSE(sink->CalledOnCallerThread()) << "a callback ran on the test's own thread";
        EXPECT_FALSE(senderSink->CalledOnCallerThread()) << "a callback ran on the test's own thread";
    }

    // Sinks are set before the sockets open, so even the first event has somewhere to go. The
    // receiver is bound before the sender connects, so a test may send as soon as this returns.
    void Listen()
    {
        receiver->SetEvents(sink);
        ASSERT_TRUE(receiver->Listen(port));
        EXPECT_EQ(receiver->GetState(), SocketState::eOpen);
        sender->SetEvents(senderSink);
        ASSERT_TRUE(sender->Connect(Ip(192, 0, 2, 99), port));  // the address plays no part
    }

    const std::uint16_t port = FreeUdpPort();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<RecordingSink> senderSink = std::make_shared<RecordingSink>();
    std::shared_ptr<COrvelBaseSocket> receiver = CreateSocket(SocketType::eUDP);
    std::shared_ptr<COrvelBaseSocket> sender = CreateSocket(SocketType::eUDP);
};

TEST_F(UdpSocketTest, BroadcastAndSendToArriveWithTheSendersAddress)
{
    Listen();
    EXPECT_EQ(receiver->GetIPAddress(true), 0u);
    EXPECT_EQ(receiver->GetIPAddress(false), Ip(0, 0, 0, 0));
    std::mutex mutex;
    std::map<std::string, std::uint32_t> senders;  // by datagram, whatever the arrival order
    // The sender's address is read inside the callback, while the socket passed in still stands
    // for this datagram. The lock is needed because the callback runs on an I/O thread and the map
    // is read on the test's.
    sink->onData = [&](const std::string& frame, const std::shared_ptr<COrvelBaseSocket>& socket) {
        std::lock_guard lock(mutex);
        senders[frame] = socket->GetIPAddress(true);
    };

    ASSERT_TRUE(sender->Send(Bytes("announce")));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 1; }));
    // Ip yields the address as it lies in memory in network order, which is why other tests assign
    // it to s_addr without htonl.
    ASSERT_EQ(Ip(127, 0, 0, 1), 0x0100007Fu);  // the bytes 7F 00 00 01
    ASSERT_TRUE(sender->SendTo(Bytes("direct"), Ip(127, 0, 0, 1)));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 2; }));

    std::lock_guard lock(mutex);
    ASSERT_EQ(senders.size(), 2u);
    // The broadcast leaves from one of the namespace's own addresses.
    EXPECT_TRUE(senders["announce"] == Ip(127, 0, 0, 1) || senders["announce"] == Ip(192, 0, 2, 10))
        << senders["announce"];
    EXPECT_EQ(senders["direct"], Ip(127, 0, 0, 1));
    ASSERT_TRUE(senderSink->WaitFor([&] { return senderSink->Sent().size() == 2; }));
    // Each datagram is its own send; their completions may run on different
    // I/O threads, so only the set is fixed.
    auto sent = senderSink->Sent();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"announce", "direct"}));
}

// The drop is written once a minute, not at every datagram.
TEST_F(UdpSocketTest, ADatagramLongerThanTheBufferIsDroppedWholeAndReceivingGoesOn)
{
    Listen();
    const std::string full(1024, 'f');
    // 1024 bytes is the longest datagram accepted and 1025 the shortest one dropped. Four are sent
    // and two arrive; "after" shows that receiving survived the drops.
    for (const std::string& datagram : {full, std::string(1025, 'o'), std::string(1500, 'o'), std::string("after")})
        ASSERT_TRUE(sender->Send(Bytes(datagram)));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 2; }));
    EXPECT_EQ(sink->Frames(), (std::vector<std::string>{full, "after"}));
    const auto lines = m_log.Lines();
    // Two datagrams were dropped, yet one line is expected. The source address and port stand
    // between the two matched pieces, so they are left unchecked.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogCapture::Line& line) {
                                return line.first == 2 &&
                                       line.second.find("COrvelAsioUDPSocket::OnReceiveCompleted - datagram from ") == 0 &&
                                       line.second.find(" is longer than 1024 bytes, dropped.") != std::string::npos;
                            }),
              1);
    // A dropped datagram is logged but not reported to the sink as an error.
    EXPECT_TRUE(sink->Errors().empty());
}

// Anyone can forge a datagram's source, and new ones cost nothing: two
// minutes of datagrams too long, each from a source never seen before, write
// the drop once a minute, naming the source of the one written for and
// counting every one since the last.
TEST_F(UdpSocketTest, DatagramsTooLongFromEverNewSourcesAreWrittenOnceAMinute)
{
    LineLimiterClock clock;
    Listen();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = Ip(127, 0, 0, 1);
    // Each call binds a new socket to the wanted source address. The port stays 0, so the system
    // picks one. A failed bind or a short send returns false and fails the assertion at the call.
    const auto sendFrom = [&](std::uint32_t from, const std::string& bytes) {
        RawSocket source(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = from;
        return source.Valid() && bind(source.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               sendto(source.Fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                   static_cast<ssize_t>(bytes.size());
    };
    const auto drops = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 2 && text.rfind("COrvelAsioUDPSocket::OnReceiveCompleted - datagram from ", 0) == 0)
                found.push_back(text);
        return found;
    };
    // A short datagram after every few long ones: once it is received, so
    // are they, and none was lost to a full receive buffer.
    std::size_t received = 0;
    const std::string tooLong(1025, 'o');
    for (std::uint8_t minute = 0; minute < 2; ++minute) {
        for (std::uint32_t i = 0; i < orvel::log::LineLimiter::kMaxKeys; ++i) {
            ASSERT_TRUE(sendFrom(Ip(127, 10 + minute, static_cast<std::uint8_t>(i >> 6),
                                    static_cast<std::uint8_t>(1 + i % 64)),
                                 tooLong))
                << i;
            if (i % 16 == 15) {
                ASSERT_TRUE(sendFrom(Ip(127, 0, 0, 1), "short"));
                ++received;
                ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == received; })) << i;
            }
        }
        // The lines add up over the whole test: 1 after the first minute, 2 after the second.
        EXPECT_EQ(drops().size(), minute + 1u);
        clock.NextMinute();
    }
    const auto lines = drops();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("COrvelAsioUDPSocket::OnReceiveCompleted - datagram from 127.10.0.1:"), 0u) << lines[0];
    EXPECT_EQ(lines[1].find("COrvelAsioUDPSocket::OnReceiveCompleted - datagram from 127.11.0.1:"), 0u) << lines[1];
    // The count takes in the datagram being written for: 4095 unwritten ones from the first minute
    // plus the first of the second make 4096. The number is tied to kMaxKeys and must change with
    // it.
    const std::string tail = " is longer than 1024 bytes, dropped. (4096 times since the last line)";
    // The min keeps the start position from wrapping below zero when a line is shorter than the
    // tail.
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), tail.size())), tail) << lines[1];
}

// Sends to an address that fails (a computer's announced address that
// cannot be reached fails at every tick) are written once a minute for that
// address, with how often they failed since; the sink hears of each.
TEST_F(UdpSocketTest, FailedSendsToOneAddressAreWrittenOnceAMinuteWithTheCount)
{
    LineLimiterClock clock;
    Listen();
    // Longer than any datagram: every send of it fails.
    const std::string tooLong(70000, 'x');
    const auto written = [&](const std::string& address) {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level >= 1 && text.rfind("COrvelBaseSocket::HandleNetworkError on UDP socket", 0) == 0 &&
                text.find("remote address " + address + ":") != std::string::npos)
                found.push_back(text);
        return found;
    };
    // SendTo returns true for each of these, as the send is only accepted at that point. The
    // failure comes later, through the sink.
    constexpr int kFlood = 200;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(sender->SendTo(Bytes(tooLong), Ip(127, 0, 0, 3)));
    // All 200 failures reach the sink, while the log gets a single line for them.
    ASSERT_TRUE(senderSink->WaitFor([&] { return senderSink->ErrorCount(NetworkErrorCategory::eSend) == kFlood; }));
    ASSERT_TRUE(WaitUntil([&] { return !written("127.0.0.3").empty(); }));
    ASSERT_EQ(written("127.0.0.3").size(), 1u);
    EXPECT_NE(written("127.0.0.3")[0].find("NetworkErrorCategory::eSend and ErrorCode::eMessageSize"),
              std::string::npos)
        << written("127.0.0.3")[0];
    // Another address is another computer.
    ASSERT_TRUE(sender->SendTo(Bytes(tooLong), Ip(127, 0, 0, 4)));
    ASSERT_TRUE(WaitUntil([&] { return written("127.0.0.4").size() == 1; }));

    clock.NextMinute();
    ASSERT_TRUE(sender->SendTo(Bytes(tooLong), Ip(127, 0, 0, 3)));
    ASSERT_TRUE(WaitUntil([&] { return written("127.0.0.3").size() == 2; }));
    // The first failure wrote the first line, 199 went unwritten, and the one just sent makes 200.
    EXPECT_TRUE(written("127.0.0.3")[1].ends_with(" (" + std::to_string(kFlood) + " times since the last line)"))
        << written("127.0.0.3")[1];
    EXPECT_EQ(written("127.0.0.4").size(), 1u);
}

TEST_F(UdpSocketTest, AThrowingSinkLosesItsDatagramNotTheReceiving)
{
    Listen();
    // A plain bool is enough: the callback alone touches it, and the second datagram is not sent
    // before the first one's exception has been caught.
    bool thrown = false;
    sink->onData = [&](const std::string&, const std::shared_ptr<COrvelBaseSocket>&) {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("sink failure");
        }
    };
    ASSERT_TRUE(sender->Send(Bytes("first")));
    ASSERT_TRUE(WaitUntil([&] { return CaughtIn("OrvelAsioUDPSocket.cpp"); }));
    ASSERT_TRUE(sender->Send(Bytes("second")));
    // The frame whose callback threw is not recorded, so "second" stands alone.
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames() == std::vector<std::string>{"second"}; }));
}

TEST_F(UdpSocketTest, RefusalsAndTheStatesOfClosing)
{
    EXPECT_FALSE(sender->Send(Bytes("x")));
    EXPECT_FALSE(sender->SendTo(Bytes("x"), Ip(127, 0, 0, 1)));
    // Refused sends leave no line. This has to be checked before GetIPAddress, which does log on a
    // closed socket.
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_EQ(sender->GetIPAddress(true), 0u);
    EXPECT_LOGGED(2, "COrvelAsioUDPSocket::GetIPAddress - socket is closed.");
    // Closing a socket that was never opened succeeds.
    EXPECT_TRUE(sender->Close());
    EXPECT_FALSE(sender->SendSync(Bytes("x")));

    Listen();
    EXPECT_FALSE(receiver->Listen(port));
    EXPECT_LOGGED(3, "COrvelAsioUDPSocket::Listen - socket should be in Closed state.");
    EXPECT_FALSE(sender->Connect(0, port));
    EXPECT_LOGGED(3, "COrvelAsioUDPSocket::Connect - socket should be in Closed state.");

    EXPECT_TRUE(receiver->Close());
    // Closing finishes in the background, so either state may be seen. It is read once, since it
    // could change between the two comparisons.
    const SocketState closing = receiver->GetState();
    EXPECT_TRUE(closing == SocketState::eClosing || closing == SocketState::eClosed) << SocketStateToString(closing);
    // Listen refuses any state but Closed, so reopening has to wait for this.
    ASSERT_TRUE(WaitUntil([&] { return receiver->GetState() == SocketState::eClosed; }));
    EXPECT_TRUE(receiver->Close());
    // Closed, it may open again.
    EXPECT_TRUE(receiver->Listen(port));
    ASSERT_TRUE(sender->Send(Bytes("again")));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 1; }));
    EXPECT_TRUE(sink->Errors().empty());
}

TEST_F(UdpSocketTest, APortThatCannotBeBoundIsReportedAsABindFailure)
{
    // Bound without address reuse, the port is not shared.
    RawSocket holder(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    receiver->SetEvents(sink);
    EXPECT_FALSE(receiver->Listen(port));
    EXPECT_EQ(receiver->GetState(), SocketState::eClosed);
    // The failure is told twice: Listen returns false, and the sink gets the error in a callback,
    // which has to be waited for.
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Errors().size() == 1; }));
    EXPECT_EQ(sink->Errors()[0].category, NetworkErrorCategory::eBind);
    EXPECT_EQ(sink->Errors()[0].code, ErrorCode::eAddressInUse);
}

TEST_F(UdpSocketTest, TheTimerTicksOnePeriodAfterItsLastSetting)
{
    Listen();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(receiver->SetTimer(1));
    ASSERT_TRUE(receiver->SetTimer(1));  // restarts the series, does not add one
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Timers() == 2; }));
    // Two ticks of one second take about 2 s, with 100 ms allowed for slack. Had the second
    // SetTimer added a series, both ticks would have come after about 1 s.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);

    ASSERT_TRUE(receiver->SetTimer(0));
    const int ticks = sink->Timers();
    // Longer than one period, so a timer still running after SetTimer(0) would show itself.
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(sink->Timers(), ticks);
    EXPECT_TRUE(m_log.Lines().empty());
}

// The sender gets a sink but is never connected. One tick still comes, and the sleep of more than
// a period shows that no second one follows.
TEST_F(UdpSocketTest, TheTimerOfASocketThatIsNotOpenTicksOnce)
{
    sender->SetEvents(senderSink);
    ASSERT_TRUE(sender->SetTimer(1));
    ASSERT_TRUE(senderSink->WaitFor([&] { return senderSink->Timers() == 1; }));
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(senderSink->Timers(), 1);
}

TEST_F(UdpSocketTest, SendsRacingACloseEndCleanly)
{
    Listen();
    std::atomic<bool> go{false};
    std::thread sending([&] {
        while (!go) {
        }
        // The loop ends when Send returns false, which the close brings about; without that the
        // join below would hang.
        while (sender->Send(Bytes("burst"))) {
        }
    });
    go = true;
    // Gives the thread time to have sends under way when Close is called.
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(sender->Close());
    sending.join();
    ASSERT_TRUE(WaitUntil([&] { return sender->GetState() == SocketState::eClosed; }));
}

}  // namespace
