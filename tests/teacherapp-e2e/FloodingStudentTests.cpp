// A student that sends as fast as its connection takes it, beside three
// ordinary students, in the whole teacher application on its X server: for
// ten seconds it repeats its client information, or updates its nickname,
// or sends data containers that carry nothing, or nicknames longer than the
// teacher takes, or thumbnails nobody asked for, or live-view frames of a
// large screen while its live view is open; or for eight seconds it
// attaches, joins, tells its client information and closes, again and
// again. None of it may grow the teacher's peak memory by more than 64 MiB,
// nor its log by more than a few KiB, and the others' new screens reach
// their tiles about as soon while it floods as while it holds its flood,
// and as soon again once it stops. A turn of the others' screens is judged
// against the turns taken just before and after it with the flood held, so
// that a machine whose load changes while a test runs judges each turn by
// its own moment.
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// The node ids of the students here start at this.
constexpr std::uint64_t kNodes = 0x7300;
// The flooding student's screen, grey, apart from the others' colours.
constexpr std::uint32_t kFloodGrey = 0x808080;
// The others' screens turn these colours in turn, so that every turn changes every screen.
constexpr Colours kTurnColours[2] = {{0x800000, 0x008000, 0x000080}, {0xFFFF00, 0xFF00FF, 0x00FFFF}};
// Turns taken while it floods between two held turns: enough for a teacher
// that falls behind to show it, few enough that the held turns around them
// see the machine as they did.
constexpr int kTurnsAStretch = 2;
// How much longer a turn's screens are waited for than the bound they would
// have beside a held turn after them twice as slow as the one before: past
// that the turn has failed whenever the screens come, and a teacher that
// falls behind falls further behind the longer the flood goes on.
constexpr milliseconds kPatience{2000};
// How long a held flood's mark is waited for: a bound for a failure, not a
// measure. The mark comes after what the flood left in the teacher's socket,
// which a sanitized teacher on a busy machine reads for many seconds; the
// other students' screens are what is judged meanwhile.
constexpr milliseconds kMarkPatience = kWaitCeiling;
// How much the teacher's log may grow from a flood's start until its last
// mark showed, at the level the program writes by default: a few lines that
// tell what the student did and how often, never a line a message.
constexpr std::uintmax_t kLogBound = 8 * 1024;

long long Ms(milliseconds time)
{
    return static_cast<long long>(time.count());
}

// How the flooding student shows, once its flood holds, that the teacher
// has handled what it sent before: it tells something new last on the
// connection it floods, and the teacher shows it. A new nickname on its
// session (a reconnect storm's: in a session joined last) or a new colour
// of its screen.
enum class Mark { Nickname, ScreenColour };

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

Mark MarkOf(sim::Flood what)
{
    return what == sim::Flood::Thumbnails || what == sim::Flood::LiveViewFrames ? Mark::ScreenColour
                                                                                : Mark::Nickname;
}

