// The students grid: 60 tiles of 300 x 180, all in view.
//   BM_StudentGridFrame: each tile given a new 300 x 180 JPEG thumbnail
//     (decoded as it arrives), then the whole grid painted. Reported as
//     "x_decode60": time per frame divided by the time of 60 bare
//     tjDecompress2 of the same JPEGs into one buffer, measured in this run.
//   BM_StudentGridRepaint: the whole grid painted after its 60 thumbnails
//     changed (their arrival not timed): every picture drawn with its band
//     and caption. Reported as "x_blit60": time per paint divided by the time
//     of 60 plain copies of 300 x 180 pictures, just decoded as a changed
//     thumbnail is, into the same target (BM_Blit60Ceiling).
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
double g_blitSeconds = 0;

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

constexpr int kGridWidth = kColumns * kWidth + 40, kGridHeight = kTiles / kColumns * kHeight;

// The 60 JPEGs of `set` decoded into new pictures, as thumbnails arriving are.
std::vector<QImage> Decode(tjhandle handle, int set)
{
    std::vector<QImage> pictures;
    for (const auto& jpeg : Pictures().jpeg[set]) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.bits(), kWidth,
                      int(image.bytesPerLine()), kHeight, TJPF_BGRX, 0);
        pictures.push_back(std::move(image));
    }
    return pictures;
}

// 60 plain copies of just-decoded pictures into the target; the seconds they took.
double BlitAll(tjhandle handle, int set, QImage& target)
{
    const auto pictures = Decode(handle, set);
    const auto start = Clock::now();
    {
        QPainter painter(&target);
        for (int i = 0; i < kTiles; ++i)
            painter.drawImage(QPoint(i % kColumns * kWidth, i / kColumns * kHeight), pictures[std::size_t(i)]);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double BlitSeconds()
{
    if (g_blitSeconds > 0)
        return g_blitSeconds;
    tjhandle handle = tjInitDecompress();
    QImage target(kGridWidth, kGridHeight, QImage::Format_RGB32);
    double total = 0;
    for (int i = 0; i < 100; ++i)
        total += BlitAll(handle, i % 2, target);
    tjDestroy(handle);
    g_blitSeconds = total / 100;
    return g_blitSeconds;
}

// The ceiling: each time 60 new pictures, as the grid's thumbnails change,
// copied once each; only the copies are timed.
void BM_Blit60Ceiling(benchmark::State& state)
{
    tjhandle handle = tjInitDecompress();
    QImage target(kGridWidth, kGridHeight, QImage::Format_RGB32);
    int frame = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double seconds = BlitAll(handle, frame++ % 2, target);
        total += seconds;
        state.ResumeTiming();
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(target.constBits());
    }
    tjDestroy(handle);
    if (state.iterations() > 0) {
        g_blitSeconds = total / static_cast<double>(state.iterations());
        state.counters["x_blit60"] = 1.0;
    }
}

// A students grid of 60 tiles, all in view, with no thumbnails yet.
struct Grid {
    Grid()
    {
        grid = new CStudentTilesCtrl();
        if (!grid->Create(0, L"", 0, orvel::ui::Rect{0, 0, kGridWidth, kGridHeight}, &parent, 1))
            return;
        QCoreApplication::sendPostedEvents();
        grid->SetTileSize(orvel::ui::Size{kWidth, kHeight});
        grid->SetTileGaps(orvel::ui::Size{0, 0});
        orvel::ui::Send(grid->GetWindowId(), orvel::tiles::kWmDpiChanged, orvel::ui::MakeWord32(96, 96), 0);
        for (int i = 0; i < kTiles; ++i) {
            auto tile = std::make_shared<CStudentTile>(grid, L"Student " + std::to_wstring(i));
            tile->SetID(L"S" + std::to_wstring(i));
            grid->AddTile(tile, false);
            ids.push_back(L"S" + std::to_wstring(i));
        }
        ready = true;
    }
    void Update(int set)
    {
        for (int i = 0; i < kTiles; ++i)
            grid->UpdateThumbnail(ids[std::size_t(i)], Pictures().buffers[set][std::size_t(i)]);
    }
    bool Paint(QImage& target)
    {
        QPainter painter(&target);
        return grid->OnDraw(&painter);
    }

    QApplication& qt = App();  // before any widget
    orvel::ui::Window parent;
    CStudentTilesCtrl* grid = nullptr;
    std::vector<std::wstring> ids;
    bool ready = false;
};

// The grid's frame: 60 new thumbnails, then one full paint.
void BM_StudentGridFrame(benchmark::State& state)
{
    Grid grid;
    if (!grid.ready) {
        state.SkipWithError("no grid");
        return;
    }
    QImage target(kGridWidth, kGridHeight, QImage::Format_RGB32);
    int frame = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        grid.Update(frame++ % 2);
        if (!grid.Paint(target))
            state.SkipWithError("paint failed");
        benchmark::DoNotOptimize(target.constBits());
    }
    SetRatio(state, start);
}

// The grid's full repaint once its 60 thumbnails changed.
void BM_StudentGridRepaint(benchmark::State& state)
{
    Grid grid;
    if (!grid.ready) {
        state.SkipWithError("no grid");
        return;
    }
    QImage target(kGridWidth, kGridHeight, QImage::Format_RGB32);
    int frame = 0;
    Clock::duration painting{};
    for (auto _ : state) {
        state.PauseTiming();
        grid.Update(frame++ % 2);
        const auto start = Clock::now();
        if (!grid.Paint(target))
            state.SkipWithError("paint failed");
        const auto took = Clock::now() - start;
        painting += took;
        state.ResumeTiming();
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        benchmark::DoNotOptimize(target.constBits());
    }
    if (state.iterations() > 0)
        state.counters["x_blit60"] = std::chrono::duration<double>(painting).count() /
                                     static_cast<double>(state.iterations()) / BlitSeconds();
}

}  // namespace

BENCHMARK(BM_Decode60Ceiling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentGridFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blit60Ceiling)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentGridRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);
