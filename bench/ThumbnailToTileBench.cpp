// A student's thumbnail from its socket to its tile repainted, in the whole
// teacher application (offscreen): 200 simulated students on 127.0.0.2 and
// up join the default classroom and each sends a 170 x 102 JPEG thumbnail
// every second, their phases spread over the second as real students' are.
// The latency of a thumbnail runs from its handing to the student's socket
// to the end of the paint of the students grid that first draws it; only a
// tile in view is drawn, so every tile must be in view.
//   BM_SocketDecodeCeiling: the ceiling, the same frames on the same schedule
//     read whole by a plain epoll reader and decoded with TurboJPEG.
//   BM_ThumbnailToTile: the application; counters p50_ms, p99_ms, and
//     x_ceiling_p50 / x_ceiling_p99 (over the ceiling's, measured in this run),
//     and tiles_painted, how many tiles a measured paint drew. Fewer than all
//     is an error, and the program then ends with status 1.
// Runs inside the test network namespace (scripts/test --bench).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Services.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/COrvelTeacherApp.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/TeacherUpdateHints.h"
#include "tests/support/FreePort.h"
#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"
#include "uikit/tiles/CStudentTile.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxStudents = 200;
constexpr std::uint16_t kWidth = 170, kHeight = 102;  // the tile of zoom position 0
constexpr auto kInterval = std::chrono::milliseconds(1000);
constexpr auto kRun = std::chrono::seconds(12);

// The ceiling's percentiles by the number of students.
std::map<int, std::pair<double, double>> g_ceiling;
// A run whose numbers do not measure what they say: the program fails.
bool g_failed = false;

std::string Address(int student)
{
    return "127.0.0." + std::to_string(2 + student);
}

// Two different screens a student, so that every thumbnail differs from
// the one before it; every picture of the run differs from every other.
struct Pictures {
    Pictures()
    {
        for (int i = 0; i < kMaxStudents; ++i)
            for (int v = 0; v < 2; ++v) {
                // Steps wide enough that no two pictures encode alike.
                const std::uint32_t rgb = std::uint32_t(16 + i % 20 * 12) << 16 | std::uint32_t(60 + v * 120) << 8 |
                                          std::uint32_t(16 + i / 20 * 24);
                jpeg[i][v] = orvel::sim::SolidColorJpeg(kWidth, kHeight, rgb);
                const std::uint32_t header[5] = {kWidth, kHeight, 3, 0, 4};
                frame[i][v] = orvel::sim::ThumbnailFrame(header, jpeg[i][v]);
                owner[std::string(jpeg[i][v].begin(), jpeg[i][v].end())] = {i, v};
            }
    }
    orvel::sim::Bytes jpeg[kMaxStudents][2];
    orvel::sim::Bytes frame[kMaxStudents][2];
    std::unordered_map<std::string, std::pair<int, int>> owner;
};

const Pictures& Shots()
{
    static Pictures pictures;
    return pictures;
}

// When each student's latest frame of each variant was handed to its
// socket: marked before the send, since the teacher may have painted it
// before the send call returns.
struct SendTimes {
    std::atomic<std::int64_t> at[kMaxStudents][2] = {};
    void Mark(int i, int v) { at[i][v] = Clock::now().time_since_epoch().count(); }
    std::optional<double> MillisecondsSince(int i, int v, Clock::time_point now) const
    {
        const auto sent = at[i][v].load();
        if (sent == 0)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(now - Clock::time_point(Clock::duration(sent))).count();
    }
};

// Sends every student's frame once a second, student i of n at i/n of the
// second, until `until`; `send(i, v)` sends and is timed by the caller.
template <class Send>
void RunSchedule(int students, Clock::time_point start, Clock::time_point until, Send send)
{
    for (long round = 0;; ++round)
        for (int i = 0; i < students; ++i) {
            const auto due = start + round * kInterval + i * kInterval / students;
            if (due >= until)
                return;
            std::this_thread::sleep_until(due);
            send(i, int(round % 2));
        }
}