// The teacher's log as it was when this was made: its files, wherever the
// program writes them below the data folder (Orvel_<date>_<time>_<n>.log),
// and their sizes.
class LogFromNow {
public:
    LogFromNow() : m_start(Sizes()) {}
    // No log file was there when this was made.
    bool None() const { return m_start.empty(); }
    // The bytes the files gained since; a file new since gained all it holds.
    std::uintmax_t Grown() const
    {
        std::uintmax_t grown = 0;
        for (const auto& [file, size] : Sizes())
            grown += size - std::min(size, Before(file));
        return grown;
    }
    // The lines written since, each text once with how often and how many
    // bytes it came to, the most bytes first, `most` of them at most.
    std::string NewLines(std::size_t most = 20) const
    {
        // A line is "<time> [<thread>] <level> <text>": the level and the text tell it.
        std::map<std::string, std::pair<std::uintmax_t, std::uintmax_t>> texts;  // times, bytes
        for (const auto& [file, size] : Sizes()) {
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(size < Before(file) ? 0 : Before(file)));
            std::string line;
            while (std::getline(in, line)) {
                const auto thread = line.find("] ");
                auto& [times, bytes] = texts[thread == std::string::npos ? line : line.substr(thread + 2)];
                ++times;
                bytes += line.size() + 1;
            }
        }
        std::vector<std::pair<std::string, std::pair<std::uintmax_t, std::uintmax_t>>> sorted(texts.begin(),
                                                                                              texts.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
        std::string told;
        for (std::size_t i = 0; i < sorted.size() && i < most; ++i)
            told += "  " + std::to_string(sorted[i].second.first) + " times, " +
                    std::to_string(sorted[i].second.second) + " bytes: " + sorted[i].first.substr(0, 300) + "\n";
        if (sorted.size() > most)
            told += "  and " + std::to_string(sorted.size() - most) + " other lines\n";
        return told.empty() ? "  (no whole line)\n" : told;
    }

private:
    static std::map<std::filesystem::path, std::uintmax_t> Sizes()
    {
        std::map<std::filesystem::path, std::uintmax_t> sizes;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(Session().root / "data", error), end;
             !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file(error) && name.starts_with("Orvel_") && name.ends_with(".log"))
                sizes[it->path()] = it->file_size(error);
        }
        return sizes;
    }
    std::uintmax_t Before(const std::filesystem::path& file) const
    {
        const auto it = m_start.find(file);
        return it == m_start.end() ? 0 : it->second;
    }

    std::map<std::filesystem::path, std::uintmax_t> m_start;
};

// The processor time of the calling thread.
std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What one flood came to.
struct FloodRun {
    std::size_t sent = 0;
    milliseconds flooding{0};  // the time it ran, its holds not counted
    int turns = 0;             // turns of the others' screens while it ran
    int holds = 0;
    // The screen nearest its bound, that bound, and its turn.
    milliseconds nearest{0}, nearestBound{0};
    std::string nearestWhen = "none";
    // The quickest and the slowest held turn, each by its slowest screen.
    milliseconds quickestHeld = milliseconds::max(), slowestHeld{0};
    // The window's thread's processor time over the time it worked for the
    // flood: while it ran, and after until the flooding student's mark
    // showed each time.
    double busy = 0;
    bool judged = false;  // every turn was judged, none failed
    // The one screen past its bound, within its deadline, that the run let
    // pass: on a busy machine any one screen may be held up for a moment.
    std::optional<std::string> forgiven;
    // The bytes the teacher's log gained from its start until its last mark
    // showed (or it was given up), and, past kLogBound, its new lines.
    std::optional<std::uintmax_t> logGrown;
    std::string logLines;
};

// The teacher's log grew by at most kLogBound during `run` (`what`).
void ExpectTheLogKeptSmall(const FloodRun& run, const std::string& what)
{
    if (!run.logGrown)
        return;
    std::printf("%s: the teacher's log grew by %ju bytes from the flood's start until its last mark showed, "
                "bound %ju\n",
                what.c_str(), *run.logGrown, kLogBound);
    EXPECT_LE(*run.logGrown, kLogBound) << what << ": the teacher's log grew by " << *run.logGrown
                                        << " bytes; what it wrote, the most bytes first:\n"
                                        << run.logLines;
}

class FloodingStudentEndToEnd : public TeacherAppEndToEnd {
protected:
    // Three ordinary students join, then the flooding one, which sends as
    // `flood` tells: the teacher's peak grows by at most 64 MiB, its log by
    // at most kLogBound, and each ordinary student's new screen reaches the
    // X server, while it floods and at once after it stopped, within twice
    // the slower of the turns taken with the flood held just before and
    // after, and `extra`.
    void ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(const FloodCase& flood, milliseconds extra);
    // Three ordinary students join, then one whose live view is open and
    // whose live-view frames are `liveViewPicture`; it floods thumbnails
    // nobody asked for, of its plain screen and `thumbnail` in turn. The
    // window's thread is about as busy during each flood of `thumbnail` as
    // during the busier of the plain floods around it, the log grows by at
    // most kLogBound in each flood, and the others' new screens reach their
    // tiles as beside any flood.
    void ExpectPicturesCostTheWindowsThreadNoMoreThanPlainOnes(const sim::Bytes& thumbnail,
                                                               const sim::Bytes& liveViewPicture, milliseconds extra);

private:
    // A turn while it floods, to be judged once the held turn after it came.
    struct FloodTurn {
        Lateness late;
        milliseconds deadline;
        std::string when;
    };

