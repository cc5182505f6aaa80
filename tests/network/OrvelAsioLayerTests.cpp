#include <future>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "command/network/OrvelAsioLayer.h"
#include "command/network/OrvelAsioUDPSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

using namespace orvel::test;

namespace {

class NetworkLayerTest : public LoggedTest {
protected:
    void SetUp() override { ORVEL_REQUIRE_PRIVATE_NETWORK(); }

    // A datagram from the socket to itself arrives: completions run.
    static bool Loops(const std::shared_ptr<COrvelBaseSocket>& socket, const std::shared_ptr<RecordingSink>& sink,
                      std::uint16_t port, std::chrono::milliseconds timeout = 5s)
    {
        const std::size_t before = sink->Frames().size();
        if (!socket->IsConnected() && !socket->Listen(port))
            return false;
        return socket->SendTo(Bytes("ping"), Ip(127, 0, 0, 1)) &&
               sink->WaitFor([&] { return sink->Frames().size() > before; }, timeout);
    }
};

TEST_F(NetworkLayerTest, TheFirstSocketStartsFourThreadsAndStartingAgainAddsNone)
{
    auto socket = CreateSocket(SocketType::eTCP);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(GetNetworkLayer().IsRunning());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 4u);
    EXPECT_TRUE(StartNetworkLayer());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 4u);
}

TEST_F(NetworkLayerTest, StoppedTwiceThenStartedItRunsWhatWasBegunMeanwhile)
{
    auto sink = std::make_shared<RecordingSink>();
    auto socket = CreateSocket(SocketType::eUDP);
    socket->SetEvents(sink);
    const std::uint16_t port = FreeUdpPort();
    ASSERT_TRUE(Loops(socket, sink, port));

    StopNetworkLayer();
    StopNetworkLayer();
    EXPECT_FALSE(GetNetworkLayer().IsRunning());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 0u);
    EXPECT_FALSE(Loops(socket, sink, port, 200ms));

    EXPECT_TRUE(StartNetworkLayer());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 4u);
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 2; }));  // the one sent while stopped
    EXPECT_TRUE(Loops(socket, sink, port));
    socket->Close();
}

TEST_F(NetworkLayerTest, AWorkerThreadStopsTheLayerWithoutJoiningItself)
{
    auto sink = std::make_shared<RecordingSink>();
    std::atomic<bool> returned{false};
    sink->onData = [&](const std::string&, const std::shared_ptr<COrvelBaseSocket>&) {
        StopNetworkLayer();
        returned = true;
    };
    auto socket = CreateSocket(SocketType::eUDP);
    socket->SetEvents(sink);
    ASSERT_TRUE(socket->Listen(FreeUdpPort()));
    ASSERT_TRUE(socket->SendTo(Bytes("stop"), Ip(127, 0, 0, 1)));
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    EXPECT_FALSE(GetNetworkLayer().IsRunning());
    socket->Close();

    EXPECT_TRUE(StartNetworkLayer());
    auto after = std::make_shared<RecordingSink>();
    auto next = CreateSocket(SocketType::eUDP);
    next->SetEvents(after);
    EXPECT_TRUE(Loops(next, after, FreeUdpPort()));
    next->Close();
}

// A handler stops the layer and then lets go of a socket whose timer is still
// pending, while the layer is being destroyed. The layer must outlast the
// handler: the socket's timer, freed last in the handler, reaches into the
// io_context's services. AddressSanitizer sees the use after free; the flag
// shows the early end in any build.
TEST(NetworkLayerEnd, OutlastsAWorkerThatStoppedItAndFreesASocketWithAPendingTimer)
{
    for (const auto delay : {0ms, 1ms, 30ms}) {
        for (int round = 0; round < 8; ++round) {
            auto layer = std::make_unique<COrvelAsioLayer>();
            auto socket = std::make_shared<COrvelAsioUDPSocket>(layer->GetIoService());
            ASSERT_TRUE(socket->Connect(0, 9));  // opens it, sends nothing
            ASSERT_TRUE(socket->SetTimer(3600));
            auto stopped = std::make_shared<std::promise<void>>();
            auto stoppedDone = stopped->get_future();
            auto finished = std::make_shared<std::atomic<bool>>(false);
            boost::asio::post(layer->GetIoService(),
                              [raw = layer.get(), held = std::move(socket), stopped, finished, delay]() mutable {
                                  raw->Stop();
                                  stopped->set_value();
                                  std::this_thread::sleep_for(delay);
                                  held.reset();
                                  finished->store(true);
                              });
            stoppedDone.wait();
            layer.reset();
            EXPECT_TRUE(finished->load()) << "delay " << delay.count() << " ms, round " << round;
        }
    }
}

TEST(SocketFactory, MakesDistinctClosedSocketsOfTheKnownTypesOnly)
{
    orvel::test::LogCapture log;
    auto first = CreateSocket(SocketType::eTCP);
    auto second = CreateSocket(SocketType::eTCP);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (const auto& socket : {first, second, CreateSocket(SocketType::eUDP)}) {
        EXPECT_EQ(socket->GetState(), SocketState::eClosed);
        EXPECT_EQ(socket->GetTimeout(), 0u);
        EXPECT_FALSE(socket->GetEvents());
    }
    EXPECT_FALSE(CreateSocket(static_cast<SocketType>(2)));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(CreateListener());
}

}  // namespace
