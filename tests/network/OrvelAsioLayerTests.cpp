#include <barrier>
#include <future>
#include <latch>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "command/network/OrvelAsioLayer.h"
#include "command/network/OrvelAsioUDPSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/NetworkLayerHold.h"
#include "tests/support/Wait.h"
#include "tests/support/Watchdog.h"

using namespace orvel::test;

namespace {

// The process's layer, which the program holds (HeldNetworkLayer.cpp).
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

TEST_F(NetworkLayerTest, ItsUsersShareOneRunOfFourThreads)
{
    auto socket = CreateSocket(SocketType::eTCP);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(GetNetworkLayer().IsRunning());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 4u);
    NetworkLayerHold another;
    EXPECT_TRUE(another.Started());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 4u);
}

// A user that goes while another relies on the layer stops nothing: the
// sockets of the one that stays go on completing. Only the last one's going
// stops the layer, and a release that has no user to release stops nothing.
TEST_F(NetworkLayerTest, AUserThatGoesStopsTheLayerOnlyWhenItWasTheLast)
{
    auto sink = std::make_shared<RecordingSink>();
    auto socket = CreateSocket(SocketType::eUDP);
    socket->SetEvents(sink);
    const std::uint16_t port = FreeUdpPort();
    const std::size_t users = GetNetworkLayer().GetUserCount();
    ASSERT_GE(users, 1u);  // the program's hold
    {
        NetworkLayerHold earlier;
        NetworkLayerHold later;
        EXPECT_EQ(GetNetworkLayer().GetUserCount(), users + 2);
        ASSERT_TRUE(Loops(socket, sink, port));
    }
    EXPECT_EQ(GetNetworkLayer().GetUserCount(), users);
    EXPECT_TRUE(GetNetworkLayer().IsRunning());
    EXPECT_EQ(GetNetworkLayer().GetWorkerThreadCount(), 4u);
    EXPECT_TRUE(Loops(socket, sink, port));
    socket->Close();
}

TEST(NetworkLayerUsers, TheLastUserStopsItAndAReleaseWithoutAUserStopsNothing)
{
    LogCapture log;
    auto layer = std::make_unique<COrvelAsioLayer>();
    ASSERT_TRUE(layer->AddUser());
    ASSERT_TRUE(layer->AddUser());
    EXPECT_TRUE(layer->ReleaseUser());
    EXPECT_TRUE(layer->IsRunning());
    EXPECT_EQ(layer->GetWorkerThreadCount(), COrvelAsioLayer::kWorkerThreads);
    EXPECT_TRUE(layer->ReleaseUser());
    EXPECT_FALSE(layer->IsRunning());
    EXPECT_EQ(layer->GetWorkerThreadCount(), 0u);
    EXPECT_TRUE(log.Lines().empty());

    // A layer started from outside the count (by Start, as only its own
    // tests do) is not stopped by a release that finds no user.
    ASSERT_TRUE(layer->Start());
    EXPECT_FALSE(layer->ReleaseUser());
    EXPECT_TRUE(log.Contains(2, "COrvelAsioLayer::ReleaseUser - the layer has no user to release; nothing stopped."));
    EXPECT_TRUE(layer->IsRunning());
    EXPECT_EQ(layer->GetUserCount(), 0u);
}

