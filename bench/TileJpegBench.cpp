// JPEG encoding of one 64 x 64 screen tile through OrvelImage::EncodeJpeg into
// an OrvelTile, reported as "x_tjCompress2": time per tile divided by the
// time of a bare tjCompress2 (and tjFree) of the same pixels in the same run.
#include <algorithm>
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "common/image/OrvelImage.h"
#include "common/image/OrvelTile.h"
#include "common/image/OrvelMemoryBuffer.h"

namespace {

constexpr std::uint16_t kTile = 64;
constexpr std::uint8_t kQuality = 75;

using Clock = std::chrono::steady_clock;

// Screen-like content: a soft gradient with sharp dark strokes, as text on a window.
OrvelImage ScreenTile()
{
    OrvelImage image = CreateImage(kTile, kTile, 32);
    std::uint8_t* p = image.GetBuffer()->GetData();
    for (std::uint32_t y = 0; y < kTile; ++y)
        for (std::uint32_t x = 0; x < kTile; ++x, p += 4) {
            const bool stroke = (x % 9 < 2 && y % 12 < 8) || (y % 12 == 3 && x % 9 < 6);
            p[0] = stroke ? 20 : static_cast<std::uint8_t>(200 + x / 2);
            p[1] = stroke ? 20 : static_cast<std::uint8_t>(210 + y / 3);
            p[2] = stroke ? 30 : 230;
            p[3] = 0xFF;
        }
    return image;
}

bool RawCompress(tjhandle handle, const OrvelImage& image)
{
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.GetBuffer()->GetData(), kTile, 0, kTile, TJPF_BGRA, &jpeg, &size, TJSAMP_444, kQuality,
                TJFLAG_FASTDCT);
    benchmark::DoNotOptimize(jpeg);
    const bool ok = jpeg != nullptr;
    tjFree(jpeg);
    return ok;
}

double g_rawSeconds = 0;

// Seconds per bare tjCompress2 of the tile, as BM_TjCompress2Ceiling (which
// runs first) measured it; timed here when that benchmark was filtered out.
double RawSeconds(tjhandle handle, const OrvelImage& image)
{
    if (g_rawSeconds > 0)
        return g_rawSeconds;
    constexpr int kRounds = 5, kTiles = 2000;
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kTiles; ++i)
            RawCompress(handle, image);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / kTiles);
    }
    g_rawSeconds = best;
    return best;
}

void SetRatio(benchmark::State& state, Clock::time_point start, tjhandle handle, const OrvelImage& image)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        state.counters["x_tjCompress2"] =
            elapsed.count() / static_cast<double>(state.iterations()) / RawSeconds(handle, image);
}

struct Compressor {
    tjhandle handle = tjInitCompress();
    ~Compressor() { tjDestroy(handle); }
};

void BM_TjCompress2Ceiling(benchmark::State& state)
{
    Compressor compressor;
    const OrvelImage image = ScreenTile();
    const auto start = Clock::now();
    for (auto _ : state)
        if (!RawCompress(compressor.handle, image))
            state.SkipWithError("tjCompress2 failed");
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        g_rawSeconds = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, start, compressor.handle, image);
}

// One tile reused for every encode: its storage is kept from tile to tile.
void BM_EncodeIntoReusedTile(benchmark::State& state)
{
    Compressor compressor;
    const OrvelImage image = ScreenTile();
    OrvelTile tile(kImageFormatJpeg);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!image.EncodeJpeg(compressor.handle, kQuality, &tile))
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(tile.GetBuffer()->GetData());
    }
    SetRatio(state, start, compressor.handle, image);
}

// As the tiles provider does it: encode, then move the tile out into a new
// shared tile (the scratch tile starts every encode with a fresh buffer).
void BM_EncodeAndMoveOut(benchmark::State& state)
{
    Compressor compressor;
    const OrvelImage image = ScreenTile();
    OrvelTile scratch(kImageFormatJpeg);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!image.EncodeJpeg(compressor.handle, kQuality, &scratch))
            state.SkipWithError("encode failed");
        auto tile = std::make_shared<OrvelTile>(std::move(scratch));
        benchmark::DoNotOptimize(tile.get());
    }
    SetRatio(state, start, compressor.handle, image);
}

}  // namespace

BENCHMARK(BM_TjCompress2Ceiling);
BENCHMARK(BM_EncodeIntoReusedTile);
BENCHMARK(BM_EncodeAndMoveOut);
