/*
 * Runs one TCP socket against a raw peer over loopback and checks the three places its behaviour
 * shows: the bytes at the peer, the calls its sink records and the lines in the log. A test
 * connects the pair, acts on one end and then waits on the sink or the peer, because the socket's
 * work and its callbacks run on network threads. Short sleeps stand where something must not
 * happen, to give it time to show. The second half covers what a peer can provoke by resetting,
 * falling silent or not reading: time-outs, dropped queues, rate-limited log lines and the drain
 * at close.
 */
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>

#include <gtest/gtest.h>

#include "command/network/OrvelAsioTCPSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

// gtest builds a new fixture for each test, so the listener, with its port, and the first sink
// exist before the body runs. The socket and the peer stay empty until Connect. A test that
// connects more than once must put a fresh sink in place before each further Connect.
class TcpSocketTest : public LoggedTest {
protected:
    void SetUp() override { ORVEL_REQUIRE_PRIVATE_NETWORK(); }

    // Our socket connected to a raw peer.
    void Connect(std::uint32_t timeout = 0)
    {
        // The factory hands back the base type; the cast opens the calls only the TCP socket has,
        // such as GetReadBufferCapacity and SetSendLimit.
        socket = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(CreateSocket(SocketType::eTCP));
        ASSERT_TRUE(socket);
        // Set before Connect, so that the connected callback waited for below finds the sink.
        ASSERT_TRUE(socket->SetEvents(sink));
        socket->SetTimeout(timeout);
        ASSERT_TRUE(socket->Connect(Ip(127, 0, 0, 1), listener.Port()));
        peer = listener.Accept();
        ASSERT_TRUE(peer.Valid());
        // The count belongs to the sink and must be exactly 1: a sink that already saw an earlier
        // connection would reach 2 and fail this wait.
        ASSERT_TRUE(sink->WaitFor([&] { return sink->Connected() == 1; }));
        ASSERT_TRUE(socket->IsConnected());
    }

    void TearDown() override
    {
        // Null in the tests that work on sockets of their own and never call Connect. A socket the
        // test closed itself may be closed again: the second Close also returns true.
        if (socket)
            socket->Close();
        // Sees only the sink in place at the end. A test that replaces its sink has to check the
        // earlier ones itself.
        EXPECT_FALSE(sink->CalledOnCallerThread()) << "a callback ran on the test's own thread";
    }

    RawListener listener;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<COrvelAsioTCPSocket> socket;
    RawSocket peer;
};

// Covers both directions on one connection: the sink's counts add up through the test, which is
// why the later waits ask for 3 and then for 3 + 600 frames.
TEST_F(TcpSocketTest, SendsInOrderAndReceivesEveryFrameWhole)
{
    Connect();
    EXPECT_EQ(socket->GetState(), SocketState::eConnected);
    EXPECT_EQ(socket->GetIPAddress(true), Ip(127, 0, 0, 1));
    EXPECT_EQ(socket->GetIPAddress(false), Ip(127, 0, 0, 1));

    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(socket->Send(Frame(text)));
    const std::string expected = FrameBytes("one") + FrameBytes("two") + FrameBytes("three");
    EXPECT_EQ(peer.Receive(expected.size()), expected);
    // One entry for each Send, in order, however the system grouped the bytes on the wire.
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Sent().size() == 3; }));
    EXPECT_EQ(sink->Sent(), (std::vector<std::string>{FrameBytes("one"), FrameBytes("two"), FrameBytes("three")}));

    // Frames split across writes and run together in one arrive one by one, whole.
    const std::string wire = FrameBytes("alpha") + FrameBytes("") + FrameBytes(std::string(60, 'b'));
    // A frame starts with a 4-byte length, so two bytes cut the first header in half. The pause
    // lets them arrive alone; the rest then brings the end of that header and three frames
    // together, the second with no payload.
    ASSERT_TRUE(peer.SendAll(wire.substr(0, 2)));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(peer.SendAll(wire.substr(2)));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 3; }));
    EXPECT_EQ(sink->Frames(),
              (std::vector<std::string>{FrameBytes("alpha"), FrameBytes(""), FrameBytes(std::string(60, 'b'))}));

    // A burst read in few reads still comes out frame by frame, across every
    // boundary of the buffer.
    std::string burst;
    std::vector<std::string> burstFrames;
    // Payloads run from 0 to 4995 bytes and wrap: i = 135 gives 4995, i = 136 gives 5032 % 5000 =
    // 32. Frame ends thus fall at ever-changing places in the buffer, and the letter changes with
    // each i, so that swapped neighbours would show.
    for (int i = 0; i < 600; ++i) {
        burstFrames.push_back(FrameBytes(std::string(static_cast<std::size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26))));
        burst += burstFrames.back();
    }
    ASSERT_TRUE(peer.SendAll(burst));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 3 + burstFrames.size(); }));
    const auto frames = sink->Frames();
    // The first three frames are those of the step before. The wait above makes sure there are
    // enough frames for this comparison, which takes its length from burstFrames alone.
    EXPECT_TRUE(std::equal(burstFrames.begin(), burstFrames.end(), frames.begin() + 3));
    EXPECT_TRUE(sink->Errors().empty());
}

