// The teacher program as a user starts it: on an X server of the test's own
// (Xvfb at 96 dpi) its window appears, a second start brings that window to
// the front and ends with 0, and the session broker's close request ends the
// first with 0; without any display it says so in one line and ends with 1,
// and a start that fails ends with 1.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ipc/OrvelBroadcastMessage.h"
#include "tests/mfcext/ChildProcess.h"
#include "tests/mfcext/XvfbServer.h"
#include "tests/support/TempDir.h"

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
        // can hold one of them.
        const int base = 20000 + (getpid() % 500) * 10;
        const auto key = m_dir.Path() / "machine" / "Software/Korvan/OrvelTeacher/Settings";
        std::filesystem::create_directories(key);
        std::ofstream(key / "values.reg") << "\"ConnectorPort\"=dword:" << base << "\n\"DiscoveryPort\"=dword:"
                                          << base + 1 << "\n\"ThumbnailPort\"=dword:" << base + 2
                                          << "\n\"DemoPort\"=dword:" << base + 3 << "\n\"FileTransferPort\"=dword:"
                                          << base + 4 << "\n";
    }
    void TearDown() override
    {
        if (m_xvfb)
            m_xvfb->Kill();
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

    orvel::test::TempDir m_dir;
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

}  // namespace
