/*
 * Runs a transport object and a listener engine against real sockets, with raw TCP peers on the
 * other end. An object passes what its socket reports on to an engine that may already be gone, so
 * the tests cover a live engine, a lost one and a connection closed before, during and after its
 * connect. Events that arrive asynchronously are polled for with WaitUntil, while results read at
 * once show that the call has done its work by the time it returns. Expected log lines are checked
 * along with return values.
 */
#include <gtest/gtest.h>

#include "command/messages/OrvelMessageTransportBase.h"
#include "command/network/OrvelBaseListenerEngine.h"
#include "command/network/OrvelSocketFactory.h"
#include "command/network/OrvelTransportObject.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/network/TransportTestEngine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

class TransportObjectTest : public LoggedTest {
protected:
    void SetUp() override { ORVEL_REQUIRE_PRIVATE_NETWORK(); }
};

TEST_F(TransportObjectTest, CallsNothingOnceTheEngineIsGone)
{
    // Declared outside the block so that it outlives the engine: the block drops the only
    // shared_ptr, and the object is then built on an expired pointer.
    std::weak_ptr<IOrvelTransportEvents> gone;
    {
        auto engine = std::make_shared<TestTransportEngine>(1);
        gone = engine;
    }
    auto object = std::make_shared<COrvelTransportObject>(gone, CreateSocket(SocketType::eTCP));
    const COrvelAsioReadBuffer buffer(16, 0);
    // In Asio a completion condition that returns 0 ends the read, so an object without an engine
    // asks for no more bytes. The other callbacks still answer true.
    EXPECT_EQ(object->GetCompletionCondition(0, buffer), 0u);
    EXPECT_TRUE(object->OnDataReceived(4, buffer, nullptr));
    EXPECT_TRUE(object->OnDataSent(4, nullptr));
    EXPECT_TRUE(object->OnNetworkError(NetworkErrorCategory::eReceive, ErrorCode::eEOF, "gone"));
}

TEST_F(TransportObjectTest, SocketFailureReachesTheEngineWithThePeerId)
{
    auto engine = std::make_shared<TestTransportEngine>(1);
    auto object = std::make_shared<COrvelTransportObject>(engine, CreateSocket(SocketType::eTCP));
    // No connection is made here, so the peer id is set by hand; it must come back as the event's
    // m_nGeneratorUserId.
    object->m_wPeerMcsId = 12;
    EXPECT_TRUE(object->OnNetworkError(NetworkErrorCategory::eSend, ErrorCode::eBrokenPipe, "pipe"));
    // Read without waiting: the error has to be with the engine before OnNetworkError returns.
    const auto errors = engine->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->m_nGeneratorUserId, 12);
    EXPECT_EQ(errors[0]->m_eErrorSource, NetworkErrorSource{});
    EXPECT_EQ(errors[0]->m_eErrorCategory, NetworkErrorCategory::eSend);
    EXPECT_EQ(errors[0]->m_nErrorCode, static_cast<int>(ErrorCode::eBrokenPipe));
    EXPECT_EQ(errors[0]->m_strErrorDescription, "pipe");
}

TEST_F(TransportObjectTest, SendsMessagesAndBytesUntilClosed)
{
    RawListener peerListener;
    // The id has two different bytes, so the handshake shows their order on the wire: 0x1234 goes
    // out as 34 12.
    auto engine = std::make_shared<TestTransportEngine>(0x1234);
    // The 3 passed here is the peer id that the object must carry once it is active.
    ASSERT_TRUE(engine->StartReceiveDataEngine(Ip(127, 0, 0, 1), peerListener.Port(), 3, 0));
    // The ten bytes expected next are type 0x43, version 2, the size 10 as 0A 00 00 00, the
    // engine's id and two zero bytes. The explicit length keeps the string from ending at its
    // first zero.
    RawSocket peer = peerListener.Accept();
    // The handshake goes out as soon as the connect completes.
    EXPECT_EQ(peer.Receive(10), std::string("\x43\x02\x0A\x00\x00\x00\x34\x12\x00\x00", 10));

    // The object is reachable through the peer's first frame back.
    peer.SendAll(TransportFrame(66, ""));
    ASSERT_TRUE(WaitUntil([&] { return engine->LastObject() != nullptr; }));
    auto object = engine->LastObject();
    EXPECT_EQ(object->m_eState, TransportObjectState::eActive);
    EXPECT_EQ(object->m_wPeerMcsId, 3);

    auto message = std::make_shared<COrvelMessageTransportBase>();
    // Six is the header alone, so the whole message on the wire is 42 02 06 00 00 00, with 66 as
    // 0x42.
    message->m_nMessageSize = 6;
    EXPECT_TRUE(object->SendData(message, true));
    EXPECT_EQ(peer.Receive(6), TransportHeader(66, 2, 6));
    // Bytes from a storage go out as they are, with no header put before them.
    EXPECT_TRUE(object->SendData(Bytes("raw")));
    EXPECT_EQ(peer.Receive(3), "raw");

    // The null pointers are typed to choose between the two SendData overloads; both must refuse
    // them.
    EXPECT_FALSE(object->SendData(std::shared_ptr<COrvelMessageBase>(), false));
    EXPECT_FALSE(object->SendData(std::shared_ptr<IOrvelStorage>()));
    EXPECT_LOGGED(3, "COrvelTransportObject::SendData - invalid data.");

    object->Close();
    EXPECT_TRUE(peer.WaitClosed());
    // A second Close must do no harm.
    object->Close();
    // A send on a connection that is gone is routine, detail for a debugger.
    EXPECT_FALSE(object->SendData(message, false));
    EXPECT_FALSE(object->SendData(Bytes("late")));
    EXPECT_LOGGED(0, "COrvelTransportObject::SendData - invalid socket.");
    // The same text must not turn up at level 1 or above either.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_FALSE(level >= 1 && text == "COrvelTransportObject::SendData - invalid socket.") << level;
    engine->StopReceiveDataEngine();
}