// The limit counts the whole frame, its 4-byte header included. The three frames sent lie far
// below it, exactly on it and one byte past it.
TEST_F(TcpSocketTest, BufferGrowsWithTheFramesUpToTheLimitAndALongerFrameIsAnError)
{
    Connect();
    ASSERT_TRUE(peer.SendAll(FrameBytes("small")));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 1; }));
    EXPECT_LE(socket->GetReadBufferCapacity(), 4096u);

    // 2097152 - 4 = 2097148 payload bytes, which with the header fill the buffer to the last byte.
    const std::string largest(COrvelAsioTCPSocket::kReadBufferSize - 4, 'x');
    ASSERT_TRUE(peer.SendAll(FrameBytes(largest)));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 2; }));
    EXPECT_TRUE(sink->Frames()[1] == FrameBytes(largest));
    EXPECT_EQ(socket->GetReadBufferCapacity(), COrvelAsioTCPSocket::kReadBufferSize);

    // One byte over the limit: reported, never handed over in pieces.
    ASSERT_TRUE(peer.SendAll(FrameBytes(largest + "y")));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Errors().size() == 1; }));
    const SinkError error = sink->Errors()[0];
    EXPECT_EQ(error.category, NetworkErrorCategory::eReceive);
    EXPECT_EQ(error.code, ErrorCode::eMessageSize);
    EXPECT_EQ(error.text, "frame of 2097153 bytes does not fit the receive buffer of 2097152 bytes");
    // Time for a piece of the refused frame to reach the sink, if one were handed over; the count
    // must stay at the two good frames.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->Frames().size(), 2u);
}

// A peer can announce 2 MiB in four bytes. The test stops the frame after 6 bytes and after 100
// KiB and looks at the buffer's capacity each time.
TEST_F(TcpSocketTest, WhatTheBufferHoldsGrowsWithTheBytesThatCameNotWithTheSizeAPeerAnnounces)
{
    // The most bytes of one frame the socket has told the sink of.
    auto seen = std::make_shared<std::atomic<std::uint32_t>>(0);
    // Stands in for the sink's own framing and returns how many bytes are still wanted. For a
    // payload of 5: with 2 bytes here it asks for 2, with 4 for 5, with 9 for 0, and the frame is
    // whole. It is set before Connect because reading starts with the connection, and it holds its
    // own share of the counter.
    sink->framing = [seen](std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) -> std::uint32_t {
        // Written on a network thread and read on the test's, hence atomic. Keeping the maximum
        // stops the value falling back when the count starts over.
        seen->store(std::max(seen->load(), bytesSoFar));
        if (bytesSoFar < 4)
            return 4 - bytesSoFar;
        std::uint32_t length = 0;
        std::memcpy(&length, buffer.data(), sizeof length);
        // Added in 64 bits, since 4 + length could wrap in 32. At least 4 bytes have come by here,
        // so the result is at most the length itself and fits the return type.
        return static_cast<std::uint32_t>(4ull + length - bytesSoFar);
    };
    Connect();
    // Sends the frame's bytes up to `end`, and one more once the socket has
    // told the sink of them: the buffer is then as the bytes up to `end` made it.
    const std::string largest(COrvelAsioTCPSocket::kReadBufferSize - 4, 'x');
    const std::string wire = FrameBytes(largest);
    std::size_t sent = 0;
    // An ASSERT in a lambda leaves only the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE. sendUpTo(6) sends bytes 0 to 5, waits, sends byte 6 and sets sent
    // to 7; sendUpTo(102400) then goes on from byte 7.
    const auto sendUpTo = [&](std::size_t end) {
        ASSERT_TRUE(peer.SendAll(wire.substr(sent, end - sent)));
        ASSERT_TRUE(sink->WaitFor([&] { return seen->load() >= end; }));
        ASSERT_TRUE(peer.SendAll(wire.substr(end, 1)));
        ASSERT_TRUE(sink->WaitFor([&] { return seen->load() >= end + 1; }));
        sent = end + 1;
    };
    // A header that announces the largest frame there is, and two bytes of it.
    ASSERT_NO_FATAL_FAILURE(sendUpTo(6));
    EXPECT_LE(socket->GetReadBufferCapacity(), 4096u) << "set aside for bytes that never came";

    // 100 KiB of it: room for about as much again, not for the 2 MiB announced.
    const std::size_t part = 100 * 1024;
    ASSERT_NO_FATAL_FAILURE(sendUpTo(part));
    // 4 * 102400 = 409600 bytes: leaves room for growth by doubling, yet stays far below the
    // 2097152 announced.
    EXPECT_LE(socket->GetReadBufferCapacity(), 4 * part);

    // The rest: the frame comes whole.
    ASSERT_TRUE(peer.SendAll(wire.substr(sent)));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 1; }));
    EXPECT_TRUE(sink->Frames()[0] == wire);
    EXPECT_TRUE(sink->Errors().empty());
}

// The time-out is a notice, not an end: the connection stays usable and the read under way still
// delivers what comes later.
TEST_F(TcpSocketTest, ReceiveTimeOutIsReportedOnceAndTheReadGoesOn)
{
    Connect(1);
    ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eReceiveTimedOut) == 1; }, 3s));
    const SinkError error = sink->Errors()[0];
    // The category alone says what happened; there is no system error behind it, so the code is
    // eSuccess and the text empty.
    EXPECT_EQ(error.code, ErrorCode::eSuccess);
    EXPECT_EQ(error.text, "");
    // Longer than the 1-second time-out, so a second report for the same silence would have come
    // by now.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(sink->ErrorCount(NetworkErrorCategory::eReceiveTimedOut), 1);

    ASSERT_TRUE(peer.SendAll(FrameBytes("late")));
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 1; }));
}

