/*
 * Measures the session layer over loopback TCP with 200 simulated students: how long they take to
 * join a teacher's node, and how long one message to each of them takes to arrive. Each iteration
 * also times similar work on bare sockets, and the counters report the session's summed time over
 * the bare sum. Teacher brings up the network layer, node, domain and teacher's user in that
 * order, and has to exist before the students enroll on its port. Both benchmarks declare it
 * before the students, so they are destroyed first.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchNetworkLayer.h"
#include "command/mcs/OrvelMCSNodeController.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "tools/student-sim/SimStudent.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStudents = 200;

// Accepts every indication and does nothing with it, so the teacher's side adds no handler cost to
// the figures.
class CNullSink : public IOrvelMCSIndicationEvents {
public:
    bool OnIndicationEvent(const std::shared_ptr<COrvelMessageBase>&) override { return true; }
};

// Binds with port 0, which lets the kernel choose a free port, and returns that port in host byte
// order through `port`. The caller owns the returned socket and must close it.
int ListenLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 512);
    // The chosen port is known only after bind(), so it is read back from the socket here.
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Opens a listener just to learn a free port. No connection was made on it, so the port can be
// bound again at once.
std::uint16_t FreePort()
{
    std::uint16_t port = 0;
    ::close(ListenLoopback(port));
    return port;
}

// 200 connects accepted by a bare listening socket.
double BareAccepts()
{
    std::uint16_t port = 0;
    const int listener = ListenLoopback(port);
    const auto start = Clock::now();
    std::vector<int> clients, accepted;
    for (int i = 0; i < kStudents; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
        clients.push_back(fd);
        // One thread can play both sides: the kernel completes the connection in the listener's
        // queue, so connect() returns before accept() is called.
        accepted.push_back(::accept(listener, nullptr, nullptr));
    }
    // Taken before the sockets are closed, as the students' time is taken before they are
    // destroyed.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int fd : clients)
        ::close(fd);
    for (int fd : accepted)
        ::close(fd);
    ::close(listener);
    return seconds;
}

// Member order matters: `node` is built from `sink`, and `port` and `teacherId` are ready before
// the constructor's body uses them.
struct Teacher {
    // First, so that the layer runs for as long as the session layer does.
    CBenchNetworkLayer network;
    std::shared_ptr<CNullSink> sink = std::make_shared<CNullSink>();
    std::shared_ptr<COrvelMCSNodeController> node = std::make_shared<COrvelMCSNodeController>(sink, true);
    std::uint16_t port = FreePort();
    std::uint16_t teacherId = 0;
    Teacher()
    {
        node->Initialize(port, 10);
        node->CreateDomain(orvel::mcs::kGlobalDomainId);
        node->AttachUser(orvel::mcs::kGlobalDomainId, teacherId);
    }
    ~Teacher()
    {
        // Takes down the domain before the node, the reverse of the constructor, while the network
        // layer is still running.
        node->DeleteDomain(orvel::mcs::kGlobalDomainId);
        node->Uninitialize();
    }
};

// Each iteration starts a new Teacher, so the students always join an empty domain. Only the
// enrollments go into `session`; the set-up and clean-up count in the library's own time but not
// in the ratio.
void BM_StudentsJoin(benchmark::State& state)
{
    double session = 0, bare = 0;
    for (auto _ : state) {
        Teacher teacher;
        std::vector<std::unique_ptr<orvel::sim::CSimStudent>> students;
        const auto start = Clock::now();
        for (int i = 0; i < kStudents; ++i) {
            students.push_back(std::make_unique<orvel::sim::CSimStudent>(0x1000 + i));
            if (!students.back()->Enroll("127.0.0.1", teacher.port))
                state.SkipWithError("a student did not enroll");
        }
        session += std::chrono::duration<double>(Clock::now() - start).count();
        bare += BareAccepts();
    }
    state.counters["ratio_to_bare_accepts"] = bare > 0 ? session / bare : 0;
}
// The count is fixed at three iterations, 600 enrollments in all, rather than chosen by the
// library.
BENCHMARK(BM_StudentsJoin)->Iterations(3)->Unit(benchmark::kMillisecond);

// The students enroll once, before the loop, so the iterations measure sending and receiving
// alone. Channels are addressed as 1002 + i, 1002 to 1201, which relies on the node giving the
// students these ids.
void BM_SendToEveryStudent(benchmark::State& state)
{
    Teacher teacher;
    std::vector<std::unique_ptr<orvel::sim::CSimStudent>> students;
    for (int i = 0; i < kStudents; ++i) {
        students.push_back(std::make_unique<orvel::sim::CSimStudent>(0x2000 + i));
        students.back()->Enroll("127.0.0.1", teacher.port);
    }
    auto message = std::make_shared<COrvelMessageCommandConfirm>();
    // The ceiling: the same number of bytes written raw on 200 loopback sockets.
    std::uint16_t port = 0;
    const int listener = ListenLoopback(port);
    std::vector<int> writers, readers;
    for (int i = 0; i < kStudents; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
        writers.push_back(fd);
        readers.push_back(::accept(listener, nullptr, nullptr));
    }
    // 64 bytes per student, so 12,800 bytes per iteration.
    const std::vector<std::uint8_t> packet(16 + 32 + 16, 0x5A);
    std::vector<std::uint8_t> sink(1 << 16);
    double session = 0, raw = 0;
    for (auto _ : state) {
        // All sends are issued before the first wait, so the time runs until the last student has
        // its message, not for 200 round trips in a row. Each wait lasts at most one second.
        auto start = Clock::now();
        for (int i = 0; i < kStudents; ++i)
            teacher.node->SendDataRequest(orvel::mcs::kGlobalDomainId, {0, static_cast<std::uint16_t>(1002 + i)},
                                          teacher.node->GetNodeId(), teacher.teacherId,
                                          static_cast<std::uint16_t>(1002 + i), message);
        for (auto& student : students)
            student->WaitFor(orvel::sim::kChannelSend, {}, std::chrono::milliseconds(1000));
        session += std::chrono::duration<double>(Clock::now() - start).count();

        // The same pattern on bare sockets: all writes, then one read each. A packet of 64 bytes
        // fits in the socket buffer, so the single thread doesn't block before it gets to the
        // reads.
        start = Clock::now();
        for (int fd : writers)
            ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        for (int fd : readers)
            ::recv(fd, sink.data(), sink.size(), 0);
        raw += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ratio_to_raw_writes"] = raw > 0 ? session / raw : 0;
    for (int fd : writers)
        ::close(fd);
    for (int fd : readers)
        ::close(fd);
    ::close(listener);
}
BENCHMARK(BM_SendToEveryStudent)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
