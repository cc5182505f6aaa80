// The teacher application end to end runs on an X server of its own: this
// main starts Xvfb at 96 dpi, points the process's folders (configuration,
// data, runtime, both registry hives) at a temporary folder, and only then
// makes the Qt application on that display. Listing the tests starts nothing.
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
#include "tests/mfcext/XvfbServer.h"
#include "tests/support/TempDir.h"
#include "tests/teacherapp-e2e/EndToEndSession.h"

namespace orvel::test {

EndToEndSession& Session()
{
    static EndToEndSession session;
    return session;
}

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
        session.display = StartXvfb(ORVEL_XVFB, xvfb,
                                    std::to_string(EndToEndSession::kScreenWidth) + "x" +
                                        std::to_string(EndToEndSession::kScreenHeight) + "x24",
                                    {"-dpi", "96"});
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
