// The teacher program as a user starts it: on an X server of the test's own
// (Xvfb at 96 dpi) its window appears, a second start brings that window to
// the front and ends with 0, and the session broker's close request ends the
// first with 0; without any display it says so in one line and ends with 1,
// and a start that fails ends with 1. SIGTERM, SIGINT and SIGHUP end it as
// closing its window does: with 0, and with what waited to be saved written;
// the next one, while that end hangs, ends it at once: it dies of it.
// Started with a desktop's 1024 descriptors it raises its limit, and one
// computer that trickles 1100 connections to its session port for a minute
// keeps neither of two students out nor their tiles stale.
#include <arpa/inet.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/OrvelBroadcastMessage.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/COrvelTeacherApp.h"
#include "tests/mfcext/ChildProcess.h"
#include "tests/mfcext/XvfbServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/teacherapp-e2e/XServerGrab.h"
#include "tools/student-sim/SimClassStudent.h"

using namespace std::chrono_literals;
using orvel::test::ChildProcess;

namespace {

constexpr const char* kCloseMessage = "E8BA5909-7521-41F8-9865-FFC45D347DBE";

class TeacherProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"home", "config", "data", "state", "run", "machine", "user"})
            std::filesystem::create_directories(m_dir.Path() / sub);
        chmod((m_dir.Path() / "run").c_str(), 0700);
        // Ports below the automatic range, so no connection of the system's
        // can hold one of them, and held for this process, so no test running
        // beside it picks them too.
        for (auto& port : m_ports)
            ASSERT_NE(port = orvel::test::FreeTestPort(), 0);
        const auto key = m_dir.Path() / "machine" / "Software/Korvan/OrvelTeacher/Settings";
        std::filesystem::create_directories(key);
        std::ofstream(key / "values.reg") << "\"ConnectorPort\"=dword:" << m_ports[0] << "\n\"DiscoveryPort\"=dword:"
                                          << m_ports[1] << "\n\"ThumbnailPort\"=dword:" << m_ports[2]
                                          << "\n\"DemoPort\"=dword:" << m_ports[3] << "\n\"FileTransferPort\"=dword:"
                                          << m_ports[4] << "\n";
    }
    void TearDown() override
    {
        if (m_xvfb)
            m_xvfb->Kill();
        // What the program wrote tells why a test of it failed.
        if (HasFailure()) {
            std::error_code error;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path() / "data", error))
                if (entry.path().extension() == ".log")
                    std::printf("%s\n", TextOf(entry.path()).c_str());
        }
    }

    std::map<std::string, std::string> Environment(const std::string& display) const
    {
        const auto at = [this](const char* sub) { return (m_dir.Path() / sub).string(); };
        return {{"HOME", at("home")},
                {"XDG_CONFIG_HOME", at("config")},
                {"XDG_DATA_HOME", at("data")},
                {"XDG_STATE_HOME", at("state")},
                {"XDG_RUNTIME_DIR", at("run")},
                {"ORVEL_REGISTRY_MACHINE_ROOT", at("machine")},
                {"ORVEL_REGISTRY_USER_ROOT", at("user")},
                {"DISPLAY", display},
                {"WAYLAND_DISPLAY", ""},
                {"QT_QPA_PLATFORM", ""},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    std::uint16_t ConnectorPort() const { return m_ports[0]; }
    std::uint16_t DiscoveryPort() const { return m_ports[1]; }

    // This process reads and writes the program's classrooms and settings
    // where the program does.
    void ShareTheProgramsFolders() const
    {
        for (const auto& [name, value] : Environment(""))
            if (name.rfind("XDG_", 0) == 0 || name.rfind("ORVEL_REGISTRY_", 0) == 0 || name == "HOME")
                setenv(name.c_str(), value.c_str(), 1);
    }
    // The classrooms' folder, as the program finds it.
    static std::filesystem::path ClassroomsFolder()
    {
        return COrvelTeacherApp::GetClassroomsFolder(CTeacherSettings().GetAppDataSubfolder());
    }
    // Runs `use` on a classroom manager over the saved classrooms, as the
    // program's own is; false when it could not start.
    static bool WithClassrooms(const std::function<void(CTeacherClassroomManager&)>& use)
    {
        auto manager = std::make_shared<CTeacherClassroomManager>();
        if (!manager->Init(StringToCString(ClassroomsFolder().string()), std::make_shared<CTeacherSettings>()))
            return false;
        use(*manager);
        manager->Stop();
        return true;
    }
    // The text of a file; empty when it cannot be read.
    static std::string TextOf(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Whether one of the program's log files holds `text`.
    bool LogHolds(const std::string& text) const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path() / "data", error))
            if (entry.path().extension() == ".log" && TextOf(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }

    // An X server of the test's own at 96 dpi; its display (":N"), or empty.
    std::string StartXvfb() { return orvel::test::StartXvfb(ORVEL_XVFB, m_xvfb, "1600x1000x24", {"-dpi", "96"}); }

    // Whether the X server shows a window of the program at least 600 wide.
    static bool ProgramWindowShown(const std::string& display)
    {
        ChildProcess tree({"/usr/bin/xwininfo", "-root", "-tree", "-display", display}, {});
        const std::regex line(R"(\("OrvelTeacher" "OrvelTeacher"\)\s+(\d+)x(\d+))");
        while (const auto text = tree.ReadLine(5s)) {
            std::smatch match;
            if (std::regex_search(*text, match, line) && std::stoi(match[1]) >= 600)
                return true;
        }
        return false;
    }

    // Whether the X server shows a message box of the program: a window of
    // its class narrower than its main window, mapped.
    static bool MessageBoxShown(const std::string& display)
    {
        ChildProcess children({"/usr/bin/xwininfo", "-root", "-children", "-display", display}, {});
        const std::regex line(R"((0x[0-9a-f]+) .*\("OrvelTeacher" "OrvelTeacher"\)\s+(\d+)x(\d+))");
        std::vector<std::string> boxes;
        while (const auto text = children.ReadLine(5s)) {
            std::smatch match;
            if (std::regex_search(*text, match, line) && std::stoi(match[2]) > 1 && std::stoi(match[2]) < 600)
                boxes.push_back(match[1]);
        }
        for (const auto& id : boxes) {
            ChildProcess window({"/usr/bin/xwininfo", "-id", id, "-display", display}, {});
            while (const auto text = window.ReadLine(5s))
                if (text->find("Map State: IsViewable") != std::string::npos)
                    return true;
        }
        return false;
    }

    orvel::test::TempDir m_dir;
    std::array<std::uint16_t, 5> m_ports{};
    std::unique_ptr<ChildProcess> m_xvfb;
};

TEST_F(TeacherProgram, WithoutADisplayItSaysSoInOneLineAndEndsWith1)
{
    ChildProcess program({"/bin/sh", "-c", std::string("\"") + ORVEL_TEACHER_PROGRAM + "\" 2>&1"}, Environment(""));
    const auto first = program.ReadLine(20s);
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("needs a graphical session"), std::string::npos) << *first;
    EXPECT_FALSE(program.ReadLine(20s));
    EXPECT_EQ(program.Wait(20s), 1);
}