// The receive time-out is for a silence: a 64-KiB frame that keeps coming
// in pieces, each well within the time-out, for longer than the time-out in
// all is no silence; once the bytes stop, the silence is reported.
TEST_F(TcpSocketTest, AFrameThatKeepsComingSlowlyOutlastsTheReceiveTimeOutAndASilenceDoesNot)
{
    constexpr std::uint32_t kTimeoutSeconds = 2;
    constexpr std::size_t kPieces = 30;
    constexpr auto kGap = 100ms;  // the pieces take 1.5 times the time-out
    Connect(kTimeoutSeconds);
    const std::string wire = FrameBytes(std::string(64 * 1024 - 4, 'k'));
    // 65536 / 30 = 2184, plus 1 makes 2185: 29 pieces of that size and a last one of 2171. Without
    // the 1, thirty pieces would cover only 65520 bytes and a 31st would be needed.
    const std::size_t piece = wire.size() / kPieces + 1;
    for (std::size_t sent = 0; sent < wire.size(); sent += piece) {
        ASSERT_TRUE(peer.SendAll(wire.substr(sent, piece)));
        std::this_thread::sleep_for(kGap);
        ASSERT_EQ(sink->ErrorCount(NetworkErrorCategory::eReceiveTimedOut), 0)
            << "timed out after " << sent + piece << " of " << wire.size() << " bytes";
    }
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 1; }));
    EXPECT_TRUE(sink->Frames()[0] == wire);
    EXPECT_EQ(sink->ErrorCount(NetworkErrorCategory::eReceiveTimedOut), 0);

    // Half of the next frame, then nothing.
    ASSERT_TRUE(peer.SendAll(wire.substr(0, wire.size() / 2)));
    // The silence starts in the middle of a frame, 32768 bytes in; it is reported, and the half
    // frame is not handed to the sink.
    ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eReceiveTimedOut) == 1; }, 30s));
    EXPECT_EQ(sink->Frames().size(), 1u);
}

// As with receiving, the time-out only reports. Once the peer reads, the same write goes on, all
// its bytes arrive and it still counts as sent.
TEST_F(TcpSocketTest, SendTimeOutIsReportedWhileTheWriteGoesOn)
{
    Connect();
    socket->SetTimeout(1);
    // Four times what the system's buffers take (about 4 MiB on loopback)
    // while the peer does not read.
    const std::string big(16 * 1024 * 1024, 'z');
    // Bytes puts the text on the wire as it is, while Frame puts the length in front; the peer
    // therefore expects exactly big.size() bytes.
    ASSERT_TRUE(socket->Send(Bytes(big)));
    // The write goes on for as long as the peer does not read, however long
    // that report takes on a busy machine. Under the thread sanitizer the
    // bytes then take tens of seconds to arrive: the bounds are failure
    // bounds only, beyond any working run.
    ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eSendTimedOut) == 1; }, 60s));
    EXPECT_EQ(sink->Errors()[0].code, ErrorCode::eSuccess);
    EXPECT_EQ(peer.Receive(big.size(), 90s).size(), big.size());
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Sent().size() == 1; }, 60s));
}

TEST_F(TcpSocketTest, PeerCloseIsReportedAsEndOfFileTwice)
{
    Connect();
    // Assigning an empty RawSocket closes the peer's descriptor. With nothing unread this is an
    // orderly end, which the socket sees as end of file, unlike the Reset used further down.
    peer = RawSocket();
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Errors().size() == 2; }));
    const auto errors = sink->Errors();
    // The order is part of the check: first the completion of the read, then the receive error,
    // both with the same code and text.
    EXPECT_EQ(errors[0].category, NetworkErrorCategory::eReceiveCompletion);
    EXPECT_EQ(errors[1].category, NetworkErrorCategory::eReceive);
    for (const auto& error : errors) {
        EXPECT_EQ(error.code, ErrorCode::eEOF);
        EXPECT_EQ(error.text, "End of file");
    }
    // The line follows the sink's call.
    EXPECT_TRUE(WaitUntil([&] {
        // The ports differ from run to run, so the line is matched in parts: its start up to the
        // local port, the remote address, and its end.
        const auto lines = m_log.Lines();
        return std::any_of(lines.begin(), lines.end(), [](const LogCapture::Line& line) {
            return line.first == 1 &&
                   line.second.find("COrvelBaseSocket::HandleNetworkError on TCP socket [local address 127.0.0.1:") == 0 &&
                   line.second.find(" - remote address 127.0.0.1:") != std::string::npos &&
                   line.second.find("] socket state [eConnected] for NetworkErrorCategory::eReceive and "
                                    "ErrorCode::eEOF [End of file].") != std::string::npos;
        });
    }));
}

TEST_F(TcpSocketTest, CloseEndsThePendingReadSilently)
{
    Connect();
    EXPECT_TRUE(socket->Close());
    // Closing twice is allowed and the second call also returns true, which TearDown relies on.
    EXPECT_TRUE(socket->Close());
    EXPECT_TRUE(peer.WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return socket->GetState() == SocketState::eClosed; }));
    // Closing cancels the read that was waiting; a cancellation passed on as an error would reach
    // the sink in this time.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sink->Errors().empty());
}