    // The next colours of kTurnColours.
    Lateness NextTurn(milliseconds deadline) { return Turn(kTurnColours[m_nTurns++ % 2], deadline); }
    // The flooding student's tile; null when it is not in the tiles.
    std::shared_ptr<CTile> FloodTile();
    // `flooder`, its flood held or ended, tells its next mark and the teacher
    // shows it; false (a failure added) when the teacher does not in time.
    bool ShowMark(CSimClassStudent& flooder, Mark mark);
    // A turn with the flood held (or not begun, or ended) and its mark shown:
    // its slowest screen; none (a failure added) when a screen did not show.
    std::optional<milliseconds> HeldTurn(const char* when);
    // Each of `turns` within twice the slower of the held turns before and
    // after them (the one before alone when none came after them) and
    // `extra`; false, failures added, when one was not.
    bool Judge(const std::vector<FloodTurn>& turns, milliseconds before, std::optional<milliseconds> after,
               milliseconds extra, FloodRun& run);
    // `flooder` floods once `start` started it: the others' screens turn
    // while it floods, kTurnsAStretch turns at a time, and between stretches
    // it holds, shows its mark, and they turn once more; once it ended they
    // turn at once, and again after its mark. `held` is the slowest of the
    // held turn before it, and becomes that of the last held turn. Each
    // turn while it ran, and the turn at once after it, is judged against
    // the held turns around it. What the teacher's log gained is measured
    // from its start until its last mark showed.
    FloodRun RunFlood(CSimClassStudent& flooder, const std::function<bool()>& start, Mark mark,
                      milliseconds duration, milliseconds extra, milliseconds& held, const std::string& shot);

    std::wstring m_floodId;
    int m_nTurns = 0;
    int m_nMarks = 0;
};

std::shared_ptr<CTile> FloodingStudentEndToEnd::FloodTile()
{
    for (const auto& tile : Frame().ThumbnailsView()->Tiles().GetTilesList())
        if (tile->GetID() == m_floodId)
            return tile;
    return nullptr;
}

