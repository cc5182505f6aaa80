// The fixture of the teacher application's end-to-end tests, shared by their
// files: the application object starts in this process on the tests' own X
// server at 96 dpi, with its ports, monitor, links, message boxes and a saved
// default classroom set up first; simulated students join it. Pictures are
// taken from the X server.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiTypes.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/COrvelTeacherApp.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "tests/support/FreePort.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/Wait.h"
#include "tests/teacherapp-e2e/EndToEndSession.h"
#include "tests/teacherapp-e2e/XServerGrab.h"
#include "tools/student-sim/SimClassStudent.h"
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"

namespace orvel::test {

using namespace std::chrono_literals;
using orvel::sim::CSimClassStudent;

// A colour as the user interface writes it (0x00BBGGRR).
inline QColor Ref(std::uint32_t bgr)
{
    return ui::ToQColor(ui::ColorFromRef(bgr));
}

// Within a JPEG's and a smooth scaling's reach of `expected`.
inline bool Near(QColor seen, QColor expected, int tolerance = 10)
{
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance &&
           std::abs(seen.blue() - expected.blue()) <= tolerance;
}

inline std::string Describe(QColor color)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red(), color.green(), color.blue());
    return text;
}

// The share of the pixels of `area` that are `color`.
inline double Share(const QImage& image, const QRect& area, QColor color)
{
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return 0;
    int hits = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            hits += image.pixelColor(x, y) == color;
    return double(hits) / (double(inside.width()) * inside.height());
}

// The first three students' screen colours.
using Colours = std::array<std::uint32_t, 3>;

// How long after it was sent each of the first three students' new screen
// reached the X server in a turn; none for one that did not by the turn's
// deadline, or that did while its student had not told when it sent it.
struct Lateness {
    std::array<std::optional<std::chrono::milliseconds>, 3> late;
    std::array<bool, 3> seen{};
    std::chrono::milliseconds deadline{0};

    const std::optional<std::chrono::milliseconds>& operator[](std::size_t i) const { return late[i]; }
    auto begin() const { return late.begin(); }
    auto end() const { return late.end(); }
    // Why student i's screen has no lateness.
    std::string Missing(std::size_t i) const
    {
        return seen[i] ? "its new screen reached the tile, but the student had not told when it sent it"
                       : "its new screen did not reach the tile within " + std::to_string(deadline.count()) + " ms";
    }
    // Student i's lateness in a line of figures.
    std::string Described(std::size_t i) const
    {
        if (late[i])
            return std::to_string(late[i]->count()) + " ms";
        return seen[i] ? "(seen, no send time)" : "(not in time)";
    }
};

class TeacherAppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        ASSERT_FALSE(Session().display.empty()) << "no X server: Xvfb is missing (scripts/install-deps) or did not start";
        ASSERT_TRUE(m_grab.IsOpen());
        // The application's single-instance name is held for the life of the
        // process by the first that took it: each test's application takes it
        // in a runtime folder of its own.
        static int tests = 0;
        const auto runtime = Session().root / ("run-" + std::to_string(++tests));
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        // Ports below the automatic range, so no connection of the system's
        // can hold one of them.
        m_ports = {FreeTestPort(), FreeTestPort(), FreeTestPort(), FreeTestPort(), FreeTestPort()};
        for (auto port : m_ports)
            ASSERT_NE(port, 0);
        const auto key = Session().root / "machine" / "Software/Korvan/OrvelTeacher/Settings";
        std::filesystem::create_directories(key);
        std::ofstream(key / "values.reg") << "\"ConnectorPort\"=dword:" << m_ports[0] << "\n\"DiscoveryPort\"=dword:"
                                          << m_ports[1] << "\n\"ThumbnailPort\"=dword:" << m_ports[2]
                                          << "\n\"DemoPort\"=dword:" << m_ports[3] << "\n\"FileTransferPort\"=dword:"
                                          << m_ports[4] << "\n";

        // The monitor is the X server's own screen, told rather than read.
        ui::SetScreenSource(
            ui::ScriptedScreens::Single(EndToEndSession::kScreenWidth, EndToEndSession::kScreenHeight, 96.0f));
        ui::SetUrlOpenerForTests([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        ui::SetMessageBoxScript([this](const ui::MessageBoxRequest& request) {
            m_boxes.push_back(request.text);
            return ui::kIdOk;
        });
        // The language module beside the program, as the program finds it.
        ui::SetExecutablePathForTests((std::filesystem::path(ORVEL_PROGRAM_DIR) / "OrvelTeacher").string());

        // The saved classroom, made the default before the program starts.
        const auto settings = std::make_shared<CTeacherSettings>();
        const std::string folder = COrvelTeacherApp::GetClassroomsFolder(settings->GetAppDataSubfolder());
        ASSERT_FALSE(folder.empty());
        auto maker = std::make_shared<CTeacherClassroomManager>();
        ASSERT_TRUE(maker->Init(StringToCString(folder), settings));
        m_classroomId = StringToCString(maker->CreateClassroom(L"Room 12", L"Third floor", true, false));
        maker->Stop();
        ASSERT_FALSE(m_classroomId.empty());
    }

    void TearDown() override
    {
        // What the teacher writes from here on is of the students' leaving
        // and its own closing, not of the test's body.
        const std::size_t bodyLines = m_log.Lines().size();
        for (auto& student : m_students)
            student->Leave();
        if (m_pApp) {
            if (auto* frame = m_pApp->GetMainFrame())
                frame->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            m_pApp->ExitInstance();
            m_pApp.reset();
        }
        ui::SetMessageBoxScript(nullptr);
        ui::SetUrlOpenerForTests(nullptr);
        ui::SetScreenSource(nullptr);
        ui::SetExecutablePathForTests("");
        // A failed test tells what the program warned of, the first lines
        // only (a flood may have made it warn of every message): those of
        // the test's body, then those of its ending apart.
        if (HasFailure()) {
            const auto lines = m_log.Lines();
            const auto split = lines.begin() + std::ptrdiff_t(std::min(bodyLines, lines.size()));
            PrintWarnings("while the test ran", lines.begin(), split);
            PrintWarnings("as the students left and the application closed", split, lines.end());
        }
    }

    static void PrintWarnings(const char* when, std::vector<LogCapture::Line>::const_iterator first,
                              std::vector<LogCapture::Line>::const_iterator last)
    {
        constexpr std::size_t kMostLines = 100;
        std::printf("the teacher's warnings and errors %s:\n", when);
        std::size_t lines = 0;
        for (auto line = first; line != last; ++line)
            if ((line->first == log::Warning || line->first == log::Error) && lines++ < kMostLines)
                std::printf("log %d: %s\n", line->first, line->second.c_str());
        if (lines > kMostLines)
            std::printf("(and %zu further warnings and errors)\n", lines - kMostLines);
    }

    CMainFrame& Frame() { return *m_pApp->GetMainFrame(); }
    ui::RibbonControl* Control(unsigned group, unsigned id) { return Frame().GetRibbonBar()->FindControl(group, id); }
    bool Wait(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWaitCeiling)
    {
        return QTest::qWaitFor(condition, int(timeout.count()));
    }
    int ClassState() { return Frame().GetActiveDocument()->m_nClassroomState; }
    // The class-code dialog, opened as a teacher opens it: its button is
    // clicked once it is offered. Null, the test failed, when it does not show.
    CShowClassCodeDlg* OpenClassCode()
    {
        auto* button = Control(teacher::ribbon::ID_GROUP_STUDENTS, teacher::ribbon::ID_SHOW_CLASS_CODE);
        if (!button || !Wait([&] { return button->IsCommandEnabled(); })) {
            ADD_FAILURE() << "the class-code button is not offered";
            return nullptr;
        }
        button->Click();
        CShowClassCodeDlg& dialog = Frame().ShowClassCodeDlg();
        if (!Wait([&] { return dialog.isVisible(); })) {
            ADD_FAILURE() << "the class-code dialog does not show";
            return nullptr;
        }
        return &dialog;
    }

    // The application starts, its window shows, and the default classroom's
    // class runs (it starts by itself).
    void StartApplication()
    {
        m_pApp = std::make_unique<COrvelTeacherApp>();
        ASSERT_TRUE(m_pApp->InitInstance());
        ASSERT_TRUE(m_pApp->GetMainFrame());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
        ASSERT_TRUE(Wait([&] { return ClassState() == eStarted; })) << "state " << ClassState();
    }

    // StartApplication, and the running class's code in `code`, as students type it.
    void StartApplicationForCode(std::string& code)
    {
        ASSERT_NO_FATAL_FAILURE(StartApplication());
        const auto manager = m_pApp->GetTeacherClassroomManager();
        ASSERT_TRUE(manager);
        std::wstring wideCode;
        ASSERT_TRUE(manager->GetClassroomCode(m_classroomId, wideCode));
        code = CStringToString(wideCode);
    }

    // A simulated student on 127.0.0.(2 + i), its machine named after `name`.
    static CSimClassStudent::Options StudentOptions(int i, const std::string& name, std::uint32_t rgb,
                                                    std::uint64_t nodeBase)
    {
        CSimClassStudent::Options options;
        options.address = "127.0.0." + std::to_string(2 + i);
        options.machineId = "SIM-" + name;
        options.machineName = u"PC-" + std::u16string(name.begin(), name.end());
        options.nodeId = nodeBase + std::uint64_t(i);
        options.rgb = rgb;
        options.thumbnailInterval = 200ms;
        return options;
    }

    // Grabs `window` from the X server until `check` holds of the picture
    // (painting reaches the server a little after it was asked for) or the
    // time runs out; the last picture is written as `name`.png.
    QImage Grab(QWidget& window, const std::string& name, const std::function<bool(const QImage&)>& check)
    {
        QImage shot;
        Wait([&] {
            shot = m_grab.Window(window.winId());
            return !shot.isNull() && check(shot);
        }, 10s);
        const std::filesystem::path folder = std::filesystem::path(ORVEL_SCREENSHOT_DIR) / "teacherapp";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / (name + ".png")).string()))) << name;
        return shot;
    }

    // Students made from `options` hear the announce, join with `code` and
    // send their screens (live-view frames too with `liveView`); the window
    // keeps answering while they find their way. False, with the reason
    // added to the test's failures, when one of them did not get in.
    bool Attend(const std::vector<CSimClassStudent::Options>& options, const std::string& code, bool liveView = false)
    {
        const std::uint16_t discoveryPort = m_ports[1], connectorPort = m_ports[0], thumbnailPort = m_ports[2];
        const std::size_t first = m_students.size();
        for (const auto& option : options)
            m_students.push_back(std::make_unique<CSimClassStudent>(option));
        std::vector<std::optional<std::string>> teachers(options.size());
        std::vector<std::thread> roads;
        std::atomic<std::size_t> done{0};
        for (std::size_t i = 0; i < options.size(); ++i)
            roads.emplace_back([&, i, student = m_students[first + i].get()] {
                auto teacher = student->Discover(discoveryPort, 20s);
                if (teacher && student->Join(*teacher, code, connectorPort, 20s))
                    teachers[i] = teacher;
                ++done;
            });
        Wait([&] { return done == options.size(); }, 45s);
        for (auto& road : roads)
            road.join();
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (!teachers[i] || !m_students[first + i]->StartScreen(*teachers[i], thumbnailPort, liveView)) {
                ADD_FAILURE() << options[i].machineId << " did not join";
                return false;
            }
        }
        return true;
    }

    // The centre of the student tile whose centre in `shot` (of the main
    // window) is near `colour`; a null point when there is none.
    QPoint TileShowing(const QImage& shot, QColor colour)
    {
        auto& tiles = Frame().ThumbnailsView()->Tiles();
        for (const auto& tile : tiles.GetTilesList()) {
            const auto& r = tile->GetRect();
            const QPoint centre = tiles.mapTo(&Frame(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            if (Near(shot.pixelColor(centre), colour))
                return centre;
        }
        return QPoint();
    }

    // The first screens of the three ordinary students, red, green and blue.
    static constexpr Colours kOrdinaryScreens = {0xFF0000, 0x00FF00, 0x0000FF};

    // Three ordinary students, ONE, TWO and THREE, their screens
    // kOrdinaryScreens and their node ids from `nodes`, join with `code`.
    bool AttendOrdinaryStudents(const std::string& code, std::uint64_t nodes)
    {
        return Attend({StudentOptions(0, "ONE", kOrdinaryScreens[0], nodes),
                       StudentOptions(1, "TWO", kOrdinaryScreens[1], nodes),
                       StudentOptions(2, "THREE", kOrdinaryScreens[2], nodes)},
                      code);
    }

    // Where the first three students' screens of `rgb` show (m_at); false
    // when one is not in the tiles. `shot` names the picture they are looked
    // for in.
    bool FindScreens(const Colours& rgb, const std::string& shot)
    {
        const auto found = [&](const QImage& picture) {
            for (std::size_t i = 0; i < 3; ++i)
                m_at[i] = TileShowing(picture, QColor::fromRgb(QRgb(rgb[i])));
            return std::none_of(m_at.begin(), m_at.end(), [](const QPoint& p) { return p.isNull(); });
        };
        return found(Grab(Frame(), shot, found));
    }

    // Where the first three students' screens of `rgb` show (m_at), and the
    // id of the tile named `fourth` (`fourthId`); false when one is not in
    // the tiles. `shot` names the picture they are looked for in.
    bool FindTiles(const Colours& rgb, const std::wstring& fourth, const std::string& shot, std::wstring& fourthId)
    {
        if (!FindScreens(rgb, shot))
            return false;
        fourthId.clear();
        for (const auto& tile : Frame().ThumbnailsView()->Tiles().GetTilesList())
            if (tile->GetName() == fourth)
                fourthId = tile->GetID();
        return !fourthId.empty();
    }

    // The first three students' screens turn `rgb`: how long after it was
    // sent each new screen reached its tile (m_at) on the X server, within
    // `deadline` (a failure bound, not a measurement).
    Lateness Turn(const Colours& rgb, std::chrono::milliseconds deadline)
    {
        using Clock = std::chrono::steady_clock;
        CMainFrame& frame = Frame();
        for (std::size_t i = 0; i < 3; ++i)
            m_students[i]->SetColor(rgb[i]);
        std::array<std::optional<Clock::time_point>, 3> seen;
        // One pixel of each tile at a time, so that the look itself costs next to nothing.
        Wait([&] {
            bool all = true;
            for (std::size_t i = 0; i < 3; ++i) {
                if (seen[i])
                    continue;
                const QColor pixel = m_grab.Pixel(frame.winId(), m_at[i]);
                if (pixel.isValid() && Near(pixel, QColor::fromRgb(QRgb(rgb[i]))))
                    seen[i] = Clock::now();
                else
                    all = false;
            }
            return all;
        }, deadline);
        // A student tells the time of its colour before it hands the frame
        // to the socket, so one seen has its time, asked once.
        Lateness late;
        for (std::size_t i = 0; i < 3; ++i) {
            late.seen[i] = seen[i].has_value();
            const auto sent = m_students[i]->ColorSentAt(rgb[i]);
            if (sent && seen[i])
                late.late[i] = std::chrono::duration_cast<std::chrono::milliseconds>(*seen[i] - *sent);
        }
        late.deadline = deadline;
        return late;
    }

    // The slowest screen of a turn; none (a failure added, naming `when`)
    // when one of them has no lateness.
    static std::optional<std::chrono::milliseconds> Slowest(const Lateness& late, const std::string& when)
    {
        for (std::size_t i = 0; i < 3; ++i)
            if (!late[i]) {
                ADD_FAILURE() << "student " << i + 1 << ", " << when << ": " << late.Missing(i);
                return std::nullopt;
            }
        return std::max({*late[0], *late[1], *late[2]});
    }

    // The live-view window on show, once there is one; null (the test
    // failed) when none shows.
    CLiveViewDisplayFeatureWnd* ShownLiveView()
    {
        CLiveViewDisplayFeatureWnd* shown = nullptr;
        EXPECT_TRUE(Wait([&] {
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* window = dynamic_cast<CLiveViewDisplayFeatureWnd*>(widget); window && window->isVisible())
                    shown = window;
            return shown != nullptr;
        })) << "no live-view window";
        return shown;
    }

    // The grey tile (a flat grey screen's) is selected with the mouse and
    // its live view opened, moved to the screen's far corner, out of the way
    // of the other tiles. `shot` names the picture the tile is looked for in;
    // `at`, when given, is told where the tile shows.
    void OpenTheLiveViewOfTheGreyTile(const std::string& shot, QPoint* at = nullptr)
    {
        CMainFrame& frame = Frame();
        auto& tiles = frame.ThumbnailsView()->Tiles();
        QPoint grey;
        Grab(frame, shot, [&](const QImage& picture) {
            grey = TileShowing(picture, QColor(0x80, 0x80, 0x80));
            return !grey.isNull();
        });
        ASSERT_FALSE(grey.isNull()) << "no grey tile";
        if (at)
            *at = grey;
        QTest::mouseClick(&tiles, Qt::LeftButton, {}, tiles.mapFrom(&frame, grey));
        auto* liveButton = Control(teacher::ribbon::ID_GROUP_PRESENTATION, teacher::ribbon::ID_PRESENTATION_VIEW);
        ASSERT_TRUE(liveButton);
        ASSERT_TRUE(Wait([&] { return liveButton->IsCommandEnabled(); }));
        liveButton->Click();
        CLiveViewDisplayFeatureWnd* live = ShownLiveView();
        ASSERT_TRUE(live);
        live->move(EndToEndSession::kScreenWidth - live->frameGeometry().width(),
                   EndToEndSession::kScreenHeight - live->frameGeometry().height());
    }

    XServerGrab m_grab{Session().display};
    LogCapture m_log;
    std::vector<std::uint16_t> m_ports;
    std::wstring m_classroomId;
    std::unique_ptr<COrvelTeacherApp> m_pApp;
    std::vector<std::string> m_opened;
    std::vector<std::wstring> m_boxes;
    std::vector<std::unique_ptr<CSimClassStudent>> m_students;
    // Where the first three students' tiles show, as FindTiles found them.
    std::array<QPoint, 3> m_at;
};

}  // namespace orvel::test
