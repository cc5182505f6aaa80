/*
 * Tests the engine that moves framed messages over TCP, mostly with real loopback connections. The
 * fixture's sender listens and its receiver dials out; raw sockets play peers that cut, flood or
 * break the stream. The test engines record frames, failures and errors on network threads, so the
 * tests wait for a recorded count before they look at the content. Framing alone is tested without
 * a connection, by handing OnReceiveCompletionEvent a byte count and a buffer. Other tests cover
 * the object lists, the message queue, the global listeners, limited log lines and stopping under
 * load.
 */
#include <atomic>
#include <future>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "command/messages/OrvelMessageTransportBase.h"
#include "command/network/OrvelSocketFactory.h"
#include "command/network/OrvelTransportEngine.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/network/TransportTestEngine.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

// The length is given because the bytes include zeros: without it the string would end after the
// first three.
const std::string kHandshakeOf1234("\x43\x02\x0A\x00\x00\x00\x34\x12\x00\x00", 10);

// Gives a fixed answer and counts its calls. The counter is atomic because dispatches may run on
// several threads at once.
class GlobalListener : public IOrvelGlobalEvents {
public:
    explicit GlobalListener(bool answer) : m_bAnswer(answer) {}
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>&) override
    {
        ++calls;
        return m_bAnswer;
    }
    std::atomic<int> calls{0};

private:
    const bool m_bAnswer;
};

COrvelAsioReadBuffer BufferOf(const std::string& bytes)
{
    return COrvelAsioReadBuffer(bytes.begin(), bytes.end());
}

std::shared_ptr<COrvelMessageTransportBase> EmptyTransportMessage()
{
    auto message = std::make_shared<COrvelMessageTransportBase>();
    // Six bytes are the header alone, so a peer receives this message as TransportHeader(66, 2,
    // 6).
    message->m_nMessageSize = 6;
    return message;
}

class TransportEngineTest : public LoggedTest {
protected:
    void SetUp() override { ORVEL_REQUIRE_PRIVATE_NETWORK(); }
    // Stops both directions of both engines whether they were started or not, so a test may leave
    // at any assertion without its own cleanup.
    void TearDown() override
    {
        sender->StopSendDataEngine();
        sender->StopReceiveDataEngine();
        receiver->StopSendDataEngine();
        receiver->StopReceiveDataEngine();
    }

    // The sending side is the one that listens: a peer that wants data connects to it, and
    // StartReceiveDataEngine is the dialing counterpart.
    void Listen() { ASSERT_TRUE(sender->StartSendDataEngine(port, 0)); }

    // Finds the engine's object for a raw socket by letting that peer send one frame: the object
    // that delivered the latest frame is its own. This holds only while no other peer is sending,
    // so peers have to be identified one after the other.
    std::shared_ptr<COrvelTransportObject> AcceptedObjectAfterFrame(RawSocket& peer, const std::string& frame)
    {
        // Read before the send, since the frame may be counted before SendAll returns.
        const std::size_t before = sender->FrameCount();
        EXPECT_TRUE(peer.SendAll(frame));
        EXPECT_TRUE(WaitUntil([&] { return sender->FrameCount() > before; }));
        return sender->LastObject();
    }

    // The two ids differ so that the handshake bytes and m_wOwnMcsId show whose id was used.
    std::shared_ptr<TestTransportEngine> sender = std::make_shared<TestTransportEngine>(0x1234);
    std::shared_ptr<TestTransportEngine> receiver = std::make_shared<TestTransportEngine>(0x0042);
    const std::uint16_t port = FreeTcpPort();
};

