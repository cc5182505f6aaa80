// One frame of the students grid: 60 tiles of 300 x 180, all in view, each
// given a new 300 x 180 JPEG thumbnail, then the whole grid painted (every
// thumbnail decoded and drawn with its band and caption). Reported as
// "x_decode60": time per frame divided by the time of 60 bare tjDecompress2
// of the same JPEGs into one buffer, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CStudentTilesCtrl.h"
#include "uikit/tiles/TilesMessages.h"

namespace {

constexpr int kWidth = 300, kHeight = 180, kTiles = 60, kColumns = 10;

using Clock = std::chrono::steady_clock;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_student_grid_paint";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// A student's screen at thumbnail size; `seed` makes each one different.
std::vector<std::uint8_t> Thumbnail(int seed)
{
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
            const bool title = y < 12;
            const bool text = x > 20 && x < 180 && y > 30 && (y + seed) % 9 < 2 && (x + seed) % 7 < 5;
            const bool window = x > 200 - seed % 40 && x < 280 && y > 40 && y < 160;
            p[0] = title ? 30 : text ? 20 : window ? 250 : std::uint8_t(230 + (x + seed) % 16);
            p[1] = title ? std::uint8_t(90 + seed) : text ? 20 : window ? 200 : std::uint8_t(235 + y % 12);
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

// Two sets, so that every frame brings every tile a thumbnail it did not have.
struct Thumbnails {
    Thumbnails()
    {
        for (int set = 0; set < 2; ++set)
            for (int i = 0; i < kTiles; ++i) {
                const auto bytes = Thumbnail(set * kTiles + i);
                jpeg[set].push_back(bytes);
                auto buffer = std::make_shared<COrvelMemoryBuffer>();
                buffer->Append(bytes.data(), std::uint32_t(bytes.size()));
                buffers[set].push_back(buffer);
            }
    }
    std::vector<std::vector<std::uint8_t>> jpeg[2];
    std::vector<std::shared_ptr<const COrvelMemoryBuffer>> buffers[2];
};

const Thumbnails& Pictures()
{
    static Thumbnails pictures;
    return pictures;
}

bool DecodeAll(tjhandle handle, const std::vector<std::vector<std::uint8_t>>& jpegs, QImage& image)
{
    bool ok = true;
    for (const auto& jpeg : jpegs)
        ok &= tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.bits(), kWidth,
                            int(image.bytesPerLine()), kHeight, TJPF_BGRX, 0) == 0;
    return ok;
}

double g_rawSeconds = 0;

double RawSeconds()
{
    if (g_rawSeconds > 0)
        return g_rawSeconds;
    tjhandle handle = tjInitDecompress();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    double best = 1e9;
    for (int r = 0; r < 5; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < 20; ++i)
            DecodeAll(handle, Pictures().jpeg[i % 2], image);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / 20);
    }
    tjDestroy(handle);
    g_rawSeconds = best;
    return best;
}

void SetRatio(benchmark::State& state, Clock::time_point start)
{
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        state.counters["x_decode60"] = elapsed.count() / static_cast<double>(state.iterations()) / RawSeconds();
}

void BM_Decode60Ceiling(benchmark::State& state)
{
    tjhandle handle = tjInitDecompress();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    int frame = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!DecodeAll(handle, Pictures().jpeg[frame++ % 2], image))
            state.SkipWithError("tjDecompress2 failed");
        benchmark::DoNotOptimize(image.constBits());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (state.iterations() > 0)
        g_rawSeconds = elapsed.count() / static_cast<double>(state.iterations());
    SetRatio(state, start);
    tjDestroy(handle);
}

// The grid's frame: 60 new thumbnails, then one full paint.
void BM_StudentGridFrame(benchmark::State& state)
{
    App();
    orvel::ui::Window parent;
    auto* grid = new CStudentTilesCtrl();
    const int width = kColumns * kWidth, height = kTiles / kColumns * kHeight;
    if (!grid->Create(0, L"", 0, orvel::ui::Rect{0, 0, width + 40, height}, &parent, 1)) {
        state.SkipWithError("no grid");
        return;
    }
    QCoreApplication::sendPostedEvents();
    grid->SetTileSize(orvel::ui::Size{kWidth, kHeight});
    grid->SetTileGaps(orvel::ui::Size{0, 0});
    orvel::ui::Send(grid->GetWindowId(), orvel::tiles::kWmDpiChanged, orvel::ui::MakeWord32(96, 96), 0);
    for (int i = 0; i < kTiles; ++i) {
        auto tile = std::make_shared<CStudentTile>(grid, L"Student " + std::to_wstring(i));
        tile->SetID(L"S" + std::to_wstring(i));
        grid->AddTile(tile, false);
    }
    std::vector<std::wstring> ids;
    for (int i = 0; i < kTiles; ++i)
        ids.push_back(L"S" + std::to_wstring(i));
    QImage target(width + 40, height, QImage::Format_RGB32);
    int frame = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto& set = Pictures().buffers[frame++ % 2];
        for (int i = 0; i < kTiles; ++i)
            grid->UpdateThumbnail(ids[std::size_t(i)], set[std::size_t(i)]);
        QPainter painter(&target);
        if (!grid->OnDraw(&painter))
            state.SkipWithError("paint failed");
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    SetRatio(state, start);
}

}  // namespace

BENCHMARK(BM_Decode60Ceiling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentGridFrame)->Unit(benchmark::kMillisecond);