// A layer runs only for a counted user: were it run by its first use (a
// socket made before any user came), the first user to come and go would
// stop it under whoever made that socket. What is posted meanwhile waits for
// the first user.
TEST(NetworkLayerUsers, OnlyAUserRunsItAndWhatWasPostedBeforeWaitsForIt)
{
    CWatchdog watchdog(60s, "a network layer that only its users run");
    auto layer = std::make_unique<COrvelAsioLayer>();
    EXPECT_FALSE(layer->IsRunning());
    EXPECT_EQ(layer->GetWorkerThreadCount(), 0u);
    auto ran = std::make_shared<std::promise<void>>();
    auto ranDone = ran->get_future();
    boost::asio::post(layer->GetIoService(), [ran] { ran->set_value(); });

    ASSERT_TRUE(layer->AddUser());
    EXPECT_TRUE(layer->IsRunning());
    EXPECT_EQ(layer->GetWorkerThreadCount(), COrvelAsioLayer::kWorkerThreads);
    EXPECT_EQ(ranDone.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(layer->ReleaseUser());
    EXPECT_FALSE(layer->IsRunning());
}

// As when a controller follows another and the old one's discovery engine,
// held by a completion, goes on a network thread: with the next one's user
// counted it stops nothing. When it is the last, it stops the layer from its
// own worker, and the next user to come runs it again once that handler is
// back.
TEST(NetworkLayerUsers, AUserReleasedOnAWorkerStopsTheLayerOnlyWhenItWasTheLast)
{
    CWatchdog watchdog(60s, "users of a network layer released on its workers");
    auto layer = std::make_unique<COrvelAsioLayer>();
    const auto releaseOnAWorker = [&] {
        auto released = std::make_shared<std::promise<bool>>();
        auto done = released->get_future();
        boost::asio::post(layer->GetIoService(), [raw = layer.get(), released] { released->set_value(raw->ReleaseUser()); });
        return done.get();
    };
    const auto runsAHandler = [&] {
        auto ran = std::make_shared<std::promise<void>>();
        auto ranDone = ran->get_future();
        boost::asio::post(layer->GetIoService(), [ran] { ran->set_value(); });
        return ranDone.wait_for(30s) == std::future_status::ready;
    };
    ASSERT_TRUE(layer->AddUser());  // the old controller's
    ASSERT_TRUE(layer->AddUser());  // the next one's
    EXPECT_TRUE(releaseOnAWorker());
    EXPECT_TRUE(layer->IsRunning());
    EXPECT_EQ(layer->GetWorkerThreadCount(), COrvelAsioLayer::kWorkerThreads);
    EXPECT_TRUE(runsAHandler());

    EXPECT_TRUE(releaseOnAWorker());
    ASSERT_TRUE(WaitUntil([&] { return !layer->IsRunning(); }));
    ASSERT_TRUE(layer->AddUser());
    ASSERT_TRUE(WaitUntil([&] { return layer->IsRunning(); }, 30s));
    EXPECT_TRUE(runsAHandler());
}

// The raw stop and start of one layer, outside any count.
TEST(NetworkLayerEnd, StoppedTwiceThenStartedItRunsWhatWasBegunMeanwhile)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    COrvelAsioLayer layer;
    ASSERT_TRUE(layer.Start());
    auto sink = std::make_shared<RecordingSink>();
    auto socket = std::make_shared<COrvelAsioUDPSocket>(layer.GetIoService());
    socket->SetEvents(sink);
    const std::uint16_t port = FreeUdpPort();
    const auto loops = [&](std::chrono::milliseconds timeout) {
        const std::size_t before = sink->Frames().size();
        if (!socket->IsConnected() && !socket->Listen(port))
            return false;
        return socket->SendTo(Bytes("ping"), Ip(127, 0, 0, 1)) &&
               sink->WaitFor([&] { return sink->Frames().size() > before; }, timeout);
    };
    ASSERT_TRUE(loops(5s));

    EXPECT_TRUE(layer.Stop());
    EXPECT_TRUE(layer.Stop());
    EXPECT_FALSE(layer.IsRunning());
    EXPECT_EQ(layer.GetWorkerThreadCount(), 0u);
    EXPECT_FALSE(loops(200ms));

    EXPECT_TRUE(layer.Start());
    EXPECT_EQ(layer.GetWorkerThreadCount(), 4u);
    ASSERT_TRUE(sink->WaitFor([&] { return sink->Frames().size() == 2; }));  // the one sent while stopped
    EXPECT_TRUE(loops(5s));
    socket->Close();
    EXPECT_TRUE(layer.Stop());
}

