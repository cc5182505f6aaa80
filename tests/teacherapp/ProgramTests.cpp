// The teacher program as a user starts it: on an X server of the test's own
// (Xvfb at 96 dpi) its window appears, a second start brings that window to
// the front and ends with 0, and the session broker's close request ends the
// first with 0; without any display it says so in one line and ends with 1,
// and a start that fails ends with 1. SIGTERM, SIGINT and SIGHUP end it as
// closing its window does: with 0, and with what waited to be saved written;
// the next one, while that end hangs, ends it at once: it dies of it.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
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

}  // namespace
