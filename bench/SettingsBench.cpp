// Reads of one DWORD through a fresh CTeacherRegSettings per read (as the
// application does), reported as "x_open_read_close": time per read over the
// time of open + read + close of the same key file, measured in the same run.
// The machine hive is a temporary folder holding a typical Settings key.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/registry/OrvelRegistry.h"
#include "system/settings/TeacherRegSettings.h"

namespace {

namespace reg = platform::registry;
using Clock = std::chrono::steady_clock;

// The same path appears with forward slashes in Hive's constructor, as the key's place on disk;
// the two must change together.
constexpr const char* kSettingsKey = "Software\\Korvan\\OrvelTeacher\\Settings";

// Sets up the temporary machine hive and deletes its folder at the end. The root variable has to
// be set before the first SetValue(), or the values would not go to the temporary folder.
class Hive {
public:
    Hive()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_root = pattern;
        ::setenv("ORVEL_REGISTRY_MACHINE_ROOT", m_root.c_str(), 1);
        const std::pair<const char*, std::uint32_t> values[] = {
            {"Language", 1036},     {"ConnectorPort", 60000}, {"DiscoveryPort", 60001}, {"ThumbnailPort", 60002},
            {"DemoPort", 60003},    {"FileTransferPort", 60005}, {"DismissTime", 180}, {"AnalyticsDisabled", 0},
            {"ThumbnailZoom", 1},
        };
        for (const auto& [name, number] : values)
            reg::SetValue(reg::Hive::Machine, kSettingsKey, name, reg::Value::Dword(number));
        // The file that the registry layer writes for this key. The ceiling reads it directly, so
        // both sides of the ratio work on the same bytes.
        m_file = m_root + "/Software/Korvan/OrvelTeacher/Settings/values.reg";
    }
    ~Hive()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& File() const { return m_file; }

private:
    std::string m_root;
    std::string m_file;
};

// Created on the first call and kept until the program ends, so all benchmarks share one key file.
// Call it before any settings are read.
const Hive& TheHive()
{
    static const Hive hive;
    return hive;
}

// Makes a single read of up to 4,096 bytes. An empty file counts as a failure, as does one that
// can't be opened.
bool OpenReadClose(const char* file)
{
    char buffer[4096];
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    benchmark::DoNotOptimize(buffer);
    ::close(fd);
    return n > 0;
}

// Seconds per open + read + close, as BM_OpenReadCloseCeiling (which runs
// first) measured it; timed here when that benchmark was filtered out.
double g_ceilingSeconds = 0;

// Zero means not yet measured. The fallback takes the best of five rounds of 20,000 reads, which
// keeps a disturbed round from raising the ceiling, and stores it so that later calls return at
// once.
double CeilingSeconds()
{
    if (g_ceilingSeconds > 0)
        return g_ceilingSeconds;
    const char* file = TheHive().File().c_str();
    constexpr int kRounds = 5, kReads = 20000;
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i)
            OpenReadClose(file);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / kReads);
    }
    g_ceilingSeconds = best;
    return best;
}

// The elapsed time is taken first, because CeilingSeconds() may itself run 100,000 reads, which
// must not count. For example, 5,000 iterations in 0.05 s are 10 us each; with a ceiling of 5 us
// the counter is 2.
void SetRatio(benchmark::State& state, Clock::time_point start)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        state.counters["x_open_read_close"] =
            elapsed.count() / static_cast<double>(state.iterations()) / CeilingSeconds();
}

void BM_OpenReadCloseCeiling(benchmark::State& state)
{
    const char* file = TheHive().File().c_str();
    const auto start = Clock::now();
    for (auto _ : state)
        if (!OpenReadClose(file))
            state.SkipWithError("cannot read the key file");
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the ceiling, so the last one stays. Its own ratio therefore comes out near 1.
    if (state.iterations() > 0)
        g_ceilingSeconds = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, start);
}

void BM_TeacherSettingsReadDword(benchmark::State& state)
{
    // Called for its effect: the hive must exist before the first read, and creating it here keeps
    // that out of the time.
    TheHive();
    const auto start = Clock::now();
    for (auto _ : state) {
        // The settings object is built anew in each iteration, so its construction and destruction
        // count as part of the read.
        const unsigned short port = CTeacherRegSettings(true).GetFileTransferPort();
        // 60005 is the FileTransferPort value that Hive writes; change both together.
        if (port != 60005)
            state.SkipWithError("the setting did not read as written");
        benchmark::DoNotOptimize(port);
    }
    SetRatio(state, start);
}

}  // namespace

// Registered first so that it runs first and leaves its ceiling for the settings benchmark.
BENCHMARK(BM_OpenReadCloseCeiling);
BENCHMARK(BM_TeacherSettingsReadDword);
