// A student that sends as fast as its connection takes it, beside three
// ordinary students, in the whole teacher application on its X server: for
// ten seconds it repeats its client information, or updates its nickname,
// or sends thumbnails nobody asked for, or live-view frames of a large
// screen while its live view is open; or for a few seconds it attaches,
// joins, tells its client information and closes, again and again. None of
// it may grow the teacher's peak memory by more than 64 MiB, the others'
// new screens reach their tiles about as soon as they did before it came,
// and as soon again once it stops.
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ResidentMemory.h"
#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "tools/student-sim/SimClassStudent.h"

namespace orvel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Colours = std::array<std::uint32_t, 3>;

// The node ids of the students here start at this.
constexpr std::uint64_t kNodes = 0x7300;
// The flooding student's screen, grey, apart from the others' colours.
constexpr std::uint32_t kFloodGrey = 0x808080;
// How much longer than their bound the others' new screens are waited for
// beside the flooding student: past the bound a turn has failed whenever
// the screen comes, and a teacher that falls behind falls further behind
// the longer the flood goes on.
constexpr milliseconds kPatience{2000};

long long Ms(milliseconds time)
{
    return static_cast<long long>(time.count());
}

// One way in, and how long and how much of it.
struct FloodCase {
    sim::Flood what;
    std::string shots;  // the pictures taken are named after this
    milliseconds duration{10000};
    std::size_t maxCount = 1'000'000;
    // Its live view is open, of a grey screen this large.
    bool liveView = false;
    std::uint16_t screenWidth = 800, screenHeight = 450;
};

class FloodingStudentEndToEnd : public TeacherAppEndToEnd {
protected:
    // Three ordinary students join, then the flooding one, which sends as
    // `flood` tells: the teacher's peak grows by at most 64 MiB, and each
    // ordinary student's new screen reaches the X server within twice the
    // slowest time it took before the flooding student came, and `extra`,
    // while it floods and at once after it stopped.
    void ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(const FloodCase& flood, milliseconds extra);
    // Three ordinary students join, then one whose live view is open and
    // whose live-view frames are `liveViewPicture`; it floods thumbnails
    // nobody asked for, first of its plain screen, then `thumbnail`. The
    // window's thread is no busier during the second flood than about as
    // busy as during the first, and the others' new screens reach their
    // tiles within twice their slowest time before it came and `extra`,
    // during both.
    void ExpectPicturesCostTheWindowsThreadNoMoreThanPlainOnes(const sim::Bytes& thumbnail,
                                                               const sim::Bytes& liveViewPicture, milliseconds extra);

private:
    // The others' screens turn, again and again, while `flooder` floods:
    // false (failures added) when a turn came later than `bound`.
    bool TurnWhileFlooding(CSimClassStudent& flooder, milliseconds bound, const char* flood);
    // Each ordinary student's screen turns `rgb`: how long after it was sent
    // each new screen reached the X server, none for those that did not
    // within `deadline` (a failure bound, not a measurement).
    std::array<std::optional<milliseconds>, 3> Turn(const Colours& rgb, milliseconds deadline);
    // Where each ordinary student's screen of `rgb` shows; false when one is not in the tiles.
    bool FindTiles(const Colours& rgb, const std::string& shot);

    std::array<QPoint, 3> m_at;
};

std::array<std::optional<milliseconds>, 3> FloodingStudentEndToEnd::Turn(const Colours& rgb, milliseconds deadline)
{
    CMainFrame& frame = Frame();
    for (std::size_t i = 0; i < 3; ++i)
        m_students[i]->SetColor(rgb[i]);
    std::array<std::optional<Clock::time_point>, 3> seen;
    // One pixel of each tile at a time, so that the look itself costs next to nothing.
    Wait([&] {
        bool all = true;
        for (std::size_t i = 0; i < 3; ++i) {
            if (seen[i])
                continue;
            const QColor pixel = m_grab.Pixel(frame.winId(), m_at[i]);
            if (pixel.isValid() && Near(pixel, QColor::fromRgb(QRgb(rgb[i]))))
                seen[i] = Clock::now();
            else
                all = false;
        }
        return all;
    }, deadline);
    std::array<std::optional<milliseconds>, 3> late;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto sent = m_students[i]->ColorSentAt(rgb[i]);
        if (sent && seen[i])
            late[i] = std::chrono::duration_cast<milliseconds>(*seen[i] - *sent);
    }
    return late;
}

