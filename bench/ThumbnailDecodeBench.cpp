// Decoding of one 300 x 180 JPEG thumbnail, as a tile paints it, through the
// UI layer's DecodeImage (header read and sides checked first, the picture
// buffer reused), reported as "x_tjDecompress2": time per decode divided by
// the time of a bare tjDecompress2 of the same bytes into the same buffer in
// the same run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <QtGui/QImage>

#include "platform/ui/ImageDecode.h"

namespace {

constexpr int kWidth = 300, kHeight = 180;

using Clock = std::chrono::steady_clock;

// A screen at thumbnail size: a title bar, windows, lines of text.
std::vector<std::uint8_t> Thumbnail()
{
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
            const bool title = y < 12;
            const bool text = x > 20 && x < 180 && y > 30 && y % 9 < 2 && x % 7 < 5;
            const bool window = x > 200 && x < 280 && y > 40 && y < 160;
            p[0] = title ? 30 : text ? 20 : window ? 250 : std::uint8_t(230 + x % 16);
            p[1] = title ? 90 : text ? 20 : window ? 200 : std::uint8_t(235 + y % 12);
            p[2] = title ? 160 : text ? 30 : window ? 60 : 245;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 75, 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

struct Decompressor {
    tjhandle handle = tjInitDecompress();
    ~Decompressor() { tjDestroy(handle); }
};

bool RawDecode(tjhandle handle, const std::vector<std::uint8_t>& jpeg, QImage& image)
{
    return tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.bits(), kWidth,
                         int(image.bytesPerLine()), kHeight, TJPF_BGRX, 0) == 0;
}

double g_rawSeconds = 0;

double RawSeconds(const std::vector<std::uint8_t>& jpeg)
{
    if (g_rawSeconds > 0)
        return g_rawSeconds;
    Decompressor d;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    constexpr int kRounds = 5, kDecodes = 500;
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < kDecodes; ++i)
            RawDecode(d.handle, jpeg, image);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / kDecodes);
    }
    g_rawSeconds = best;
    return best;
}

void SetRatio(benchmark::State& state, Clock::time_point start, const std::vector<std::uint8_t>& jpeg)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        state.counters["x_tjDecompress2"] =
            elapsed.count() / static_cast<double>(state.iterations()) / RawSeconds(jpeg);
}

void BM_TjDecompress2Ceiling(benchmark::State& state)
{
    const auto jpeg = Thumbnail();
    Decompressor d;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!RawDecode(d.handle, jpeg, image))
            state.SkipWithError("tjDecompress2 failed");
        benchmark::DoNotOptimize(image.constBits());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        g_rawSeconds = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, start, jpeg);
}

// The layer's decode into one picture kept from paint to paint.
void BM_DecodeImageReused(benchmark::State& state)
{
    const auto jpeg = Thumbnail();
    QImage image;
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!orvel::ui::DecodeImage(jpeg.data(), jpeg.size(), image))
            state.SkipWithError("DecodeImage failed");
        benchmark::DoNotOptimize(image.constBits());
    }
    SetRatio(state, start, jpeg);
}

// A fresh picture every time, as a paint that keeps nothing does.
void BM_DecodeImageFresh(benchmark::State& state)
{
    const auto jpeg = Thumbnail();
    const auto start = Clock::now();
    for (auto _ : state) {
        QImage image;
        if (!orvel::ui::DecodeImage(jpeg.data(), jpeg.size(), image))
            state.SkipWithError("DecodeImage failed");
        benchmark::DoNotOptimize(image.constBits());
    }
    SetRatio(state, start, jpeg);
}

}  // namespace

BENCHMARK(BM_TjDecompress2Ceiling);
BENCHMARK(BM_DecodeImageReused);
BENCHMARK(BM_DecodeImageFresh);
