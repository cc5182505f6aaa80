// One tick of the teacher discovery engine with 500 unconnected students on
// loopback, against a raw blocking UDP socket sending the same 501 datagrams
// (500 connect requests and the announce broadcast) measured in the same run:
//   BM_RawUdpTick / BM_EngineTick: "x_raw" is the time per tick over the raw
//     socket's; "datagrams_per_second" the rate; "ms_sending" the part of the
//     engine's tick until its last datagram was handed to the socket. The
//     engine's tick ends when the last send has completed.
// Each student address has a socket bound to it, so the requests land there
// as on a network instead of coming back to the teacher's socket.
// Runs inside the test network namespace (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/ITeacherDataRequest.h"
#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStudents = 500;
constexpr int kDatagrams = kStudents + 1;

double g_rawSecondsPerTick = 0;

class CData final : public ITeacherDataRequest {
public:
    explicit CData(std::uint16_t port) : m_port(port) {}
    std::wstring GetUserName() override { return L"teacher"; }
    std::string GetMachineId() override { return "5F0C2A8E-9D41-4B7A-8E3C-1A2B3C4D5E6F"; }
    std::wstring GetMachineName() override { return L"TEACHER-PC"; }
    std::wstring GetOSName() override { return L"Linux"; }
    std::string GetOSVersion() override { return "6"; }
    std::string GetAppVersion() override { return "10.0.0"; }
    std::uint32_t GetBuildNumber() override { return 1000; }
    std::uint8_t GetAppType() override { return 4; }
    std::string GetAppName() override { return "Orvel Teacher"; }
    std::string GetUserLanguage() override { return "en"; }
    std::string GetScreenResolution() override { return "1920x1080"; }
    std::string GetDeviceName() override { return "Desktop"; }
    bool AreAnalyticsEnabled() override { return false; }
    std::string GetAnalyticsClientId() override { return {}; }
    std::string GetAnalyticsTrackingId() override { return {}; }
    std::wstring GetProxy() override { return {}; }
    std::wstring GetFileTransferFolder() override { return {}; }
    std::uint16_t GetConnectorPort() override { return 60000; }
    std::uint16_t GetDiscoveryPort() override { return m_port; }
    std::uint16_t GetThumbnailPort() override { return 60002; }
    std::uint16_t GetFileTransferPort() override { return 60005; }
    std::uint8_t GetThumbnailInterval() override { return 3; }
    std::uint16_t GetDismissTime() override { return 60; }
    std::uint16_t GetDemoPort() override { return 60003; }

private:
    std::uint16_t m_port;
};