bool FloodingStudentEndToEnd::TurnWhileFlooding(CSimClassStudent& flooder, milliseconds bound, const char* flood)
{
    const Colours during[2] = {{0x800000, 0x008000, 0x000080}, {0xFFFF00, 0xFF00FF, 0x00FFFF}};
    for (int turns = 0; flooder.Flooding(); ++turns) {
        const auto late = Turn(during[turns % 2], bound + kPatience);
        for (std::size_t i = 0; i < 3; ++i) {
            if (!late[i] || *late[i] > bound) {
                ADD_FAILURE() << flood << ": student " << i + 1 << ", turn " << turns + 1 << ": "
                              << (late[i] ? "its new screen reached the tile " + std::to_string(Ms(*late[i])) + " ms"
                                          : std::string("its new screen did not reach the tile"))
                              << " after it was sent, bound " << Ms(bound) << " ms";
                return false;
            }
        }
    }
    return true;
}

bool FloodingStudentEndToEnd::FindTiles(const Colours& rgb, const std::string& shot)
{
    const auto found = [&](const QImage& picture) {
        for (std::size_t i = 0; i < 3; ++i)
            m_at[i] = TileShowing(picture, QColor::fromRgb(QRgb(rgb[i])));
        return std::none_of(m_at.begin(), m_at.end(), [](const QPoint& p) { return p.isNull(); });
    };
    return found(Grab(Frame(), shot, found));
}

void FloodingStudentEndToEnd::ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(const FloodCase& flood,
                                                                               milliseconds extra)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();

    const Colours first = {0xFF0000, 0x00FF00, 0x0000FF};
    ASSERT_TRUE(Attend({StudentOptions(0, "ONE", first[0], kNodes), StudentOptions(1, "TWO", first[1], kNodes),
                        StudentOptions(2, "THREE", first[2], kNodes)},
                       code));
    ASSERT_TRUE(FindTiles(first, flood.shots + "-before")) << "the three screens are not in the tiles";

    // Measured on this machine, in this run, before the flooding student
    // comes: what the others are judged against, not a fixed time.
    const Colours alone = {0xFFFF00, 0xFF00FF, 0x00FFFF};
    const auto before = Turn(alone, 10s);
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(before[i]) << "student " << i + 1 << ": its new screen never reached the tile";
    const milliseconds slowest = std::max({*before[0], *before[1], *before[2]});
    const milliseconds bound = 2 * slowest + extra;

    const PeakFromNow memory;
    const long long memoryBefore = memory.StartKb();
    ASSERT_GT(memoryBefore, 0);

    auto options = StudentOptions(3, "FLOOD", kFloodGrey, kNodes);
    options.nickname = u"FLOOD";
    options.liveViewWidth = flood.screenWidth;
    options.liveViewHeight = flood.screenHeight;
    if (flood.liveView)
        options.liveViewPicture = sim::FlatGreyJpeg(flood.screenWidth, flood.screenHeight);
    ASSERT_TRUE(Attend({options}, code, flood.liveView));
    CSimClassStudent& flooder = *m_students[3];
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 4;
    }));
    // Its tile is selected with the mouse and its live view opened, out of
    // the way of the other tiles.
    if (flood.liveView) {
        ASSERT_NO_FATAL_FAILURE(OpenTheLiveViewOfTheGreyTile(flood.shots + "-joined"));
    }
    // The fourth tile may have moved the others.
    ASSERT_TRUE(FindTiles(alone, flood.shots + "-beside")) << "the three screens are not in the tiles beside it";

    // The sanitizers' quarantine and shadow pages, as beside the hostile
    // students. The address sanitizer's allocator keeps far more of a
    // flood's millions of freed messages back than that: its build is
    // allowed twice as much, and the plain build holds the bound itself.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long long kSanitizerKb = 2 * kSanitizerPeakKb;