TEST(TransportEngineFraming, AsksForTheHeaderThenForTheRestOfTheFrame)
{
    TestTransportEngine engine(1);
    const auto handshake = BufferOf(kHandshakeOf1234);
    // The result is the number of bytes still to be read. With none so far it asks for the 6 of
    // the header, after 4 for the missing 2; the complete header states a size of 10, so 4 more
    // follow, and at 10 the frame is whole.
    struct Case {
        std::uint32_t bytesSoFar;
        std::uint32_t needed;
    } cases[] = {{0, 6}, {4, 2}, {6, 4}, {10, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(engine.OnReceiveCompletionEvent(c.bytesSoFar, handshake), c.needed) << c.bytesSoFar;

    // The largest size allowed is 2097152, which leaves 2097146 bytes after the header. A frame of
    // just a header is complete at once and must give 0.
    const auto largest = BufferOf(TransportHeader(68, 2, COrvelTransportEngine::kMaxFrameSize));
    EXPECT_EQ(engine.OnReceiveCompletionEvent(6, largest), COrvelTransportEngine::kMaxFrameSize - 6);
    const auto headerOnly = BufferOf(TransportHeader(66, 2, 6));
    EXPECT_EQ(engine.OnReceiveCompletionEvent(6, headerOnly), 0u);
}

class TransportEngineRefusal : public LoggedTest,
                               public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(TransportEngineRefusal, RefusesHeadersThatCannotStartAFrame)
{
    TestTransportEngine engine(1);
    const auto& [header, line] = GetParam();
    // Six is the first count at which the header can be judged. The refusal is a reserved return
    // value, so it must not be mistaken for a number of bytes to read.
    EXPECT_EQ(engine.OnReceiveCompletionEvent(6, BufferOf(header)), IOrvelTransportEvents::kRefuseFrame);
    EXPECT_LOGGED(3, line);
}

// Together with the framing test these pin both limits: size 6 passes and 5 is refused, 2097152
// passes and one more is refused.
INSTANTIATE_TEST_SUITE_P(
    Headers, TransportEngineRefusal,
    ::testing::Values(
        std::pair{TransportHeader(21, 0, 6),
                  "COrvelTransportEngine::OnReceiveCompletionEvent - could not create transport base message."},
        std::pair{TransportHeader(1, 2, 6),
                  "COrvelTransportEngine::OnReceiveCompletionEvent - could not create transport base message."},
        std::pair{TransportHeader(66, 2, 5), "COrvelTransportEngine::OnReceiveCompletionEvent - invalid frame size 5."},
        // Versions below 2 carry no size: the frame would never end.
        std::pair{TransportHeader(66, 1, 100), "COrvelTransportEngine::OnReceiveCompletionEvent - invalid frame size 0."},
        std::pair{TransportHeader(68, 2, COrvelTransportEngine::kMaxFrameSize + 1),
                  "COrvelTransportEngine::OnReceiveCompletionEvent - invalid frame size 2097153."}));

TEST_F(TransportEngineTest, OutgoingConnectionHandshakesAndFramesArriveWhole)
{
    Listen();
    ASSERT_TRUE(receiver->StartReceiveDataEngine(Ip(127, 0, 0, 1), port, 7, 0));
    ASSERT_TRUE(WaitUntil([&] { return sender->FrameCount() == 1; }));
    // The handshake carries the receiver's id 0x0042 with its low byte first, 42 00.
    EXPECT_EQ(sender->Frames()[0], std::string("\x43\x02\x0A\x00\x00\x00\x42\x00\x00\x00", 10));
    auto accepted = sender->LastObject();
    EXPECT_EQ(accepted->m_eState, TransportObjectState::eNew);  // no handshake on accepted connections
    EXPECT_EQ(accepted->m_wOwnMcsId, 0x1234);

    // Frames written in pieces and back to back each arrive whole and in order.
    RawSocket peer = RawSocket::ConnectTcp(port);
    // Far larger than the 4096-byte pieces it is sent in, so the engine has to gather it over many
    // reads.
    const std::string big = TransportFrame(68, std::string(300000, 'x'));
    const std::string small = TransportFrame(66, "");
    const std::string stream = big + small + TransportFrame(73, "abc");
    ASSERT_TRUE(peer.SendAll(stream.substr(0, 3)));
    std::this_thread::sleep_for(20ms);  // the header arrives cut
    // The pieces do not line up with the frames. With 6-byte headers the stream has 300021 bytes,
    // and the last piece starts at 299011: it brings the end of the big frame and both short ones
    // together, which the engine must take apart.
    for (std::size_t at = 3; at < stream.size(); at += 4096)
        ASSERT_TRUE(peer.SendAll(stream.substr(at, 4096)));
    // The handshake of the receiver is the first of the four, so the frames of the raw peer start
    // at index 1.
    ASSERT_TRUE(WaitUntil([&] { return sender->FrameCount() == 4; }));
    const auto frames = sender->Frames();
    EXPECT_EQ(frames[1], big);
    EXPECT_EQ(frames[2], small);
    EXPECT_EQ(frames[3], TransportFrame(73, "abc"));
}

// Each connection writes its line while the engine reads what it sent: one
// computer opening connection after connection with a broken header gets it
// written once a minute, with how often it came since.
struct BrokenHeader {
    // Also becomes the suffix of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    std::string header;
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// header bytes.
void PrintTo(const BrokenHeader& b, std::ostream* os) { *os << b.name; }

class TransportEngineBrokenHeaderTest : public TransportEngineTest,
                                        public ::testing::WithParamInterface<BrokenHeader> {};

TEST_P(TransportEngineBrokenHeaderTest, BrokenHeadersFromOneComputerWriteTheirLineOnceAMinute)
{
    const BrokenHeader& b = GetParam();
    // Lets the test move on to the next minute at once instead of waiting for it.
    LineLimiterClock clock;
    Listen();
    // Matches the start of the text only, since a later line has its count appended.
    const auto linesWritten = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 3 && text.rfind(b.line, 0) == 0)
                found.push_back(text);
        return found;
    };
    // Waiting for the close makes the connections follow one another: the engine has refused this
    // header before the next one is sent.
    const auto sendBroken = [&] {
        RawSocket peer = RawSocket::ConnectTcp(port);
        return peer.SendAll(b.header) && peer.WaitClosed();
    };
    constexpr int kFlood = 40;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(sendBroken()) << i;
    ASSERT_EQ(linesWritten(), std::vector<std::string>{b.line});

    clock.NextMinute();
    ASSERT_TRUE(sendBroken());
    // The count takes in the line that carries it: 39 were held back in the first minute, and the
    // new one makes 40.
    EXPECT_EQ(linesWritten().back(), b.line + " (" + std::to_string(kFlood) + " times since the last line)");
    EXPECT_EQ(linesWritten().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, TransportEngineBrokenHeaderTest,
    ::testing::Values(BrokenHeader{"FrameShorterThanItsHeader", TransportHeader(66, 2, 5),
                                   "COrvelTransportEngine::OnReceiveCompletionEvent - invalid frame size 5."},
                      BrokenHeader{"TypeOfNoTransportMessage", TransportHeader(21, 0, 6),
                                   "COrvelTransportEngine::OnReceiveCompletionEvent - could not create transport "
                                   "base message."}),
    [](const ::testing::TestParamInfo<BrokenHeader>& info) { return std::string(info.param.name); });

// A student can make the teacher connect to it again and again (its file
// transfer notices): the failures of those connections are written once a
// minute for its computer, and the engine's own housekeeping is no line at
// all above Trace.
TEST_F(TransportEngineTest, ConnectionsMadeToOneComputerWriteTheirFailuresOnceAMinute)
{
    LineLimiterClock clock;
    const std::uint16_t closed = FreeTcpPort();  // nobody listens: every connect is refused
    // Its own lines: its connects' failures and whatever the engine and its
    // connections write. The connections of the test before may still write
    // theirs as this one starts (a peer's end of file, at Info, told by the
    // process's network threads); no connection of this test reads anything.
    const auto written = [&] {
        // Any line of the engine above level 0 would be collected here too, so the single entry
        // expected below also shows that its housekeeping stayed at level 0.
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level >= 1 && (text.find(" for NetworkErrorCategory::eConnect ") != std::string::npos ||
                               text.starts_with("COrvelTransport")))
                found.push_back(text);
        return found;
    };
    constexpr int kFlood = 40;
    // Starting succeeds although the connect will be refused: the failure arrives later, through
    // the engine's failure callback.
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(receiver->StartReceiveDataEngine(Ip(127, 0, 0, 1), closed, 5, 0)) << i;
    // All 40 failures must be in before the lines are counted, or a late one could still add a
    // second line unseen.
    ASSERT_TRUE(WaitUntil([&] { return receiver->Failed().size() == static_cast<std::size_t>(kFlood); }));
    ASSERT_TRUE(WaitUntil([&] { return !written().empty(); }));
    ASSERT_EQ(written().size(), 1u) << ::testing::PrintToString(m_log.Lines());
    EXPECT_TRUE(written()[0].starts_with("COrvelBaseSocket::HandleNetworkError on TCP socket")) << written()[0];
    EXPECT_NE(written()[0].find("NetworkErrorCategory::eConnect and ErrorCode::eConnectionRefused"), std::string::npos)
        << written()[0];
    EXPECT_LOGGED(0,
                  "COrvelTransportEngine::OnTransportObjectFailed - closed connection removed from the receive list.");

    clock.NextMinute();
    ASSERT_TRUE(receiver->StartReceiveDataEngine(Ip(127, 0, 0, 1), closed, 5, 0));
    ASSERT_TRUE(WaitUntil([&] { return written().size() == 2; })) << ::testing::PrintToString(m_log.Lines());
    // Again 39 held back plus the one now written.
    EXPECT_TRUE(written()[1].ends_with(" (" + std::to_string(kFlood) + " times since the last line)")) << written()[1];
}

TEST_F(TransportEngineTest, ProtocolErrorClosesTheConnectionWithoutDeliveringAFrame)
{
    Listen();
    // One header for each reason to refuse: an unknown type, a size below the 6 header bytes, a
    // version without a size, and a size far above the limit.
    for (const auto& header : {TransportHeader(21, 0, 6), TransportHeader(66, 2, 3), TransportHeader(66, 0, 6),
                               TransportHeader(68, 2, 0xFFFFFFF0u)}) {
        RawSocket peer = RawSocket::ConnectTcp(port);
        // The ten bytes behind the header must not come out as a frame either, as the count after
        // the loop shows.
        ASSERT_TRUE(peer.SendAll(header + std::string(10, '\0')));
        EXPECT_TRUE(peer.WaitClosed());
    }
    EXPECT_EQ(sender->FrameCount(), 0u);
    EXPECT_LOGGED(3, "COrvelTransportObject::GetCompletionCondition - invalid transport frame, connection closed.");
    // Errors are recorded on network threads, possibly after the peer has seen its connection
    // close.
    ASSERT_TRUE(WaitUntil([&] { return sender->Errors().size() >= 4; }));
    EXPECT_EQ(sender->Errors()[0]->m_eErrorCategory, NetworkErrorCategory::eReceiveCompletion);
}

TEST_F(TransportEngineTest, SendsToActiveObjectsOnlyAndClosesAfterTheLastSend)
{
    EXPECT_TRUE(sender->SendDataObject(EmptyTransportMessage()));  // nobody to send to
    EXPECT_FALSE(sender->SendDataObject(nullptr));
    EXPECT_LOGGED(3, "COrvelTransportEngine::SendDataObject_Send - invalid parameter.");

    Listen();
    RawSocket first = RawSocket::ConnectTcp(port);
    RawSocket second = RawSocket::ConnectTcp(port);
    // Its object is never made active, so the broadcast has to pass it over.
    RawSocket idle = RawSocket::ConnectTcp(port);
    auto firstObject = AcceptedObjectAfterFrame(first, TransportFrame(66, ""));
    auto secondObject = AcceptedObjectAfterFrame(second, TransportFrame(66, ""));
    AcceptedObjectAfterFrame(idle, TransportFrame(66, ""));
    // Set by hand because an accepted object stays eNew until something greets it, and only active
    // ones are sent to.
    firstObject->m_eState = TransportObjectState::eActive;
    secondObject->m_eState = TransportObjectState::eActive;

    ASSERT_TRUE(sender->SendDataObject(EmptyTransportMessage()));
    EXPECT_EQ(first.Receive(6), TransportHeader(66, 2, 6));
    EXPECT_EQ(second.Receive(6), TransportHeader(66, 2, 6));
    // Proving that nothing comes takes a wait; 200 ms bounds it.
    EXPECT_EQ(idle.Receive(1, 200ms), "");

    // In this state the object still sends what it is given and closes afterwards, so the peer
    // gets the whole message first and then the end of the connection.
    secondObject->m_eState = TransportObjectState::eCloseAfterSend;
    ASSERT_TRUE(secondObject->SendData(EmptyTransportMessage(), false));
    EXPECT_EQ(second.Receive(6), TransportHeader(66, 2, 6));
    EXPECT_TRUE(second.WaitClosed());
    // The socket is let go on a network thread, which may come after the peer has noticed the
    // close.
    ASSERT_TRUE(WaitUntil([&] { return !secondObject->HasSocket(); }));

    // The found object is the accepted one still waiting for its greeting.
    firstObject->m_wPeerMcsId = 9;
    std::shared_ptr<COrvelTransportObject> found;
    // The id matches, but the object is active and thus no longer waiting. Back in eNew the same
    // object is found.
    EXPECT_FALSE(sender->FindTransportObject(TransportObjectType::eReceiveEngine, 9, found));
    firstObject->m_eState = TransportObjectState::eNew;
    EXPECT_TRUE(sender->FindTransportObject(TransportObjectType::eReceiveEngine, 9, found));
    EXPECT_EQ(found, firstObject);
}

TEST_F(TransportEngineTest, ListOperations)
{
    // The sockets are never opened. HasSocket therefore shows only whether the engine has closed
    // the object and let its socket go.
    auto objectOfPeer = [&](std::uint16_t peer) {
        auto object = std::make_shared<COrvelTransportObject>(sender, CreateSocket(SocketType::eTCP));
        object->m_wPeerMcsId = peer;
        return object;
    };
    auto a = objectOfPeer(7), b = objectOfPeer(7), stranger = objectOfPeer(3);
    EXPECT_TRUE(sender->AddTransportObject(TransportObjectType::eSendEngine, a));
    EXPECT_TRUE(sender->AddTransportObject(TransportObjectType::eSendEngine, b));
    EXPECT_TRUE(sender->IsSendEngineConnected());
    // One listed object is enough to refuse a start, even though the engine has never listened.
    EXPECT_FALSE(sender->StartSendDataEngine(port, 0));
    EXPECT_LOGGED(2, "COrvelTransportEngine::StartSendDataEngine - engine already connected");

    // One call takes away a single object of the peer: a, added first, loses its socket while b
    // keeps its own.
    EXPECT_TRUE(sender->RemoveTransportObjectsOfPeer(TransportObjectType::eReceiveEngine, 7));
    EXPECT_FALSE(a->HasSocket());
    EXPECT_TRUE(b->HasSocket());
    std::shared_ptr<COrvelTransportObject> found;
    EXPECT_TRUE(sender->FindTransportObject(TransportObjectType::eSendEngine, 7, found));
    EXPECT_EQ(found, b);

    EXPECT_TRUE(sender->RemoveTransportObject(TransportObjectType::eSendEngine, stranger));
    EXPECT_FALSE(stranger->HasSocket());  // closed although it was never listed

    // A value the engine does not handle: each operation fails with its own line and must leave
    // its object alone, so b still has its socket, unlike the stranger above.
    const auto unknown = static_cast<TransportObjectType>(3);
    EXPECT_FALSE(sender->AddTransportObject(unknown, b));
    EXPECT_FALSE(sender->RemoveTransportObject(unknown, b));
    EXPECT_FALSE(sender->FlushTransportObjects(unknown));
    EXPECT_LOGGED(3, "COrvelTransportEngine::AddTransportObject - unhandled transport object type.");
    EXPECT_LOGGED(3, "COrvelTransportEngine::RemoveTransportObject - unhandled transport object type.");
    EXPECT_LOGGED(3, "COrvelTransportEngine::FlushTransportObjects - unhandled transport object type.");
    EXPECT_TRUE(b->HasSocket());

    EXPECT_TRUE(sender->StopSendDataEngine());  // never listened: only the flush
    EXPECT_NOT_LOGGED("COrvelBaseListenerEngine::StopListening - listener is not started.");
    EXPECT_FALSE(b->HasSocket());
    EXPECT_FALSE(sender->IsSendEngineConnected());
    // An accept that was under way while the engine stopped does not slip in behind the flush.
    EXPECT_FALSE(sender->OnAccept(CreateSocket(SocketType::eTCP)));
    EXPECT_LOGGED(2, "COrvelTransportEngine::OnAccept - engine is not listening, connection closed.");
    EXPECT_FALSE(sender->IsSendEngineConnected());

    // A stopped engine can listen again. The second start is now refused by the listener itself,
    // since no object is listed, hence the different line.
    Listen();
    EXPECT_FALSE(sender->StartSendDataEngine(port, 0));
    EXPECT_LOGGED(2, "COrvelBaseListenerEngine::StartListening - close listener before starting a new one.");
}

TEST_F(TransportEngineTest, MessagesRunInOrderOnTheOneQueueThread)
{
    Listen();
    // Keeps the messages so that the order is checked by identity; they are otherwise all alike.
    std::vector<std::shared_ptr<COrvelMessageBase>> pushed;
    for (int i = 0; i < 50; ++i) {
        pushed.push_back(EmptyTransportMessage());
        ASSERT_TRUE(sender->Push(pushed.back()));
    }
    ASSERT_TRUE(WaitUntil([&] { return sender->Processed().size() == pushed.size(); }));
    const auto processed = sender->Processed();
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        EXPECT_EQ(processed[i].first, pushed[i]);
        // Comparing each thread with the first shows that one thread ran them all; the check after
        // the loop shows it was not the one that pushed.
        EXPECT_EQ(processed[i].second, processed[0].second);
    }
    EXPECT_NE(processed[0].second, std::this_thread::get_id());
}