void Report(benchmark::State& state, std::vector<double>& latencies, double* p50, double* p99)
{
    if (latencies.empty()) {
        state.SkipWithError("no thumbnail arrived");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double high = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["p50_ms"] = median;
    state.counters["p99_ms"] = high;
    state.counters["samples"] = double(latencies.size());
    if (p50)
        *p50 = median;
    if (p99)
        *p99 = high;
}

int ConnectFrom(const std::string& source, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const orvel::sim::Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

void BM_SocketDecodeCeiling(benchmark::State& state)
{
    const std::uint16_t port = orvel::test::FreeTestPort();
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 128) != 0) {
        state.SkipWithError("cannot listen");
        close(server);
        return;
    }
    const int count = int(state.range(0));
    std::vector<int> students, accepted;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < count; ++i) {
        students.push_back(ConnectFrom(Address(i), port));
        accepted.push_back(accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
        epoll_event event{EPOLLIN, {}};
        event.data.u32 = std::uint32_t(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, accepted.back(), &event);
    }
    SendTimes times;
    std::vector<double> latencies;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        tjhandle decoder = tjInitDecompress();
        std::vector<unsigned char> pixels(std::size_t(kWidth) * kHeight * 4);
        std::vector<orvel::sim::Bytes> partial(static_cast<std::size_t>(count));
        std::vector<std::uint8_t> chunk(64 * 1024);
        epoll_event events[64];
        while (!stop) {
            const int ready = epoll_wait(epoll, events, 64, 50);
            for (int e = 0; e < ready; ++e) {
                const int i = int(events[e].data.u32);
                const auto n = recv(accepted[i], chunk.data(), chunk.size(), 0);
                if (n <= 0)
                    continue;
                auto& buffer = partial[i];
                buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
                std::uint32_t length = 0;
                while (buffer.size() >= 4 && (std::memcpy(&length, buffer.data(), 4), buffer.size() >= length)) {
                    // The picture behind the kind byte and the five header words.
                    const std::size_t head = 4 + 1 + 3 + 20;
                    const auto& shot = Shots().jpeg[i][0];
                    const int variant = std::equal(shot.begin(), shot.end(), buffer.begin() + head) ? 0 : 1;
                    tjDecompress2(decoder, buffer.data() + head, length - head, pixels.data(), kWidth, 0, kHeight,
                                  TJPF_BGRX, 0);
                    if (const auto ms = times.MillisecondsSince(i, variant, Clock::now()))
                        latencies.push_back(*ms);
                    buffer.erase(buffer.begin(), buffer.begin() + length);
                }
            }
        }
        tjDestroy(decoder);
    });
    for (auto _ : state) {
        const auto start = Clock::now();
        RunSchedule(count, start, start + kRun, [&](int i, int v) {
            times.Mark(i, v);
            SendAll(students[std::size_t(i)], Shots().frame[i][v]);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    reader.join();
    Report(state, latencies, &g_ceiling[count].first, &g_ceiling[count].second);
    for (int fd : students)
        close(fd);
    for (int fd : accepted)
        close(fd);
    close(epoll);
    close(server);
}

// Whether the grid's paint draws `tile`: a tile out of view is not drawn.
bool InView(const CStudentTilesCtrl& tiles, const CTile& tile)
{
    const auto& r = tile.GetRect();
    return tile.IsVisible() && QRect(r.left, r.top, r.Width(), r.Height()).intersects(tiles.ClientRect());
}

// Sees every paint of the students grid: the paint runs here, and each tile
// in view that shows a thumbnail it did not show before gives one latency.
class PaintWatch : public QObject {
public:
    PaintWatch(CStudentTilesCtrl& tiles, const SendTimes& times) : m_tiles(tiles), m_times(times) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_tiles || event->type() != QEvent::Paint || m_bInside)
            return false;
        m_bInside = true;
        static_cast<QObject&>(m_tiles).event(event);
        m_bInside = false;
        const auto now = Clock::now();
        for (const auto& tile : m_tiles.GetTilesList()) {
            const auto* student = dynamic_cast<const CStudentTile*>(tile.get());
            if (!student || !InView(m_tiles, *student))
                continue;
            std::shared_ptr<const COrvelMemoryBuffer> picture;
            student->GetImageData(picture);
            auto& shown = m_shown[student];
            if (!picture || picture.get() == shown)
                continue;
            shown = picture.get();
            const auto owner = Shots().owner.find(
                std::string(reinterpret_cast<const char*>(picture->GetData()), picture->GetSize()));
            if (owner == Shots().owner.end())
                continue;
            const auto ms = m_times.MillisecondsSince(owner->second.first, owner->second.second, now);
            if (ms && m_bRecord) {
                latencies.push_back(*ms);
                painted.insert(student);
            }
        }
        return true;
    }

    std::vector<double> latencies;
    std::set<const CStudentTile*> painted;  // the tiles that gave a latency
    bool m_bRecord = false;

private:
    CStudentTilesCtrl& m_tiles;
    const SendTimes& m_times;
    std::map<const CStudentTile*, const void*> m_shown;
    bool m_bInside = false;
};

