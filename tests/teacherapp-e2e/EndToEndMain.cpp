// The teacher application end to end runs on an X server of its own: this
// main starts Xvfb at 96 dpi, points the process's folders (configuration,
// data, runtime, both registry hives) at a temporary folder, and only then
// makes the Qt application on that display. Listing the tests starts nothing.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QtWidgets/QApplication>

#include "platform/ui/AppBase.h"
#include "tests/mfcext/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/teacherapp-e2e/EndToEndSession.h"

namespace orvel::test {

EndToEndSession& Session()
{
    static EndToEndSession session;
    return session;
}

namespace {

// Xvfb picks a free display itself and writes its number to the pipe; ":N",
// or empty when it did not start.
std::string StartXvfb(std::unique_ptr<ChildProcess>& server)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{ORVEL_XVFB, "-displayfd", std::to_string(pipeFds[1]), "-nolisten", "tcp", "-dpi", "96",
                                 "-screen", "0", std::to_string(EndToEndSession::kScreenWidth) + "x" +
                                                     std::to_string(EndToEndSession::kScreenHeight) + "x24"},
        std::map<std::string, std::string>{}, pipeFds[1]);
    close(pipeFds[1]);
    std::string number;
    pollfd fd{pipeFds[0], POLLIN, 0};
    char chunk[32];
    while (server->Started() && number.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
        const auto n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        number.append(chunk, std::size_t(n));
    }
    close(pipeFds[0]);
    number = number.substr(0, number.find('\n'));
    return number.empty() ? std::string() : ":" + number;
}

}  // namespace
}  // namespace orvel::test

int main(int argc, char** argv)
{
    using namespace orvel::test;
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    auto& session = Session();
    TempDir folder;
    session.root = folder.Path();
    for (const char* sub : {"home", "config", "data", "state", "run", "machine", "user"})
        std::filesystem::create_directories(folder.Path() / sub);
    chmod((folder.Path() / "run").c_str(), 0700);
    const auto at = [&](const char* sub) { return (folder.Path() / sub).string(); };
    setenv("HOME", at("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", at("config").c_str(), 1);
    setenv("XDG_DATA_HOME", at("data").c_str(), 1);
    setenv("XDG_STATE_HOME", at("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", at("run").c_str(), 1);
    setenv("ORVEL_REGISTRY_MACHINE_ROOT", at("machine").c_str(), 1);
    setenv("ORVEL_REGISTRY_USER_ROOT", at("user").c_str(), 1);

    std::unique_ptr<ChildProcess> xvfb;
    if (std::filesystem::exists(ORVEL_XVFB))
        session.display = StartXvfb(xvfb);
    if (!session.display.empty()) {
        setenv("DISPLAY", session.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
    } else {
        // The tests say what is missing; Qt needs some platform to start on.
        std::fprintf(stderr, "Xvfb did not start (is it installed? scripts/install-deps)\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    int result = 1;
    {
        orvel::ui::PrepareGuiProcess();
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (xvfb)
        xvfb->Kill();
    return result;
}