TEST_F(TransportEngineTest, GlobalEventsGoToEveryListenerAndAnswerTheirAnd)
{
    auto yes = std::make_shared<GlobalListener>(true), no = std::make_shared<GlobalListener>(false),
         yesAgain = std::make_shared<GlobalListener>(true);
    EXPECT_TRUE(sender->DispatchGlobalEvent(EmptyTransportMessage()));  // no listeners
    for (const auto& listener : {yes, no, yesAgain})
        sender->AddGlobalEventsListener(listener);
    {
        // Dies at the end of the block: the engine does not keep its listeners alive and has to
        // step over one that is gone.
        auto gone = std::make_shared<GlobalListener>(false);
        sender->AddGlobalEventsListener(gone);
    }
    EXPECT_FALSE(sender->DispatchGlobalEvent(nullptr));
    // A null event is refused before a listener is asked.
    EXPECT_EQ(yes->calls + no->calls + yesAgain->calls, 0);
    EXPECT_FALSE(sender->DispatchGlobalEvent(EmptyTransportMessage()));
    EXPECT_EQ(yes->calls, 1);
    EXPECT_EQ(no->calls, 1);
    // Added after the listener that says no, yet still called: a false answer decides the result
    // but does not end the round.
    EXPECT_EQ(yesAgain->calls, 1);

    // Dispatches from several threads at once, as network and queue threads do.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                sender->DispatchGlobalEvent(EmptyTransportMessage());
        });
    for (auto& thread : threads)
        thread.join();
    // One call from the dispatch above and 4 times 200 from the threads; joining them first makes
    // the count final.
    EXPECT_EQ(yes->calls, 801);
}