TEST_F(TeacherProgram, AStartThatFailsEndsWith1)
{
    // No roaming folder to keep the classrooms in; no X server is needed to get there.
    auto environment = Environment("");
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["HOME"] = "";
    environment["XDG_CONFIG_HOME"] = "";
    ChildProcess program({ORVEL_TEACHER_PROGRAM}, environment);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(30s), 1);
}

TEST_F(TeacherProgram, OnAnXServerItShowsOneWindowThatASecondStartRaisesAndTheBrokerCloses)
{
    ASSERT_TRUE(std::filesystem::exists(ORVEL_XVFB)) << "Xvfb is missing: run scripts/install-deps";
    const std::string display = StartXvfb();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    ChildProcess first({ORVEL_TEACHER_PROGRAM}, Environment(display));
    ASSERT_TRUE(first.Started());
    bool shown = false;
    for (int i = 0; i < 120 && !shown; ++i) {
        shown = ProgramWindowShown(display);
        if (!shown)
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(shown) << "no window of the program appeared";

    ChildProcess second({ORVEL_TEACHER_PROGRAM}, Environment(display));
    EXPECT_EQ(second.Wait(30s), 0);
    EXPECT_FALSE(first.Wait(0ms)) << "the first instance ended";

    // The broker's close request, as the broker sends it in the user's runtime folder.
    setenv("XDG_RUNTIME_DIR", (m_dir.Path() / "run").c_str(), 1);
    int handled = 0;
    for (int i = 0; i < 40 && handled < 1; ++i) {
        handled = platform::ipc::BroadcastMessage(kCloseMessage, 5s);
        if (handled < 1)
            std::this_thread::sleep_for(250ms);
    }
    EXPECT_GE(handled, 1);
    EXPECT_EQ(first.Wait(30s), 0);
}

// SIGTERM (a logout, a shutdown, a service manager), SIGINT (Ctrl+C in the
// terminal it was started from) and SIGHUP (that terminal closing).
//
// A class runs with a student whose computer is a saved member; the student
// changes its nickname, and that change waits to be written: the classroom's
// file cannot be written for a moment (a folder stands in its place), so its
// save failed and waits for the classroom's next write. Only the program's
// end writes it now. The folder is gone again; each test puts in the file's
// place what the end meets there.
class SignalledTeacherProgram : public TeacherProgram, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        m_program.reset();
        m_student.reset();
        TeacherProgram::TearDown();
    }

    void StartAClassWhoseNicknameWaits()
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(std::filesystem::exists(ORVEL_XVFB)) << "Xvfb is missing: run scripts/install-deps";
        ShareTheProgramsFolders();
        // The program writes its lines from Info on: that it acted on a
        // signal is one of them.
        ASSERT_TRUE(CTeacherRegSettings(true).SetLoggingLevel(log_severity_level::info));
        orvel::sim::CSimClassStudent::Options options;
        options.address = "127.0.0." + std::to_string(60 + GetParam());
        options.machineId = "SIM-SIGNALLED";
        options.machineName = u"PC-SIGNALLED";
        options.nickname = u"Ada";
        options.nodeId = 0x7600;

        // The default classroom starts with the program.
        ASSERT_TRUE(WithClassrooms([&](CTeacherClassroomManager& classrooms) {
            m_classroomId = StringToCString(classrooms.CreateClassroom(L"Room 7", L"", true, false));
            std::wstring studentId;
            EXPECT_TRUE(classrooms.AddStudent(m_classroomId, L"PC-SIGNALLED", inet_addr(options.address.c_str()),
                                              studentId));
            EXPECT_TRUE(classrooms.UpdateClassroom(m_classroomId));
        }));
        ASSERT_FALSE(m_classroomId.empty());
        for (const auto& entry : std::filesystem::directory_iterator(ClassroomsFolder()))
            if (entry.path().stem() == CStringToString(m_classroomId))
                m_file = entry.path();
        ASSERT_FALSE(m_file.empty()) << "no file of the classroom";

        const std::string display = StartXvfb();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        m_program = std::make_unique<ChildProcess>(std::vector<std::string>{ORVEL_TEACHER_PROGRAM},
                                                   Environment(display));
        ASSERT_TRUE(m_program->Started());

        m_student = std::make_unique<orvel::sim::CSimClassStudent>(options);
        const auto teacher = m_student->Discover(DiscoveryPort(), 60s);
        ASSERT_TRUE(teacher) << "the class did not start";
        ASSERT_TRUE(m_student->Join(*teacher, std::string(), ConnectorPort(), 30s));
        // The join is written as soon as it is taken; nothing else is to come.
        ASSERT_TRUE(orvel::test::WaitUntil(
            [&] { return TextOf(m_file).find("SIM-SIGNALLED") != std::string::npos; }, 30s));

        m_joined = TextOf(m_file);
        std::filesystem::remove(m_file);
        std::filesystem::create_directory(m_file);
        ASSERT_TRUE(m_student->Rename(u"Grace"));
        ASSERT_TRUE(orvel::test::WaitUntil(
            [&] { return LogHolds("Exception caught: {RepositoryLocalStorageManager.cpp:"); }, 30s))
            << "the nickname's save was not tried";
        std::filesystem::remove(m_file);
    }

    std::unique_ptr<ChildProcess> m_program;
    std::unique_ptr<orvel::sim::CSimClassStudent> m_student;
    std::wstring m_classroomId;
    std::filesystem::path m_file;
    std::string m_joined;  // the file as the join left it
};