// The socket here was created but not connected. Each call must return false or 0 and leave a log
// line, without calling the sink; the fixture's own socket stays null.
TEST_F(TcpSocketTest, RefusalsOfAClosedSocketAreLoggedAndNotReported)
{
    auto fresh = CreateSocket(SocketType::eTCP);
    ASSERT_TRUE(fresh->SetEvents(sink));
    EXPECT_FALSE(fresh->Send(Frame("x")));
    EXPECT_LOGGED(2, "COrvelAsioTCPSocket::Send - socket is closed.");
    EXPECT_FALSE(fresh->SendSync(Frame("x")));
    EXPECT_LOGGED(2, "COrvelAsioTCPSocket::SendSync - socket is closed.");
    EXPECT_EQ(fresh->GetIPAddress(true), 0u);
    EXPECT_LOGGED(2, "COrvelAsioTCPSocket::GetIPAddress - socket is closed.");
    EXPECT_FALSE(std::dynamic_pointer_cast<COrvelAsioTCPSocket>(fresh)->StartReceiving());
    EXPECT_LOGGED(2, "COrvelAsioTCPSocket::Receive - socket is closed.");
    // Close succeeds even with nothing open and still moves the state to eClosed.
    EXPECT_TRUE(fresh->Close());
    EXPECT_EQ(fresh->GetState(), SocketState::eClosed);
    // Not a TCP socket's business.
    EXPECT_FALSE(fresh->Listen(47000));
    EXPECT_FALSE(fresh->SendTo(Frame("x"), Ip(127, 0, 0, 1)));
    EXPECT_FALSE(fresh->SetTimer(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sink->Errors().empty());
}

// Runs once for each way of sending. The first failed write marks the socket: later sends are
// refused at once with a line of their own, and the sink hears of eSend only that one time.
TEST_F(TcpSocketTest, AFailedWriteDropsTheQueueAndIsReportedOnce)
{
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "SendSync" : "Send");
        sink = std::make_shared<RecordingSink>();
        Connect();
        peer.Reset();
        // Waiting for the receive error proves that the reset has arrived; a send before that
        // could still succeed.
        ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eReceive) == 1; }));
        ASSERT_TRUE(socket->IsConnected());  // the owner has not closed it

        if (sync) {
            EXPECT_FALSE(socket->SendSync(Frame("lost")));
            EXPECT_TRUE(m_log.ContainsPrefix(3, "COrvelAsioTCPSocket::SendSync - failed with: "));
        } else {
            // Send only queues, so the first calls may return true before the write fails. The
            // loop ends at the first refusal or after 100 frames; its body is empty on purpose.
            for (int i = 0; i < 100 && socket->Send(Frame(std::string(1000, 's'))); ++i) {
            }
        }
        ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eSend) == 1; }));
        EXPECT_FALSE(socket->Send(Frame("after")));
        EXPECT_LOGGED(2, "COrvelAsioTCPSocket::Send - an earlier send failed.");
        EXPECT_FALSE(socket->SendSync(Frame("after")));
        EXPECT_LOGGED(2, "COrvelAsioTCPSocket::SendSync - an earlier send failed.");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(sink->ErrorCount(NetworkErrorCategory::eSend), 1);
        EXPECT_TRUE(sink->Sent().empty());
        const auto errors = sink->Errors();
        const auto send = std::find_if(errors.begin(), errors.end(),
                                       [](const SinkError& e) { return e.category == NetworkErrorCategory::eSend; });
        // Which of the two the system gives for a write after a reset depends on whether an
        // earlier call already took the reset error.
        EXPECT_TRUE(send->code == ErrorCode::eBrokenPipe || send->code == ErrorCode::eConnectionReset)
            << ErrorCodeToString(send->code);
        // Holds for SendSync too: its caller gets false, while the sink is told from another
        // thread. Checked here because TearDown sees only the last round's sink.
        EXPECT_FALSE(sink->CalledOnCallerThread());
        socket->Close();
        // Otherwise the first round's lines would satisfy the log checks of the second.
        m_log.Clear();
    }
}

// Order must hold across both ways of sending: C, sent with SendSync, goes after A and B, which
// were queued before it, and ahead of D, queued later.
TEST_F(TcpSocketTest, SendSyncGoesAfterWhatWasQueuedBeforeIt)
{
    // SendHere writes the start of A on the test's thread; a network thread
    // goes on from there.
    for (const bool here : {false, true}) {
        SCOPED_TRACE(here ? "SendHere" : "Send");
        Connect();
        // Well above the 16 MiB of A, so that the frames behind it are queued and not refused.
        socket->SetSendLimit(64 * 1024 * 1024);
        // A stays in flight while the peer does not read; B queues behind it.
        std::string a(16 * 1024 * 1024, 'a');
        // Every 4096 bytes a digit replaces the letter, counting 0 to 9 and round again, so that a
        // lost or displaced stretch of A shows in the comparison.
        for (std::size_t i = 0; i < a.size(); i += 4096)
            a[i] = static_cast<char>('0' + i / 4096 % 10);
        ASSERT_TRUE(here ? socket->SendHere(Bytes(a)) : socket->Send(Bytes(a)));
        ASSERT_TRUE(here ? socket->SendHere(Bytes("B")) : socket->Send(Bytes("B")));
        // SendSync returns only after its bytes are written, and they cannot be until the peer
        // reads, which this thread does below. Called here directly, it would wait for itself.
        auto sync = std::async(std::launch::async, [&] { return socket->SendSync(Bytes("C")); });
        // D is sent once C has its place; sent before, D would rightly go first.
        ASSERT_TRUE(WaitUntil([&] { return socket->IsSyncSendUnderWay(); }, 20s));
        ASSERT_TRUE(socket->Send(Bytes("D")));

        const std::string received = peer.Receive(a.size() + 3, 20s);
        EXPECT_TRUE(received == a + "BCD") << received.size() << " bytes, ending "
                                           << received.substr(received.size() - 3);
        EXPECT_TRUE(sync.get());
        ASSERT_TRUE(sink->WaitFor([&] { return sink->Sent().size() == 3; }));
        // Three entries for four sends: SendSync tells its outcome by its return value, not
        // through the sink. A is recorded by size, 16 * 1024 * 1024 = 16777216.
        EXPECT_EQ(sink->Sent(), (std::vector<std::string>{"<16777216 bytes>", "B", "D"}));
        socket->Close();
        sink = std::make_shared<RecordingSink>();
    }
}

