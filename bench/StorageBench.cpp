// Write and read of a typical message (the scalars and strings of a teacher
// announce and a little more) through the memory storages, reported as
// "x_memcpy": time per message divided by the time of memcpy of the same
// bytes, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

namespace {

struct Mix {
    std::uint32_t flags = 0x00010003;
    std::string machineId = "8BDA441D-0692-43BC-92A2-BED14BD781C3";
    std::wstring machineName = L"CLASSROOM-PC-07";
    std::string classroomId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    std::wstring classroomName = L"Physics \u00C9cole room 12";
    std::string appVersion = "10.0.0.1234";
    std::uint32_t appBuild = 1234;
    std::uint8_t appType = 1;
    std::uint32_t sessionId = 3;
    std::uint16_t port = 60000;
    std::uint64_t fileSize = 0x123456789ull;
    double ratio = 0.75;
    bool flag = true;
};

bool WriteMix(COrvelBaseStorage& s, const Mix& m)
{
    bool ok = s.WriteUInt8(1) && s.WriteUInt8(4);
    ok = s.Write(m.flags) && ok;
    ok = s.WriteString(m.machineId) && ok;
    ok = s.WriteWString(m.machineName) && ok;
    ok = s.WriteString(m.classroomId) && ok;
    ok = s.WriteWString(m.classroomName) && ok;
    ok = s.WriteString(m.appVersion) && ok;
    ok = s.Write(m.appBuild) && ok;
    ok = s.Write(m.appType) && ok;
    ok = s.Write(m.sessionId) && ok;
    ok = s.Write(m.port) && ok;
    ok = s.Write(m.fileSize) && ok;
    ok = s.Write(m.ratio) && ok;
    ok = s.Write(m.flag) && ok;
    return ok;
}

bool ReadMix(COrvelBaseStorage& s, Mix& m)
{
    std::uint8_t type = 0, version = 0;
    bool ok = s.ReadUInt8(type) && s.ReadUInt8(version);
    ok = s.Read(m.flags) && ok;
    ok = s.ReadString(m.machineId) && ok;
    ok = s.ReadWString(m.machineName) && ok;
    ok = s.ReadString(m.classroomId) && ok;
    ok = s.ReadWString(m.classroomName) && ok;
    ok = s.ReadString(m.appVersion) && ok;
    ok = s.Read(m.appBuild) && ok;
    ok = s.Read(m.appType) && ok;
    ok = s.Read(m.sessionId) && ok;
    ok = s.Read(m.port) && ok;
    ok = s.Read(m.fileSize) && ok;
    ok = s.Read(m.ratio) && ok;
    ok = s.Read(m.flag) && ok;
    return ok;
}

std::vector<std::uint8_t> MixBytes()
{
    COrvelMemStorage storage;
    WriteMix(storage, Mix{});
    std::uint32_t size = 0;
    storage.GetSize(size);
    return {storage.GetAsMemoryBuffer(), storage.GetAsMemoryBuffer() + size};
}

const std::vector<std::uint8_t>& Encoded()
{
    static const std::vector<std::uint8_t> bytes = MixBytes();
    return bytes;
}

// Seconds per memcpy of the mix's bytes, as BM_MemcpyCeiling (which runs
// first) measured it; timed here when that benchmark was filtered out.
double g_memcpySeconds = 0;

void CopyOnce(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst)
{
    benchmark::DoNotOptimize(src.data());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
}

double MemcpySeconds()
{
    if (g_memcpySeconds > 0)
        return g_memcpySeconds;
    const auto& src = Encoded();
    std::vector<std::uint8_t> dst(src.size());
    constexpr int kRounds = 15, kCopies = 1 << 20;
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCopies; ++i)
            CopyOnce(src, dst);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / kCopies);
    }
    g_memcpySeconds = best;
    return best;
}

using Clock = std::chrono::steady_clock;

// x_memcpy: the loop's time per iteration over memcpy's time for the same bytes.
void SetRatio(benchmark::State& state, Clock::time_point start)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.counters["bytes"] = static_cast<double>(Encoded().size());
    if (state.iterations() > 0)
        state.counters["x_memcpy"] =
            elapsed.count() / static_cast<double>(state.iterations()) / MemcpySeconds();
}

void BM_MemcpyCeiling(benchmark::State& state)
{
    const auto& src = Encoded();
    std::vector<std::uint8_t> dst(src.size());
    const auto start = Clock::now();
    for (auto _ : state)
        CopyOnce(src, dst);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // The last (longest) run of this benchmark is the ceiling of the others.
    if (state.iterations() > 0)
        g_memcpySeconds = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, start);
}

// One new storage per message, as senders do (includes the first 4096-byte allocation).
void BM_WriteNewMemStorage(benchmark::State& state)
{
    const Mix mix;
    const auto start = Clock::now();
    for (auto _ : state) {
        COrvelMemStorage storage;
        if (!WriteMix(storage, mix))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(storage.GetAsMemoryBuffer());
    }
    SetRatio(state, start);
}

// The encoding alone: one storage reused.
void BM_WriteReusedMemStorage(benchmark::State& state)
{
    const Mix mix;
    COrvelMemStorage storage;
    const auto start = Clock::now();
    for (auto _ : state) {
        storage.SetSize(0);
        if (!WriteMix(storage, mix))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(storage.GetAsMemoryBuffer());
    }
    SetRatio(state, start);
}

// Parsing in place, as receivers do: a read-only storage over the bytes.
void BM_ReadReadOnlyStorage(benchmark::State& state)
{
    const auto& bytes = Encoded();
    Mix mix;
    const auto start = Clock::now();
    for (auto _ : state) {
        COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (!ReadMix(storage, mix))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mix.machineId.data());
    }
    SetRatio(state, start);
}

}  // namespace

BENCHMARK(BM_MemcpyCeiling);
BENCHMARK(BM_WriteNewMemStorage);
BENCHMARK(BM_WriteReusedMemStorage);
BENCHMARK(BM_ReadReadOnlyStorage);
