// Frames between two transport engines on loopback, against the TCP socket
// carrying the same bytes in the same run:
//   BM_SocketFrames/<size>: frames of <size> bytes (4-byte length prefix)
//     from one TCP socket to an accepted one; the ceiling.
//   BM_EngineFrames/<size>: transport frames of <size> bytes, header
//     included, from an engine's outgoing connection to the engine that
//     accepted it, cut by the transport header and delivered whole;
//     "x_socket" is the time per frame over the socket's for that size.
// Runs inside the test network namespace (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/BenchNetworkLayer.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/network/OrvelSocketFactory.h"
#include "command/network/OrvelTransportEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
// Frames on their way at once, as a streaming engine keeps its socket busy.
constexpr std::uint64_t kWindow = 64;

// Keyed by state.range(0), the frame size. BM_SocketFrames overwrites its entry on each successful
// run and BM_EngineFrames looks it up. A size never measured reads as 0 through operator[], which
// SetRatio takes as no ceiling.
std::map<std::int64_t, double> g_socketSecondsPerFrame;

std::uint32_t Loopback()
{
    const std::uint8_t bytes[4] = {127, 0, 0, 1};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Binds to port 0 so that the kernel picks an unused port, then reads the choice back with
// getsockname. The probing socket is closed before returning so that the listener can bind the
// port itself.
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

// Polls on the calling thread, so the condition may read only what is safe to read while callbacks
// run. It is tested before the deadline: one that already holds succeeds whatever the timeout.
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

// Counts delivered frames; the sending loop waits on it to keep its window.
class FrameCount {
public:
    void Arrived()
    {
        // The count goes up before the flag is read, while Wait raises the flag before reading the
        // count. With sequentially consistent atomics at least one side sees the other, so no
        // wakeup is lost and the mutex is skipped when nobody waits.
        ++m_nFrames;
        if (m_bWaiting.load()) {
            // Taking the mutex keeps the notification from falling between the waiter's check of
            // the count and its going to sleep.
            std::lock_guard lock(m_mutex);
            m_arrived.notify_one();
        }
    }
    // `count` is a total since construction, not a number of further frames. One thread may wait
    // at a time: there is a single flag, and Arrived wakes a single waiter.
    void Wait(std::uint64_t count)
    {
        if (m_nFrames.load() >= count)
            return;
        std::unique_lock lock(m_mutex);
        m_bWaiting = true;
        m_arrived.wait(lock, [&] { return m_nFrames.load() >= count; });
        m_bWaiting = false;
    }
    std::uint64_t Get() const { return m_nFrames.load(); }

private:
    std::atomic<std::uint64_t> m_nFrames{0};
    std::atomic<bool> m_bWaiting{false};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
};

std::shared_ptr<COrvelMemStorage> StorageOf(const std::string& bytes)
{
    auto storage = std::make_shared<COrvelMemStorage>();
    storage->WriteBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return storage;
}

// Sends `storage` once per iteration with at most kWindow frames unread, then
// waits for the rest; the seconds it all took, or a negative value on failure.
template <class Send>
double Stream(benchmark::State& state, FrameCount& received, Send send)
{
    // Starts at 0 and is compared with the total in `received`, so each run needs a fresh
    // FrameCount.
    std::uint64_t sent = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // With 64 frames sent, this waits for the first to arrive, leaving at most 63 under way
        // before the next send makes it 64 again.
        if (sent >= kWindow)
            received.Wait(sent - kWindow + 1);
        if (!send()) {
            state.SkipWithError("send refused");
            return -1;
        }
        ++sent;
    }
    // The tail is waited for inside the timed span, so the seconds cover delivery of the last
    // frame and not just its sending.
    if (!WaitFor([&] { return received.Get() >= sent; })) {
        state.SkipWithError("frames missing");
        return -1;
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.SetBytesProcessed(static_cast<std::int64_t>(sent) * state.range(0));
    return elapsed.count();
}

// A ceiling of 0 leaves out x_socket but still reports frames_per_second. For example, 3 us per
// frame over a 2 us ceiling gives 1.5.
void SetRatio(benchmark::State& state, double seconds, double ceiling)
{
    if (state.iterations() == 0 || seconds < 0)
        return;
    const double perFrame = seconds / static_cast<double>(state.iterations());
    if (ceiling > 0)
        state.counters["x_socket"] = perFrame / ceiling;
    state.counters["frames_per_second"] = 1.0 / perFrame;
}

class LengthPrefixSink : public IOrvelSocketEvents {
public:
    void OnConnected(bool&) override {}
    // Returns how many bytes are still needed. For a 1024-byte frame: 4 at the start, 1020 once
    // the prefix is in, 0 when it is whole. The prefix counts its own four bytes, in host order,
    // and must not be less than what has been read, as the subtraction is unsigned.
    std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override
    {
        if (bytesSoFar < 4)
            return 4 - bytesSoFar;
        std::uint32_t length = 0;
        std::memcpy(&length, buffer.data(), 4);
        return static_cast<std::uint32_t>(length - bytesSoFar);
    }
    bool OnDataReceived(std::uint32_t, const COrvelAsioReadBuffer&, const std::shared_ptr<COrvelBaseSocket>&) override
    {
        frames.Arrived();
        return true;
    }
    bool OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>&) override { return true; }
    void OnTimer() override {}
    bool OnNetworkError(NetworkErrorCategory, ErrorCode, const std::string&) override { return true; }

    FrameCount frames;
};