// SendSync must do the writing on its caller's thread, including what was queued before it. If it
// waited for a network thread instead, a callback that blocks could hold it up for good.
TEST_F(TcpSocketTest, SendSyncNeedsNoFreeNetworkThread)
{
    Connect();
    // Hold every network thread in a sink callback until the gate opens.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        // Counted outside the mutex by several threads at once, hence atomic.
        std::atomic<int> held{0};
        void Open()
        {
            // Set under the mutex, so that a thread between its check of open and its wait cannot
            // miss the wake-up.
            std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
    };
    // Shared with the callbacks, which may still be leaving the gate while the test ends.
    auto gate = std::make_shared<Gate>();
    std::vector<std::shared_ptr<COrvelBaseSocket>> blockers;
    std::vector<std::shared_ptr<RecordingSink>> blockerSinks;
    // One blocker for each network thread. With fewer threads in the pool, held never reaches 4
    // and the test fails; with more, one stays free and the test would no longer prove its point.
    // Keep the number in step with the pool.
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t port = FreeUdpPort();
        auto blocker = CreateSocket(SocketType::eUDP);
        auto blockerSink = std::make_shared<RecordingSink>();
        blockerSink->onData = [gate](const std::string&, const std::shared_ptr<COrvelBaseSocket>&) {
            ++gate->held;
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        };
        blocker->SetEvents(blockerSink);
        ASSERT_TRUE(blocker->Listen(port));
        blockers.push_back(blocker);
        blockerSinks.push_back(blockerSink);
        auto to = CreateSocket(SocketType::eUDP);
        ASSERT_TRUE(to->Connect(0, port));
        ASSERT_TRUE(to->SendTo(Bytes("hold"), Ip(127, 0, 0, 1)));
        to->Close();
    }
    const bool allHeld = WaitUntil([&] { return gate->held == 4; });
    // An if and not an ASSERT: returning here would leave the gate shut and the network threads
    // stuck in their callbacks. The failure is raised below, after the gate has opened.
    if (allHeld) {
        EXPECT_TRUE(socket->Send(Bytes("A")));
        EXPECT_TRUE(socket->Send(Bytes("B")));
        EXPECT_TRUE(socket->SendSync(Bytes("C")));
        // D comes after SendSync has returned, so nobody is left to write it. The peer gets only
        // ABC until the gate opens.
        EXPECT_TRUE(socket->Send(Bytes("D")));
        EXPECT_EQ(peer.Receive(3, 2s), "ABC");
    }
    gate->Open();
    for (auto& blocker : blockers)
        blocker->Close();
    ASSERT_TRUE(allHeld);

    EXPECT_EQ(peer.Receive(1), "D");
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Sent().size() == 3; }));
}

// With no sink, bytes that arrive can be neither framed nor delivered. Reading pauses, the bytes
// are kept, and SetEvents starts it again.
TEST_F(TcpSocketTest, ASocketWithoutSinkWaitsForOneInsteadOfSpinning)
{
    Connect();
    ASSERT_TRUE(socket->ResetEvents());
    // The second call finds no sink to take away and says so with false.
    EXPECT_FALSE(socket->ResetEvents());
    ASSERT_TRUE(peer.SendAll(FrameBytes("held")));
    ASSERT_TRUE(WaitUntil([&] { return Logged(2, "COrvelAsioTCPSocket::OnReadCompleted - no events handler, reading waits for one."); }));
    std::this_thread::sleep_for(100ms);
    const auto lines = m_log.Lines();
    // Exactly one line after 100 ms; a read loop that kept trying would have written many.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogCapture::Line& line) { return line.second.find("no events handler") != std::string::npos; }),
              1);

    auto next = std::make_shared<RecordingSink>();
    ASSERT_TRUE(socket->SetEvents(next));
    ASSERT_TRUE(next->WaitFor([&] { return next->Frames().size() == 1; }));
    EXPECT_EQ(next->Frames()[0], FrameBytes("held"));
}

