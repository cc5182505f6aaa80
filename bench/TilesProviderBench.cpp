// The demo's frame cycle on a scripted screen with screen-like content.
//   BM_AllTilesChanged: every tile changed (the cache cleared before each
//     frame), all cores. "ms" per frame, "x_budget" against the 100 ms frame
//     period, "x_ideal" against single-thread tjCompress2 of the same crops
//     divided by the core count.
//   BM_UnchangedFrame: nothing changed; "x_memcpy" against one memcpy of the
//     frame's bytes (what must at least be compared).
//   BM_AssemblerDecode: a whole frame of received tiles into the showcase
//     assembler; "x_tjDecompress2" against bare tjDecompress2 of the same tiles.
//   BM_ShowcaseStartLargest: a presenter's start packet announcing the
//     largest frame the assembler takes (8192 x 8192 at 32 bits, its whole
//     256 MiB), up to the assembler ready for tiles (its first tile placed);
//     "x_budget" against the 10 ms it may take.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "command/engines/ShowcaseFrameAssembler.h"
#include "command/engines/TilesProvider.h"
#include "tests/engines/ScreenTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kTile = 64;
// The largest frame a presenter may announce: its sides at 32 bits fill the bound.
constexpr std::uint16_t kLargestSide = 8192;
static_assert(std::uint64_t{kLargestSide} * kLargestSide * 4 == kMaxShowcaseFrameBytes);
constexpr std::uint8_t kQuality = 75;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few runs of `work`, in seconds.
template <class Work>
double Best(int rounds, Work work)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Seconds(start));
    }
    return best;
}

unsigned Cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

struct Screen {
    orvel::test::InstalledDisplaySource source;
    Screen(std::uint32_t width, std::uint32_t height)
    {
        source->AddDisplay(width, height);
        source->Fill(0, [](std::uint32_t x, std::uint32_t y) { return orvel::test::ScreenPixel(x, y); });
    }
};

// Seconds for one thread to tjCompress2 every tile of the screen.
double SingleThreadCompress(std::uint32_t width, std::uint32_t height)
{
    OrvelImage frame = CreateImage(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 32);
    auto* pixels = reinterpret_cast<std::uint32_t*>(frame.GetBuffer()->GetData());
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels[y * width + x] = orvel::test::ScreenPixel(x, y);
    std::vector<OrvelImage> crops;
    for (std::uint32_t y = 0; y < height; y += kTile)
        for (std::uint32_t x = 0; x < width; x += kTile) {
            OrvelImage crop;
            frame.CopyRect(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), kTile, kTile, &crop);
            crops.push_back(std::move(crop));
        }
    tjhandle compressor = tjInitCompress();
    const double seconds = Best(3, [&] {
        for (const auto& crop : crops) {
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            tjCompress2(compressor, crop.GetBuffer()->GetData(), kTile, 0, kTile, TJPF_BGRA, &jpeg, &size, TJSAMP_444,
                        kQuality, TJFLAG_FASTDCT);
            benchmark::DoNotOptimize(jpeg);
            tjFree(jpeg);
        }
    });
    tjDestroy(compressor);
    return seconds;
}

void BM_AllTilesChanged(benchmark::State& state)
{
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const double ideal = SingleThreadCompress(width, height) / Cores();
    Screen screen(width, height);
    CTilesProvider provider(kTile, kTile, kQuality);
    std::size_t tiles = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        provider.ClearTileCache();
        tiles = provider.GetChangedTiles().size();
    }
    const double perFrame = Seconds(start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["ms"] = perFrame * 1e3;
    state.counters["x_budget"] = perFrame / 0.1;
    state.counters["x_ideal"] = perFrame / ideal;
}

void BM_UnchangedFrame(benchmark::State& state)
{
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    const double copy = Best(20, [&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    });
    Screen screen(width, height);
    CTilesProvider provider(kTile, kTile, kQuality);
    provider.GetChangedTiles();
    const auto start = Clock::now();
    for (auto _ : state)
        if (!provider.GetChangedTiles().empty())
            state.SkipWithError("the screen did not change");
    const double perFrame = Seconds(start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms"] = perFrame * 1e3;
    state.counters["x_memcpy"] = perFrame / copy;
}

void BM_AssemblerDecode(benchmark::State& state)
{
    Screen screen(1920, 1080);
    CTilesProvider provider(kTile, kTile, kQuality);
    const auto tiles = provider.GetChangedTiles();
    tjhandle decompressor = tjInitDecompress();
    std::vector<std::uint8_t> pixels(kTile * kTile * 4);
    const double raw = Best(5, [&] {
        for (const auto& tile : tiles) {
            const auto jpeg = tile->GetBuffer();
            tjDecompress2(decompressor, jpeg->GetData(), jpeg->GetSize(), pixels.data(), kTile, 0, kTile, TJPF_BGRA,
                          TJFLAG_ACCURATEDCT);
        }
        benchmark::ClobberMemory();
    });
    tjDestroy(decompressor);
    CShowcaseFrameAssembler assembler("bench");
    assembler.SetGeometry(1920, 1080, 0, 0, 32, 0, 0);
    const auto start = Clock::now();
    for (auto _ : state) {
        for (const auto& sent : tiles) {
            auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
            tile->SetWidth(kTile);
            tile->SetHeight(kTile);
            tile->SetRow(sent->GetRow());
            tile->SetColumn(sent->GetColumn());
            tile->SetData(sent->GetBuffer()->GetData(), sent->GetBuffer()->GetSize());
            if (!assembler.AddTile(std::move(tile)))
                state.SkipWithError("tile refused");
        }
    }
    const double perFrame = Seconds(start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms"] = perFrame * 1e3;
    state.counters["x_tjDecompress2"] = perFrame / raw;
}

void BM_ShowcaseStartLargest(benchmark::State& state)
{
    Screen screen(64, 64);
    CTilesProvider provider(kTile, kTile, kQuality);
    const auto sent = provider.GetChangedTiles().at(0);
    CShowcaseFrameAssembler assembler("bench");
    std::uint16_t height = kLargestSide;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Another height each time: the same geometry again would keep the frame.
        height = height == kLargestSide ? kLargestSide - 1 : kLargestSide;
        if (!assembler.SetGeometry(kLargestSide, height, 0, 0, 32, 0, 0))
            state.SkipWithError("geometry refused");
        auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
        tile->SetWidth(kTile);
        tile->SetHeight(kTile);
        tile->SetBitsPerPixel(32);
        tile->SetRow(100);
        tile->SetColumn(100);
        tile->SetData(sent->GetBuffer()->GetData(), sent->GetBuffer()->GetSize());
        if (!assembler.AddTile(std::move(tile)))
            state.SkipWithError("tile refused");
    }
    const double perStart = Seconds(start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms"] = perStart * 1e3;
    state.counters["x_budget"] = perStart / 0.010;
}

}  // namespace

BENCHMARK(BM_ShowcaseStartLargest)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllTilesChanged)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedFrame)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssemblerDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