class SinkAcceptor : public IOrvelAcceptorEvents {
public:
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override
    {
        socket->SetEvents(sink);
        accepted = socket;
        // Set last, so that whoever sees `ready` knows the sink is attached and the socket stored.
        ready = true;
        return true;
    }
    std::shared_ptr<LengthPrefixSink> sink = std::make_shared<LengthPrefixSink>();
    std::shared_ptr<COrvelBaseSocket> accepted;
    std::atomic<bool> ready{false};
};

void BM_SocketFrames(benchmark::State& state)
{
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::uint16_t port = FreePort();
    auto acceptor = std::make_shared<SinkAcceptor>();
    auto listener = CreateListener();
    if (!listener->Start(acceptor, port, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto sender = CreateSocket(SocketType::eTCP);
    auto senderSink = std::make_shared<LengthPrefixSink>();
    sender->SetEvents(senderSink);
    sender->Connect(Loopback(), port);
    // Both ends must be up: the sender may be connected before OnAccept has attached the counting
    // sink.
    if (!WaitFor([&] { return sender->IsConnected() && acceptor->ready.load(); })) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::string frame(size, 'm');
    std::memcpy(frame.data(), &size, 4);
    auto storage = StorageOf(frame);
    const double seconds = Stream(state, acceptor->sink->frames, [&] { return sender->Send(storage); });
    // A failed run is negative and must not become the ceiling. After a good one the ratio below
    // is 1 by construction.
    if (seconds >= 0 && state.iterations() > 0)
        g_socketSecondsPerFrame[state.range(0)] = seconds / static_cast<double>(state.iterations());
    SetRatio(state, seconds, g_socketSecondsPerFrame[state.range(0)]);
    sender->Close();
    listener->Stop();
}

// Hands itself out as its own event receiver through shared_from_this, so it must be owned by a
// shared_ptr, as make_shared does below.
class BenchEngine : public COrvelTransportEngine, public std::enable_shared_from_this<BenchEngine> {
public:
    BenchEngine() : COrvelTransportEngine(1) {}
    // Called here, while the counters, the mutex and the connection of this class still exist.
    ~BenchEngine() override { COrvelBaseQueue<COrvelMessageBase>::Stop(); }

    std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents() override { return shared_from_this(); }
    std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents() override { return shared_from_this(); }

    void OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool& startReceiving) override
    {
        COrvelTransportEngine::OnConnectedEvent(object, startReceiving);
        std::lock_guard lock(m_mutex);
        m_spConnected = object;
    }
    void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer&,
                         const std::shared_ptr<COrvelTransportObject>&) override
    {
        // Sorting is by size alone, so a benchmarked frame must be longer than 10 bytes; a shorter
        // one would count as a handshake and Stream would time out.
        if (bytes > 10)  // the handshake is not counted
            frames.Arrived();
        else
            handshakes.Arrived();
    }
    // Null until OnConnectedEvent has run. The returned copy keeps the object alive after the lock
    // is released.
    std::shared_ptr<COrvelTransportObject> Connected()
    {
        std::lock_guard lock(m_mutex);
        return m_spConnected;
    }

    FrameCount frames;
    FrameCount handshakes;

private:
    std::mutex m_mutex;
    std::shared_ptr<COrvelTransportObject> m_spConnected;
};

void BM_EngineFrames(benchmark::State& state)
{
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::uint16_t port = FreePort();
    auto listening = std::make_shared<BenchEngine>();
    auto connecting = std::make_shared<BenchEngine>();
    // The order matters: the listener starts before the other engine connects, and a failure skips
    // the remaining steps. Sending begins only after the listening side has received one
    // handshake.
    if (!listening->StartSendDataEngine(port, 0) ||
        !connecting->StartReceiveDataEngine(Loopback(), port, 2, 0) ||
        !WaitFor([&] { return listening->handshakes.Get() == 1 && connecting->Connected() != nullptr; })) {
        state.SkipWithError("cannot connect");
        listening->StopSendDataEngine();
        connecting->StopReceiveDataEngine();
        return;
    }
    std::string frame(size, 'm');
    frame[0] = 68;  // a file-transfer frame
    frame[1] = 2;
    // The length sits at offset 2, right after the two leading bytes, and covers the whole frame,
    // those six bytes included.
    std::memcpy(frame.data() + 2, &size, 4);
    auto storage = StorageOf(frame);
    auto object = connecting->Connected();
    const double seconds = Stream(state, listening->frames, [&] { return object->SendData(storage); });
    SetRatio(state, seconds, g_socketSecondsPerFrame[state.range(0)]);
    // The local reference goes before the engines stop; the connecting engine still holds its own.
    object.reset();
    connecting->StopReceiveDataEngine();
    listening->StopSendDataEngine();
}

}  // namespace

// Registered first because benchmarks run in this order by default, and with the same sizes so
// that the lookups match. Real time is used because the sending thread sleeps in FrameCount::Wait,
// which its CPU time would not show.
BENCHMARK(BM_SocketFrames)->Arg(1024)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_EngineFrames)->Arg(1024)->Arg(64 * 1024)->UseRealTime();