// A failed attempt must reach the sink as a single kind of error, eConnect, whether the other side
// refuses or says nothing.
TEST_F(TcpSocketTest, ConnectFailuresReachTheSink)
{
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint16_t port;
        ErrorCode code;
    };
    const Case cases[] = {
        {"refused", Ip(127, 0, 0, 1), FreeTcpPort(), ErrorCode::eConnectionRefused},
        // Nobody answers on the test link: only our own time-out ends the attempt.
        {"unanswered", Ip(192, 0, 2, 99), 47999, ErrorCode::eTimedOut},
    };
    for (const auto& c : cases) {
        auto failing = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(CreateSocket(SocketType::eTCP));
        auto failingSink = std::make_shared<RecordingSink>();
        failing->SetEvents(failingSink);
        failing->SetConnectTimeout(300ms);
        // True means only that the attempt has started; how it ends comes through the sink.
        ASSERT_TRUE(failing->Connect(c.address, c.port)) << c.name;
        EXPECT_EQ(failing->GetState(), SocketState::eConnecting);
        ASSERT_TRUE(failingSink->WaitFor([&] { return !failingSink->Errors().empty(); })) << c.name;
        const SinkError error = failingSink->Errors()[0];
        EXPECT_EQ(error.category, NetworkErrorCategory::eConnect) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name << ": " << ErrorCodeToString(error.code);
        EXPECT_EQ(failingSink->Connected(), 0);
        failing->Close();
    }
}

// A computer that connects and reads nothing, again and again, is named
// once a minute through its peer lines, with how often it came since.
TEST_F(TcpSocketTest, PeersOfOneComputerThatStopReadingAreNamedOnceAMinute)
{
    orvel::test::LineLimiterClock clock;
    // One limiter and one address for all the connections below: that is what makes their lines
    // count as the same computer's.
    const auto lines = std::make_shared<orvel::log::LineLimiter>();
    const auto dropOne = [&] {
        sink = std::make_shared<RecordingSink>();
        Connect();
        socket->SetPeerLines(lines, Ip(127, 0, 0, 3));
        socket->SetSendLimit(64 * 1024);
        const std::string chunk(4096, 'b');
        bool refused = false;
        // The bound only ends the loop if the limit does not work; 100000 chunks are about 400 MB,
        // while the limit is 64 KiB beyond what the system's buffers take.
        for (int i = 0; i < 100000 && !refused; ++i)
            refused = !socket->Send(Bytes(chunk));
        return refused;
    };
    const auto written = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 2 && text.rfind("COrvelAsioTCPSocket::Send - ", 0) == 0)
                found.push_back(text);
        return found;
    };
    constexpr int kDrops = 3;
    for (int i = 0; i < kDrops; ++i)
        ASSERT_TRUE(dropOne()) << i;
    ASSERT_EQ(written().size(), 1u);
    EXPECT_TRUE(written()[0].ends_with("connection dropped.")) << written()[0];
    clock.NextMinute();
    ASSERT_TRUE(dropOne());
    ASSERT_EQ(written().size(), 2u);
    // The count includes the line that carries it: the first drop was written, the second and
    // third were held back, and the fourth makes 2 + 1 = 3.
    EXPECT_TRUE(written()[1].ends_with("connection dropped. (" + std::to_string(kDrops) + " times since the last line)"))
        << written()[1];
}

// What a connection refuses once its peer has closed, reset or broken it,
// the peer's computer can make it refuse again and again: through its peer
// lines each refusal is written once a minute, with how often it came since.
class TcpSocketRefusalTest;

// One row of the table below: how to bring a connection into a state, what to call on it then, and
// the log line that call must leave.
struct Refusal {
    const char* name;
    int level;
    std::string line;  // its start
    // Prepares the connection, once or (when the refusal changes it) before each.
    std::function<void(TcpSocketRefusalTest&)> prepare;
    // True when the refusal itself changes the socket. After one failed SendSync the next call is
    // refused with the line about an earlier send, so every try needs a new connection.
    bool prepareEach;
    // Also checks the value the refused call returns.
    std::function<void(COrvelAsioTCPSocket&)> refuse;
};

// gtest finds this by name when it prints a parameter; without it, a failure would show the raw
// bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// The helpers are public because the table's lambdas call them from outside the class, where the
// fixture's protected members are out of reach.
class TcpSocketRefusalTest : public TcpSocketTest, public ::testing::WithParamInterface<Refusal> {
public:
    void Closed()
    {
        Connect();
        socket->Close();
        // Close finishes on a network thread; the wait makes sure the refusals meet a closed
        // socket and not one still closing.
        ASSERT_TRUE(WaitUntil([&] { return socket->GetState() == SocketState::eClosed; }));
    }
    // The peer reset the connection; the owner has not closed it yet.
    void Reset()
    {
        // Runs again for each try when prepareEach is set, and Connect needs a sink that has seen
        // no connection.
        sink = std::make_shared<RecordingSink>();
        Connect();
        peer.Reset();
        ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eReceive) == 1; }));
    }
    void SendFailed()
    {
        Reset();
        // Sends until the failed write makes Send refuse, so that afterwards only the line about
        // an earlier send can come.
        for (int i = 0; i < 100 && socket->Send(Frame(std::string(1000, 's'))); ++i) {
        }
        ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eSend) == 1; }));
    }
};