bool FloodingStudentEndToEnd::ShowMark(CSimClassStudent& flooder, Mark mark)
{
    const int number = ++m_nMarks;
    switch (mark) {
    case Mark::Nickname: {
        const std::string name = "FLOOD-mark-" + std::to_string(number);
        // Told from a thread of its own: the window keeps answering while
        // the student waits for room, or joins again.
        std::atomic<int> told{-1};
        std::thread telling([&] { told = flooder.Rename(std::u16string(name.begin(), name.end())); });
        const std::wstring named(name.begin(), name.end());
        const auto isShown = [&] {
            const auto tiles = Frame().ThumbnailsView()->Tiles().GetTilesList();
            return std::any_of(tiles.begin(), tiles.end(), [&](const auto& tile) { return tile->GetName() == named; });
        };
        const bool shown = Wait([&] { return told == 0 || (told == 1 && isShown()); }, kMarkPatience);
        telling.join();
        if (told != 1) {
            ADD_FAILURE() << "the flooding student could not tell its nickname " << name;
            return false;
        }
        if (shown)
            return true;
        ADD_FAILURE() << "no tile showed the flooding student's nickname " << name << " within "
                      << Ms(kMarkPatience) << " ms of its being told last";
        return false;
    }
    case Mark::ScreenColour: {
        // Two greys in turn, apart from its own and the others' screens.
        const std::uint32_t rgb = number % 2 ? 0x404040 : 0xC0C0C0;
        flooder.SetColor(rgb);
        if (Wait([&] {
                const auto tile = FloodTile();
                if (!tile)
                    return false;
                auto& tiles = Frame().ThumbnailsView()->Tiles();
                const auto& r = tile->GetRect();
                const QPoint centre = tiles.mapTo(&Frame(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                const QColor pixel = m_grab.Pixel(Frame().winId(), centre);
                return pixel.isValid() && Near(pixel, QColor::fromRgb(QRgb(rgb)));
            }, kMarkPatience))
            return true;
        ADD_FAILURE() << "its tile did not show the flooding student's screen of "
                      << Describe(QColor::fromRgb(QRgb(rgb))) << " within " << Ms(kMarkPatience)
                      << " ms of its being sent last";
        return false;
    }
    }
    return false;
}

std::optional<milliseconds> FloodingStudentEndToEnd::HeldTurn(const char* when)
{
    return Slowest(NextTurn(10s), when);
}

bool FloodingStudentEndToEnd::Judge(const std::vector<FloodTurn>& turns, milliseconds before,
                                    std::optional<milliseconds> after, milliseconds extra, FloodRun& run)
{
    const milliseconds bound = 2 * std::max(before, after.value_or(before)) + extra;
    bool judged = true;
    for (const auto& turn : turns)
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& late = turn.late[i];
            // Other work on a busy machine holds up one screen now and then;
            // a teacher that falls behind is late turn after turn, and later
            // each time. One screen of a run may be past its bound, within
            // its deadline.
            if (late && *late > bound && *late <= turn.deadline && !run.forgiven) {
                run.forgiven = "student " + std::to_string(i + 1) + ", " + turn.when + ": " +
                               std::to_string(Ms(*late)) + " ms against a bound of " + std::to_string(Ms(bound)) +
                               " ms";
                std::printf("let pass once in this flood: %s\n", run.forgiven->c_str());
                continue;
            }
            if (late && *late <= bound) {
                if (double(late->count()) / double(bound.count()) >
                    double(run.nearest.count()) / double(std::max<long long>(1, run.nearestBound.count()))) {
                    run.nearest = *late;
                    run.nearestBound = bound;
                    run.nearestWhen = turn.when;
                }
                continue;
            }
            judged = false;
            ADD_FAILURE() << "student " << i + 1 << ", " << turn.when << ": "
                          << (late ? "its new screen reached the tile " + std::to_string(Ms(*late)) +
                                         " ms after it was sent"
                                   : turn.late.Missing(i))
                          << "; with the flood held the slowest screen took " << Ms(before) << " ms just before"
                          << (after ? " and " + std::to_string(Ms(*after)) + " ms just after" : std::string())
                          << " (bound " << Ms(bound) << " ms)";
        }
    return judged;
}

FloodRun FloodingStudentEndToEnd::RunFlood(CSimClassStudent& flooder, const std::function<bool()>& start, Mark mark,
                                           milliseconds duration, milliseconds extra, milliseconds& held,
                                           const std::string& shot)
{
    FloodRun run;
    const auto noteHeld = [&](milliseconds slowest) {
        run.quickestHeld = std::min(run.quickestHeld, slowest);
        run.slowestHeld = std::max(run.slowestHeld, slowest);
    };
    noteHeld(held);
    // The window's thread's work for the flood: from when it starts or goes
    // on until its mark showed, the held turns not counted.
    Clock::duration working{};
    std::chrono::nanoseconds busy{};
    auto workSince = Clock::now();
    auto busySince = ThreadCpuTime();
    const auto worked = [&] {
        working += Clock::now() - workSince;
        busy += ThreadCpuTime() - busySince;
    };
    const LogFromNow log;
    if (log.None()) {
        ADD_FAILURE() << "the teacher writes no log below " << (Session().root / "data");
        return run;
    }
    const auto noteLog = [&] {
        run.logGrown = log.Grown();
        if (*run.logGrown > kLogBound)
            run.logLines = log.NewLines();
    };
    const auto started = Clock::now();
    if (!start()) {
        ADD_FAILURE() << "the flood did not start";
        return run;
    }
    Clock::duration flooding{};
    std::vector<FloodTurn> turns;
    bool fresh = true;
    while (fresh) {
        const milliseconds deadline = 4 * held + extra + kPatience;
        const auto ran = Clock::now();
        for (int i = 0; i < kTurnsAStretch && flooder.Flooding(); ++i) {
            const auto into = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
            turns.push_back({NextTurn(deadline), deadline,
                             "turn " + std::to_string(++run.turns) + " of the flood, " + std::to_string(Ms(into)) +
                                 " ms into it"});
        }
        if (run.holds == 0 && !shot.empty())
            Grab(Frame(), shot, [](const QImage&) { return true; });
        flooder.PauseFlood();
        flooding += Clock::now() - ran;
        if (!Wait([&] { return flooder.FloodHeld() || !flooder.Flooding(); }, 10s)) {
            ADD_FAILURE() << "the flood did not hold";
            fresh = false;
            break;
        }
        if (!flooder.Flooding())
            break;
        if (Clock::now() - started > duration + 15s) {
            ADD_FAILURE() << "the flood did not end by itself";
            fresh = false;
            break;
        }
        ++run.holds;
        const bool marked = ShowMark(flooder, mark);
        worked();
        std::optional<milliseconds> next;
        if (marked)
            next = HeldTurn("a turn with the flood held");
        fresh = Judge(turns, held, next, extra, run) && next;
        turns.clear();
        if (next) {
            held = *next;
            noteHeld(held);
        }
        workSince = Clock::now();
        busySince = ThreadCpuTime();
        flooder.ResumeFlood();
    }
    run.sent = flooder.EndFlood();
    run.flooding = std::chrono::duration_cast<milliseconds>(flooding);
    if (!fresh) {
        noteLog();
        return run;
    }
    // Once it stopped, the others' next screens show as soon as before.
    const milliseconds deadline = 4 * held + extra + kPatience;
    turns.push_back({NextTurn(deadline), deadline, "at once after the flood"});
    const auto after = turns.back().late;
    const bool marked = ShowMark(flooder, mark);
    worked();
    noteLog();
    run.busy = std::chrono::duration<double>(busy).count() / std::chrono::duration<double>(working).count();
    std::optional<milliseconds> next;
    if (marked)
        next = HeldTurn("after the flood");
    if (next)
        noteHeld(*next);
    const milliseconds bound = 2 * std::max(held, next.value_or(held)) + extra;
    for (std::size_t i = 0; i < 3; ++i)
        std::printf("student %zu at once after the flood: its new screen on the X server %s after it was sent, "
                    "bound %lld ms\n",
                    i + 1, after.Described(i).c_str(), Ms(bound));
    run.judged = Judge(turns, held, next, extra, run) && next;
    if (next)
        held = *next;
    return run;
}

void FloodingStudentEndToEnd::ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(const FloodCase& flood,
                                                                               milliseconds extra)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    const auto manager = m_pApp->GetTeacherClassroomManager();

    ASSERT_TRUE(AttendOrdinaryStudents(code, kNodes));
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 3;
    }));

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
    ASSERT_TRUE(FindTiles(kOrdinaryScreens, L"FLOOD", flood.shots + "-beside", m_floodId)) << "the four screens are not in the tiles";

    constexpr long long kBoundKb = 64 * 1024;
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
            if (!gaveUp && memory.NowKb() - memoryBefore > 2 * kBoundKb) {
                gaveUp = true;
                flooder.StopFlood();
            }
    });

    // The flooding student is there, its flood not begun: the first held turn.
    auto held = HeldTurn("before the flood");
    ASSERT_TRUE(held);
    const FloodRun run = RunFlood(
        flooder, [&] { return flooder.StartFlood(flood.what, flood.duration, flood.maxCount); }, MarkOf(flood.what),
        flood.duration, extra, *held, flood.shots + "-flooding");
    std::printf("flood: %zu messages in %lld ms of flooding (%.0f a second)%s, held %d times; %d turns of the "
                "others' screens while it ran, the nearest its bound %lld ms after it was sent against %lld ms (%s); "
                "with it held the slowest screen of a turn took %lld to %lld ms\n",
                run.sent, Ms(run.flooding),
                run.flooding.count() ? 1000.0 * double(run.sent) / double(run.flooding.count()) : 0.0,
                gaveUp ? ", ended early: the teacher had grown by twice its bound" : "", run.holds, run.turns,
                Ms(run.nearest), Ms(run.nearestBound), run.nearestWhen.c_str(), Ms(run.quickestHeld),
                Ms(run.slowestHeld));
    EXPECT_GT(run.sent, 0u) << "the flooding student sent nothing";
    ExpectTheLogKeptSmall(run, "the flood");
    Grab(Frame(), flood.shots + "-after", [](const QImage&) { return true; });

    {
        std::lock_guard lock(watching);
        watchEnds = true;
    }
    watched.notify_all();
    watcher.join();
    const long long peak = memory.PeakKb();
    std::printf("%s: %lld KiB before the flooding student, peak %lld KiB with it, %lld KiB now (%s)\n",
                memory.What(), memoryBefore, peak, memory.NowKb(), memory.Since().c_str());
    EXPECT_LE(peak - memoryBefore, kBoundKb)
        << "the peak grew by " << (peak - memoryBefore) / 1024 << " MiB";
}

