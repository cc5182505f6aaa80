// Thumbnail fan-in: N students on loopback each answer a request with one
// 40 KB thumbnail; the latency from a frame's last byte leaving the student
// to the listener's callback for it, against the same frames read by a plain
// epoll loop over raw sockets in the same run:
//   BM_RawFanIn/<N>:      the ceiling: one thread, epoll, whole frames by their length word.
//   BM_ThumbnailFanIn/<N>: the engine; counters p50_us, p99_us, x_raw_p99 (p99
//     over the ceiling's p99) and rss_kb_per_connection (resident memory the
//     N connections added, after their frames, per connection).
// Runs inside the test network namespace (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchNetworkLayer.h"
#include "command/engines/OrvelThumbnailReceiverEngine.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFrameSend.h"

namespace {

using Clock = std::chrono::steady_clock;
// Size of the whole frame, its header included: Frame writes this number into the length word.
constexpr std::size_t kFrameBytes = 40 * 1024;
// The ceiling's p99 in microseconds, keyed by the number of students. BM_RawFanIn fills it and
// BM_ThumbnailFanIn reads it, so the ratio exists only when the ceiling ran earlier in the same
// process.
std::map<std::int64_t, double> g_rawP99;

// Binds to port 0 so that the kernel picks a free port, then reads the choice back with
// getsockname. The socket is closed before returning, so the port is not held for the caller.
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

// Returns a blocking, connected socket that the caller must close, or -1 if the connection fails.
int ConnectTo(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    // Without this, Nagle's algorithm could hold back the short last segment of a frame until
    // earlier data is acknowledged, and that wait would count as latency.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the buffer, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a closed peer into a false return where SIGPIPE would end the process.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The first four bytes hold the length in host byte order, counting themselves; byte 4 is the kind
// and the rest stays filler. size must be at least 5.
std::vector<std::uint8_t> Frame(std::uint8_t kind, std::size_t size)
{
    std::vector<std::uint8_t> frame(size, 0x5A);
    const auto length = static_cast<std::uint32_t>(size);
    std::memcpy(frame.data(), &length, 4);
    frame[4] = kind;
    return frame;
}

// The id goes in bytes 12 and 13 in host byte order. The sender id the listener sees must match
// it, or Round finds no arrival for that student.
std::vector<std::uint8_t> Identification(std::uint16_t id)
{
    auto frame = Frame(0, 16);
    std::memcpy(frame.data() + 12, &id, 2);
    return frame;
}

// The second field of statm is the resident size in pages: with 4096-byte pages, 1000 pages give
// 1000 * 4 = 4000 KB.
long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Arrival times by sender, filled on whatever thread sees the frame.
class Arrivals {
public:
    void Arrived(std::uint16_t id)
    {
        std::lock_guard lock(m_mutex);
        // A second frame from the same sender replaces its time but still raises the count, so
        // m_count counts frames, not senders.
        m_times[id] = Clock::now();
        ++m_count;
    }
    // Polls until count frames have arrived or 20 seconds have passed. The lock is dropped between
    // looks so that Arrived can get in.
    bool WaitCount(std::size_t count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_count >= count)
                    return true;
            }
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }
    std::map<std::uint16_t, Clock::time_point> Take()
    {
        std::lock_guard lock(m_mutex);
        m_count = 0;
        return std::move(m_times);
    }

private:
    std::mutex m_mutex;
    std::map<std::uint16_t, Clock::time_point> m_times;
    std::size_t m_count = 0;
};

class Listener : public IOrvelGlobalEvents {
public:
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        // Messages of other types fail the cast and leave the arrivals untouched.
        if (auto frame = std::dynamic_pointer_cast<COrvelMessageFrameSend>(message))
            arrivals.Arrived(frame->m_nSenderMcsId);
        return true;
    }
    Arrivals arrivals;
};

// One round: every student sends its frame; the latency of each is its
// arrival minus the moment its last byte was handed to the kernel.
bool Round(const std::vector<int>& students, const std::vector<std::uint8_t>& frame, Arrivals& arrivals,
           std::vector<double>& latencies)
{
    std::vector<Clock::time_point> sent(students.size());
    for (std::size_t i = 0; i < students.size(); ++i) {
        if (!SendAll(students[i], frame))
            return false;
        sent[i] = Clock::now();
    }
    // Waiting starts only after every student has sent, so the frames compete for the reader and a
    // latency includes time spent queued behind others.
    if (!arrivals.WaitCount(students.size()))
        return false;
    const auto times = arrivals.Take();
    for (std::size_t i = 0; i < students.size(); ++i) {
        // Student i has id 1002 + i in both benchmarks, so with 200 students the ids run from 1002
        // to 1201.
        const auto found = times.find(static_cast<std::uint16_t>(1002 + i));
        if (found == times.end())
            return false;
        latencies.push_back(std::chrono::duration<double, std::micro>(found->second - sent[i]).count());
    }
    return true;
}

// Sorts the caller's vector in place, which BM_RawFanIn relies on afterwards. With 200 students
// and 20 rounds there are 4000 samples, so p50 is element 2000 and p99 element 3960.
void Report(benchmark::State& state, std::vector<double>& latencies)
{
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}