TEST_F(TransportEngineTest, ReceiveListDropsConnectionsThatFailedOrEnded)
{
    // Nobody listens on the port: the connect fails.
    ASSERT_TRUE(receiver->StartReceiveDataEngine(Ip(127, 0, 0, 1), FreeTcpPort(), 5, 0));
    ASSERT_TRUE(WaitUntil([&] { return !receiver->Failed().empty(); }));
    const auto errors = receiver->Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0]->m_eErrorCategory, NetworkErrorCategory::eConnect);
    // The third argument of StartReceiveDataEngine comes back as the user id of the error.
    EXPECT_EQ(errors[0]->m_nGeneratorUserId, 5);
    // A weak reference watches the object without holding it. ForgetObjects then drops the test
    // engine's own records, so that only the receive list could keep it alive.
    std::weak_ptr<COrvelTransportObject> failed = receiver->Failed()[0];
    receiver->ForgetObjects();
    EXPECT_TRUE(WaitUntil([&] { return failed.expired(); })) << "the receive list still holds the failed object";

    // The peer goes away after the handshake.
    Listen();
    ASSERT_TRUE(receiver->StartReceiveDataEngine(Ip(127, 0, 0, 1), port, 7, 0));
    ASSERT_TRUE(WaitUntil([&] { return sender->FrameCount() == 1; }));
    ASSERT_TRUE(sender->StopSendDataEngine());
    // The records were emptied above, so an entry here can only be the connection that has just
    // ended.
    ASSERT_TRUE(WaitUntil([&] { return !receiver->Failed().empty(); }));
    std::weak_ptr<COrvelTransportObject> ended = receiver->Failed()[0];
    receiver->ForgetObjects();
    EXPECT_TRUE(WaitUntil([&] { return ended.expired(); })) << "the receive list still holds the ended object";
}