std::string SignalName(const ::testing::TestParamInfo<int>& info)
{
    switch (info.param) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return std::to_string(info.param);
    }
}

// The file is back as the join left it: the signal ends the program with 0
// as closing its window does, and the file then holds the new nickname.
TEST_P(SignalledTeacherProgram, EndsItWith0AndWritesTheNicknameThatWaited)
{
    ASSERT_NO_FATAL_FAILURE(StartAClassWhoseNicknameWaits());
    std::ofstream(m_file, std::ios::binary) << m_joined;

    ASSERT_EQ(kill(m_program->Pid(), GetParam()), 0);
    EXPECT_EQ(m_program->Wait(60s), 0);
    m_student->Leave();

    std::wstring nickname;
    ASSERT_TRUE(WithClassrooms([&](CTeacherClassroomManager& classrooms) {
        std::list<std::shared_ptr<IOrvelEntityUser>> members;
        ASSERT_TRUE(classrooms.GetStudents(m_classroomId, members));
        ASSERT_EQ(members.size(), 1u);
        nickname = members.front()->GetNickname();
    }));
    EXPECT_EQ(CStringToString(nickname), "Grace");
}

// A pipe nobody reads stands in the file's place, as a home folder that does
// not answer: the end the signal starts hangs in the write of the nickname,
// after the window closed. The next signal ends the program at once: it dies
// of that signal.
TEST_P(SignalledTeacherProgram, ASecondOneEndsItAtOnceWhileItsEndHangs)
{
    ASSERT_NO_FATAL_FAILURE(StartAClassWhoseNicknameWaits());
    ASSERT_EQ(mkfifo(m_file.c_str(), 0600), 0);

    const int signal = GetParam();
    ASSERT_EQ(kill(m_program->Pid(), signal), 0);
    ASSERT_TRUE(orvel::test::WaitUntil(
        [&] { return LogHolds("COrvelTeacherApp::OnQuitSignal - signal " + std::to_string(signal) + ":"); }, 60s))
        << "the signal was not acted on";
    ASSERT_FALSE(m_program->Wait(0ms)) << "the end did not hang";
    ASSERT_EQ(kill(m_program->Pid(), signal), 0);
    ASSERT_TRUE(m_program->Wait(60s)) << "the second signal did not end it";
    EXPECT_EQ(m_program->EndingSignal(), signal);
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, SignalledTeacherProgram, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

// A first start has no classroom yet and says so in a message box over the
// window, whose own event loop runs: Ctrl+C ends the program all the same,
// the box first, with 0.
TEST_F(TeacherProgram, SigintWhileAMessageBoxIsOpenEndsItWith0)
{
    ASSERT_TRUE(std::filesystem::exists(ORVEL_XVFB)) << "Xvfb is missing: run scripts/install-deps";
    const std::string display = StartXvfb();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ChildProcess program({ORVEL_TEACHER_PROGRAM}, Environment(display));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return MessageBoxShown(display); }, 60s)) << "no message box showed";
    ASSERT_EQ(kill(program.Pid(), SIGINT), 0);
    EXPECT_EQ(program.Wait(60s), 0);
}