TEST(NetworkLayerEnd, AWorkerThreadStopsTheLayerWithoutJoiningItself)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    COrvelAsioLayer layer;
    ASSERT_TRUE(layer.Start());
    auto sink = std::make_shared<RecordingSink>();
    std::atomic<bool> returned{false};
    sink->onData = [&](const std::string&, const std::shared_ptr<COrvelBaseSocket>&) {
        layer.Stop();
        returned = true;
    };
    auto socket = std::make_shared<COrvelAsioUDPSocket>(layer.GetIoService());
    socket->SetEvents(sink);
    ASSERT_TRUE(socket->Listen(FreeUdpPort()));
    ASSERT_TRUE(socket->SendTo(Bytes("stop"), Ip(127, 0, 0, 1)));
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    EXPECT_FALSE(layer.IsRunning());
    socket->Close();

    EXPECT_TRUE(layer.Start());
    ASSERT_TRUE(WaitUntil([&] { return layer.IsRunning(); }));
    auto after = std::make_shared<RecordingSink>();
    auto next = std::make_shared<COrvelAsioUDPSocket>(layer.GetIoService());
    next->SetEvents(after);
    const std::uint16_t port = FreeUdpPort();
    ASSERT_TRUE(next->Listen(port));
    ASSERT_TRUE(next->SendTo(Bytes("ping"), Ip(127, 0, 0, 1)));
    EXPECT_TRUE(after->WaitFor([&] { return after->Frames().size() == 1; }));
    next->Close();
    EXPECT_TRUE(layer.Stop());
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
            ASSERT_TRUE(layer->Start());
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

// Two handlers on two workers stop the layer at the same moment. Neither may
// join the other while the other joins it; the end of the layer still waits
// for both to be back from their handlers.
TEST(NetworkLayerEnd, TwoWorkersStoppingItAtOnceBothGoOnAndTheEndOutlastsThem)
{
    constexpr int kRounds = 50;
    auto layer = std::make_unique<COrvelAsioLayer>();
    ASSERT_TRUE(layer->Start());
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int round = 0; round < kRounds; ++round) {
        CWatchdog watchdog(60s, "round " + std::to_string(round) + " of two workers stopping the network layer");
        ASSERT_TRUE(layer->Start());
        auto meet = std::make_shared<std::barrier<>>(2);
        std::vector<std::future<void>> stopped;
        for (int worker = 0; worker < 2; ++worker) {
            auto done = std::make_shared<std::promise<void>>();
            stopped.push_back(done->get_future());
            // The first to arrive holds its worker: the other runs on another one.
            boost::asio::post(layer->GetIoService(), [raw = layer.get(), meet, done, finished] {
                meet->arrive_and_wait();
                raw->Stop();
                done->set_value();
                ++*finished;
            });
        }
        for (auto& each : stopped)
            each.wait();
        EXPECT_FALSE(layer->IsRunning());
    }
    CWatchdog watchdog(60s, "the end of a network layer stopped by its workers");
    layer.reset();
    EXPECT_EQ(finished->load(), 2 * kRounds);
}

// Set on a worker of a restarted layer; its end is counted when that thread ends.
std::atomic<int> g_nRestartedWorkersEnded{0};
struct CThreadEndNotice {
    bool armed = false;
    ~CThreadEndNotice()
    {
        if (armed)
            ++g_nRestartedWorkersEnded;
    }
};
thread_local CThreadEndNotice t_endNotice;

// A handler starts the layer again while the layer's end is stopping it. The
// restart comes once that handler is back, before the end has joined its
// worker: the end stops and joins once more, so no worker of the restart
// outlives the io_context.
TEST(NetworkLayerEnd, JoinsTheWorkersAHandlerStartedWhileItWasEnding)
{
    for (int round = 0; round < 4; ++round) {
        CWatchdog watchdog(60s, "the end of a network layer restarted by a handler");
        auto layer = std::make_unique<COrvelAsioLayer>();
        ASSERT_TRUE(layer->Start());
        const int endedBefore = g_nRestartedWorkersEnded.load();
        auto begun = std::make_shared<std::atomic<bool>>(false);
        auto restartedRan = std::make_shared<std::atomic<bool>>(false);
        auto startedFromTheHandler = std::make_shared<std::atomic<bool>>(false);
        boost::asio::post(layer->GetIoService(), [raw = layer.get(), begun, restartedRan, startedFromTheHandler] {
            begun->store(true);
            while (raw->IsRunning())
                std::this_thread::yield();  // until the end has stopped the layer
            startedFromTheHandler->store(raw->Start());
            // Holds its worker until the layer is stopped again, if the
            // restart runs it before the end's next stop.
            boost::asio::post(raw->GetIoService(), [raw, restartedRan] {
                t_endNotice.armed = true;
                restartedRan->store(true);
                while (raw->IsRunning())
                    std::this_thread::yield();
            });
        });
        ASSERT_TRUE(WaitUntil([&] { return begun->load(); }, 30s));
        layer.reset();
        EXPECT_TRUE(startedFromTheHandler->load());
        EXPECT_EQ(g_nRestartedWorkersEnded.load() - endedBefore, restartedRan->load() ? 1 : 0) << "round " << round;
    }
}