void FloodingStudentEndToEnd::ExpectPicturesCostTheWindowsThreadNoMoreThanPlainOnes(const sim::Bytes& thumbnail,
                                                                                     const sim::Bytes& liveViewPicture,
                                                                                     milliseconds extra)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    const auto manager = m_pApp->GetTeacherClassroomManager();
    ASSERT_TRUE(AttendOrdinaryStudents(code, kNodes));

    // Its own thumbnails are plain, so that its tile shows and its live view opens.
    auto options = StudentOptions(3, "SCANS", kFloodGrey, kNodes);
    options.nickname = u"SCANS";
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
    ASSERT_TRUE(FindTiles(kOrdinaryScreens, L"SCANS", "scans-beside", m_floodId)) << "the four screens are not in the tiles";

    // Floods of plain thumbnails and of `thumbnail` in turn, plain ones
    // first and last, so that each of `thumbnail` has a plain one on either
    // side, as near in time as the others' held turns are to theirs. The
    // window's thread is this one: its processor time over the time a flood
    // ran. Every flood is watched alike, so the watching costs each the same.
    auto held = HeldTurn("before the floods");
    ASSERT_TRUE(held);
    struct Phase {
        const char* name;
        const sim::Bytes* picture;
    };
    const sim::Bytes plainPicture;
    const Phase phases[] = {{"plain thumbnails", &plainPicture},
                            {"thumbnails of many scans", &thumbnail},
                            {"plain thumbnails", &plainPicture},
                            {"thumbnails of many scans", &thumbnail},
                            {"plain thumbnails", &plainPicture}};
    constexpr milliseconds kPhase{2500};
    std::vector<double> busy;
    for (const Phase& phase : phases) {
        const FloodRun run = RunFlood(
            flooder, [&] { return flooder.StartFlood(sim::Flood::Thumbnails, kPhase, 1'000'000, *phase.picture); },
            Mark::ScreenColour, kPhase, extra, *held, "");
        std::printf("%s: %zu thumbnails in %lld ms of flooding, held %d times; the window's thread busy %.0f %% of "
                    "the time; %d turns of the others' screens while it ran, the nearest its bound %lld ms after it "
                    "was sent against %lld ms (%s)\n",
                    phase.name, run.sent, Ms(run.flooding), run.holds, 100 * run.busy, run.turns, Ms(run.nearest),
                    Ms(run.nearestBound), run.nearestWhen.c_str());
        ExpectTheLogKeptSmall(run, phase.name);
        ASSERT_GT(run.sent, 0u) << phase.name << ": the flooding student sent nothing";
        ASSERT_TRUE(run.judged) << phase.name << ": the floods stop here";
        busy.push_back(run.busy);
    }
    Grab(Frame(), "scans-after", [](const QImage&) { return true; });
    // About as busy as the busier plain flood beside it, which saw the
    // machine as it did: half as busy again, and a twentieth of the time,
    // allowed. Not judged under the thread sanitizer: it slows the window's
    // own handling of each picture many times over and leaves the decoder's
    // reading of the scans as it is, so that the window's thread is busier
    // with pictures of many scans than with plain ones by about as much
    // whether they are refused at the scan past the limit or read to their
    // end. The other builds tell the two apart.
