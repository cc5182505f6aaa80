/*
 * Runs helper programs as real processes and judges them by their output lines, exit codes and
 * saved pictures. The instance tests start the probe several times in one private runtime folder
 * and use its lines to know how far it has come. The screenshot tests start an X server, let a
 * program save pictures on its display, and then check the files. ChildProcess objects stop
 * whatever still runs when a test leaves early.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <QtGui/QImage>

#include "tests/mfcext/ChildProcess.h"
#include "tests/mfcext/XvfbServer.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;
using orvel::test::ChildProcess;

namespace {

class SingleInstance : public orvel::test::TempDirTest {
protected:
    // XDG_RUNTIME_DIR is required to be accessible to its owner alone.
    void SetUp() override { chmod(m_dir.Path().c_str(), 0700); }
    std::map<std::string, std::string> Environment() const
    {
        // All probes of a test share this folder, apart from those of the user's session. Leak
        // checking is off because a leak report would change the exit code that the tests compare.
        return {{"XDG_RUNTIME_DIR", m_dir.Str()}, {"QT_QPA_PLATFORM", "offscreen"},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }
};

}  // namespace

TEST_F(SingleInstance, ASecondProcessRaisesTheFirstsWindowAndEnds)
{
    ChildProcess first({ORVEL_INSTANCE_PROBE}, Environment());
    // Waiting for this line means the first probe has finished its check and made its window
    // before the second starts.
    ASSERT_EQ(first.ReadLine(20s), "first");

    ChildProcess second({ORVEL_INSTANCE_PROBE}, Environment());
    EXPECT_EQ(second.ReadLine(20s), "second");
    // The probe returns 3 when it finds an earlier instance.
    EXPECT_EQ(second.Wait(20s), 3);

    // Printed only when the first probe's minimised window has been restored, after which that
    // probe exits with 0.
    EXPECT_EQ(first.ReadLine(20s), "raised");
    EXPECT_EQ(first.Wait(20s), 0);

    // The first one has ended: the next start is a first instance again.
    ChildProcess third({ORVEL_INSTANCE_PROBE}, Environment());
    EXPECT_EQ(third.ReadLine(20s), "first");
}

TEST_F(SingleInstance, WithoutTheFirstsWindowTheSecondStillEndsAndSaysSo)
{
    ChildProcess first({ORVEL_INSTANCE_PROBE, "--no-window"}, Environment());
    ASSERT_EQ(first.ReadLine(20s), "first");

    ChildProcess second({ORVEL_INSTANCE_PROBE}, Environment());
    // The probe prints log lines as "log <level> <text>". This one is written during the check, so
    // it comes before "second"; the text must match letter for letter.
    EXPECT_EQ(second.ReadLine(20s), "log 3 COrvelWinApp::FindPrevInstance - another instance of the apllication "
                                    "started but couldn't find the window");
    EXPECT_EQ(second.ReadLine(5s), "second");
    // The first probe is still running here and is stopped by its destructor.
    EXPECT_EQ(second.Wait(20s), 3);
}

// A server that names its display and is gone before any client got in: the
// display is not handed out, so no test starts a program on a dead display.
TEST(XvfbServer, ADisplayThatTookNoClientIsNotHandedOut)
{
    orvel::test::TempDir dir;
    const auto fake = dir / "names-a-display";
    // The script writes a display number to the descriptor given as its second argument and exits.
    // The temporary stream closes at the end of the statement, so the file is complete and no
    // longer open for writing when it is run.
    std::ofstream(fake) << "#!/bin/bash\n# -displayfd N ...\necho 4999 >&\"$2\"\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    std::unique_ptr<ChildProcess> server;
    EXPECT_EQ(StartXvfb(fake.string(), server, "64x64x24"), "");
}

namespace {

// Counts pixels of exactly `color`.
int Count(const QImage& image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

}  // namespace

TEST(Screenshot, APanelWithAHoverButtonOnARealXServer)
{
    ASSERT_TRUE(std::filesystem::exists(ORVEL_XVFB)) << "Xvfb is missing: run scripts/install-deps";
    std::unique_ptr<ChildProcess> server;
    // The screen is larger than the biggest window of these tests, 1350 by 900.
    const std::string display = StartXvfb(ORVEL_XVFB, server, "2000x1400x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    auto& xvfb = *server;

    const std::filesystem::path folder = ORVEL_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    // Pictures from an earlier run must go, or they could pass for this run's result.
    std::filesystem::remove(folder / "panel-96dpi.png");
    std::filesystem::remove(folder / "panel-144dpi.png");
    // Declared after `server`, so on an early return the program is stopped before its display is.
    ChildProcess shot({ORVEL_PANEL_SCREENSHOT, folder.string()},
                      {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(shot.Wait(60s), 0);
    xvfb.Kill();

    const QImage at96(QString::fromStdString((folder / "panel-96dpi.png").string()));
    const QImage at144(QString::fromStdString((folder / "panel-144dpi.png").string()));
    // A missing or unreadable file loads as an empty image and fails here, before pixels are
    // counted. 144 / 96 = 1.5, so 420 by 190 becomes 630 by 285.
    ASSERT_EQ(at96.size(), QSize(420, 190));
    ASSERT_EQ(at144.size(), QSize(630, 285));
    for (const auto* image : {&at96, &at144}) {
        // A third of the smaller picture is 420 * 190 / 3 = 26600 pixels. A button there covers
        // 100 * 34 = 3400, so 1000 leaves room for its text and edges.
        EXPECT_GT(Count(*image, QColor(0xF7, 0xF7, 0xF7)), image->width() * image->height() / 3);  // panel
        EXPECT_GT(Count(*image, QColor(0x94, 0xBC, 0x49)), 1000);  // the hovered OK button
        EXPECT_GT(Count(*image, QColor(0xC1, 0xC1, 0xC1)), 1000);  // Cancel
    }
}

TEST(Screenshot, TheControlsPageAt96And144DpiShowsNoneOfTheKnownDefects)
{
    ASSERT_TRUE(std::filesystem::exists(ORVEL_XVFB)) << "Xvfb is missing: run scripts/install-deps";
    std::unique_ptr<ChildProcess> server;
    const std::string display = StartXvfb(ORVEL_XVFB, server, "2000x1400x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    const std::filesystem::path folder = ORVEL_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    for (const char* name : {"controls-96dpi.png", "controls-144dpi.png"})
        std::filesystem::remove(folder / name);
    // The page checks its own pixels (see ControlsScreenshot.cpp) and says which check failed.
    ChildProcess shot({ORVEL_CONTROLS_SCREENSHOT, folder.string()},
                      {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    // Exit code 0 carries the result of the page's own checks; the sizes below show only that both
    // pictures were written at the right scale.
    EXPECT_EQ(shot.Wait(60s), 0);
    server->Kill();
    // 900 by 600 at 96 DPI becomes 1350 by 900 at 144.
    EXPECT_EQ(QImage(QString::fromStdString((folder / "controls-96dpi.png").string())).size(), QSize(900, 600));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "controls-144dpi.png").string())).size(), QSize(1350, 900));
}