#else
    constexpr long long kSanitizerKb = kSanitizerPeakKb;
#endif
    constexpr long long kBoundKb = 64 * 1024 + kSanitizerKb;
    const auto started = Clock::now();
    ASSERT_TRUE(flooder.StartFlood(flood.what, flood.duration, flood.maxCount));
    // A teacher grown by twice its bound has failed whatever comes: the flood
    // ends there, so that neither the machine's memory nor the run's time go
    // to a backlog that has shown the fault. Watched from a thread of its
    // own, as the window's thread may be busy with that backlog.
    std::atomic<bool> gaveUp{false};
    std::mutex watching;
    std::condition_variable watched;
    bool watchEnds = false;
    std::thread watcher([&] {
        std::unique_lock lock(watching);
        while (!watched.wait_for(lock, 10ms, [&] { return watchEnds; }))
            if (!gaveUp && StatusKb("VmRSS") - memoryBefore > 2 * kBoundKb) {
                gaveUp = true;
                flooder.StopFlood();
            }
    });
    const auto endWatch = [&] {
        {
            std::lock_guard lock(watching);
            watchEnds = true;
        }
        watched.notify_all();
        watcher.join();
    };

    // While it floods, the others' screens change again and again (a turn
    // starts only while it floods), each turn to other colours.
    const Colours during[2] = {{0x800000, 0x008000, 0x000080}, alone};
    milliseconds worst{0};
    int turns = 0;
    bool fresh = true;
    while (fresh && flooder.Flooding()) {
        const auto late = Turn(during[turns % 2], bound + kPatience);
        for (std::size_t i = 0; i < 3; ++i) {
            if (!late[i] || *late[i] > bound) {
                fresh = false;
                ADD_FAILURE() << "student " << i + 1 << ", turn " << turns + 1 << " of the flood, "
                              << Ms(std::chrono::duration_cast<milliseconds>(Clock::now() - started))
                              << " ms into it: "
                              << (late[i] ? "its new screen reached the tile " + std::to_string(Ms(*late[i])) +
                                                " ms after it was sent"
                                          : "its new screen did not reach the tile within " +
                                                std::to_string(Ms(bound + kPatience)) + " ms")
                              << ", " << Ms(slowest) << " ms at most without the flooding student (bound "
                              << Ms(bound) << " ms)";
            } else {
                worst = std::max(worst, *late[i]);
            }
        }
        ++turns;
    }
    Grab(frame, flood.shots + "-flooding", [](const QImage&) { return true; });
    EXPECT_TRUE(Wait([&] { return !flooder.Flooding(); }, flood.duration + 15s)) << "the flood did not end by itself";
    const std::size_t sent = flooder.EndFlood();
    const auto lasted = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    std::printf("flood: %zu messages in %lld ms (%.0f a second)%s; %d turns of the others' screens during it, "
                "the slowest %lld ms after it was sent; %lld ms at most without it (bound %lld ms)\n",
                sent, Ms(lasted), lasted.count() ? 1000.0 * double(sent) / double(lasted.count()) : 0.0,
                gaveUp ? ", ended early: the teacher had grown by twice its bound" : "", turns, Ms(worst), Ms(slowest),
                Ms(bound));
    EXPECT_GT(sent, 0u) << "the flooding student sent nothing";

    // Once it stopped, the others' next screens show as soon as before.
    const Colours after = {0x808000, 0x800080, 0x008080};
    const auto late = Turn(after, bound + kPatience);
    for (std::size_t i = 0; i < 3; ++i) {
        std::printf("student %zu after the flood: its new screen on the X server %s ms after it was sent, %lld ms "
                    "without the flooding student\n",
                    i + 1, late[i] ? std::to_string(Ms(*late[i])).c_str() : "(never)", Ms(*before[i]));
        EXPECT_TRUE(late[i] && *late[i] <= bound)
            << "student " << i + 1 << " after the flood: "
            << (late[i] ? "its new screen reached the tile " + std::to_string(Ms(*late[i])) + " ms after it was sent"
                        : "its new screen did not reach the tile within " + std::to_string(Ms(bound + kPatience)) +
                              " ms")
            << ", bound " << Ms(bound) << " ms";
    }
    Grab(frame, flood.shots + "-after", [](const QImage&) { return true; });

    endWatch();
    const long long peak = memory.PeakKb();
    std::printf("resident memory: %lld KiB before the flooding student, peak %lld KiB with it, %lld KiB now (%s)\n",
                memoryBefore, peak, StatusKb("VmRSS"), memory.Since());
    EXPECT_LE(peak - memoryBefore, kBoundKb)
        << "the peak grew by " << (peak - memoryBefore) / 1024 << " MiB";
}