// A handler stops the layer itself, so that every other worker of the run
// has left, and starts it again. That worker is still in the service until
// its handler is back: restarted at once, the service could stop itself as
// the handler ends, and share the new run with a worker that leaves it. Held
// here, the handler shows the layer not running; once let go, it runs.
TEST(NetworkLayerEnd, ARestartAskedFromAHandlerWaitsUntilThatHandlerIsBack)
{
    CWatchdog watchdog(60s, "a network layer restarted from its own handler");
    auto layer = std::make_unique<COrvelAsioLayer>();
    ASSERT_TRUE(layer->Start());
    std::latch release(1);
    std::promise<std::pair<bool, bool>> startedAndRunning;
    auto afterStart = startedAndRunning.get_future();
    boost::asio::post(layer->GetIoService(), [&, raw = layer.get()] {
        raw->Stop();  // joins the run's other workers
        const bool started = raw->Start();
        startedAndRunning.set_value({started, raw->IsRunning()});
        release.wait();
    });
    const auto [started, runningInTheHandler] = afterStart.get();
    EXPECT_TRUE(started);
    EXPECT_FALSE(runningInTheHandler) << "restarted while the asking worker was in its handler";
    EXPECT_EQ(layer->GetWorkerThreadCount(), 0u);

    release.count_down();
    ASSERT_TRUE(WaitUntil([&] { return layer->IsRunning(); }, 30s));
    EXPECT_EQ(layer->GetWorkerThreadCount(), COrvelAsioLayer::kWorkerThreads);
    auto ran = std::make_shared<std::promise<void>>();
    auto ranDone = ran->get_future();
    boost::asio::post(layer->GetIoService(), [ran] { ran->set_value(); });
    EXPECT_EQ(ranDone.wait_for(60s), std::future_status::ready) << "the restarted layer runs no handler";
}

// A handler restarts the layer that was stopped from outside while another
// worker of that run is still inside its handler. The restart waits for that
// worker: until it has left, the layer does not run (a worker started at once
// would share the service with it, and the stop that is joining it could
// wait for ever); then the layer runs again without another call.
TEST(NetworkLayerEnd, ARestartWaitsForTheWorkerStillInItsHandlerThenRuns)
{
    auto layer = std::make_unique<COrvelAsioLayer>();
    ASSERT_TRUE(layer->Start());
    std::latch inside(2);
    std::latch release(1);
    std::promise<bool> runningAfterStart;
    auto afterStart = runningAfterStart.get_future();
    boost::asio::post(layer->GetIoService(), [&] {
        inside.count_down();
        release.wait();
    });
    boost::asio::post(layer->GetIoService(), [&, raw = layer.get()] {
        inside.count_down();
        while (raw->IsRunning())
            std::this_thread::yield();  // until the stop from outside
        const bool started = raw->Start();
        runningAfterStart.set_value(started && raw->IsRunning());
    });
    inside.wait();  // both hold a worker each

    // The stop joins every worker of the run, the held one too: it waits
    // on a thread of its own.
    auto stopped = std::async(std::launch::async, [raw = layer.get()] { return raw->Stop(); });
    afterStart.wait();
    EXPECT_FALSE(afterStart.get()) << "the layer ran again while a worker of the stopped run was in its handler";
    EXPECT_FALSE(layer->IsRunning());

    release.count_down();
    // A worker restarted at once may keep one of the stopped run waiting in
    // the service; each handler posted here lets one such out, so that the
    // stop ends and the test fails instead of hanging.
    while (stopped.wait_for(10ms) != std::future_status::ready)
        boost::asio::post(layer->GetIoService(), [] {});
    EXPECT_TRUE(stopped.get());
    // The last worker of the stopped run to leave restarted the layer,
    // before the stop could join it.
    EXPECT_TRUE(layer->IsRunning());
    EXPECT_EQ(layer->GetWorkerThreadCount(), COrvelAsioLayer::kWorkerThreads);
    auto ran = std::make_shared<std::promise<void>>();
    auto ranDone = ran->get_future();
    boost::asio::post(layer->GetIoService(), [ran] { ran->set_value(); });
    EXPECT_EQ(ranDone.wait_for(60s), std::future_status::ready) << "the restarted layer runs no handler";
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
