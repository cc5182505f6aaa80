// The TCP socket on loopback, against plain blocking sockets measured in the
// same run:
//   BM_RawPairThroughput / BM_SocketThroughput: 64 KiB length-prefixed
//     messages from one end to the other; "x_raw" is the time per message over
//     the raw pair's.
//   BM_RawAccept / BM_ListenerAccept: connections accepted one after the
//     other; "x_raw" as above, "per_second" the rate.
//   BM_IdleConnectionMemory: resident memory that each idle accepted
//     connection adds (socket, sink, buffers), in "KiB_per_connection".
// Runs inside the test network namespace (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchNetworkLayer.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/network/OrvelAsioTCPListener.h"
#include "command/network/OrvelSocketFactory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kPayload = 64 * 1024;
// The 4-byte length prefix plus the payload, 65540 bytes. The prefix itself holds only the payload
// length.
constexpr std::size_t kFrame = 4 + kPayload;

// The raw benchmarks store their time per iteration here and the socket benchmarks divide by it.
// While a value is 0, as when the raw benchmark was filtered out, SetRatio leaves out x_raw.
double g_rawSecondsPerMessage = 0;
double g_rawSecondsPerAccept = 0;

std::uint32_t Loopback()
{
    // Copying the bytes in address order gives the value in network byte order on any host.
    const std::uint8_t bytes[4] = {127, 0, 0, 1};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Asks the kernel for the port actually bound, which is how callers learn the number after binding
// to port 0.
std::uint16_t PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Port 0 lets the kernel pick an unused port. Returns -1, with the descriptor closed, if bind or
// listen fails; otherwise the caller owns the descriptor.
int RawListen(std::uint16_t port = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Blocks until the kernel has completed the handshake. That needs only a listening socket with
// room in its backlog, not a finished accept, so one thread can connect first and accept
// afterwards.
int RawConnect(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset, so that thousands of short connections leave no TIME_WAIT behind.
void CloseAbruptly(int fd)
{
    // Linger switched on with a timeout of 0 is what turns close into a reset, so the option must
    // be set before close.
    linger immediately{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    close(fd);
}

// Binds to a port of the kernel's choice, notes the number and releases it, for a listener that
// has to be given a definite port.
std::uint16_t FreePort()
{
    const int fd = RawListen();
    const std::uint16_t port = PortOf(fd);
    close(fd);
    return port;
}

std::string FrameBytes()
{
    std::string frame(kFrame, 'm');
    // Copied in host byte order, which matches the little-endian prefix FrameCounter expects only
    // on a little-endian host.
    std::memcpy(frame.data(), &kPayload, 4);
    return frame;
}

// Counts whole frames of a 4-byte little-endian length prefix.
class FrameCounter : public IOrvelSocketEvents {
public:
    void OnConnected(bool&) override {}
    std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override
    {
        // Returns how many bytes are still missing. An empty buffer asks for the 4 prefix bytes;
        // with 4 bytes and a length of 65536 it asks for 65536 more; at 65540 it returns 0 and the
        // frame is complete.
        if (bytesSoFar < 4)
            return 4 - bytesSoFar;
        std::uint32_t length = 0;
        std::memcpy(&length, buffer.data(), 4);
        return static_cast<std::uint32_t>(4ull + length - bytesSoFar);
    }
    bool OnDataReceived(std::uint32_t, const COrvelAsioReadBuffer&, const std::shared_ptr<COrvelBaseSocket>&) override
    {
        // Counted before `waiting` is read, while WaitFrames sets `waiting` before it reads
        // `frames`. With sequentially consistent atomics at least one side then sees the other's
        // write, so a wakeup can't be missed.
        ++frames;
        if (waiting.load()) {
            // Taking the mutex holds the notification back until the waiter has really gone to
            // sleep, since wait releases the mutex only then. Without a waiter the receive path
            // skips the lock altogether.
            std::lock_guard lock(mutex);
            arrived.notify_one();
        }
        return true;
    }
    // Blocks until at least `count` frames arrived.
    void WaitFrames(std::uint64_t count)
    {
        // The fast path for a count already reached takes no lock, which keeps the cost to the
        // sending loop small.
        if (frames.load() >= count)
            return;
        std::unique_lock lock(mutex);
        // A single flag, cleared by whoever returns first, so the class supports one waiting
        // thread at a time.
        waiting = true;
        arrived.wait(lock, [&] { return frames.load() >= count; });
        waiting = false;
    }
    bool OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>&) override { return true; }
    void OnTimer() override {}
    bool OnNetworkError(NetworkErrorCategory, ErrorCode, const std::string&) override { return true; }

    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> waiting{false};
    std::mutex mutex;
    std::condition_variable arrived;
};

// Keeps every accepted connection with a frame counter of its own.
class Keeper : public IOrvelAcceptorEvents {
public:
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override
    {
        auto sink = std::make_shared<FrameCounter>();
        socket->SetEvents(sink);
        std::lock_guard lock(mutex);
        // With `keep` set, the vectors hold the connection and its sink for the length of the
        // benchmark. Otherwise the connection is closed at once, so that accept runs don't pile up
        // sockets.
        if (keep) {
            sockets.push_back(socket);
            sinks.push_back(sink);
        } else {
            socket->Close();
        }
        // Raised last, so a thread that sees the new count also finds the socket and its sink
        // already stored. BM_SocketThroughput relies on this when it takes the first sink without
        // the lock.
        ++accepted;
        return true;
    }

    std::mutex mutex;
    // Has to be set before the listener starts, as accepts read it from then on.
    bool keep = true;
    std::vector<std::shared_ptr<COrvelBaseSocket>> sockets;
    std::vector<std::shared_ptr<FrameCounter>> sinks;
    std::atomic<std::uint64_t> accepted{0};
};

// Polls with a yield instead of sleeping, so the end of a wait adds little to a measured time. The
// condition is tested before the deadline, so one that already holds succeeds whatever the
// timeout.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(10))
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void SetRatio(benchmark::State& state, double seconds, double ceiling, const char* name)
{
    if (state.iterations() == 0)
        return;
    const double perIteration = seconds / static_cast<double>(state.iterations());
    if (ceiling > 0)
        state.counters["x_raw"] = perIteration / ceiling;
    state.counters[name] = 1.0 / perIteration;
}

void BM_RawPairThroughput(benchmark::State& state)
{
    const int listener = RawListen();
    const int client = RawConnect(PortOf(listener));
    // The connection already waits in the listener's backlog, so this returns without a second
    // thread.
    const int server = accept(listener, nullptr, nullptr);
    std::atomic<std::uint64_t> received{0};
    std::thread reader([&] {
        std::vector<char> chunk(256 * 1024);
        ssize_t n;
        // Drains the stream without looking for frame borders, as only the byte total matters
        // here. The loop ends when recv returns 0 after the sender's shutdown, or a negative value
        // on an error.
        while ((n = recv(server, chunk.data(), chunk.size(), 0)) > 0)
            received += static_cast<std::uint64_t>(n);
    });
    const std::string frame = FrameBytes();
    const auto start = Clock::now();
    for (auto _ : state) {
        // A blocking send may still take only part of the frame, so the loop goes on from the
        // first byte not yet accepted.
        for (std::size_t done = 0; done < frame.size();) {
            const ssize_t n = send(client, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                state.SkipWithError("send failed");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // Closes only the sending direction. The reader still gets everything in flight and then sees
    // the end of the stream, without which the join below would block forever.
    shutdown(client, SHUT_WR);
    reader.join();
    // Taken after the join, so the time covers delivery of the last bytes and not just handing
    // them to the kernel.
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        g_rawSecondsPerMessage = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, elapsed.count(), g_rawSecondsPerMessage, "messages_per_second");
    state.SetBytesProcessed(static_cast<std::int64_t>(received.load()));
    close(client);
    close(server);
    close(listener);
}

void BM_SocketThroughput(benchmark::State& state)
{
    // Declared first and so destroyed last, after the listener and sockets below that work on the
    // layer.
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    const std::uint16_t port = FreePort();
    auto keeper = std::make_shared<Keeper>();
    auto listener = CreateListener();
    if (!listener->Start(keeper, port, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto sender = CreateSocket(SocketType::eTCP);
    auto senderSink = std::make_shared<FrameCounter>();
    sender->SetEvents(senderSink);
    sender->Connect(Loopback(), port);
    // Both ends must be ready: the sender connected, and the accepted side stored in the keeper,
    // because the next step takes its sink.
    if (!WaitFor([&] { return sender->IsConnected() && keeper->accepted == 1; })) {
        state.SkipWithError("cannot connect");
        return;
    }
    auto receiver = keeper->sinks.front();

    const std::string frame = FrameBytes();
    // One storage serves every send, so its content must stay unchanged while sends are pending.
    auto storage = std::make_shared<COrvelMemStorage>();
    storage->WriteBytes(frame.data(), static_cast<std::uint32_t>(frame.size()));
    // A window of messages on their way, as the kernel's buffers give the raw pair.
    constexpr std::uint64_t kWindow = 64;
    std::uint64_t sent = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Before message number 65, when `sent` is 64, this waits for the first frame to arrive;
        // before the next one, for the second. So at most 64 messages are on their way, and queued
        // data can't grow with the iteration count.
        if (sent >= kWindow)
            receiver->WaitFrames(sent - kWindow + 1);
        if (!sender->Send(storage)) {
            state.SkipWithError("send refused");
            break;
        }
        ++sent;
    }
    const std::uint64_t expected = sent;
    // Part of the measured time, like the raw pair's join: the run ends when the last frame has
    // arrived, not when the last send was accepted.
    if (!WaitFor([&] { return receiver->frames.load() >= expected; }))
        state.SkipWithError(("frames missing: " + std::to_string(receiver->frames.load()) + " of " + std::to_string(expected)).c_str());
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    SetRatio(state, elapsed.count(), g_rawSecondsPerMessage, "messages_per_second");
    // Includes the 4-byte prefixes, as does the raw pair's count of received bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(expected * kFrame));
    sender->Close();
    listener->Stop();
}

void BM_RawAccept(benchmark::State& state)
{
    const int listener = RawListen();
    const std::uint16_t port = PortOf(listener);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> accepted{0};
    std::thread acceptor([&] {
        // Only counts and closes each connection, so the raw figure is the bare cost of connect
        // and accept.
        while (!done) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0)
                break;
            ++accepted;
            close(fd);
        }
    });
    const auto start = Clock::now();
    std::uint64_t made = 0;
    for (auto _ : state) {
        const int fd = RawConnect(port);
        ++made;
        // Waits for each accept before the next connect, so connections never overlap and the time
        // per iteration is one full connect and accept.
        while (accepted.load() < made)
            std::this_thread::yield();
        CloseAbruptly(fd);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    done = true;
    // On Linux this makes an accept blocked on the listener return with an error, which ends the
    // acceptor thread. Setting `done` alone would not wake it, and the join would hang.
    shutdown(listener, SHUT_RDWR);
    acceptor.join();
    close(listener);
    if (state.iterations() > 0)
        g_rawSecondsPerAccept = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, elapsed.count(), g_rawSecondsPerAccept, "per_second");
}

void BM_ListenerAccept(benchmark::State& state)
{
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    const std::uint16_t port = FreePort();
    auto keeper = std::make_shared<Keeper>();
    // Set before Start. Each connection is then counted and closed straight away, like those of
    // the raw acceptor.
    keeper->keep = false;
    auto listener = CreateListener();
    if (!listener->Start(keeper, port, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    const auto start = Clock::now();
    std::uint64_t made = 0;
    for (auto _ : state) {
        // The client side is the same raw connect and reset as in BM_RawAccept, so the difference
        // between the two results comes from the accepting side.
        const int fd = RawConnect(port);
        ++made;
        while (keeper->accepted.load() < made)
            std::this_thread::yield();
        CloseAbruptly(fd);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    SetRatio(state, elapsed.count(), g_rawSecondsPerAccept, "per_second");
    listener->Stop();
}

// The second field of statm is the resident size in pages; 2000 pages of 4096 bytes give 8192000
// bytes.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void BM_IdleConnectionMemory(benchmark::State& state)
{
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    constexpr int kConnections = 2000;
    for (auto _ : state) {
        const std::uint16_t port = FreePort();
        auto keeper = std::make_shared<Keeper>();
        auto listener = CreateListener();
        if (!listener->Start(keeper, port, 10)) {
            state.SkipWithError("cannot listen");
            return;
        }
        // Warm up the allocator and the layer with a first batch, then measure another.
        std::vector<int> clients;
        // The descriptors are kept open until the end, as only connections that stay up show their
        // idle cost.
        for (int i = 0; i < 50; ++i)
            clients.push_back(RawConnect(port));
        WaitFor([&] { return keeper->accepted.load() == 50; });
        // Taken after the warm-up batch, so one-time allocations for the first connections don't
        // count. The raw clients share this process, but their socket buffers are kernel memory
        // and don't show up in its resident size.
        const std::size_t before = ResidentBytes();
        for (int i = 0; i < kConnections; ++i)
            clients.push_back(RawConnect(port));
        if (!WaitFor([&] { return keeper->accepted.load() == 50 + kConnections; }))
            state.SkipWithError("connections missing");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every first read posted and started
        const std::size_t after = ResidentBytes();
        state.counters["KiB_per_connection"] =
            static_cast<double>(after > before ? after - before : 0) / kConnections / 1024.0;
        state.counters["x_64KiB_aim"] = static_cast<double>(after > before ? after - before : 0) / kConnections / 65536.0;
        listener->Stop();
        for (int fd : clients)
            CloseAbruptly(fd);
    }
}

}  // namespace

// The raw benchmark of each pair is registered before its socket counterpart, because benchmarks
// run in this order by default and the second needs the time stored by the first. Real time is
// used since other threads do much of the work, which the main thread's CPU time would not show.
BENCHMARK(BM_RawPairThroughput)->UseRealTime();
BENCHMARK(BM_SocketThroughput)->UseRealTime();
BENCHMARK(BM_RawAccept)->UseRealTime();
BENCHMARK(BM_ListenerAccept)->UseRealTime();
// One iteration already opens 2050 connections and overwrites the counters instead of adding to
// them, so repeating it would only cost time.
BENCHMARK(BM_IdleConnectionMemory)->Iterations(1)->UseRealTime();