// The processor time of the calling thread.
std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void FloodingStudentEndToEnd::ExpectPicturesCostTheWindowsThreadNoMoreThanPlainOnes(const sim::Bytes& thumbnail,
                                                                                     const sim::Bytes& liveViewPicture,
                                                                                     milliseconds extra)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    const auto manager = m_pApp->GetTeacherClassroomManager();
    const Colours first = {0xFF0000, 0x00FF00, 0x0000FF};
    ASSERT_TRUE(Attend({StudentOptions(0, "ONE", first[0], kNodes), StudentOptions(1, "TWO", first[1], kNodes),
                        StudentOptions(2, "THREE", first[2], kNodes)},
                       code));
    ASSERT_TRUE(FindTiles(first, "scans-before")) << "the three screens are not in the tiles";
    const Colours alone = {0xFFFF00, 0xFF00FF, 0x00FFFF};
    const auto before = Turn(alone, 10s);
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(before[i]) << "student " << i + 1 << ": its new screen never reached the tile";
    const milliseconds bound = 2 * std::max({*before[0], *before[1], *before[2]}) + extra;

    // Its own thumbnails are plain, so that its tile shows and its live view opens.
    auto options = StudentOptions(3, "SCANS", kFloodGrey, kNodes);
    options.liveViewWidth = 1600;
    options.liveViewHeight = 1000;
    options.liveViewPicture = liveViewPicture;
    ASSERT_TRUE(Attend({options}, code, true));
    CSimClassStudent& flooder = *m_students[3];
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 4;
    }));
    ASSERT_NO_FATAL_FAILURE(OpenTheLiveViewOfTheGreyTile("scans-joined"));
    ASSERT_TRUE(FindTiles(alone, "scans-beside")) << "the three screens are not in the tiles beside it";

    // The window's thread is this one: its processor time over each flood's
    // wall time. Both floods are watched alike, so the watching costs both the same.
    const auto busy = [&](const sim::Bytes& picture, const char* flood) {
        const auto started = Clock::now();
        const auto cpu = ThreadCpuTime();
        EXPECT_TRUE(flooder.StartFlood(sim::Flood::Thumbnails, 6s, 1'000'000, picture));
        TurnWhileFlooding(flooder, bound, flood);
        EXPECT_TRUE(Wait([&] { return !flooder.Flooding(); }, 20s)) << "the flood did not end by itself";
        const std::size_t sent = flooder.EndFlood();
        const double share = std::chrono::duration<double>(ThreadCpuTime() - cpu).count() /
                             std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("%s: %zu thumbnails; the window's thread busy %.0f %% of the time\n", flood, sent, 100 * share);
        EXPECT_GT(sent, 0u) << flood << ": the flooding student sent nothing";
        return share;
    };
    const double plain = busy({}, "plain thumbnails");
    const double costly = busy(thumbnail, "thumbnails of many scans");
    Grab(Frame(), "scans-after", [](const QImage&) { return true; });
    // About as busy: half as busy again, and a tenth of the time, allowed.
    EXPECT_LE(costly, 1.5 * plain + 0.1) << "the window's thread was busy " << 100 * costly
                                         << " % of the time with pictures of many scans, against " << 100 * plain
                                         << " % with plain ones";
}

