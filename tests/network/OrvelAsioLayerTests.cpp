#include <gtest/gtest.h>

#include "command/network/OrvelAsioLayer.h"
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