TEST_F(TransportEngineTest, StopsWhileThePeerFloodsAndNewConnectionsArrive)
{
    // Every frame also goes through the queue, so the stop has a busy worker to join.
    // The engine, not the fixture: a callback already under way may outlive the test.
    sender->onFrame = [engine = sender.get()](const std::string&, const std::shared_ptr<COrvelTransportObject>&) {
        engine->Push(EmptyTransportMessage());
    };
    Listen();
    ASSERT_TRUE(receiver->StartReceiveDataEngine(Ip(127, 0, 0, 1), port, 7, 0));
    ASSERT_TRUE(WaitUntil([&] { return sender->FrameCount() == 1; }));

    std::atomic<bool> done{false};
    std::vector<std::thread> floods;
    // Two peers send without pause, so reads are under way at the moment of the stop.
    for (int f = 0; f < 2; ++f)
        floods.emplace_back([&] {
            RawSocket peer = RawSocket::ConnectTcp(port);
            const std::string frame = TransportFrame(68, std::string(64 * 1024, 'f'));
            // Ends when the engine closes the connection under it.
            while (!done && peer.SendAll(frame)) {
            }
        });
    // Keeps new connections coming while the engine stops. Once the listener is closed a connect
    // fails, hence the check before sending.
    std::thread dialer([&] {
        while (!done) {
            RawSocket peer = RawSocket::ConnectTcp(port);
            if (peer.Valid())
                peer.SendAll(TransportFrame(66, ""));
        }
    });
    // Makes sure the flood is really running, or the stop would meet an idle engine.
    ASSERT_TRUE(WaitUntil([&] { return sender->FrameCount() > 20; }));

    // Runs on a thread of its own so that a stop that hangs can be timed instead of hanging the
    // test.
    auto stopped = std::async(std::launch::async, [&] { return sender->StopSendDataEngine(); });
    const bool inTime = stopped.wait_for(20s) == std::future_status::ready;
    // Set only after the wait, so that the load lasts through the whole stop; the threads could
    // not be joined without it.
    done = true;
    for (auto& flood : floods)
        flood.join();
    dialer.join();
    if (!inTime) {
        ADD_FAILURE() << "StopSendDataEngine did not return: deadlock";
        // Leaving normally would hang as well: the destructor of a future from std::async waits
        // for its task.
        std::abort();
    }
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(sender->IsSendEngineConnected());
    // After a stop the queue takes no more messages and says so.
    EXPECT_FALSE(sender->Push(EmptyTransportMessage()));
}

}  // namespace