// The application's surroundings: folders, both registry hives, the ports,
// the monitor, and a saved default classroom; then the application.
struct Teacher {
    Teacher()
    {
        char pattern[] = "/tmp/orvel-bench-XXXXXX";
        folder = mkdtemp(pattern);
        for (const char* sub : {"home", "config", "data", "state", "run", "machine", "user"})
            std::filesystem::create_directories(folder / sub);
        std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
        const auto at = [&](const char* sub) { return (folder / sub).string(); };
        setenv("HOME", at("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", at("config").c_str(), 1);
        setenv("XDG_DATA_HOME", at("data").c_str(), 1);
        setenv("XDG_STATE_HOME", at("state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", at("run").c_str(), 1);
        setenv("ORVEL_REGISTRY_MACHINE_ROOT", at("machine").c_str(), 1);
        setenv("ORVEL_REGISTRY_USER_ROOT", at("user").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (auto& port : ports)
            port = orvel::test::FreeTestPort();
        const auto key = folder / "machine" / "Software/Korvan/OrvelTeacher/Settings";
        std::filesystem::create_directories(key);
        std::ofstream(key / "values.reg") << "\"ConnectorPort\"=dword:" << ports[0] << "\n\"DiscoveryPort\"=dword:"
                                          << ports[1] << "\n\"ThumbnailPort\"=dword:" << ports[2]
                                          << "\n\"DemoPort\"=dword:" << ports[3] << "\n\"FileTransferPort\"=dword:"
                                          << ports[4] << "\n";
        // The smallest tiles: all of them in view at once.
        CTeacherRegSettings(false).SetZoomSliderPosition(0);

        orvel::ui::PrepareGuiProcess();
        static int argc = 1;
        static char name[] = "bench_thumbnail_to_tile";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        // A monitor that holds the whole window: the frame keeps the size
        // given below inside the work area, and every tile is in view.
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(2560, 2400, 96.0f));
        orvel::ui::SetUrlOpenerForTests([](const std::string&) { return true; });
        orvel::ui::SetMessageBoxScript([](const orvel::ui::MessageBoxRequest&) { return orvel::ui::kIdOk; });
        orvel::ui::SetExecutablePathForTests(std::string(ORVEL_PROGRAM_DIR) + "/OrvelTeacher");

        const auto settings = std::make_shared<CTeacherSettings>();
        const std::string classrooms = COrvelTeacherApp::GetClassroomsFolder(settings->GetAppDataSubfolder());
        auto maker = std::make_shared<CTeacherClassroomManager>();
        if (!maker->Init(StringToCString(classrooms), settings))
            return;
        classroomId = StringToCString(maker->CreateClassroom(L"Bench", L"", true, false));
        maker->Stop();

        app = std::make_unique<COrvelTeacherApp>();
        ready = !classroomId.empty() && app->InitInstance() && app->GetMainFrame();
        if (ready) {
            app->GetMainFrame()->resize(2560, 2200);
            ready = Pump([&] { return app->GetDocument()->m_nClassroomState == eStarted; }, std::chrono::seconds(20));
        }
    }
    ~Teacher()
    {
        if (app) {
            if (auto* frame = app->GetMainFrame())
                frame->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            app->ExitInstance();
        }
        app.reset();
        qt.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    template <class Condition>
    static bool Pump(Condition condition, Clock::duration timeout)
    {
        // Sleeps between events as the program's own loop does; the tick
        // only wakes it to look at the condition.
        QTimer tick;
        tick.start(20);
        const auto deadline = Clock::now() + timeout;
        while (!condition()) {
            if (Clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    std::filesystem::path folder;
    std::uint16_t ports[5] = {};
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<COrvelTeacherApp> app;
    std::wstring classroomId;
    bool ready = false;
};

void BM_ThumbnailToTile(benchmark::State& state)
{
    if (Shots().owner.size() != std::size_t(kMaxStudents) * 2) {
        state.SkipWithError("two pictures encode alike: a latency could be taken for another student's");
        return;
    }
    Teacher teacher;
    if (!teacher.ready) {
        state.SkipWithError("the application did not start its class");
        return;
    }
    const auto manager = teacher.app->GetTeacherClassroomManager();
    std::wstring code;
    manager->GetClassroomCode(teacher.classroomId, code);

    // The students join, each on its own computer, the window answering meanwhile.
    std::vector<std::unique_ptr<orvel::sim::CSimClassStudent>> students;
    const int count = int(state.range(0));
    std::vector<std::optional<std::string>> teachers(static_cast<std::size_t>(count));
    std::vector<std::thread> roads;
    std::atomic<int> done{0};
    for (int i = 0; i < count; ++i) {
        orvel::sim::CSimClassStudent::Options options;
        options.address = Address(i);
        options.machineId = "BENCH-" + std::to_string(i);
        options.machineName = u"PC-" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26);
        options.nodeId = 0x9000 + std::uint64_t(i);
        students.push_back(std::make_unique<orvel::sim::CSimClassStudent>(options));
        roads.emplace_back([&, i] {
            auto address = students[std::size_t(i)]->Discover(teacher.ports[1], std::chrono::seconds(30));
            if (address &&
                students[std::size_t(i)]->Join(*address, CStringToString(code), teacher.ports[0], std::chrono::seconds(30)))
                teachers[std::size_t(i)] = address;
            ++done;
        });
    }
    Teacher::Pump([&] { return done == count; }, std::chrono::seconds(180));
    for (auto& road : roads)
        road.join();
    std::vector<std::unique_ptr<orvel::sim::CSimThumbnailStudent>> screens;
    for (int i = 0; i < count; ++i) {
        auto screen = std::make_unique<orvel::sim::CSimThumbnailStudent>();
        screen->BindTo(Address(i));
        if (!teachers[std::size_t(i)] || !screen->Connect(*teachers[std::size_t(i)], teacher.ports[2]) ||
            !screen->Identify(students[std::size_t(i)]->UserId())) {
            state.SkipWithError("a student did not join");
            return;
        }
        screens.push_back(std::move(screen));
    }
    CStudentTilesCtrl& tiles = teacher.app->GetMainFrame()->ThumbnailsView()->Tiles();
    Teacher::Pump([&] { return tiles.GetTilesCount() == unsigned(count); }, std::chrono::seconds(20));
    if (tiles.GetTilesCount() != unsigned(count)) {
        state.SkipWithError("not every student has a tile");
        return;
    }

    SendTimes times;
    PaintWatch watch(tiles, times);
    tiles.installEventFilter(&watch);
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto until = start + kRun;
        // One round untimed, so every tile was painted once with a picture.
        std::thread sender([&] {
            RunSchedule(count, start, until, [&](int i, int v) {
                times.Mark(i, v);
                screens[std::size_t(i)]->Send(Shots().frame[i][v]);
            });
        });
        Teacher::Pump([&] { return Clock::now() > start + kInterval + std::chrono::milliseconds(200); },
                      std::chrono::seconds(5));
        watch.m_bRecord = true;
        Teacher::Pump([&] { return Clock::now() > until + std::chrono::milliseconds(300); }, kRun * 2);
        watch.m_bRecord = false;
        sender.join();
    }
    tiles.removeEventFilter(&watch);
    if (watch.painted.size() == std::size_t(count)) {
        state.counters["tiles_painted"] = double(watch.painted.size());
        Report(state, watch.latencies, nullptr, nullptr);
        const auto [ceilingP50, ceilingP99] = g_ceiling[count];
        if (ceilingP50 > 0 && state.counters.count("p50_ms"))
            state.counters["x_ceiling_p50"] = state.counters["p50_ms"] / ceilingP50;
        if (ceilingP99 > 0 && state.counters.count("p99_ms"))
            state.counters["x_ceiling_p99"] = state.counters["p99_ms"] / ceilingP99;
    } else {
        // A tile out of view is never drawn: its thumbnails were not measured.
        state.SkipWithError(("only " + std::to_string(watch.painted.size()) + " of " + std::to_string(count) +
                             " tiles painted: the others are out of view")
                                .c_str());
        g_failed = true;
    }
    for (auto& screen : screens)
        screen->Close();
    for (auto& student : students)
        student->Leave();
}

}  // namespace

// One application a process: Qt's application object is made once.
BENCHMARK(BM_SocketDecodeCeiling)->Arg(kMaxStudents)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailToTile)->Arg(kMaxStudents)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
