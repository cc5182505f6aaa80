// Save and load benchmarks of the message families report "x_memcpy": the
// time per message divided by the time memcpy takes for the same serialized
// bytes, measured in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

namespace orvel::bench {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline Bytes SaveBytes(COrvelMessageBase& message)
{
    COrvelMemStorage storage;
    message.Save(storage);
    std::uint32_t size = 0;
    storage.GetSize(size);
    const std::uint8_t* data = storage.GetAsMemoryBuffer();
    return data ? Bytes(data, data + size) : Bytes{};
}

// Best seconds per memcpy of `size` bytes, measured once per size.
inline double MemcpySeconds(std::size_t size)
{
    static std::map<std::size_t, double> measured;
    if (auto it = measured.find(size); it != measured.end())
        return it->second;
    Bytes src(size, 0x5A), dst(size);
    const int copies = static_cast<int>(std::max<std::size_t>(1, (64u << 20) / std::max<std::size_t>(size, 64)));
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < copies; ++i) {
            benchmark::DoNotOptimize(src.data());
            std::memcpy(dst.data(), src.data(), size);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / copies);
    }
    measured[size] = best;
    return best;
}

inline void SetRatio(benchmark::State& state, Clock::time_point start, std::size_t bytes)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.counters["bytes"] = static_cast<double>(bytes);
    if (state.iterations() > 0 && bytes > 0)
        state.counters["x_memcpy"] =
            elapsed.count() / static_cast<double>(state.iterations()) / MemcpySeconds(bytes);
}

// Saves `message` into a reused memory storage, as senders build each frame.
inline void BenchSave(benchmark::State& state, COrvelMessageBase& message)
{
    const std::size_t bytes = SaveBytes(message).size();
    MemcpySeconds(bytes);
    COrvelMemStorage storage;
    const auto start = Clock::now();
    for (auto _ : state) {
        storage.SetSize(0);
        if (!message.Save(storage))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(storage.GetAsMemoryBuffer());
    }
    SetRatio(state, start, bytes);
}

// Loads a new message of the same kind from the saved bytes in place, as
// receivers do with a read-only storage over each frame.
template <class Message>
void BenchLoad(benchmark::State& state, Message& original)
{
    const Bytes bytes = SaveBytes(original);
    MemcpySeconds(bytes.size());
    const auto start = Clock::now();
    for (auto _ : state) {
        COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        Message message;
        if (!message.Load(storage))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(&message);
    }
    SetRatio(state, start, bytes.size());
}

}  // namespace orvel::bench