// The window of the program on `display` (its main window, the largest of
// its class), once the X server shows it.
std::optional<unsigned long> MainWindowOf(const std::string& display)
{
    ChildProcess tree({"/usr/bin/xwininfo", "-root", "-tree", "-display", display}, {});
    const std::regex line(R"((0x[0-9a-f]+) .*\("OrvelTeacher" "OrvelTeacher"\)\s+(\d+)x(\d+))");
    std::optional<unsigned long> found;
    int widest = 599;
    while (const auto text = tree.ReadLine(5s)) {
        std::smatch match;
        if (std::regex_search(*text, match, line) && std::stoi(match[2]) > widest) {
            widest = std::stoi(match[2]);
            found = std::stoul(match[1], nullptr, 16);
        }
    }
    return found;
}

// The soft limit on open descriptors of process `pid`, as its limits tell it.
std::optional<unsigned long long> SoftDescriptorLimitOf(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line))
        if (line.rfind("Max open files", 0) == 0) {
            unsigned long long soft = 0;
            if (std::sscanf(line.c_str() + 14, "%llu", &soft) == 1)
                return soft;
        }
    return std::nullopt;
}

std::size_t DescriptorsOf(pid_t pid)
{
    std::size_t count = 0;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Within a JPEG's and a smooth scaling's reach of 0xRRGGBB.
bool Near(QColor seen, std::uint32_t rgb)
{
    const QColor expected = QColor::fromRgb(QRgb(rgb));
    constexpr int kTolerance = 12;
    return seen.isValid() && std::abs(seen.red() - expected.red()) <= kTolerance &&
           std::abs(seen.green() - expected.green()) <= kTolerance &&
           std::abs(seen.blue() - expected.blue()) <= kTolerance;
}

// A point of `shot` amid a patch of colour `rgb` (a tile showing a screen
// of that colour); a null point when there is none.
QPoint PatchOf(const QImage& shot, std::uint32_t rgb)
{
    constexpr int kSide = 9;
    for (int y = kSide; y + kSide < shot.height(); y += 4)
        for (int x = kSide; x + kSide < shot.width(); x += 4) {
            if (!Near(shot.pixelColor(x, y), rgb))
                continue;
            bool patch = true;
            for (int dy = -kSide / 2; dy <= kSide / 2 && patch; ++dy)
                for (int dx = -kSide / 2; dx <= kSide / 2 && patch; ++dx)
                    patch = Near(shot.pixelColor(x + dx, y + dy), rgb);
            if (patch)
                return QPoint(x, y);
        }
    return QPoint();
}

// Two simulated students of the class at the program's tiles: how long each
// took to join, and each turn of their screens, how long after it went out
// the new screen reached its tile on the X server.
class ProgramClass {
public:
    // The screens of the two students turn from the first colour to the second and back.
    static constexpr std::uint32_t kColours[2][2] = {{0xFF0000, 0xFFFF00}, {0x00FF00, 0xFF00FF}};

    ProgramClass(const orvel::test::XServerGrab& grab, unsigned long window) : m_grab(grab), m_window(window) {}

    static orvel::sim::CSimClassStudent::Options Options(int i, std::uint64_t node)
    {
        orvel::sim::CSimClassStudent::Options options;
        options.address = "127.0.0." + std::to_string(71 + i);
        options.machineId = "SIM-DOOR-" + std::to_string(i + 1);
        const std::string name = "PC-DOOR-" + std::to_string(i + 1);
        options.machineName = std::u16string(name.begin(), name.end());
        options.nodeId = node + static_cast<std::uint64_t>(i);
        options.rgb = kColours[i][0];
        options.thumbnailInterval = 200ms;
        return options;
    }

    // Both students find the teacher, join (each join timed) and send their
    // screens; their tiles are then found in the window. False, with the
    // reason added, when one did not get so far.
    bool Attend(std::uint16_t discoveryPort, std::uint16_t connectorPort, std::uint16_t thumbnailPort,
                std::uint64_t node)
    {
        for (int i = 0; i < 2; ++i) {
            m_students[i] = std::make_unique<orvel::sim::CSimClassStudent>(Options(i, node));
            const auto teacher = m_students[i]->Discover(discoveryPort, 60s);
            const auto started = std::chrono::steady_clock::now();
            if (!teacher || !m_students[i]->Join(*teacher, std::string(), connectorPort, 60s)) {
                ADD_FAILURE() << "student " << i + 1 << " did not join";
                return false;
            }
            m_joins[i] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            if (!m_students[i]->StartScreen(*teacher, thumbnailPort)) {
                ADD_FAILURE() << "student " << i + 1 << " could not send its screen";
                return false;
            }
            m_turn[i] = 0;
        }
        // The tiles, once both show their students' screens.
        const bool found = orvel::test::WaitUntil(
            [&] {
                const QImage shot = m_grab.Window(m_window);
                for (int i = 0; i < 2; ++i)
                    m_at[i] = shot.isNull() ? QPoint() : PatchOf(shot, kColours[i][m_turn[i]]);
                return !m_at[0].isNull() && !m_at[1].isNull();
            },
            60s);
        if (!found)
            ADD_FAILURE() << "the students' screens did not reach their tiles";
        return found;
    }

    // Both screens turn: how long after it went out the slower reached its
    // tile; none, with a failure added, when one did not within `deadline`.
    std::optional<std::chrono::milliseconds> Turn(std::chrono::milliseconds deadline)
    {
        for (int i = 0; i < 2; ++i) {
            m_turn[i] ^= 1;
            m_students[i]->SetColor(kColours[i][m_turn[i]]);
        }
        std::array<std::optional<std::chrono::steady_clock::time_point>, 2> seen;
        orvel::test::WaitUntil(
            [&] {
                for (int i = 0; i < 2; ++i)
                    if (!seen[i] && Near(m_grab.Pixel(m_window, m_at[i]), kColours[i][m_turn[i]]))
                        seen[i] = std::chrono::steady_clock::now();
                // A student tells when its screen went out before it hands
                // it to the socket: one seen has its time.
                return seen[0] && seen[1];
            },
            deadline);
        std::chrono::milliseconds slower{0};
        for (int i = 0; i < 2; ++i) {
            const auto sent = m_students[i]->ColorSentAt(kColours[i][m_turn[i]]);
            if (!seen[i] || !sent) {
                ADD_FAILURE() << "student " << i + 1 << "'s new screen "
                              << (seen[i] ? "reached its tile, but the student had not told when it sent it"
                                          : "did not reach its tile");
                return std::nullopt;
            }
            slower = std::max(slower, std::chrono::duration_cast<std::chrono::milliseconds>(*seen[i] - *sent));
        }
        return slower;
    }

    void Leave()
    {
        for (auto& student : m_students)
            if (student)
                student->Leave();
    }

    std::chrono::milliseconds SlowerJoin() const { return std::max(m_joins[0], m_joins[1]); }

private:
    const orvel::test::XServerGrab& m_grab;
    const unsigned long m_window;
    std::array<std::unique_ptr<orvel::sim::CSimClassStudent>, 2> m_students;
    std::array<std::chrono::milliseconds, 2> m_joins{};
    std::array<int, 2> m_turn{};
    std::array<QPoint, 2> m_at;
};

TEST_F(TeacherProgram, RaisesItsDescriptorLimitAndOneComputerTricklingAtTheSessionPortKeepsNoStudentOut)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(std::filesystem::exists(ORVEL_XVFB)) << "Xvfb is missing: run scripts/install-deps";
    ShareTheProgramsFolders();
    // The two students are members of the default classroom, which starts with the program.
    ASSERT_TRUE(WithClassrooms([&](CTeacherClassroomManager& classrooms) {
        const std::wstring id = StringToCString(classrooms.CreateClassroom(L"Room 9", L"", true, false));
        for (int i = 0; i < 2; ++i) {
            const auto options = ProgramClass::Options(i, 0);
            std::wstring studentId;
            EXPECT_TRUE(classrooms.AddStudent(id, std::wstring(options.machineName.begin(), options.machineName.end()),
                                              inet_addr(options.address.c_str()), studentId));
        }
        EXPECT_TRUE(classrooms.UpdateClassroom(id));
    }));
    const std::string display = StartXvfb();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    // Started as a desktop session starts it: 1024 descriptors.
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_GT(own.rlim_max, 1024u) << "the hard limit leaves the program nothing to raise";
    rlimit desktop = own;
    desktop.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
    ChildProcess program({ORVEL_TEACHER_PROGRAM}, Environment(display));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_TRUE(program.Started());

    std::optional<unsigned long> window;
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return (window = MainWindowOf(display)).has_value(); }, 120s))
        << "no window of the program appeared";
    const auto soft = SoftDescriptorLimitOf(program.Pid());
    ASSERT_TRUE(soft);
    EXPECT_GT(*soft, 1024u) << "the program kept a desktop's soft descriptor limit";
    orvel::test::XServerGrab grab(display);
    ASSERT_TRUE(grab.IsOpen());

    // The class without the computer: how long the students take to join,
    // and a new screen to reach its tile.
    constexpr int kUsualTurns = 6;
    constexpr auto kTurnDeadline = 60s;
    ProgramClass usual(grab, *window);
    ASSERT_TRUE(usual.Attend(DiscoveryPort(), ConnectorPort(), m_ports[2], 0x7700));
    std::chrono::milliseconds usualTurn{0};
    std::size_t usualDescriptors = 0;
    for (int i = 0; i < kUsualTurns; ++i) {
        const auto turn = usual.Turn(kTurnDeadline);
        ASSERT_TRUE(turn);
        usualTurn = std::max(usualTurn, *turn);
        usualDescriptors = std::max(usualDescriptors, DescriptorsOf(program.Pid()));
    }
    const auto usualJoin = usual.SlowerJoin();
    usual.Leave();

    // The computer: 1100 connections to the session port every five seconds
    // (the door's deadline), each trickling a first message a byte a little
    // oftener than that, for a minute; the students start again meanwhile.
    constexpr auto kMinute = 60s;
    const auto attackStart = std::chrono::steady_clock::now();
    ChildProcess computer({ORVEL_DOOR_ATTACKER, "--to", std::to_string(ConnectorPort()), "--from", "127.0.0.66",
                           "--kind", "session", "--pattern", "trickle", "--connections", "1100", "--wave-ms", "5000",
                           "--interval-ms", "4000", "--attack-ms", "60000", "--run-ms", "120000"},
                          {});
    ASSERT_TRUE(computer.Started());
    const auto attacking = computer.ReadLine(60s);
    ASSERT_TRUE(attacking && *attacking == "attacking") << "the computer did not start";
    std::atomic<std::size_t> mostDescriptors{0};
    std::atomic<bool> watching{true};
    std::thread watch([&] {
        while (watching) {
            mostDescriptors = std::max(mostDescriptors.load(), DescriptorsOf(program.Pid()));
            std::this_thread::sleep_for(10ms);
        }
    });
    ProgramClass attacked(grab, *window);
    const bool attended = attacked.Attend(DiscoveryPort(), ConnectorPort(), m_ports[2], 0x7710);
    std::chrono::milliseconds attackedTurn{0};
    int turns = 0;
    while (attended && std::chrono::steady_clock::now() < attackStart + kMinute) {
        const auto turn = attacked.Turn(kTurnDeadline);
        if (!turn)
            break;
        attackedTurn = std::max(attackedTurn, *turn);
        ++turns;
    }
    watching = false;
    watch.join();
    computer.Kill();
    auto said = computer.ReadLine(1s);
    while (said && said->rfind("opened", 0) != 0)
        said = computer.ReadLine(1s);
    attacked.Leave();
    ASSERT_TRUE(attended);

    std::size_t opened = 0, refused = 0, closed = 0, pace = 0;
    if (said)
        std::sscanf(said->c_str(), "opened %zu, refused %zu, closed by the teacher %zu, at most %zu in a second",
                    &opened, &refused, &closed, &pace);
    std::printf("the computer: %s\nthe students joined in %lld ms without it, %lld ms with it; a new screen reached "
                "its tile within %lld ms without it, %lld ms with it (%d turns); the program held at most %zu "
                "descriptors with it, %zu without it\n",
                said ? said->c_str() : "(nothing said)", static_cast<long long>(usualJoin.count()),
                static_cast<long long>(attacked.SlowerJoin().count()), static_cast<long long>(usualTurn.count()),
                static_cast<long long>(attackedTurn.count()), turns, mostDescriptors.load(), usualDescriptors);
    EXPECT_GT(closed, 1100u) << "the computer's connections were not closed by the program";
    // A join connects to the port the computer holds: it may wait behind one
    // wave of the computer's connections, twice over, at the pace the
    // program closed them.
    const std::chrono::milliseconds backlog(pace ? static_cast<long long>(2000 * 1100 / pace) : 0);
    EXPECT_LE(attacked.SlowerJoin(), 20 * usualJoin + 2000ms + backlog);
    EXPECT_GE(turns, 1);
    EXPECT_LE(attackedTurn, 10 * usualTurn + 2000ms) << "the students' tiles went stale";
    // The door's waiting and not-joined connections of one computer, those
    // that came a moment ago included (16 and 48 of each), twice over,
    // beside what the class holds.
    EXPECT_LE(mostDescriptors.load(), usualDescriptors + 2 * (64 + 64));
}

}  // namespace