TEST_F(TransportObjectTest, CloseOfAnUnconnectedSocketOnlyLetsItGo)
{
    auto socket = CreateSocket(SocketType::eTCP);
    auto engine = std::make_shared<TestTransportEngine>(1);
    auto object = std::make_shared<COrvelTransportObject>(engine, socket);
    // Socket and object now refer to each other, and Close has to undo both directions.
    ASSERT_TRUE(socket->SetEvents(object));
    object->Close();
    EXPECT_FALSE(object->HasSocket());
    EXPECT_EQ(socket->GetEvents(), nullptr);
    EXPECT_EQ(socket->GetState(), SocketState::eClosed);
}

TEST_F(TransportObjectTest, CloseWhileConnectingEndsTheConnect)
{
    auto socket = CreateSocket(SocketType::eTCP);
    auto engine = std::make_shared<TestTransportEngine>(1);
    auto object = std::make_shared<COrvelTransportObject>(engine, socket);
    ASSERT_TRUE(socket->SetEvents(object));
    // Nobody answers on the test link: the connect stays under way.
    ASSERT_TRUE(socket->Connect(Ip(192, 0, 2, 99), 47999));
    // Without this state the test would prove nothing: a connect that had already failed would
    // leave Close nothing to end.
    ASSERT_EQ(socket->GetState(), SocketState::eConnecting);
    object->Close();
    EXPECT_FALSE(object->HasSocket());
    EXPECT_EQ(socket->GetEvents(), nullptr);
    // The pending connect ends asynchronously, so the closed state is polled for. Checking the
    // errors only afterwards gives a wrongly reported abort time to show up.
    EXPECT_TRUE(WaitUntil([&] { return socket->GetState() == SocketState::eClosed; }));
    EXPECT_TRUE(engine->Errors().empty());
}

TEST_F(TransportObjectTest, ListenerEngineHoldsOneListenerUntilStopped)
{
    COrvelBaseListenerEngine engine;
    auto acceptor = std::make_shared<RecordingAcceptor>();
    // Stopping an engine that was never started succeeds and only leaves a log line.
    EXPECT_TRUE(engine.StopListening());
    EXPECT_LOGGED(1, "COrvelBaseListenerEngine::StopListening - listener is not started.");

    // A start that fails still holds its listener: every start waits for a stop.
    EXPECT_FALSE(engine.StartListening(acceptor, 0, 0));
    EXPECT_TRUE(engine.IsListening());
    // The port is free this time, so the refusal comes from the listener still held by the failed
    // start.
    EXPECT_FALSE(engine.StartListening(acceptor, FreeTcpPort(), 0));
    EXPECT_LOGGED(2, "COrvelBaseListenerEngine::StartListening - close listener before starting a new one.");
    engine.StopListening();
    EXPECT_FALSE(engine.IsListening());

    const std::uint16_t port = FreeTcpPort();
    ASSERT_TRUE(engine.StartListening(acceptor, port, 0));
    // Kept in a variable so that the connection stays open while the acceptor is polled.
    RawSocket peer = RawSocket::ConnectTcp(port);
    EXPECT_TRUE(WaitUntil([&] { return acceptor->Count() == 1; }));
    EXPECT_TRUE(engine.StopListening());
    EXPECT_FALSE(engine.IsListening());
}

}  // namespace
