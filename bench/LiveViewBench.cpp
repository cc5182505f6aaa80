// A 1280 x 720 JPEG live-view frame from the post of its record to the
// feature's thread until its window has painted it, with four windows fed ten
// frames a second each: p50 and p99, and p50 as a ratio to decoding that JPEG
// alone through the same decoder in the same run (aim: at most 1.5).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/Screens.h"
#include "uikit/display/LiveViewImageInfo.h"
#include "uikit/display/CLiveViewDisplayFeature.h"
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"
#include "uikit/display/DisplayMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

// A camera-like picture: gradients and noise, so that the JPEG is not trivially small.
std::string FrameJpeg()
{
    const int w = 1280, h = 720;
    std::vector<unsigned char> pixels(std::size_t(w) * h * 3);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Keeps the top five bits, so the noise runs from 0 to 31. Added to a gradient it may
            // pass 255 and then wraps: 254 + 31 = 285 is stored as 29.
            const auto noise = int(seed >> 27);
            auto* p = &pixels[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t((x * 255 / w + noise) & 0xFF);
            p[1] = std::uint8_t((y * 255 / h + noise) & 0xFF);
            p[2] = std::uint8_t(((x + y) / 8 + noise) & 0xFF);
        }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows. TurboJPEG allocates the output because the pointer
    // is null, so it has to be released with tjFree, after the bytes are copied out.
    tjCompress2(handle, pixels.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// Sorts its own copy and picks the element at p times the count: for 60 values, p50 is index 30.
// The cap keeps p = 1 inside the range.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Times each window's paints: the paint is handed on to the window, then the
// time is taken.
class PaintClock : public QObject {
public:
    // Guards the map that the feeding thread fills and the paint filter empties.
    std::mutex mutex;
    // Holds one entry per window. A frame posted while an earlier one is still unpainted does not
    // replace the time, so the latency counts from the oldest waiting post.
    std::map<QObject*, Clock::time_point> pending;  // window -> post time
    std::vector<double> latencies;                  // milliseconds

    // Delivers the paint itself, so that the clock is read after the window has finished painting,
    // and returns true so that Qt does not deliver the event again. A paint with no post pending,
    // such as the window's first, adds no sample.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        static_cast<QWidget*>(watched)->removeEventFilter(this);
        watched->event(event);
        watched->installEventFilter(this);
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        auto it = pending.find(watched);
        if (it != pending.end()) {
            latencies.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
            pending.erase(it);
        }
        return true;
    }
};

void RunGui(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The 5 ms limit per call returns control often enough to check the timer even when events
    // keep coming.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_LiveViewFrameToPaint(benchmark::State& state)
{
    const std::string jpeg = FrameJpeg();
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    buffer->Append(jpeg.data(), std::uint32_t(jpeg.size()));

    // Decoding alone, through the same decoder.
    std::vector<double> decodes;
    for (int i = 0; i < 60; ++i) {
        // A new image each round, so that no decode can reuse the previous one's pixels.
        QImage image;
        const auto start = Clock::now();
        orvel::ui::DecodeImage(buffer->GetData(), buffer->GetSize(), image);
        decodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920, 1080));
    auto feature = std::make_shared<CLiveViewDisplayFeature>(110);
    feature->Begin();
    feature->StartDisplayFeature();
    feature->SetState(orvel::eRunning);
    PaintClock clock;
    const std::wstring ids[] = {L"A", L"B", L"C", L"D"};
    // Filled before the feeding thread starts and only looked up afterwards, so it needs no lock.
    std::map<std::wstring, QObject*> windowOf;
    for (const auto& id : ids) {
        feature->CreateFeatureWindow(id, id);
        auto window = feature->FindFeatureWindow(id);
        window->installEventFilter(&clock);
        windowOf[id] = window.get();
    }
    // Lets the new windows do their first paints before any frame is posted.
    RunGui(200);

    for (auto _ : state) {
        std::atomic<bool> feeding{true};
        std::thread bridge([&] {
            // Ten frames a second per window, the four spread over each 100 ms.
            auto next = Clock::now();
            while (feeding) {
                for (const auto& id : ids) {
                    auto record = std::make_unique<LiveViewImageInfo>();
                    record->m_strStudentId = id;
                    record->m_spImageBuffer = buffer;
                    record->m_nWidth = 1280;
                    record->m_nHeight = 720;
                    {
                        std::lock_guard lock(clock.mutex);
                        // Stored before the post: the window could otherwise paint before its time
                        // was known, and the sample would be lost.
                        clock.pending.emplace(windowOf[id], Clock::now());
                    }
                    // The record changes owner only when the post succeeds; otherwise the
                    // unique_ptr still holds it and frees it.
                    if (feature->PostThreadMsg(orvel::display::kMsgLiveViewFrame, 0,
                                               reinterpret_cast<LPARAM>(record.get()), 1))
                        record.release();
                    // Four steps of 25 ms make the 100 ms round. Advancing a fixed schedule,
                    // instead of sleeping 25 ms each time, keeps the time spent posting from
                    // slowing the rate.
                    next += std::chrono::milliseconds(25);
                    std::this_thread::sleep_until(next);
                }
            }
        });
        RunGui(int(state.range(0)));
        feeding = false;
        bridge.join();
        // Gives frames posted last the time to be painted and counted.
        RunGui(100);
    }

    feature->StopDisplayFeature();
    feature->End(5000);
    feature.reset();
    RunGui(50);
    orvel::ui::SetScreenSource(nullptr);

    const double decodeP50 = Percentile(decodes, 0.5);
    // Read without the lock, since the feeding thread has been joined.
    const double p50 = Percentile(clock.latencies, 0.5);
    state.counters["frames"] = double(clock.latencies.size());
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = Percentile(clock.latencies, 0.99);
    state.counters["decode_p50_ms"] = decodeP50;
    state.counters["x_decode"] = decodeP50 > 0 ? p50 / decodeP50 : 0;
}
// The argument is the feeding time in milliseconds: 5000 gives about 50 rounds, or 200 frames over
// the four windows.
BENCHMARK(BM_LiveViewFrameToPaint)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which reads it when it starts. The final 0 keeps a platform
    // already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    orvel::ui::PrepareGuiProcess();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