TEST_P(TcpSocketRefusalTest, AComputersRefusalsAreWrittenOnceAMinuteWithTheCount)
{
    const Refusal& r = GetParam();
    orvel::test::LineLimiterClock clock;
    const auto lines = std::make_shared<orvel::log::LineLimiter>();
    // Connect makes a new socket each time, so the shared limiter has to be handed over again
    // after every preparation. The socket is null if Connect failed before creating it.
    const auto prepare = [&] {
        r.prepare(*this);
        if (socket)
            socket->SetPeerLines(lines, Ip(127, 0, 0, 3));
    };
    const auto written = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == r.level && text.rfind(r.line, 0) == 0)
                found.push_back(text);
        return found;
    };
    // Twenty tries where each one needs a connection of its own, a thousand where a single
    // connection serves them all.
    const int flood = r.prepareEach ? 20 : 1000;
    prepare();
    // An ASSERT that fails in a helper leaves only that helper; this ends the test as well.
    ASSERT_FALSE(HasFatalFailure());
    m_log.Clear();  // what the preparation itself refused
    for (int i = 0; i < flood; ++i) {
        if (r.prepareEach && i > 0) {
            prepare();
            ASSERT_FALSE(HasFatalFailure());
        }
        r.refuse(*socket);
    }
    ASSERT_EQ(written().size(), 1u) << r.line;
    EXPECT_EQ(written()[0].find(" times since the last line)"), std::string::npos) << written()[0];

    clock.NextMinute();
    if (r.prepareEach)
        prepare();
    r.refuse(*socket);
    ASSERT_EQ(written().size(), 2u);
    // For 1000 refusals: one written, 999 held back, and the one now makes 1000. With a new
    // connection for each try, 19 + 1 = 20.
    EXPECT_TRUE(written()[1].ends_with(" (" + std::to_string(flood) + " times since the last line)")) << written()[1];
}

