// What the scan limit leaves a student's picture costing: the worst JPEG
// still accepted (kMaxJpegScans scans, each a full-band refinement of one of
// three full-size components, the dearest scans a decoder reads) decoded
// through the UI layer's DecodeImage with a live-view frame's limits,
// reported as "x_honest420" and "x_honest444": time per decode divided by
// that of an honest progressive picture of the same sides and content
// (libjpeg's own progression through TurboJPEG, chroma subsampled 4:2:0 or
// kept whole) in the same run. A picture of every coefficient alone (2080
// scans), refused at the scan past the limit, is reported the same way.
// Times are the decoding thread's processor time, so that the other work of
// a shared machine weighs on neither side of a ratio. Arguments: width,
// height, and 1 for a textured picture (noise over a gradient), 0 for a
// flat one.
#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <QtGui/QImage>

#include "platform/image/OrvelJpegScanLimit.h"
#include "platform/ui/ImageDecode.h"
#include "tools/student-sim/SimClassStudent.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Width, height, and whether the picture is textured.
using Key = std::tuple<int, int, bool>;

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr std::uint32_t kRgb = 0x4080C0;

orvel::ui::DecodeLimits FrameLimits(int width, int height)
{
    auto limits = orvel::ui::StudentPictureLimits({width, height});
    limits.fitSides = {width, height};
    return limits;
}

Bytes Worst(const Key& key)
{
    const auto [width, height, textured] = key;
    return orvel::sim::ManyScanJpeg(std::uint16_t(width), std::uint16_t(height), ::platform::image::kMaxJpegScans, 3,
                                    orvel::sim::ScanSplit::WholeBand, kRgb, textured);
}

// The worst picture's own pixels, as an honest encoder writes them.
Bytes Honest(const Key& key, int subsampling)
{
    const auto [width, height, textured] = key;
    const Bytes worst = Worst(key);
    QImage pixels;
    if (!orvel::ui::DecodeImage(worst.data(), worst.size(), pixels))
        return {};
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(tj, pixels.constBits(), width, int(pixels.bytesPerLine()), height, TJPF_BGRX, &out,
                                   &size, subsampling, 90, TJFLAG_PROGRESSIVE);
    Bytes bytes;
    if (failed == 0)
        bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// Best of a few rounds, so that one busy moment of the machine does not make the ceiling.
double HonestSeconds(const Key& key, int subsampling)
{
    static std::map<std::pair<Key, int>, double> measured;
    if (const auto it = measured.find({key, subsampling}); it != measured.end())
        return it->second;
    const Bytes jpeg = Honest(key, subsampling);
    const auto [width, height, textured] = key;
    const auto limits = FrameLimits(width, height);
    QImage image;
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        constexpr int kDecodes = 5;
        const double start = ThreadSeconds();
        for (int i = 0; i < kDecodes; ++i)
            orvel::ui::DecodeImage(jpeg.data(), jpeg.size(), image, limits);
        best = std::min(best, (ThreadSeconds() - start) / kDecodes);
    }
    return measured[{key, subsampling}] = best;
}

Key KeyOf(const benchmark::State& state)
{
    return Key{int(state.range(0)), int(state.range(1)), state.range(2) != 0};
}

void Run(benchmark::State& state, const Bytes& jpeg, bool taken)
{
    const Key key = KeyOf(state);
    if (jpeg.empty()) {
        state.SkipWithError("the picture could not be made");
        return;
    }
    const double honest420 = HonestSeconds(key, TJSAMP_420), honest444 = HonestSeconds(key, TJSAMP_444);
    const auto limits = FrameLimits(std::get<0>(key), std::get<1>(key));
    QImage image;
    const double start = ThreadSeconds();
    for (auto _ : state) {
        if (orvel::ui::DecodeImage(jpeg.data(), jpeg.size(), image, limits) != taken)
            state.SkipWithError(taken ? "refused" : "taken");
        benchmark::DoNotOptimize(image.constBits());
    }
    const double each = (ThreadSeconds() - start) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bytes"] = double(jpeg.size());
    state.counters["x_honest420"] = each / honest420;
    state.counters["x_honest444"] = each / honest444;
}

void BM_HonestProgressive420(benchmark::State& state)
{
    Run(state, Honest(KeyOf(state), TJSAMP_420), true);
}

void BM_WorstAccepted(benchmark::State& state)
{
    Run(state, Worst(KeyOf(state)), true);
}

void BM_EveryCoefficientAloneRefused(benchmark::State& state)
{
    const auto [width, height, textured] = KeyOf(state);
    Run(state,
        orvel::sim::ManyScanJpeg(std::uint16_t(width), std::uint16_t(height), 1 + 3 * 63 * 11, 3,
                                 orvel::sim::ScanSplit::EachCoefficient, kRgb, textured),
        false);
}

void Sides(benchmark::internal::Benchmark* b)
{
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (const int textured : {0, 1})
            b->Args({width, height, textured});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_HonestProgressive420)->Apply(Sides);
BENCHMARK(BM_WorstAccepted)->Apply(Sides);
BENCHMARK(BM_EveryCoefficientAloneRefused)->Apply(Sides);
