// OrvelTeacher: the teacher application. One optional argument names the
// classroom to open (the text after the last path separator is its id).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "platform/base/OrvelDescriptors.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/QuitSignals.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/ui/COrvelTeacherApp.h"

namespace {

constexpr const char* kUsage = "usage: OrvelTeacher [CLASSROOM] | --help | --version\n";
// A desktop session starts a program with 1024 descriptors; a class holds a
// few connections per student, and the door keeps what strangers hold far
// below this.
constexpr std::uint64_t kDescriptorLimit = 65536;

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs("OrvelTeacher shows the students of a classroom and lets the teacher guide them.\n"
                       "CLASSROOM is the id of a saved classroom (or a path ending in it); without one the\n"
                       "default classroom opens.\n", stdout);
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("OrvelTeacher %s\n", ORVEL_PRODUCT_VERSION);
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "OrvelTeacher: unknown option \"%s\"\n%s", argument.c_str(), kUsage);
            return 2;
        }
        arguments.push_back(StringToCString(argument));
    }
    if (arguments.size() > 1) {
        std::fprintf(stderr, "OrvelTeacher: one classroom at most\n%s", kUsage);
        return 2;
    }

    orvel::platform::RaiseDescriptorLimit(kDescriptorLimit);

    // Without a display Qt would abort; say what is missing instead.
    const std::string missing = orvel::teacher::MissingDisplayLine();
    if (!missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    // The screen capture speaks X11: on a Wayland desktop the window goes
    // through its X server too, unless a Qt platform was chosen.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if ((!platform || !*platform) && display && *display)
        setenv("QT_QPA_PLATFORM", "xcb", 1);

    // From here on a logout, a shutdown or Ctrl+C ends the program as closing
    // its window does, and what waits to be saved is written; a signal that
    // comes before the application can act on it waits for it.
    orvel::ui::QuitSignals heldSignals;
    orvel::ui::PrepareGuiProcess();
    QApplication qt(argc, argv);
    // A start that failed ends with COrvelTeacherApp::kStartFailed; one that
    // only raised the running instance ends with 0.
    COrvelTeacherApp app;
    app.SetArguments(arguments);
    return app.Run();
}
