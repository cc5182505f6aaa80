// The loops of the message benchmarks and their ceiling: memcpy of the same
// number of bytes, measured once per size in the process. Each loop reports
// "x_memcpy", its time per message over memcpy's time for the message's bytes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

namespace orvel::bench {

using Clock = std::chrono::steady_clock;

inline double MemcpySeconds(std::size_t bytes)
{
    static std::map<std::size_t, double> measured;
    if (auto found = measured.find(bytes); found != measured.end())
        return found->second;
    std::vector<std::uint8_t> from(bytes, 0x5A);
    std::vector<std::uint8_t> to(bytes);
    const int copies = static_cast<int>(std::clamp<std::size_t>((64u << 20) / std::max<std::size_t>(bytes, 1), 64, 1 << 20));
    double best = 1e9;
    for (int round = 0; round < 9; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < copies; ++i) {
            benchmark::DoNotOptimize(from.data());
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / copies);
    }
    measured[bytes] = best;
    return best;
}

inline void SetMemcpyRatio(benchmark::State& state, Clock::time_point start, std::size_t bytes)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.counters["bytes"] = static_cast<double>(bytes);
    if (state.iterations() > 0)
        state.counters["x_memcpy"] = elapsed.count() / static_cast<double>(state.iterations()) / MemcpySeconds(bytes);
}

// What the message saves, as bytes.
template <class Message> std::vector<std::uint8_t> SavedBytes(Message& message)
{
    COrvelMemStorage storage;
    message.Save(storage);
    std::uint32_t size = 0;
    storage.GetSize(size);
    return {storage.GetAsMemoryBuffer(), storage.GetAsMemoryBuffer() + size};
}

// Saves the message into one storage that is emptied before every save, as a
// sender reuses its buffer.
template <class Message> void SaveLoop(benchmark::State& state, Message& message)
{
    const std::size_t bytes = SavedBytes(message).size();
    COrvelMemStorage storage;
    const auto start = Clock::now();
    for (auto _ : state) {
        storage.SetSize(0);
        if (!message.Save(storage))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(storage.GetAsMemoryBuffer());
    }
    SetMemcpyRatio(state, start, bytes);
}

// Loads a new message from the bytes in place, as a receiver does.
template <class Message> void LoadLoop(benchmark::State& state, const std::vector<std::uint8_t>& bytes)
{
    const auto start = Clock::now();
    for (auto _ : state) {
        Message message;
        COrvelReadOnlyMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (!message.Load(storage))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(&message);
    }
    SetMemcpyRatio(state, start, bytes.size());
}

}  // namespace orvel::bench
