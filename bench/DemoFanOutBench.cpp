// Demo fan-out to loopback viewers with every tile of a 1280 x 720 screen
// changing each frame (240 JPEG tiles), against raw socket writes of the same
// bytes in the same run:
//   BM_RawFanOut/<N>:       the ceiling: one thread writes the frame's bytes
//     (tiles and frame end, as the engine puts them on the wire) to N
//     connected loopback sockets with blocking send().
//   BM_DemoFanOut/<N>:      the engine's frame steps (tiles, frame end) to N
//     viewers that said hello; each message is saved once per frame and the
//     same bytes are queued on every connection. "x_raw" is the time per
//     frame over the ceiling's for that N.
//   BM_DemoFanOutSavedPerViewer/<N>: the same tiles sent with the transport
//     base's SendDataObject, which saves each message again for every
//     connection; the bytes on the wire are the same.
// Every viewer reads on one epoll thread that counts bytes; a frame is done
// when every viewer has all of it. Runs inside the test network namespace
// (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/engines/OrvelDemoEngine.h"
#include "command/engines/TilesProvider.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/display/OrvelScriptedDisplaySource.h"

namespace {

using Clock = std::chrono::steady_clock;
using Tiles = std::vector<std::shared_ptr<IOrvelTile>>;

constexpr std::uint16_t kScreenWidth = 1280;
constexpr std::uint16_t kScreenHeight = 720;
constexpr std::uint32_t kDemoId = 9;

std::map<std::int64_t, double> g_rawSecondsPerFrame;

std::uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

int ConnectTo(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The screen's tiles, JPEG-encoded once, and their bytes on the wire.
struct Frame {
    Tiles tiles;
    std::vector<std::uint8_t> wire;
};

const Frame& TestFrame()
{
    static const Frame frame = [] {
        auto source = std::make_shared<platform::display::ScriptedDisplaySource>();
        const auto display = source->AddDisplay(kScreenWidth, kScreenHeight);
        source->Fill(display, [](std::uint32_t x, std::uint32_t y) {
            return 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((x / 3 + y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
        });
        auto previous = platform::display::InstallDisplaySource(source);
        Frame built;
        {
            CTilesProvider provider(COrvelDemoEngine::kTileSide, COrvelDemoEngine::kTileSide,
                                    COrvelDemoEngine::kJpegQuality);
            built.tiles = provider.GetChangedTiles();
        }
        platform::display::InstallDisplaySource(previous);
        COrvelMemStorage storage;
        for (const auto& tile : built.tiles) {
            auto message = std::dynamic_pointer_cast<COrvelMessageDemoTile>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoTile)));
            message->m_spTile = tile;
            message->Save(storage);
        }
        COrvelMessageDemoFrameEnd end;
        end.Save(storage);
        std::uint32_t size = 0;
        storage.GetSize(size);
        built.wire.assign(storage.GetAsMemoryBuffer(), storage.GetAsMemoryBuffer() + size);
        return built;
    }();
    return frame;
}

// Reads every viewer's socket on one thread and counts the bytes.
class Readers {
public:
    explicit Readers(const std::vector<int>& fds) : m_fds(fds)
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        for (int fd : m_fds) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~Readers()
    {
        m_bStop = true;
        m_thread.join();
        close(m_epoll);
    }
    std::uint64_t Bytes() const { return m_nBytes.load(); }
    // Waits until `total` bytes have arrived; false after ten seconds.
    bool WaitFor(std::uint64_t total) const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_nBytes.load() < total)
            if (Clock::now() > deadline)
                return false;
        return true;
    }
    // Waits until nothing has arrived for a while.
    void WaitQuiet() const
    {
        std::uint64_t last = ~0ull;
        while (last != m_nBytes.load()) {
            last = m_nBytes.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

private:
    void Run()
    {
        std::vector<std::uint8_t> sink(1 << 20);
        epoll_event events[64];
        while (!m_bStop) {
            const int ready = epoll_wait(m_epoll, events, 64, 20);
            for (int i = 0; i < ready; ++i) {
                const auto n = recv(events[i].data.fd, sink.data(), sink.size(), MSG_DONTWAIT);
                if (n > 0)
                    m_nBytes += static_cast<std::uint64_t>(n);
            }
        }
    }

    std::vector<int> m_fds;
    int m_epoll = -1;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nBytes{0};
};

void Report(benchmark::State& state, double seconds, std::uint64_t frames, std::size_t frameBytes, bool ratio)
{
    const double perFrame = seconds / static_cast<double>(frames);
    state.counters["frames_per_second"] = 1.0 / perFrame;
    state.counters["delivered_MB_per_second"] =
        static_cast<double>(frameBytes) * static_cast<double>(state.range(0)) / perFrame / 1e6;
    if (ratio && g_rawSecondsPerFrame.count(state.range(0)))
        state.counters["x_raw"] = perFrame / g_rawSecondsPerFrame[state.range(0)];
}

void BM_RawFanOut(benchmark::State& state)
{
    const Frame& frame = TestFrame();
    const int viewers = static_cast<int>(state.range(0));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 128);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> readers, writers;
    for (int i = 0; i < viewers; ++i) {
        readers.push_back(ConnectTo(ntohs(address.sin_port)));
        writers.push_back(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    std::uint64_t frames = 0;
    double seconds = 0;
    {
        Readers reading(readers);
        std::uint64_t expected = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            for (int fd : writers) {
                std::size_t sent = 0;
                while (sent < frame.wire.size()) {
                    const auto n = send(fd, frame.wire.data() + sent, frame.wire.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            expected += frame.wire.size() * static_cast<std::uint64_t>(viewers);
            if (!reading.WaitFor(expected)) {
                state.SkipWithError("bytes lost");
                break;
            }
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++frames;
        }
    }
    for (int fd : readers)
        close(fd);
    for (int fd : writers)
        close(fd);
    close(listener);
    if (frames > 0) {
        g_rawSecondsPerFrame[state.range(0)] = seconds / static_cast<double>(frames);
        Report(state, seconds, frames, frame.wire.size(), false);
    }
}

// `savedOnce`: the engine's own steps; otherwise the base's SendDataObject.
void RunDemoFanOut(benchmark::State& state, bool savedOnce)
{
    const Frame& frame = TestFrame();
    const int viewers = static_cast<int>(state.range(0));
    // The engine's own screen is tiny: its hello-driven frames stay out of the way.
    auto source = std::make_shared<platform::display::ScriptedDisplaySource>();
    source->AddDisplay(8, 8);
    auto previous = platform::display::InstallDisplaySource(source);
    auto engine = std::make_shared<COrvelDemoEngine>(1, kDemoId);
    engine->SetFrameInterval(std::chrono::milliseconds(0xFFFF));
    const std::uint16_t port = FreePort();
    if (!engine->StartDemo(port, 10)) {
        state.SkipWithError("cannot start the demo");
        platform::display::InstallDisplaySource(previous);
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < viewers; ++i) {
        const int fd = ConnectTo(port);
        const std::uint32_t hello[3] = {1, static_cast<std::uint32_t>(i + 2), kDemoId};
        send(fd, hello, sizeof hello, MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    std::uint64_t frames = 0;
    double seconds = 0;
    {
        Readers reading(fds);
        reading.WaitQuiet();
        std::uint64_t expected = reading.Bytes();
        std::vector<std::shared_ptr<COrvelMessageBase>> messages;
        for (const auto& tile : frame.tiles) {
            auto message = std::dynamic_pointer_cast<COrvelMessageDemoTile>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoTile)));
            message->m_spTile = tile;
            messages.push_back(message);
        }
        messages.push_back(COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoFrameEnd)));
        for (auto _ : state) {
            const auto start = Clock::now();
            if (savedOnce) {
                COrvelDemoEngine::DemoFrame demoFrame;
                demoFrame.tiles = frame.tiles;
                engine->SendDemoFrame(demoFrame, GridInfo{});
            } else {
                for (const auto& message : messages)
                    engine->SendDataObject(message);
            }
            expected += frame.wire.size() * static_cast<std::uint64_t>(viewers);
            if (!reading.WaitFor(expected)) {
                state.SkipWithError("bytes lost");
                break;
            }
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++frames;
        }
    }
    engine->StopDemo();
    for (int fd : fds)
        close(fd);
    platform::display::InstallDisplaySource(previous);
    if (frames > 0)
        Report(state, seconds, frames, frame.wire.size(), true);
}

void BM_DemoFanOut(benchmark::State& state)
{
    RunDemoFanOut(state, true);
}

void BM_DemoFanOutSavedPerViewer(benchmark::State& state)
{
    RunDemoFanOut(state, false);
}

void ViewerCounts(benchmark::internal::Benchmark* bench)
{
    for (int viewers : {1, 10, 30, 60})
        bench->Arg(viewers);
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawFanOut)->Apply(ViewerCounts)->Iterations(30);
BENCHMARK(BM_DemoFanOut)->Apply(ViewerCounts)->Iterations(30);
BENCHMARK(BM_DemoFanOutSavedPerViewer)->Apply(ViewerCounts)->Iterations(30);

}  // namespace