void BM_RawFanIn(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::uint16_t port = FreePort();
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(server, 512);
    std::vector<int> students, accepted;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < count; ++i) {
        students.push_back(ConnectTo(port));
        // Accepting right after each connect keeps students[i] and accepted[i] the two ends of one
        // connection.
        accepted.push_back(accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
        // Level-triggered: bytes left after one recv make the socket ready again, so the reader
        // need not drain it.
        epoll_event event{EPOLLIN, {}};
        event.data.u32 = static_cast<std::uint32_t>(1002 + i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, accepted.back(), &event);
    }
    Arrivals arrivals;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::map<std::uint32_t, std::vector<std::uint8_t>> partial;
        std::vector<std::uint8_t> chunk(256 * 1024);
        epoll_event events[64];
        while (!stop) {
            // The 50 ms timeout lets the loop notice stop when no data comes.
            const int ready = epoll_wait(epoll, events, 64, 50);
            for (int e = 0; e < ready; ++e) {
                const std::uint32_t id = events[e].data.u32;
                const auto n = recv(accepted[id - 1002], chunk.data(), chunk.size(), 0);
                if (n <= 0)
                    continue;
                auto& buffer = partial[id];
                buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
                std::uint32_t length = 0;
                // Takes out every whole frame and keeps the rest. If 40960 bytes come as 30000 and
                // then 10960, the first pass leaves the buffer alone and the second counts one
                // frame and empties it.
                while (buffer.size() >= 4 && (std::memcpy(&length, buffer.data(), 4), buffer.size() >= length)) {
                    arrivals.Arrived(static_cast<std::uint16_t>(id));
                    buffer.erase(buffer.begin(), buffer.begin() + length);
                }
            }
        }
    });
    const auto frame = Frame(5, kFrameBytes);
    std::vector<double> latencies;
    // One round first, untimed: buffers grow to the frame size only once.
    if (!Round(students, frame, arrivals, latencies)) {
        state.SkipWithError("frames missing");
        return;
    }
    latencies.clear();
    for (auto _ : state)
        if (!Round(students, frame, arrivals, latencies)) {
            state.SkipWithError("frames missing");
            break;
        }
    // The reader uses arrivals, accepted and epoll by reference, so it must be joined before the
    // sockets are closed.
    stop = true;
    reader.join();
    Report(state, latencies);
    // Report has already sorted the latencies, so this picks the same p99.
    if (!latencies.empty())
        g_rawP99[state.range(0)] = latencies[latencies.size() * 99 / 100];
    for (int fd : students)
        close(fd);
    for (int fd : accepted)
        close(fd);
    close(epoll);
    close(server);
}

void BM_ThumbnailFanIn(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::uint16_t port = FreePort();
    // Declared before the engine, so on every return path it is destroyed after the engine
    // pointer.
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    auto engine = std::make_shared<COrvelThumbnailReceiverEngine>(1001);
    // Every student's session comes from this computer, as the students do.
    engine->SetSessionAddressSource([](std::uint16_t, std::uint32_t& address) {
        address = htonl(INADDR_LOOPBACK);
        return true;
    });
    auto listener = std::make_shared<Listener>();
    // Registered before Start, so the listener is in place before a student can connect.
    engine->AddGlobalEventsListener(listener);
    if (!engine->Start(port, 255, 0)) {
        state.SkipWithError("cannot start");
        return;
    }
    // Taken once the engine runs, so its start-up memory is not charged to the connections.
    const long before = ResidentKb();
    std::vector<int> students;
    for (std::size_t i = 0; i < count; ++i) {
        students.push_back(ConnectTo(port));
        // Each student identifies itself before its first frame, on the same connection.
        if (students.back() < 0 || !SendAll(students.back(), Identification(static_cast<std::uint16_t>(1002 + i)))) {
            state.SkipWithError("cannot connect");
            return;
        }
    }
    const auto frame = Frame(5, kFrameBytes);
    std::vector<double> latencies;
    // One round first, untimed: buffers grow to the frame size only once.
    if (!Round(students, frame, listener->arrivals, latencies)) {
        state.SkipWithError("frames missing");
        return;
    }
    latencies.clear();
    for (auto _ : state)
        if (!Round(students, frame, listener->arrivals, latencies)) {
            state.SkipWithError("frames missing");
            break;
        }
    // Read while the connections are still open and their buffers have grown: 8000 KB more over
    // 200 students gives 40.
    state.counters["rss_kb_per_connection"] = static_cast<double>(ResidentKb() - before) / static_cast<double>(count);
    Report(state, latencies);
    const auto raw = g_rawP99.find(state.range(0));
    // The ratio is left out when the ceiling did not run or when Report had no samples and set no
    // p99_us.
    if (raw != g_rawP99.end() && raw->second > 0 && state.counters.count("p99_us"))
        state.counters["x_raw_p99"] = state.counters["p99_us"] / raw->second;
    for (int fd : students)
        close(fd);
    engine->Stop();
}

}  // namespace

// Registered first so that its p99 is ready for the engine's ratio. Real time is used because much
// of the work happens on threads other than the benchmark's own.
BENCHMARK(BM_RawFanIn)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailFanIn)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
