/*
 * Measures how long a teacher's class connector takes to bring one command to 200 simulated
 * students, and relates that to plain socket writes of equally long packets. The students enroll
 * once and then stay connected for all iterations. In each iteration the connector starts the
 * command, every student answers its admit with a join and a confirmation, and the clock stops
 * when the last one holds the wrapped command. The command is then stopped with the benchmark's
 * timer paused, and the raw writes run as the yardstick. Both sums come from the same loop, so
 * they see the same machine load.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchNetworkLayer.h"
#include "command/ITeacherDataRequest.h"
#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "tests/support/McsBuilders.h"
#include "tools/student-sim/SimStudent.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr int kStudents = 200;

// Opens a loopback listener on a port the kernel picks and reports that port in host byte order.
// The caller owns the returned descriptor and closes it.
int ListenLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves sin_port at 0, which asks bind for an unused port; getsockname
    // then tells which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 512);
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Finds a port number by opening a listener and closing it at once, so that the real user of the
// number can bind it.
std::uint16_t FreePort()
{
    std::uint16_t port = 0;
    ::close(ListenLoopback(port));
    return port;
}

class CBenchTeacherData : public ITeacherDataRequest {
public:
    // Picked once per object: the connector listens on this port and the students enroll on it, so
    // every query has to give the same number.
    std::uint16_t connectorPort = FreePort();
    std::uint16_t thumbnailPort = FreePort();
    std::wstring GetUserName() override { return {}; }
    std::string GetMachineId() override { return {}; }
    std::wstring GetMachineName() override { return {}; }
    std::wstring GetOSName() override { return {}; }
    std::string GetOSVersion() override { return {}; }
    std::string GetAppVersion() override { return {}; }
    std::uint32_t GetBuildNumber() override { return 0; }
    std::uint8_t GetAppType() override { return 4; }
    std::string GetAppName() override { return {}; }
    std::string GetUserLanguage() override { return {}; }
    std::string GetScreenResolution() override { return {}; }
    std::string GetDeviceName() override { return {}; }
    bool AreAnalyticsEnabled() override { return false; }
    std::string GetAnalyticsClientId() override { return {}; }
    std::string GetAnalyticsTrackingId() override { return {}; }
    std::wstring GetProxy() override { return {}; }
    std::wstring GetFileTransferFolder() override { return {}; }
    std::uint16_t GetConnectorPort() override { return connectorPort; }
    std::uint16_t GetDiscoveryPort() override { return 0; }
    std::uint16_t GetThumbnailPort() override { return thumbnailPort; }
    // Unlike the two stored ports, this one is looked up anew on each call; nothing in this
    // benchmark connects to it.
    std::uint16_t GetFileTransferPort() override { return FreePort(); }
    std::uint8_t GetThumbnailInterval() override { return 3; }
    std::uint16_t GetDismissTime() override { return 60; }
    std::uint16_t GetDemoPort() override { return FreePort(); }
};

// From StartCommand until every student holds the wrapped command: the admit,
// each student's join and confirmation, and the answer to it.
void BM_CommandToEveryStudent(benchmark::State& state)
{
    // Declared first and therefore destroyed last, so the network layer is still held while the
    // students and the connector go away.
    CBenchNetworkLayer network;
    if (!network.Started()) {
        state.SkipWithError("cannot run the network layer");
        return;
    }
    using namespace orvel::sim;
    auto data = std::make_shared<CBenchTeacherData>();
    auto connector = std::make_shared<COrvelTeacherClassConnectorManager>(data);
    // Has to succeed before the students are made, because Enroll connects to the port this opens.
    if (!connector->ConnectClassroom()) {
        state.SkipWithError("the class did not connect");
        return;
    }
    // Each student on a computer of its own: the connector alone takes no
    // join, and the door holds only a few sessions of one address that have
    // not joined.
    std::vector<std::unique_ptr<CSimStudent>> students;
    std::vector<std::uint16_t> ids;
    for (int i = 0; i < kStudents; ++i) {
        // Each student gets its own number, 0x3000 for the first and 0x30C7 for the last.
        students.push_back(std::make_unique<CSimStudent>(0x3000 + i));
        students.back()->BindTo("127.0.0." + std::to_string(2 + i));
        if (!students.back()->Enroll("127.0.0.1", data->connectorPort)) {
            state.SkipWithError("a student did not enroll");
            return;
        }
        // Known only after enrolling; StartCommand and StopCommand address the students by these
        // ids.
        ids.push_back(students.back()->UserId());
    }
    const auto message = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageBlankScreenText));
    const auto confirmation = orvel::test::Confirmation();

    // The ceiling: 200 raw writes of the wrapped command's packet, each read.
    const auto wrapped = std::make_shared<COrvelMessageMCSCommand>();
    wrapped->SetMessage(message);
    // Only the length matters for the yardstick, so the packet is filled with a constant byte and
    // sized from the serialized wrapper plus 48 bytes.
    const std::vector<std::uint8_t> packet(16 + 32 + orvel::test::Serialized(*wrapped).size(), 0x5A);
    std::uint16_t port = 0;
    const int listener = ListenLoopback(port);
    std::vector<int> writers, readers;
    for (int i = 0; i < kStudents; ++i) {
        // One thread can do both ends: the kernel completes the connection from the listen
        // backlog, so connect returns before accept is called.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
        writers.push_back(fd);
        readers.push_back(::accept(listener, nullptr, nullptr));
    }
    std::vector<std::uint8_t> sink(1 << 16);

    // Sums of seconds over all iterations; the iteration count cancels out in their ratio.
    double command = 0, raw = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        connector->StartCommand(5, ids, message);
        // Every student answers before the second loop waits for any command, so the connector can
        // serve early students while later ones are still being handled here.
        for (auto& student : students) {
            const auto admit = student->WaitFor(kChannelAdmit, {}, milliseconds(2000));
            // A missing admit and one that cannot be read both end up as an empty value and stop
            // the run.
            const auto fields = admit ? ReadAdEx(admit->body) : std::nullopt;
            if (!fields) {
                state.SkipWithError("a student was not admitted");
                return;
            }
            JoinFields join;
            join.domain = student->Domain();
            join.nodeId = student->NodeId();
            join.userId = student->UserId();
            // The channel is taken from the admit just received, not assumed, since the connector
            // chooses it.
            join.channelId = fields->channelId;
            join.ownerId = connector->GetTeacherUserId();
            student->SendBytes(Join(kChannelJoinRequest, join));
            // Sent straight after the join without waiting for the join response, which is picked
            // up after the timed part.
            student->SendData(fields->channelId, confirmation);
        }
        for (auto& student : students)
            if (!student->WaitFor(kChannelSend, {}, milliseconds(2000))) {
                state.SkipWithError("a student did not receive the command");
                return;
            }
        command += std::chrono::duration<double>(Clock::now() - start).count();

        // Ending the command is kept out of the benchmark's time and of both sums.
        state.PauseTiming();
        connector->StopCommand(5, ids);
        // Waits for what is still due from this round, including the join response skipped
        // earlier, so that it does not run into the next iteration. A timeout here does not fail
        // the run.
        for (auto& student : students) {
            student->WaitFor(kChannelSend, {}, milliseconds(2000));
            student->WaitFor(kChannelExpel, {}, milliseconds(2000));
            student->WaitFor(kChannelJoinResponse, {}, milliseconds(2000));
        }
        state.ResumeTiming();

        // The benchmark's timer is running again, so its reported time covers this raw round too;
        // the ratio relies on the separate clock readings.
        start = Clock::now();
        // All writes come before the first read on the same thread, so a packet must fit the
        // socket buffers or send would block.
        for (int fd : writers)
            ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        for (int fd : readers)
            ::recv(fd, sink.data(), sink.size(), 0);
        raw += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // For example, 0.5 s of commands against 0.01 s of raw writes gives 50; a zero raw time gives
    // 0 instead of a division by zero.
    state.counters["ratio_to_raw_writes"] = raw > 0 ? command / raw : 0;
    for (int fd : writers)
        ::close(fd);
    for (int fd : readers)
        ::close(fd);
    ::close(listener);
    connector->DisconnectClassroom(true);
}
// The fixed count keeps the library from rerunning the function to find one, which would enroll
// all 200 students again.
BENCHMARK(BM_CommandToEveryStudent)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