#if !defined(__SANITIZE_THREAD__)
    for (std::size_t i = 1; i + 1 < busy.size(); i += 2) {
        const double plain = std::max(busy[i - 1], busy[i + 1]);
        EXPECT_LE(busy[i], 1.5 * plain + 0.05)
            << "flood " << i + 1 << ": the window's thread was busy " << 100 * busy[i]
            << " % of the time with pictures of many scans, against " << 100 * plain
            << " % with plain ones in the busier flood beside it";
    }
#endif
}

// Beside the flooding student the others may be as late as twice their
// slowest with its flood held around them and this: the flood's own sending
// and the teacher's reading of it share the machine's cores with everything
// else a busy run does, while a teacher that falls behind is seconds late. A
// sanitizer's build works each message several times slower.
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

// Containers the teacher finds nothing in, and nicknames it refuses: each
// costs it next to no work, so a million go in a few seconds, and these
// floods go on for their whole time.
//
// Nickname containers of no bytes and version-1 containers, which carry no
// kind and no bytes, in turn.
TEST_F(FloodingStudentEndToEnd, EmptyDataContainersCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    FloodCase flood{sim::Flood::EmptyContainers, "flood-empty-containers"};
    flood.maxCount = 100'000'000;
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(flood, kBeside);
}

// Nicknames one unit longer than the teacher takes, and four times as long.
TEST_F(FloodingStudentEndToEnd, OverlongNicknamesCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    FloodCase flood{sim::Flood::LongNicknames, "flood-long-nicknames"};
    flood.maxCount = 100'000'000;
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(flood, kBeside);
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

// The teacher's own frame request, from a student, is no round of the
// teacher's: the others are asked for their screens only as the teacher's
// schedule asks them, every one of them stays connected, and their tiles stay
// as fresh as beside any other flood.
TEST_F(FloodingStudentEndToEnd, AStudentsFrameRequestsAskTheOthersForNothingAndDelayNoOtherTile)
{
    const auto start = std::chrono::steady_clock::now();
    FloodCase flood{sim::Flood::FrameRequests, "flood-frame-requests"};
    flood.maxCount = 100'000'000;
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(flood, kBeside);
    if (HasFatalFailure())
        return;
    // Every frame request the teacher's schedule sent since the class began,
    // and two more for the ends of the time.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto scheduled = static_cast<std::size_t>(elapsed / std::chrono::seconds(3)) + 2;
    constexpr std::uint16_t kFrameRequest = 28;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& student = *m_students[i];
        std::size_t asked = 0;
        for (const auto& command : student.Commands())
            asked += command.innerType == kFrameRequest;
        EXPECT_LE(asked, scheduled) << "student " << i << " was asked for its screen " << asked << " times in "
                                    << Ms(std::chrono::duration_cast<milliseconds>(elapsed)) << " ms";
        EXPECT_FALSE(student.Session()->WaitClosed(milliseconds(0))) << "the teacher dropped student " << i;
    }
}

// One computer attaches, joins, tells its client information and closes,
// again and again, for eight seconds, its holds included (each ends in one
// more join, which waits to be let in, so the storm runs about half of it).
// Each of its sessions is a student that joins and leaves; all of them
// together take one turn of the teacher beside each of the others, and a
// join that tells the teacher nothing new of the computer writes no
// classroom file, so the others are no later than beside any other flood.
TEST_F(FloodingStudentEndToEnd, AReconnectStormFromOneComputerDelaysTheOtherTilesBoundedly)
{
    FloodCase flood{sim::Flood::Reconnects, "flood-reconnects"};
    flood.duration = 8s;
    flood.maxCount = 100'000;
    ExpectTheFloodCostsNoMemoryAndDelaysNoOtherTile(flood, kBeside);
}

}  // namespace
}  // namespace orvel::test