// Level 2 marks refusals from the socket's own state, level 3 those where the system reported the
// failure. SendHere shares the line of Send. The last argument turns each row's name into the
// test's name, so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TcpSocketRefusalTest,
    ::testing::Values(
        Refusal{"SendOfAClosedConnection", 2, "COrvelAsioTCPSocket::Send - socket is closed.",
                [](TcpSocketRefusalTest& t) { t.Closed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.Send(Frame("x"))); }},
        Refusal{"SendHereOfAClosedConnection", 2, "COrvelAsioTCPSocket::Send - socket is closed.",
                [](TcpSocketRefusalTest& t) { t.Closed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.SendHere(Frame("x"))); }},
        Refusal{"SyncSendOfAClosedConnection", 2, "COrvelAsioTCPSocket::SendSync - socket is closed.",
                [](TcpSocketRefusalTest& t) { t.Closed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.SendSync(Frame("x"))); }},
        Refusal{"ReadOfAClosedConnection", 2, "COrvelAsioTCPSocket::Receive - socket is closed.",
                [](TcpSocketRefusalTest& t) { t.Closed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.StartReceiving()); }},
        Refusal{"AddressOfAClosedConnection", 2, "COrvelAsioTCPSocket::GetIPAddress - socket is closed.",
                [](TcpSocketRefusalTest& t) { t.Closed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_EQ(s.GetIPAddress(true), 0u); }},
        Refusal{"AddressOfAResetConnection", 3,
                "COrvelAsioTCPSocket::GetIPAddress - failed to retrive socket remote endpoint.",
                [](TcpSocketRefusalTest& t) { t.Reset(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_EQ(s.GetIPAddress(true), 0u); }},
        Refusal{"SendAfterAFailedSend", 2, "COrvelAsioTCPSocket::Send - an earlier send failed.",
                [](TcpSocketRefusalTest& t) { t.SendFailed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.Send(Frame("x"))); }},
        Refusal{"SyncSendAfterAFailedSend", 2, "COrvelAsioTCPSocket::SendSync - an earlier send failed.",
                [](TcpSocketRefusalTest& t) { t.SendFailed(); }, false,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.SendSync(Frame("x"))); }},
        Refusal{"SyncSendToAResetPeer", 3, "COrvelAsioTCPSocket::SendSync - failed with: ",
                [](TcpSocketRefusalTest& t) { t.Reset(); }, true,
                [](COrvelAsioTCPSocket& s) { EXPECT_FALSE(s.SendSync(Frame(std::string(100000, 'x')))); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(TcpSocketTest, ASinkMayDeclineTheReadLoop)
{
    // Must be set before Connect, since the sink is asked when the connection is made.
    sink->startReceiving = false;
    Connect();
    ASSERT_TRUE(peer.SendAll(FrameBytes("unread")));
    std::this_thread::sleep_for(100ms);
    // Not even the framing was asked, so no read was started, as opposed to one whose frame was
    // thrown away.
    EXPECT_EQ(sink->ConditionCalls(), 0);
    EXPECT_TRUE(sink->Frames().empty());
}

// The limit bounds the memory one idle reader can cost. The send that would pass it is refused,
// the queue is thrown away and the connection closed.
TEST_F(TcpSocketTest, APeerThatStopsReadingIsDroppedWhenItsBacklogPassesTheLimit)
{
    Connect();
    constexpr std::size_t kLimit = 256 * 1024;
    socket->SetSendLimit(kLimit);
    const std::string chunk(4096, 'b');
    bool refused = false;
    std::size_t peak = 0;
    for (int i = 0; i < 100000 && !refused; ++i) {
        refused = !socket->Send(Bytes(chunk));
        // Taken after every Send, the refused one included: the chunk that would have passed the
        // limit must not be counted as unsent.
        peak = std::max(peak, socket->GetUnsentBytes());
    }
    ASSERT_TRUE(refused) << "the queue grew without bound";
    EXPECT_LE(peak, kLimit);
    EXPECT_TRUE(m_log.ContainsPrefix(2, "COrvelAsioTCPSocket::Send - TCP socket [local address 127.0.0.1:"));
    bool named = false;
    for (const auto& line : m_log.Lines())
        named = named || (line.first == 2 && line.second.find("- remote address 127.0.0.1:") != std::string::npos &&
                          line.second.ends_with("more would pass its limit of 262144 bytes: the peer is not "
                                                "reading, connection dropped."));
    EXPECT_TRUE(named);
    ASSERT_TRUE(sink->WaitFor([&] { return sink->ErrorCount(NetworkErrorCategory::eSend) == 1; }));
    // The code sets this drop apart from a write that failed on the network, which is also
    // reported as eSend.
    EXPECT_EQ(sink->Errors().back().code, ErrorCode::eNoBufferSpace);
    EXPECT_EQ(socket->GetUnsentBytes(), 0u);
    EXPECT_FALSE(socket->Send(Bytes(chunk)));
    // Dropped, not drained: the peer sees the end without reading the backlog.
    ASSERT_TRUE(sink->WaitFor([&] { return socket->GetState() == SocketState::eClosed; }));
    EXPECT_TRUE(peer.WaitClosed());
}

// Close returns at once but lets the queue drain first: 64 frames of 262148 bytes and a notice of
// 17, nearly all still unsent when it is called.
TEST_F(TcpSocketTest, CloseWritesWhatIsQueuedBeforeTheConnectionEnds)
{
    Connect();
    socket->SetSendLimit(64 * 1024 * 1024);
    // Far longer than any machine takes to write the queue: a busy one must
    // not end the drain before the peer has it all.
    socket->SetCloseDrainTime(60s);
    // Far more than the kernel buffers hold while the peer does not read.
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        const std::string frame = FrameBytes(std::string(256 * 1024, static_cast<char>('a' + i % 26)));
        ASSERT_TRUE(socket->Send(Bytes(frame)));
        expected += frame;
    }
    const std::string notice = FrameBytes("class stopped");
    ASSERT_TRUE(socket->Send(Bytes(notice)));
    expected += notice;
    ASSERT_TRUE(socket->Close());
    EXPECT_FALSE(socket->Send(Bytes("late"))) << "a closing socket takes nothing new";
    // Read slowly at first: the close waits for the queue, not for the peer.
    std::this_thread::sleep_for(50ms);
    // Asks for one byte more than expected, so that Receive goes on to the end of the connection
    // and anything sent after the notice would show.
    EXPECT_EQ(peer.Receive(expected.size() + 1, 60s), expected);
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_TRUE(sink->WaitFor([&] { return socket->GetState() == SocketState::eClosed; }));
}

// The owner queues its last words and closes at once, as a class stop does
// with each student's notice: the write Send posted (or the one completing)
// may reach the strand only after Close began, and must still go out.
TEST_F(TcpSocketTest, WhatIsSentJustBeforeCloseIsWrittenEveryTime)
{
    // A single frame tests the write that was just posted, sixteen the queue behind a write that
    // is completing. The order of threads differs from run to run, hence the 40 rounds of each.
    for (const int frames : {1, 16}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("frames " + std::to_string(frames) + ", round " + std::to_string(round));
            auto events = std::make_shared<RecordingSink>();
            // A socket of its own for each round; the fixture's stays null and TearDown has
            // nothing to close.
            auto closing = std::dynamic_pointer_cast<COrvelAsioTCPSocket>(CreateSocket(SocketType::eTCP));
            ASSERT_TRUE(closing && closing->SetEvents(events));
            ASSERT_TRUE(closing->Connect(Ip(127, 0, 0, 1), listener.Port()));
            RawSocket reader = listener.Accept();
            ASSERT_TRUE(reader.Valid());
            ASSERT_TRUE(events->WaitFor([&] { return events->Connected() == 1; }));
            std::string expected;
            for (int i = 0; i < frames; ++i) {
                const std::string frame = FrameBytes(std::string(1000, static_cast<char>('a' + i)));
                ASSERT_TRUE(closing->Send(Bytes(frame)));
                expected += frame;
            }
            ASSERT_TRUE(closing->Close());
            ASSERT_EQ(reader.Receive(expected.size() + 1), expected);
            EXPECT_TRUE(reader.WaitClosed());
        }
    }
    // Looks back over all 80 connections: no write may have found its socket already closed.
    EXPECT_FALSE(m_log.ContainsPrefix(2, "COrvelAsioTCPSocket::Write - socket is closed."));
}

// The other side of the drain: 16 MiB are queued, more than the system's buffers take, and the
// peer reads none of it. After 200 ms the rest is dropped, so a peer cannot keep a closing socket
// alive.
TEST_F(TcpSocketTest, CloseGivesUpOnAPeerThatReadsNothingAfterTheDrainTime)
{
    Connect();
    socket->SetSendLimit(64 * 1024 * 1024);
    socket->SetCloseDrainTime(200ms);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(socket->Send(Bytes(std::string(256 * 1024, 'x'))));
    ASSERT_TRUE(socket->Close());
    EXPECT_TRUE(sink->WaitFor([&] { return socket->GetState() == SocketState::eClosed; }));
    // What was not written is released with the connection and no longer counted.
    EXPECT_EQ(socket->GetUnsentBytes(), 0u);
    EXPECT_TRUE(peer.WaitClosed(10s));
}

}  // namespace
