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
//   BM_DemoPipeline1080p/30: the whole frame at 1920 x 1080 with every tile
//     changed: capture of the scripted screen, compare, encode on all cores,
//     save and fan-out to 30 viewers, until every viewer has it. "x_ideal"
//     against single-thread tjCompress2 of the same tiles divided by the core
//     count plus raw writes of the frame's bytes to 30 sockets;
//     "frames_per_second" must stay above the demo's 10.
//   BM_StalledViewerRss: the engine's own frame cycle (100 ms) on a 1280 x
//     720 screen that changes completely every frame, one viewer that said
//     hello and never reads beside one that reads, for 30 s (or
//     ORVEL_BENCH_STALL_SECONDS): the process's resident memory at the start,
//     at its peak and at the end, the most bytes ever waiting for the stalled
//     viewer, and the frames the reading one got.
// Every viewer reads on one epoll thread that counts bytes; a frame is done
// when every viewer has all of it. Runs inside the test network namespace
// (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "bench/BenchNetworkLayer.h"
#include "command/engines/OrvelDemoEngine.h"
#include "command/engines/TilesProvider.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMemStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/display/OrvelScriptedDisplaySource.h"
#include "tools/student-sim/SimDemoStudent.h"

namespace {

using Clock = std::chrono::steady_clock;
using Tiles = std::vector<std::shared_ptr<IOrvelTile>>;

constexpr std::uint16_t kScreenWidth = 1280;
constexpr std::uint16_t kScreenHeight = 720;
constexpr std::uint32_t kDemoId = 9;
// The demo id the teacher told each student: one of its own, none the engine's.
constexpr std::uint32_t DemoIdOf(std::uint16_t userId)
{
    return 0x5D000000u ^ (static_cast<std::uint32_t>(userId) * 2654435761u);
}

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

// Every viewer of the benchmarks is a student the demonstration names, in
// session on this computer: ids from 2 up to `last`, each told its own demo
// id, as the teacher tells them.
void NameLoopbackViewers(COrvelDemoEngine& engine, std::uint16_t last)
{
    COrvelDemoEngine::Viewers viewers;
    for (std::uint16_t id = 2; id <= last; ++id)
        viewers[id] = DemoIdOf(id);
    engine.SetViewers(std::move(viewers));
    engine.SetSessionAddressSource([](std::uint16_t, std::uint32_t& address) {
        address = htonl(INADDR_LOOPBACK);
        return true;
    });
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

// A student's viewer: connects and says hello with its id and the demo id it
// was told; -1 when it cannot connect.
int ConnectViewer(std::uint16_t port, std::uint16_t userId)
{
    const int fd = ConnectTo(port);
    if (fd < 0)
        return -1;
    const std::uint32_t hello[3] = {COrvelDemoEngine::kHelloKindTeacher, userId, DemoIdOf(userId)};
    if (send(fd, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits until the engine took `count` viewers (their hellos admitted); false
// after ten seconds, when the rows would measure fewer viewers than they say.
bool WaitViewersTaken(COrvelDemoEngine& engine, std::size_t count)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<std::shared_ptr<COrvelTransportObject>> connections;
        engine.GetTransportObjects(TransportObjectType::eSendEngine, connections);
        const auto taken = std::count_if(connections.begin(), connections.end(), [](const auto& connection) {
            return connection && connection->m_eState == TransportObjectState::eActive;
        });
        if (static_cast<std::size_t>(taken) >= count)
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// `count` connected loopback sockets: the readers' ends and the writers';
// closed with the object.
struct LoopbackPairs {
    explicit LoopbackPairs(int count)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 128);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i < count; ++i) {
            readers.push_back(ConnectTo(ntohs(address.sin_port)));
            writers.push_back(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        }
    }
    ~LoopbackPairs()
    {
        for (int fd : readers)
            close(fd);
        for (int fd : writers)
            close(fd);
        close(listener);
    }
    LoopbackPairs(const LoopbackPairs&) = delete;
    LoopbackPairs& operator=(const LoopbackPairs&) = delete;

    int listener = -1;
    std::vector<int> readers, writers;
};

// The raw ceiling's step: one thread writes `wire` whole to every socket with blocking send().
void WriteToAll(const std::vector<int>& fds, const std::vector<std::uint8_t>& wire)
{
    for (int fd : fds) {
        std::size_t sent = 0;
        while (sent < wire.size()) {
            const auto n = send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }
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
    LoopbackPairs pairs(viewers);
    std::uint64_t frames = 0;
    double seconds = 0;
    {
        Readers reading(pairs.readers);
        std::uint64_t expected = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            WriteToAll(pairs.writers, frame.wire);
            expected += frame.wire.size() * static_cast<std::uint64_t>(viewers);
            if (!reading.WaitFor(expected)) {
                state.SkipWithError("bytes lost");
                break;
            }
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++frames;
        }
    }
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
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    // The engine's own screen is tiny: its hello-driven frames stay out of the way.
    auto source = std::make_shared<platform::display::ScriptedDisplaySource>();
    source->AddDisplay(8, 8);
    auto previous = platform::display::InstallDisplaySource(source);
    auto engine = std::make_shared<COrvelDemoEngine>(1, kDemoId);
    engine->SetFrameInterval(std::chrono::milliseconds(0xFFFF));
    NameLoopbackViewers(*engine, static_cast<std::uint16_t>(viewers + 1));
    const std::uint16_t port = FreePort();
    if (!engine->StartDemo(port, 10)) {
        state.SkipWithError("cannot start the demo");
        platform::display::InstallDisplaySource(previous);
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < viewers; ++i)
        if (const int fd = ConnectViewer(port, static_cast<std::uint16_t>(i + 2)); fd >= 0)
            fds.push_back(fd);
    std::uint64_t frames = 0;
    double seconds = 0;
    {
        Readers reading(fds);
        if (!WaitViewersTaken(*engine, static_cast<std::size_t>(viewers)))
            state.SkipWithError("a viewer was not taken");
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

// Seconds for one thread to write `wire` to each of `count` connected
// loopback sockets and for every byte to arrive; the best of a few rounds.
double RawWriteSeconds(const std::vector<std::uint8_t>& wire, int count)
{
    LoopbackPairs pairs(count);
    double best = 1e30;
    {
        Readers reading(pairs.readers);
        std::uint64_t expected = 0;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            WriteToAll(pairs.writers, wire);
            expected += wire.size() * static_cast<std::uint64_t>(count);
            if (!reading.WaitFor(expected))
                break;
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return best;
}

// Seconds for one thread to tjCompress2 every tile; the best of a few rounds.
double SingleThreadCompress(const Tiles& tiles, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 |
                                                               ((x / 3 + y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    tjhandle compressor = tjInitCompress();
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (const auto& tile : tiles) {
            const std::uint32_t x = tile->GetColumn() * 64u, y = tile->GetRow() * 64u;
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            tjCompress2(compressor, reinterpret_cast<unsigned char*>(pixels.data() + static_cast<std::size_t>(y) * width + x),
                        tile->GetWidth(), static_cast<int>(width * 4), tile->GetHeight(), TJPF_BGRA, &jpeg, &size,
                        TJSAMP_444, COrvelDemoEngine::kJpegQuality, TJFLAG_FASTDCT);
            tjFree(jpeg);
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    tjDestroy(compressor);
    return best;
}

void BM_DemoPipeline1080p(benchmark::State& state)
{
    constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
    const int viewers = static_cast<int>(state.range(0));
    auto source = std::make_shared<platform::display::ScriptedDisplaySource>();
    const auto display = source->AddDisplay(kWidth, kHeight);
    source->Fill(display, [](std::uint32_t x, std::uint32_t y) {
        return 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((x / 3 + y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    });
    auto previous = platform::display::InstallDisplaySource(source);
    // The frame's tiles and bytes, for the ideal.
    std::vector<std::uint8_t> wire;
    Tiles tiles;
    {
        CTilesProvider provider(COrvelDemoEngine::kTileSide, COrvelDemoEngine::kTileSide, COrvelDemoEngine::kJpegQuality);
        tiles = provider.GetChangedTiles();
        COrvelMemStorage storage;
        for (const auto& tile : tiles) {
            auto message = std::dynamic_pointer_cast<COrvelMessageDemoTile>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoTile)));
            message->m_spTile = tile;
            message->Save(storage);
        }
        COrvelMessageDemoFrameEnd end;
        end.Save(storage);
        std::uint32_t size = 0;
        storage.GetSize(size);
        wire.assign(storage.GetAsMemoryBuffer(), storage.GetAsMemoryBuffer() + size);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double ideal = SingleThreadCompress(tiles, kWidth, kHeight) / cores + RawWriteSeconds(wire, viewers);

    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        platform::display::InstallDisplaySource(previous);
        return;
    }
    auto engine = std::make_shared<COrvelDemoEngine>(1, kDemoId);
    engine->SetFrameInterval(std::chrono::milliseconds(0xFFFF));  // frames are driven here
    NameLoopbackViewers(*engine, static_cast<std::uint16_t>(viewers + 1));
    const std::uint16_t port = FreePort();
    if (!engine->StartDemo(port, 10)) {
        state.SkipWithError("cannot start the demo");
        platform::display::InstallDisplaySource(previous);
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < viewers; ++i)
        if (const int fd = ConnectViewer(port, static_cast<std::uint16_t>(i + 2)); fd >= 0)
            fds.push_back(fd);
    CTilesProvider provider(COrvelDemoEngine::kTileSide, COrvelDemoEngine::kTileSide, COrvelDemoEngine::kJpegQuality);
    std::uint64_t frames = 0;
    double seconds = 0;
    {
        Readers reading(fds);
        if (!WaitViewersTaken(*engine, static_cast<std::size_t>(viewers)))
            state.SkipWithError("a viewer was not taken");
        reading.WaitQuiet();
        std::uint64_t expected = reading.Bytes();
        for (auto _ : state) {
            const auto start = Clock::now();
            provider.ClearTileCache();  // every tile changed
            COrvelDemoEngine::DemoFrame frame;
            frame.tiles = provider.GetChangedTiles();
            std::uint16_t x = 0, y = 0;
            if (provider.GetCursorPosition(x, y))
                frame.cursor = std::make_pair(x, y);
            engine->SendDemoFrame(frame, provider.GetGridInfo());
            std::uint64_t bytes = 0;
            for (const auto& tile : frame.tiles)
                bytes += tile->GetBuffer()->GetSize() + 34;
            bytes += 20 + (frame.cursor ? 18 : 0);
            expected += bytes * static_cast<std::uint64_t>(viewers);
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
    if (frames > 0) {
        const double perFrame = seconds / static_cast<double>(frames);
        state.counters["ms"] = perFrame * 1e3;
        state.counters["frames_per_second"] = 1.0 / perFrame;
        state.counters["x_ideal"] = perFrame / ideal;
        state.counters["tiles"] = static_cast<double>(tiles.size());
    }
}

// A screen that the next grab finds changed everywhere.
class CChangingScreen : public platform::display::IDisplaySource {
public:
    CChangingScreen(std::shared_ptr<platform::display::ScriptedDisplaySource> source, std::uint8_t display)
        : m_source(std::move(source)), m_display(display)
    {
    }
    std::uint8_t GetDisplayCount() const override { return m_source->GetDisplayCount(); }
    int GetMode(std::uint8_t display, platform::display::DisplayMode& mode) override
    {
        return m_source->GetMode(display, mode);
    }
    int Prepare(std::uint8_t display, const platform::display::DisplayMode& mode) override
    {
        return m_source->Prepare(display, mode);
    }
    int Grab(std::uint8_t display, platform::display::Surface& surface) override
    {
        const std::uint32_t seed = ++m_nSeed;
        m_source->Fill(m_display, [seed](std::uint32_t x, std::uint32_t y) {
            return 0xFF000000u | ((x * 7 + y + seed * 13) & 0xFF) << 16 | ((x / 3 + y * 5 + seed) & 0xFF) << 8 |
                   ((x ^ y) & 0xFF);
        });
        return m_source->Grab(display, surface);
    }
    int GetCursor(platform::display::CursorState& cursor) override { return m_source->GetCursor(cursor); }

private:
    std::shared_ptr<platform::display::ScriptedDisplaySource> m_source;
    const std::uint8_t m_display;
    std::uint32_t m_nSeed = 0;
};

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))) / (1024.0 * 1024.0);
}

void BM_StalledViewerRss(benchmark::State& state)
{
    const char* configured = std::getenv("ORVEL_BENCH_STALL_SECONDS");
    const int runSeconds = configured ? std::max(1, std::atoi(configured)) : 30;
    auto scripted = std::make_shared<platform::display::ScriptedDisplaySource>();
    const auto display = scripted->AddDisplay(kScreenWidth, kScreenHeight);
    scripted->SetCursor(10, 10, true);
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    auto previous = platform::display::InstallDisplaySource(std::make_shared<CChangingScreen>(scripted, display));
    auto engine = std::make_shared<COrvelDemoEngine>(1, kDemoId);
    engine->SetViewerStallLimit(std::chrono::seconds(runSeconds + 60));  // stalled for the whole run
    NameLoopbackViewers(*engine, 3);
    const std::uint16_t port = FreePort();
    double rssStart = 0, rssPeak = 0, rssEnd = 0;
    std::size_t mostUnsent = 0;
    int frames = 0;
    for (auto _ : state) {
        if (!engine->StartDemo(port, 10)) {
            state.SkipWithError("cannot start the demo");
            break;
        }
        const int stalled = ConnectViewer(port, 2);
        orvel::sim::CSimDemoViewer reading;
        reading.Connect("127.0.0.1", port);
        reading.SendHello(COrvelDemoEngine::kHelloKindTeacher, 3, DemoIdOf(3));
        // Both taken, or the row measures one reading viewer alone.
        if (!reading.WaitFrames(2) || !WaitViewersTaken(*engine, 2)) {
            state.SkipWithError("a viewer was not taken");
            engine->StopDemo();
            if (stalled >= 0)
                close(stalled);
            break;
        }
        rssStart = ResidentMegabytes();
        const auto end = Clock::now() + std::chrono::seconds(runSeconds);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<std::shared_ptr<COrvelTransportObject>> viewers;
            engine->GetTransportObjects(TransportObjectType::eSendEngine, viewers);
            for (const auto& viewer : viewers)
                mostUnsent = std::max(mostUnsent, viewer->GetUnsentBytes());
            rssPeak = std::max(rssPeak, ResidentMegabytes());
        }
        rssEnd = ResidentMegabytes();
        frames = reading.Frames();
        engine->StopDemo();
        if (stalled >= 0)
            close(stalled);
    }
    platform::display::InstallDisplaySource(previous);
    state.counters["rss_start_MB"] = rssStart;
    state.counters["rss_peak_MB"] = rssPeak;
    state.counters["rss_end_MB"] = rssEnd;
    state.counters["stalled_unsent_max_MB"] = static_cast<double>(mostUnsent) / (1024.0 * 1024.0);
    state.counters["reading_frames_per_second"] = static_cast<double>(frames) / runSeconds;
}

BENCHMARK(BM_RawFanOut)->Apply(ViewerCounts)->Iterations(300);
BENCHMARK(BM_DemoFanOut)->Apply(ViewerCounts)->Iterations(300);
BENCHMARK(BM_DemoFanOutSavedPerViewer)->Apply(ViewerCounts)->Iterations(30);
BENCHMARK(BM_DemoPipeline1080p)->Arg(30)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StalledViewerRss)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
