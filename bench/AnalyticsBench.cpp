// How long the application's thread spends in RecordHitEvent while the
// collection service holds every request unanswered (HTTPS on loopback):
//   BM_RecordHitStalled: one hit per iteration, each left in flight;
//     "p50_us", "p90_us", "p99_us" and "max_us" are latencies of the call
//     itself, "cpu_p99_us" the calling thread's own processor time in it
//     (what a loaded machine's scheduling adds is the difference);
//     "x_queue" is its mean over the mean hand-off of a job to a worker
//     through a plain mutex and condition-variable queue, measured in the
//     same run (the least any asynchronous hand-off costs).
// Runs inside the test network namespace (scripts/test --bench).
#include <stdlib.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/IBaseDataRequest.h"
#include "command/manager/AppTracker.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpsServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every stalled hit holds a connection at both ends, all in this process.
constexpr int kHits = 200;

class BenchDataRequest : public IBaseDataRequest {
public:
    std::wstring GetUserName() override { return L"teacher"; }
    std::string GetMachineId() override { return "machine"; }
    std::wstring GetMachineName() override { return L"TEACHER-PC"; }
    std::wstring GetOSName() override { return L"Debian GNU/Linux 12"; }
    std::string GetOSVersion() override { return "6.1"; }
    std::string GetAppVersion() override { return "10.0.0"; }
    std::uint32_t GetBuildNumber() override { return 1; }
    std::uint8_t GetAppType() override { return 4; }
    std::string GetAppName() override { return "Orvel Teacher"; }
    std::string GetUserLanguage() override { return "en"; }
    std::string GetScreenResolution() override { return "1920x1080"; }
    std::string GetDeviceName() override { return "Desktop"; }
    bool AreAnalyticsEnabled() override { return true; }
    std::string GetAnalyticsClientId() override { return "c0ffee00-1111-2222-3333-444455556666"; }
    std::string GetAnalyticsTrackingId() override { return "UA-1-1"; }
    std::wstring GetProxy() override { return L""; }
    std::wstring GetFileTransferFolder() override { return L"/tmp"; }
    std::uint16_t GetConnectorPort() override { return 60000; }
    std::uint16_t GetDiscoveryPort() override { return 60001; }
    std::uint16_t GetThumbnailPort() override { return 60002; }
    std::uint16_t GetFileTransferPort() override { return 60005; }
};

// The ceiling: a job handed to one worker through a mutex and a condition variable.
class PlainJobQueue {
public:
    PlainJobQueue() : m_worker([this] { Run(); }) {}
    ~PlainJobQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wakeUp.notify_one();
        m_worker.join();
    }
    void Push(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wakeUp.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wakeUp.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
                if (m_bStop && m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<std::function<void()>> m_jobs;
    bool m_bStop = false;
    std::thread m_worker;
};

double Percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

double Mean(const std::vector<double>& samples)
{
    return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}

double ThreadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_RecordHitStalled(benchmark::State& state)
{
    char folderTemplate[] = "/tmp/orvel-bench-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto certificates = orvel::test::TestCertificates::Make();
    const std::string authority = std::string(folder) + "/authority.pem";
    certificates.WriteAuthority(authority);

    orvel::test::TestHttpsServer server(certificates);
    server.SetStalled(true);
    auto spRequest = std::make_shared<BenchDataRequest>();
    AppTrackerSettings settings;
    settings.serverUri = server.BaseUri();
    settings.extraTrustedCertificates = authority;
    auto tracker = std::make_unique<CAppTracker>(spRequest, settings);

    // The ceiling is measured between the hits, under the same load of
    // handshakes and stalled connections.
    std::vector<double> hitMicros, queueMicros;
    std::vector<double> hitCpuMicros;
    int value = 0;
    {
        PlainJobQueue queue;
        std::atomic<int> done{0};
        for (auto _ : state) {
            const double cpuStart = ThreadCpuMicros();
            const auto start = Clock::now();
            const bool bHanded = tracker->RecordHitEvent(L"Ribbon", L"Start class", L"Classroom 1", ++value);
            hitMicros.push_back(MicrosecondsSince(start));
            hitCpuMicros.push_back(ThreadCpuMicros() - cpuStart);
            benchmark::DoNotOptimize(bHanded);

            const auto queueStart = Clock::now();
            queue.Push([&done] { ++done; });
            queueMicros.push_back(MicrosecondsSince(queueStart));

            // Each hit is measured with the earlier ones held by the server
            // and none still in its handshake, as user actions come apart.
            state.PauseTiming();
            server.WaitForRequests(hitMicros.size(), std::chrono::seconds(30));
            state.ResumeTiming();
        }
    }

    // Every hit is answered, so that the tracker's destruction returns.
    server.WaitForRequests(static_cast<std::size_t>(hitMicros.size()), std::chrono::seconds(30));
    server.ReleaseStalled();
    tracker.reset();
    server.Stop();
    std::filesystem::remove_all(folder);

    state.counters["p50_us"] = Percentile(hitMicros, 0.50);
    state.counters["p99_us"] = Percentile(hitMicros, 0.99);
    state.counters["p90_us"] = Percentile(hitMicros, 0.90);
    state.counters["max_us"] = *std::max_element(hitMicros.begin(), hitMicros.end());
    state.counters["cpu_p99_us"] = Percentile(hitCpuMicros, 0.99);
    state.counters["queue_p99_us"] = Percentile(queueMicros, 0.99);
    state.counters["x_queue"] = Mean(hitMicros) / Mean(queueMicros);
}

BENCHMARK(BM_RecordHitStalled)->Iterations(kHits)->Unit(benchmark::kMicrosecond);

}  // namespace