std::uint32_t StudentAddress(int i)
{
    const std::uint8_t bytes[4] = {127, 0, static_cast<std::uint8_t>(1 + i / 200), static_cast<std::uint8_t>(1 + i % 200)};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

std::uint16_t FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A socket bound to one student's address on the discovery port, so that
// the requests land there as on a network, rather than back at the teacher's
// own socket. Nobody reads it: the kernel drops what does not fit.
int StudentSink(std::uint32_t address, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

// A running engine (its timer far off), the classroom it invites and its students.
struct Setup {
    std::uint16_t port = FreeUdpPort();
    std::shared_ptr<CData> data = std::make_shared<CData>(port);
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    std::shared_ptr<COrvelTeacherDiscoveryEngine> engine;
    std::vector<std::string> machineIds;
    std::vector<int> sinks;

    Setup()
    {
        const auto manager = CreateClassroomManager(1);
        manager->CreateClassroom(classroom);
        classroom->SetId("8C1E3B9A-2F4D-4E6A-9B7C-0D1E2F3A4B5C");
        classroom->SetName(L"Room 101");
        for (int i = 0; i < kStudents; ++i) {
            std::shared_ptr<IOrvelEntityUser> user;
            manager->CreateUser(user);
            user->SetId("user-" + std::to_string(1000 + i));
            auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
            machineIds.push_back("MACHINE-" + std::to_string(100000 + i));
            info->SetMachineId(machineIds.back());
            info->SetMachineName(L"STUDENT-" + std::to_wstring(i));
            info->SetIPAddress(StudentAddress(i));
            classroom->AddUser(user);
            sinks.push_back(StudentSink(StudentAddress(i), port));
        }
        engine = std::make_shared<COrvelTeacherDiscoveryEngine>(data);
        engine->SetAnnouncePeriod(60000);
        engine->Start(classroom);
        WaitIdle();
    }
    ~Setup()
    {
        engine->Stop(true);
        for (int fd : sinks)
            close(fd);
    }

    bool WaitIdle()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (engine->GetSocketUserCount() != 1) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// The same datagrams the engine sends in one tick, in the same order.
std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> TickDatagrams(Setup& setup)
{
    std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> datagrams;
    auto bytes = [](COrvelMessageBase& message) {
        COrvelMemStorage storage;
        message.Save(storage);
        std::uint32_t size = 0;
        storage.GetSize(size);
        return std::vector<std::uint8_t>(storage.GetAsMemoryBuffer(), storage.GetAsMemoryBuffer() + size);
    };
    COrvelMessageTeacherConnectRequest request;
    request.m_strMachineId = setup.data->GetMachineId();
    request.m_strMachineName = setup.data->GetMachineName();
    request.m_strClassroomId = setup.classroom->GetId();
    request.m_strClassroomName = setup.classroom->GetName();
    request.m_strAppVersion = setup.data->GetAppVersion();
    request.m_nAppBuild = setup.data->GetBuildNumber();
    request.m_eAppType = setup.data->GetAppType();
    for (int i = 0; i < kStudents; ++i) {
        request.m_strUserMachineId = setup.machineIds[i];
        request.m_strUserMachineName = L"STUDENT-" + std::to_wstring(i);
        datagrams.emplace_back(bytes(request), StudentAddress(i));
    }
    COrvelMessageTeacherAnnounce announce;
    announce.m_strMachineId = setup.data->GetMachineId();
    announce.m_strMachineName = setup.data->GetMachineName();
    announce.m_strClassroomId = setup.classroom->GetId();
    announce.m_strClassroomName = setup.classroom->GetName();
    announce.m_strAppVersion = setup.data->GetAppVersion();
    announce.m_nAppBuild = setup.data->GetBuildNumber();
    announce.m_eAppType = setup.data->GetAppType();
    datagrams.emplace_back(bytes(announce), 0xFFFFFFFF);
    return datagrams;
}

void SetRatio(benchmark::State& state, double seconds, double ceiling)
{
    if (state.iterations() == 0)
        return;
    const double perTick = seconds / static_cast<double>(state.iterations());
    if (ceiling > 0)
        state.counters["x_raw"] = perTick / ceiling;
    state.counters["ms_per_tick"] = perTick * 1000.0;
    state.counters["datagrams_per_second"] = kDatagrams / perTick;
}

// The engine runs meanwhile, as it does while the engine ticks.
void BM_RawUdpTick(benchmark::State& state)
{
    Setup setup;
    const auto datagrams = TickDatagrams(setup);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& [bytes, address] : datagrams) {
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(setup.port);
            target.sin_addr.s_addr = address;
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // lets the receiver drain
        state.ResumeTiming();
    }
    close(fd);
    g_rawSecondsPerTick = state.iterations() ? seconds / static_cast<double>(state.iterations()) : 0;
    SetRatio(state, seconds, g_rawSecondsPerTick);
}

void BM_EngineTick(benchmark::State& state)
{
    Setup setup;
    double seconds = 0, sending = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        setup.engine->OnTimer();
        sending += std::chrono::duration<double>(Clock::now() - start).count();
        if (!setup.WaitIdle()) {
            state.SkipWithError("sends did not complete");
            break;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
    }
    SetRatio(state, seconds, g_rawSecondsPerTick);
    if (state.iterations())
        state.counters["ms_sending"] = sending * 1000.0 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_RawUdpTick)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineTick)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
