// Save and load of one message, reported as "x_memcpy": the time per message
// divided by the time memcpy takes for the same number of bytes, measured in
// the same run. Shared by the message-family benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

namespace orvel::bench {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using MessagePtr = std::shared_ptr<COrvelMessageBase>;

// Best-of-rounds seconds per memcpy of `count` bytes, measured once per size.
inline double MemcpySeconds(std::size_t count)
{
    static std::map<std::size_t, double> measured;
    if (auto found = measured.find(count); found != measured.end())
        return found->second;
    std::vector<std::uint8_t> src(count, 0x5A), dst(count);
    constexpr int kRounds = 15, kCopies = 1 << 18;
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kCopies; ++i) {
            benchmark::DoNotOptimize(src.data());
            std::memcpy(dst.data(), src.data(), count);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / kCopies);
    }
    return measured[count] = best;
}

inline void SetRatio(benchmark::State& state, Clock::time_point start, std::size_t count)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.counters["bytes"] = static_cast<double>(count);
    if (state.iterations() > 0)
        state.counters["x_memcpy"] = elapsed.count() / static_cast<double>(state.iterations()) / MemcpySeconds(count);
}

inline Bytes SavedBytes(COrvelMessageBase& message)
{
    COrvelMemStorage storage;
    if (!message.Save(storage))
        return {};
    std::uint32_t size = 0;
    const std::uint8_t* data = storage.GetAsMemoryBuffer();
    if (!storage.GetSize(size) || !data || size == 0)
        return {};
    Bytes bytes(size);
    std::memcpy(bytes.data(), data, size);
    return bytes;
}

// Saving into one reused storage, as a sender that keeps its buffer does.
inline void BenchSave(benchmark::State& state, const MessagePtr& message)
{
    const Bytes bytes = SavedBytes(*message);
    if (bytes.empty()) {
        state.SkipWithError("save failed");
        return;
    }
    MemcpySeconds(bytes.size());
    COrvelMemStorage storage;
    const auto start = Clock::now();
    for (auto _ : state) {
        storage.SetSize(0);
        if (!message->Save(storage))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(storage.GetAsMemoryBuffer());
    }
    SetRatio(state, start, bytes.size());
}

// Loading in place from a read-only storage over the received bytes; `load`
// makes the message object and loads it, as the receiving path does.
template <class Load> void BenchLoad(benchmark::State& state, const Bytes& bytes, Load load)
{
    MemcpySeconds(bytes.size());
    const auto start = Clock::now();
    for (auto _ : state) {
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        MessagePtr message = load(in);
        if (!message)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(message.get());
    }
    SetRatio(state, start, bytes.size());
}

}  // namespace orvel::bench
