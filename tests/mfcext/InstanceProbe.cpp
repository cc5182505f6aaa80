// A program on the application base that checks for a previous instance:
// "second" and exit code 3 when one runs; otherwise "first", a minimised main
// window of the teacher's window class, and "raised" (exit 0) once a later
// instance has restored it. With --no-window it shows no window.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/Window.h"
#include "uikit/mfcext/COrvelWinApp.h"

namespace {

class ProbeApp : public COrvelWinApp {
public:
    using COrvelWinApp::FindPrevInstance;
};

class PrintLines : public orvel::log::ILogCapture {
public:
    void OnLine(int level, const std::string& text) override
    {
        std::printf("log %d %s\n", level, text.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    orvel::ui::PrepareGuiProcess();
    QApplication qapp(argc, argv);
    const bool withWindow = !(argc > 1 && std::strcmp(argv[1], "--no-window") == 0);
    auto lines = std::make_shared<PrintLines>();
    orvel::log::GetOrvelLogger().AddCapture(lines);

    ProbeApp app;
    if (app.FindPrevInstance(L"{609B35DA-24DA-4024-A35F-D54CCC4DDF2E}", L"[Orvel] TEACHER MAIN WINDOW")) {
        std::printf("second\n");
        return 3;
    }
    orvel::ui::Window mainWindow;
    orvel::ui::SetWindowClass(&mainWindow, "[Orvel] TEACHER MAIN WINDOW");
    if (withWindow)
        mainWindow.showMinimized();
    std::printf("first\n");
    std::fflush(stdout);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (withWindow && mainWindow.isVisible() && !mainWindow.isMinimized()) {
            std::printf("raised\n");
            std::fflush(stdout);
            qapp.exit(0);
        }
    });
    poll.start(10);
    QTimer::singleShot(30000, [&] { qapp.exit(1); });
    const int code = qapp.exec();
    orvel::log::GetOrvelLogger().RemoveCapture(lines);
    return code;
}