// Beside the flooding student the others may be as late as twice their
// slowest before it came and this: the flood's own sending and the teacher's
// reading of it share the machine's cores with everything else a busy run
// does, while a teacher that falls behind is seconds late. A sanitizer's
// build works each message several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr milliseconds kBeside{1500};
#else
constexpr milliseconds kBeside{400};
#endif

TEST_F(FloodingStudentEndToEnd, RepeatedClientInformationCostsTheTeacherNoMemoryAndDelaysNoOtherTile)
{
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile({sim::Flood::ClientInformation, "flood-client-information"},
                                                    kBeside);
}

TEST_F(FloodingStudentEndToEnd, NicknameUpdatesCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile({sim::Flood::Nickname, "flood-nickname"}, kBeside);
}

TEST_F(FloodingStudentEndToEnd, ThumbnailsNobodyAskedForCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile({sim::Flood::Thumbnails, "flood-thumbnails"}, kBeside);
}

// Honest frames of a grey 4800 x 3000 screen, 55 KiB each.
TEST_F(FloodingStudentEndToEnd, LiveViewFramesOfALargeScreenCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    FloodCase flood{sim::Flood::LiveViewFrames, "flood-live-view"};
    flood.maxCount = 100'000;
    flood.liveView = true;
    flood.screenWidth = 4800;
    flood.screenHeight = 3000;
    std::printf("each live-view frame carries a JPEG of %zu bytes\n",
                sim::FlatGreyJpeg(flood.screenWidth, flood.screenHeight).size());
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(flood, kBeside);
}

// Thumbnails and live-view frames of more scans than any encoder writes
// (each coefficient alone, refined from the tenth bit) are refused before
// their work is done: a student flooding such thumbnails keeps the window's
// thread about as busy as plain ones do, while its live view, fed such
// frames, is open, and the others' tiles stay fresh.
TEST_F(FloodingStudentEndToEnd, ThumbnailsAndLiveViewFramesOfManyScansCostTheWindowsThreadNoMoreThanPlainOnes)
{
    const auto thumbnail = sim::ManyScanJpeg(300, 180, 1 + 3 * 63 * 11, 3, sim::ScanSplit::EachCoefficient, kFloodGrey);
    const auto frame = sim::ManyScanJpeg(1600, 1000, 1 + 3 * 63 * 11, 3, sim::ScanSplit::EachCoefficient, kFloodGrey);
    ASSERT_FALSE(thumbnail.empty());
    ASSERT_FALSE(frame.empty());
    std::printf("each thumbnail carries a JPEG of %zu bytes, each live-view frame one of %zu\n", thumbnail.size(),
                frame.size());
    ExpectPicturesCostTheWindowsThreadNoMoreThanPlainOnes(thumbnail, frame, kBeside);
}

// One computer attaches, joins, tells its client information and closes,
// again and again, for five seconds. Each of its sessions is a student that
// joins and leaves; all of them together take one turn of the teacher beside
// each of the others, and a join that tells the teacher nothing new of the
// computer writes no classroom file, so the others are no later than beside
// any other flood.
TEST_F(FloodingStudentEndToEnd, AReconnectStormFromOneComputerDelaysTheOtherTilesBoundedly)
{
    FloodCase flood{sim::Flood::Reconnects, "flood-reconnects"};
    flood.duration = 5s;
    flood.maxCount = 100'000;
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(flood, kBeside);
}

}  // namespace
}  // namespace orvel::test
