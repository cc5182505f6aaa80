// The teacher application as a teacher runs it, on an X server of the test's
// own at 96 dpi: the application object starts in this process with its
// default classroom (a saved one, not open enrolment), three simulated
// students on 127.0.0.2-4 hear its announce and join with the code the
// class-code dialog shows, and their red, green and blue screens come up in
// the tiles; one tile is selected and its live view opened; the blank screen
// and the demo reach every student; the class stops. Pictures of the main
// window, the classroom page, the live-view window and the class-code dialog
// are taken from the X server, written under the build folder and checked.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <optional>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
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
#include "teacher/ui/CClassroomManagerDlg.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/COrvelBackstageView.h"
#include "teacher/ui/COrvelTeacherApp.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "teacher/ui/TeacherUpdateHints.h"
#include "tests/support/FreePort.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/teacherapp-e2e/EndToEndSession.h"
#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "tests/teacherapp-e2e/XServerGrab.h"
#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"
#include "uikit/tiles/CTile.h"
#include "uikit/tiles/TilesMessages.h"

using namespace std::chrono_literals;
using namespace orvel::teacher::ribbon;
using orvel::sim::CSimClassStudent;
using orvel::sim::CSimDemoViewer;

namespace orvel::test {
namespace {

struct StudentSpec {
    const char* name;
    std::uint32_t rgb;  // the student's screen, 0xRRGGBB
    QColor color;
};
const StudentSpec kStudents[] = {
    {"RED", 0xFF0000, QColor(0xFF, 0x00, 0x00)},
    {"GREEN", 0x00FF00, QColor(0x00, 0xFF, 0x00)},
    {"BLUE", 0x0000FF, QColor(0x00, 0x00, 0xFF)},
};

TEST_F(TeacherAppEndToEnd, ThreeStudentsJoinWithTheShownCodeShowTheirScreensAndFollowTheTeacher)
{
    // The default classroom opens and its class starts by itself.
    ASSERT_NO_FATAL_FAILURE(StartApplication());
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(m_pApp->GetOpenClassroomId(), m_classroomId);
    EXPECT_TRUE(m_boxes.empty()) << "a message box stood in the way";

    // The class code, as the dialog shows it to the teacher.
    CShowClassCodeDlg* const shown = OpenClassCode();
    ASSERT_TRUE(shown);
    CShowClassCodeDlg& codeDialog = *shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&codeDialog));
    const std::string shownCode = codeDialog.CodeStatic().text().toStdString();
    std::wstring bridgeCode;
    ASSERT_TRUE(manager->GetClassroomCode(m_classroomId, bridgeCode));
    EXPECT_FALSE(shownCode.empty());
    EXPECT_EQ(shownCode, CStringToString(bridgeCode));
    {
        QWidget& close = codeDialog.CloseButton();
        const QRect button(close.mapTo(&codeDialog, QPoint(0, 0)), close.size());
        const QColor green = Ref(0x3FA984);
        const QImage shot =
            Grab(codeDialog, "class-code-dialog", [&](const QImage& s) { return Share(s, button, green) > 0.5; });
        EXPECT_GT(Share(shot, button, green), 0.5) << "the button is not 0x3FA984";
    }
    codeDialog.hide();

    // Three students hear the announce and join with that code, typed in
    // lower case, as shown and half lowered; each sends its screen in its
    // colour, thumbnails and live-view frames alike.
    const auto typed = [&](int student) {
        std::string code = shownCode;
        for (std::size_t at = 0; at < code.size(); ++at)
            if (student == 0 || (student == 2 && at % 2 == 0))
                code[at] = char(std::tolower(static_cast<unsigned char>(code[at])));
        return code;
    };
    const std::uint16_t discoveryPort = m_ports[1], connectorPort = m_ports[0], thumbnailPort = m_ports[2];
    std::vector<std::optional<std::string>> teachers(3);
    std::vector<std::thread> roads;
    std::atomic<int> roadsDone{0};
    for (int i = 0; i < 3; ++i) {
        auto options = StudentOptions(i, kStudents[i].name, kStudents[i].rgb, 0x7100);
        options.nickname = u"pupil" + std::u16string(1, char16_t(u'1' + i));
        m_students.push_back(std::make_unique<CSimClassStudent>(options));
        roads.emplace_back([&, i, student = m_students.back().get()] {
            auto teacher = student->Discover(discoveryPort, 20s);
            if (teacher && student->Join(*teacher, typed(i), connectorPort, 20s))
                teachers[i] = teacher;
            ++roadsDone;
        });
    }
    // The teacher's window keeps answering while the students find their way.
    Wait([&] { return roadsDone == 3; }, 45s);
    for (auto& road : roads)
        road.join();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(teachers[i]) << kStudents[i].name << " did not join";
        ASSERT_TRUE(m_students[i]->StartScreen(*teachers[i], thumbnailPort, true));
    }
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 3;
    }));
    // Each was taken at its first request: one turned away there would be
    // turned away again at its join.
    std::list<std::shared_ptr<IOrvelEntityUser>> members;
    ASSERT_TRUE(manager->GetStudents(m_classroomId, members));
    EXPECT_EQ(members.size(), 3u);
    for (const auto& member : members)
        EXPECT_TRUE(member->IsPersistent());
    EXPECT_FALSE(m_log.ContainsPrefix(
        log::Info, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code"));
    EXPECT_TRUE(m_log.ContainsPrefix(log::Info, "Student 1 [PC-")) << "no join line";
    EXPECT_TRUE(m_log.ContainsPrefix(log::Info, "Student 3 [PC-"));

    // The tiles show the three screens, one a tile, on the page's grey.
    CStudentThumbnailsView* view = frame.ThumbnailsView();
    ASSERT_TRUE(view);
    auto& tiles = view->Tiles();
    const auto tileRects = [&] {
        std::vector<QRect> rects;
        for (const auto& tile : tiles.GetTilesList()) {
            const auto& r = tile->GetRect();
            rects.emplace_back(QRect(tiles.mapTo(&frame, QPoint(r.left, r.top)), QSize(r.Width(), r.Height())));
        }
        std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
            return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
        });
        return rects;
    };
    const auto centreColours = [&](const QImage& shot) {
        std::vector<QColor> seen;
        for (const auto& rect : tileRects())
            seen.push_back(shot.pixelColor(rect.center()));
        return seen;
    };
    const auto showsAllThree = [&](const QImage& shot) {
        const auto seen = centreColours(shot);
        if (seen.size() != 3)
            return false;
        for (const auto& student : kStudents)
            if (std::none_of(seen.begin(), seen.end(), [&](QColor c) { return Near(c, student.color); }))
                return false;
        return true;
    };
    const QImage mainShot = Grab(frame, "main-frame", showsAllThree);
    const auto rects = tileRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_TRUE(showsAllThree(mainShot));
    const QColor between = Ref(0xF7F7F7);
    for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
        if (rects[i].top() != rects[i + 1].top())
            continue;
        const QPoint gap((rects[i].right() + rects[i + 1].left()) / 2, rects[i].center().y());
        EXPECT_EQ(mainShot.pixelColor(gap), between) << "between tiles " << i << " and " << i + 1 << ": "
                                                    << Describe(mainShot.pixelColor(gap));
    }

    // The classroom page behind the system button, with its green side menu.
    frame.GetRibbonBar()->GetSystemButton()->Click();
    ASSERT_TRUE(Wait([&] { return frame.IsBackstageOpen(); }));
    {
        QWidget& page = frame.ClassroomManager();
        const QColor green = Ref(0x3FA984);
        const auto menuBand = [&] {
            const QPoint origin = page.mapTo(&frame, QPoint(0, 0));
            return QRect(origin.x(), origin.y() + page.height() / 3, 20, page.height() / 3);
        };
        const QImage shot = Grab(frame, "classroom-page", [&](const QImage& s) {
            return Share(s, menuBand(), green) > 0.9;
        });
        const QRect pageRect(page.mapTo(&frame, QPoint(0, 0)), page.size());
        EXPECT_TRUE(shot.copy(pageRect).save(
            QString::fromStdString((std::filesystem::path(ORVEL_SCREENSHOT_DIR) / "teacherapp" / "classroom-page.png")
                                       .string())));
        EXPECT_GT(Share(shot, menuBand(), green), 0.9) << "the side menu is not 0x3FA984";
    }
    frame.GetBackstageView()->Close();
    ASSERT_TRUE(Wait([&] { return !frame.IsBackstageOpen(); }));

    // The red student's tile is selected with the mouse and its live view opened.
    QPoint redCentre;
    {
        const QImage shot = Grab(frame, "main-frame", showsAllThree);
        for (const auto& rect : tileRects())
            if (Near(shot.pixelColor(rect.center()), kStudents[0].color))
                redCentre = rect.center();
    }
    ASSERT_FALSE(redCentre.isNull()) << "no red tile";
    QTest::mouseClick(&tiles, Qt::LeftButton, {}, tiles.mapFrom(&frame, redCentre));
    auto* liveButton = Control(ID_GROUP_PRESENTATION, ID_PRESENTATION_VIEW);
    ASSERT_TRUE(liveButton);
    ASSERT_TRUE(Wait([&] { return liveButton->IsCommandEnabled(); })) << "selecting a connected student enables the live view";
    {
        // The selected tile, for people to look at.
        int shots = 0;
        Grab(frame, "main-frame-selected", [&](const QImage&) { return ++shots > 3; });
    }
    liveButton->Click();
    CLiveViewDisplayFeatureWnd* liveWindow = ShownLiveView();
    ASSERT_TRUE(liveWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(liveWindow));
    const QColor around = Ref(0x352A20);
    const auto centreIsRed = [&](const QImage& s) {
        return s.width() > 100 && Near(s.pixelColor(s.rect().center()), kStudents[0].color);
    };
    Grab(*liveWindow, "live-view-first-frame", centreIsRed);
    // The window takes the picture's shape with the first frame; made wider
    // than that, as a teacher may drag it, the window's own colour shows
    // on both sides of the picture.
    liveWindow->resize(liveWindow->height() * 5 / 2, liveWindow->height());
    const auto liveViewShows = [&](const QImage& s) {
        return centreIsRed(s) && s.pixelColor(3, s.height() / 2) == around &&
               s.pixelColor(s.width() - 4, s.height() / 2) == around;
    };
    const QImage liveShot = Grab(*liveWindow, "live-view", liveViewShows);
    EXPECT_TRUE(centreIsRed(liveShot)) << Describe(liveShot.pixelColor(liveShot.rect().center()));
    EXPECT_EQ(liveShot.pixelColor(3, liveShot.height() / 2), around)
        << Describe(liveShot.pixelColor(3, liveShot.height() / 2));
    EXPECT_EQ(liveShot.pixelColor(liveShot.width() - 4, liveShot.height() / 2), around);

    // The teacher closes the live view and clicks the tile again: with no
    // student selected, the class's features go to every student.
    liveWindow->close();
    QTest::mouseClick(&tiles, Qt::LeftButton, {}, tiles.mapFrom(&frame, redCentre));
    ASSERT_TRUE(Wait([&] { return !frame.HasSelectedStudents(); }));

    // The blank screen reaches every student.
    auto* attention = Control(ID_GROUP_CONTROL, ID_CONTROL_ATTENTION);
    ASSERT_TRUE(attention);
    ASSERT_TRUE(Wait([&] { return attention->IsCommandEnabled(); }));
    attention->Click();
    for (std::size_t i = 0; i < m_students.size(); ++i)
        EXPECT_TRUE(m_students[i]->WaitForCommand(MessageTypeCode(MessageType::COrvelMessageBlankScreenImage), 10s))
            << kStudents[i].name << " was not blanked";
    EXPECT_TRUE(manager->IsAttentionActive());
    attention->Click();
    EXPECT_TRUE(Wait([&] { return !manager->IsAttentionActive(); }));

    // The demo: every student is told where the teacher's screen is, and
    // reads a frame of it on the demo port.
    auto* demo = Control(ID_GROUP_PRESENTATION, ID_PRESENTATION_DEMO);
    ASSERT_TRUE(demo);
    ASSERT_TRUE(Wait([&] { return demo->IsCommandEnabled(); }));
    demo->Click();
    std::vector<std::unique_ptr<CSimDemoViewer>> viewers;
    for (std::size_t i = 0; i < m_students.size(); ++i) {
        const auto command = m_students[i]->WaitForCommand(MessageTypeCode(MessageType::COrvelMessageDemoStart), 10s);
        ASSERT_TRUE(command) << kStudents[i].name << " was not told of the demo";
        COrvelMessageDemoStart told;
        COrvelReadOnlyMemStorage in(command->inner.data(), std::uint32_t(command->inner.size()));
        ASSERT_TRUE(told.Load(in));
        EXPECT_EQ(told.m_vipIfTeacherPort, m_ports[3]);
        viewers.push_back(std::make_unique<CSimDemoViewer>());
        // From the student's own computer, where its session is.
        ASSERT_TRUE(
            viewers.back()->Connect("127.0.0.1", told.m_vipIfTeacherPort, m_students[i]->GetOptions().address));
        ASSERT_TRUE(viewers.back()->SendHello(1, m_students[i]->UserId(), told.m_nDemoId));
    }
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        EXPECT_TRUE(Wait([&] { return viewers[i]->Frames() >= 1; }, 15s)) << kStudents[i].name << " saw no demo frame";
        // The teacher's screen, the X server's, with the red student's tile on it.
        std::uint16_t width = 0, height = 0;
        const auto screen = viewers[i]->Screen(width, height);
        EXPECT_EQ(width, EndToEndSession::kScreenWidth);
        EXPECT_EQ(height, EndToEndSession::kScreenHeight);
        const QPoint red = frame.mapToGlobal(redCentre);
        if (width > red.x() && height > red.y()) {
            const std::uint32_t bgra = screen[std::size_t(red.y()) * width + std::size_t(red.x())];
            const QColor seen(int(bgra >> 16 & 0xFF), int(bgra >> 8 & 0xFF), int(bgra & 0xFF));
            EXPECT_TRUE(Near(seen, kStudents[0].color, 24)) << kStudents[i].name << " saw " << Describe(seen);
        }
    }
    EXPECT_TRUE(manager->IsDemoActive());
    demo->Click();
    EXPECT_TRUE(Wait([&] { return !manager->IsDemoActive(); }));
    viewers.clear();

    // The class stops: every student's session ends.
    auto* classButton = Control(ID_GROUP_CLASS, ID_CLASS_START_STOP);
    ASSERT_TRUE(classButton);
    ASSERT_TRUE(Wait([&] { return classButton->IsCommandEnabled(); }));
    classButton->Click();
    ASSERT_TRUE(Wait([&] { return ClassState() == eStopped; })) << "state " << ClassState();
    for (std::size_t i = 0; i < m_students.size(); ++i)
        EXPECT_TRUE(m_students[i]->Session()->WaitClosed(10s)) << kStudents[i].name << " stayed in the class";
    EXPECT_TRUE(m_opened.empty());
}

// A student's thread may be held off the processor right after it handed a
// new screen to the socket, while the teacher shows it: a turn judges that
// screen shown, by when it went out.
TEST_F(TeacherAppEndToEnd, AScreenShownWhileItsStudentIsHeldJustAfterSendingItIsJudgedShownInTime)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));

    // The first student's screen thread stops once the next colour's
    // thumbnail went out, until the turn was judged (or the test ends).
    constexpr Colours kNext = {0x800000, 0x008000, 0x000080};
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool open = false;
        void Open()
        {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            changed.notify_all();
        }
    };
    const auto hold = std::make_shared<Hold>();
    const std::unique_ptr<Hold, void (*)(Hold*)> openAtTheEnd(hold.get(), [](Hold* h) { h->Open(); });
    auto first = StudentOptions(0, "ONE", kOrdinaryScreens[0], 0x7700);
    first.screenSent = [hold, colour = kNext[0]](std::uint32_t rgb) {
        if (rgb != colour)
            return;
        std::unique_lock lock(hold->mutex);
        hold->held = true;
        hold->changed.wait(lock, [&] { return hold->open; });
    };
    ASSERT_TRUE(Attend({first, StudentOptions(1, "TWO", kOrdinaryScreens[1], 0x7700),
                        StudentOptions(2, "THREE", kOrdinaryScreens[2], 0x7700)},
                       code));
    ASSERT_TRUE(FindScreens(kOrdinaryScreens, "held-student")) << "the three screens are not in the tiles";

    const Lateness late = Turn(kNext, 10s);
    EXPECT_TRUE(Wait([&] {
        std::lock_guard lock(hold->mutex);
        return hold->held;
    })) << "the first student's thread was not held after its send";
    EXPECT_TRUE(Slowest(late, "its thread held after the send"));
}

// The window hears of a class's state a moment after the class is in it:
// a classroom tile clicked in that moment opens nothing, as in any other
// moment of the start, so the window keeps the classroom that starts: its
// title and the classroom page name it, and the code the teacher is shown
// is the running class's, so a student who gives it is admitted at its
// first request.
TEST_F(TeacherAppEndToEnd, AClassroomTileClickedAsTheClassStartsKeepsTheStartingClassroomOpen)
{
    ASSERT_NO_FATAL_FAILURE(StartApplication());
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();
    ASSERT_TRUE(manager);
    frame.ToggleClassroom();
    ASSERT_TRUE(Wait([&] { return ClassState() == eStopped; })) << "state " << ClassState();
    const std::wstring other = StringToCString(manager->CreateClassroom(L"Room 14", L"", false, false));
    ASSERT_FALSE(other.empty());

    // Started again; the other classroom's tile is clicked before the window
    // has handled a single event since.
    frame.ToggleClassroom();
    CTile tile(nullptr, L"tile", false);
    tile.SetID(other);
    std::intptr_t opened = -1;
    ASSERT_TRUE(ui::Send(frame.GetWindowId(), tiles::kWmTileClicked, CClassroomManagerDlg::IDC_CLASSROOM_TILES,
                         reinterpret_cast<std::intptr_t>(&tile), &opened));
    EXPECT_NE(opened, 0) << "the window opened the other classroom as the class started";
    EXPECT_EQ(m_pApp->GetOpenClassroomId(), m_classroomId);
    ASSERT_TRUE(Wait([&] { return ClassState() == eStarted; })) << "state " << ClassState();
    EXPECT_EQ(m_pApp->GetOpenClassroomId(), m_classroomId);
    EXPECT_TRUE(frame.windowTitle().endsWith(QStringLiteral(" - Room 12"))) << frame.windowTitle().toStdString();
    // The classroom page marks the running classroom as the open one, and only it.
    frame.GetRibbonBar()->GetSystemButton()->Click();
    ASSERT_TRUE(Wait([&] { return frame.IsBackstageOpen(); }));
    std::vector<std::wstring> marked;
    bool otherListed = false;
    for (const auto& shown : frame.ClassroomManager().Tiles().GetTilesList()) {
        otherListed = otherListed || shown->GetID() == other;
        if (shown->IsProtectedForEdit())
            marked.push_back(shown->GetID() + L" " + shown->GetName());
    }
    EXPECT_TRUE(otherListed);
    EXPECT_EQ(marked, std::vector<std::wstring>{m_classroomId + L" Room 12"});
    frame.GetBackstageView()->Close();
    ASSERT_TRUE(Wait([&] { return !frame.IsBackstageOpen(); }));

    CShowClassCodeDlg* const codeDialog = OpenClassCode();
    ASSERT_TRUE(codeDialog);
    const std::string shownCode = codeDialog->CodeStatic().text().toStdString();
    std::wstring runningCode;
    ASSERT_TRUE(manager->GetClassroomCode(m_classroomId, runningCode));
    EXPECT_EQ(shownCode, CStringToString(runningCode));
    codeDialog->hide();

    ASSERT_TRUE(Attend({StudentOptions(0, kStudents[0].name, kStudents[0].rgb, 0x7400)}, shownCode));
    EXPECT_FALSE(m_log.ContainsPrefix(
        log::Info, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code"));
    // Taken at its request, the student is kept as a member of the running class.
    std::list<std::shared_ptr<IOrvelEntityUser>> members;
    ASSERT_TRUE(manager->GetStudents(m_classroomId, members));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_TRUE(members.front()->IsPersistent());
}

// The ribbon's other commands, each checked where it lands: in what the
// simulated students received, not only in the window. The red and blue
// students' computers are saved members, put in by the teacher; the
// classroom is of open enrolment, so the green one, no member, joins the
// session as a passing guest. (A classroom without open enrolment turns a
// computer that is no member away.)
class TeacherAppClassCommands : public TeacherAppEndToEnd {
protected:
    static constexpr int kGuest = 1;

    void SetUp() override
    {
        TeacherAppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto settings = std::make_shared<CTeacherSettings>();
        auto maker = std::make_shared<CTeacherClassroomManager>();
        ASSERT_TRUE(maker->Init(
            StringToCString(COrvelTeacherApp::GetClassroomsFolder(settings->GetAppDataSubfolder())), settings));
        for (int i = 0; i < 3; ++i) {
            if (i == kGuest)
                continue;
            const auto options = OptionsFor(i);
            std::wstring studentId;
            ASSERT_TRUE(maker->AddStudent(m_classroomId,
                                          std::wstring(options.machineName.begin(), options.machineName.end()),
                                          inet_addr(options.address.c_str()), studentId));
        }
        ASSERT_TRUE(maker->UpdateClassroom(m_classroomId, L"Room 12", L"Third floor", true, true));
        maker->Stop();
    }

    static CSimClassStudent::Options OptionsFor(int i)
    {
        auto options = StudentOptions(i, kStudents[i].name, kStudents[i].rgb, 0x7200);
        options.nickname = u"pupil" + std::u16string(1, char16_t(u'1' + i));
        return options;
    }
    static std::wstring Nickname(int i) { return L"pupil" + std::wstring(1, wchar_t(L'1' + i)); }

    // The three students join, without a code as the classroom asks for
    // none, and send their screens.
    void JoinStudents()
    {
        std::vector<std::optional<std::string>> teachers(3);
        std::vector<std::thread> roads;
        std::atomic<int> roadsDone{0};
        for (int i = 0; i < 3; ++i) {
            m_students.push_back(std::make_unique<CSimClassStudent>(OptionsFor(i)));
            roads.emplace_back([&, i, student = m_students.back().get()] {
                auto teacher = student->Discover(m_ports[1], 20s);
                if (teacher && student->Join(*teacher, std::string(), m_ports[0], 20s))
                    teachers[i] = teacher;
                ++roadsDone;
            });
        }
        Wait([&] { return roadsDone == 3; }, 45s);
        for (auto& road : roads)
            road.join();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(teachers[i]) << kStudents[i].name << " did not join";
            ASSERT_TRUE(m_students[i]->StartScreen(*teachers[i], m_ports[2]));
        }
        ASSERT_TRUE(Wait([&] { return Connected() == 3; }));
    }

    int Connected()
    {
        int connected = 0, selected = 0;
        return m_pApp->GetTeacherClassroomManager()->GetStartedClassroomInfo(connected, selected) ? connected : -1;
    }
    std::wstring StatusText() { return Frame().StatusBar().GetPaneText(0); }
    CStudentTilesCtrl& Tiles() { return Frame().ThumbnailsView()->Tiles(); }
    std::shared_ptr<CTile> TileOf(const std::wstring& name)
    {
        for (const auto& tile : Tiles().GetTilesList())
            if (tile->GetName() == name)
                return tile;
        return nullptr;
    }
    // The centre of the named tile in the frame's coordinates; null when there is no such tile.
    QPoint CentreOf(const std::wstring& name)
    {
        const auto tile = TileOf(name);
        if (!tile)
            return {};
        const auto& r = tile->GetRect();
        return Tiles().mapTo(&Frame(), QRect(r.left, r.top, r.Width(), r.Height()).center());
    }
    void ClickTile(const std::wstring& name)
    {
        const QPoint centre = CentreOf(name);
        ASSERT_FALSE(centre.isNull()) << "no tile " << CStringToString(name);
        QTest::mouseClick(&Tiles(), Qt::LeftButton, {}, Tiles().mapFrom(&Frame(), centre));
    }
    // The control once the idle update enabled it; null (and a failure) when it stays disabled.
    ui::RibbonControl* Enabled(unsigned group, unsigned id)
    {
        auto* control = Control(group, id);
        EXPECT_TRUE(control) << id;
        if (!control || !Wait([&] { return control->IsCommandEnabled(); }, 5s)) {
            ADD_FAILURE() << "command " << id << " stays disabled";
            return nullptr;
        }
        return control;
    }
    std::vector<std::size_t> CommandMarks()
    {
        std::vector<std::size_t> marks;
        for (const auto& student : m_students)
            marks.push_back(student->Commands().size());
        return marks;
    }
    // Every student receives a command of each type after its mark.
    void ExpectEveryStudentReceives(const std::vector<std::size_t>& marks, std::initializer_list<MessageType> types,
                                    const char* what)
    {
        for (std::size_t i = 0; i < m_students.size(); ++i)
            for (const MessageType type : types)
                EXPECT_TRUE(m_students[i]->WaitForCommand(MessageTypeCode(type), 10s, marks[i]))
                    << kStudents[i].name << " did not receive " << what << " (message type " << MessageTypeCode(type)
                    << ")";
    }
    // Types the link into the push-a-link dialog, as a teacher would, and sends it.
    void PushLink(const QString& link)
    {
        auto* push = Enabled(ID_GROUP_CONTROL, ID_CONTROL_PUSH_A_LINK);
        ASSERT_TRUE(push);
        push->Click();
        CPushALinkDlg& dialog = Frame().PushALinkDlg();
        ASSERT_TRUE(Wait([&] { return dialog.isVisible(); }));
        EXPECT_TRUE(dialog.LinkEdit().text().isEmpty()) << "the dialog opens empty";
        // Key by key, each with its text: letters beyond ASCII have no key code.
        for (const QChar c : link)
            QTest::sendKeyEvent(QTest::Click, &dialog.LinkEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        ASSERT_EQ(dialog.LinkEdit().text(), link);
        QTest::mouseClick(&dialog.SendButton(), Qt::LeftButton);
        EXPECT_TRUE(Wait([&] { return !dialog.isVisible(); })) << "sending closes the dialog";
    }

};

TEST_F(TeacherAppClassCommands, LockWebPushALinkStopAllDismissAndALeavingStudentReachTheStudents)
{
    ASSERT_NO_FATAL_FAILURE(StartApplication());
    ASSERT_NO_FATAL_FAILURE(JoinStudents());
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();
    EXPECT_TRUE(Wait([&] { return StatusText() == L"3 students connected"; })) << CStringToString(StatusText());
    const auto showsItsScreen = [&](int i) {
        return [this, i](const QImage& shot) {
            const QPoint centre = CentreOf(Nickname(i));
            return !centre.isNull() && Near(shot.pixelColor(centre), kStudents[i].color);
        };
    };
    Grab(frame, "commands-joined", showsItsScreen(2));

    // Lock web: every student gets the web filter, and its stop when pressed again.
    auto* lockWeb = Enabled(ID_GROUP_CONTROL, ID_CONTROL_LOCK_WEB);
    ASSERT_TRUE(lockWeb);
    auto marks = CommandMarks();
    lockWeb->Click();
    ExpectEveryStudentReceives(marks, {MessageType::COrvelMessageWebFilterStart}, "the web filter");
    EXPECT_TRUE(manager->IsLockWebActive());
    EXPECT_TRUE(Wait([&] { return lockWeb->IsCommandChecked(); }));
    marks = CommandMarks();
    lockWeb->Click();
    ExpectEveryStudentReceives(marks, {MessageType::COrvelMessageWebFilterStop}, "the web filter's stop");
    EXPECT_TRUE(Wait([&] { return !manager->IsLockWebActive(); }));

    // Push a link with the red student selected, then with none selected:
    // the first goes to the red student only, the second to every student,
    // each exactly as typed (spaces and letters beyond ASCII included). A
    // student's links come in the order sent, so the others' lists show that
    // the first never reached them.
    ClickTile(Nickname(0));
    ASSERT_TRUE(Wait([&] { return frame.HasSelectedStudents(); }));
    const QString onlyRed = QStringLiteral("https://example.org/red");
    ASSERT_NO_FATAL_FAILURE(PushLink(onlyRed));
    ClickTile(Nickname(0));
    ASSERT_TRUE(Wait([&] { return !frame.HasSelectedStudents(); }));
    const QString everyone = QStringLiteral(" intranet.school/lesson 4?topic=Größe ");
    ASSERT_NO_FATAL_FAILURE(PushLink(everyone));
    for (std::size_t i = 0; i < m_students.size(); ++i) {
        EXPECT_TRUE(m_students[i]->WaitForDataContainer(sim::kDataContainerPushLink, 10s, i == 0 ? 1 : 0))
            << kStudents[i].name << " got no link";
        std::vector<std::u16string> expected{everyone.toStdU16String()};
        if (i == 0)
            expected.insert(expected.begin(), onlyRed.toStdU16String());
        EXPECT_EQ(m_students[i]->PushedLinks(), expected) << kStudents[i].name;
    }

    // Stop all: with the screens blanked and the web locked, every student
    // gets both stops.
    auto* attention = Enabled(ID_GROUP_CONTROL, ID_CONTROL_ATTENTION);
    ASSERT_TRUE(attention);
    marks = CommandMarks();
    attention->Click();
    lockWeb->Click();
    ExpectEveryStudentReceives(
        marks, {MessageType::COrvelMessageBlankScreenImage, MessageType::COrvelMessageWebFilterStart}, "the starts");
    auto* stopAll = Enabled(ID_GROUP_STOP, ID_STOP_ALL);
    ASSERT_TRUE(stopAll);
    marks = CommandMarks();
    stopAll->Click();
    ExpectEveryStudentReceives(marks, {MessageType::COrvelMessageBlankScreenStop, MessageType::COrvelMessageWebFilterStop},
                               "the stops");
    EXPECT_TRUE(Wait([&] { return !manager->IsAttentionActive() && !manager->IsLockWebActive(); }));

    // Dismiss the guest: its session ends with the dismissal's reason, its
    // tile goes, and it is kept out for the dismiss time: joining again from
    // its address is turned away with the same reason.
    constexpr std::int32_t kDismissedGuest = std::int32_t(0xC065007E);
    ClickTile(Nickname(kGuest));
    auto* dismiss = Enabled(ID_GROUP_STUDENTS, ID_DISMISS_STUDENTS);
    ASSERT_TRUE(dismiss);
    dismiss->Click();
    EXPECT_EQ(m_students[kGuest]->WaitForDismissal(10s), std::optional<std::int32_t>(kDismissedGuest));
    EXPECT_TRUE(Wait([&] { return TileOf(Nickname(kGuest)) == nullptr; })) << "the dismissed student's tile stayed";
    EXPECT_TRUE(Wait([&] { return StatusText() == L"2 students connected"; })) << CStringToString(StatusText());
    m_students[kGuest]->Leave();  // frees its address's discovery port for the next try
    {
        CSimClassStudent again(OptionsFor(kGuest));
        const auto teacher = again.Discover(m_ports[1], 10s);
        ASSERT_TRUE(teacher);
        std::atomic<bool> joined{false}, done{false};
        std::thread road([&] {
            joined = again.Join(*teacher, std::string(), m_ports[0], 2s);
            done = true;
        });
        Wait([&] { return done.load(); }, 20s);
        road.join();
        EXPECT_FALSE(joined) << "a dismissed student came back within the dismiss time";
        EXPECT_EQ(again.LastRefusal(), std::optional<std::int32_t>(kDismissedGuest));
        again.Leave();
    }
    EXPECT_EQ(Connected(), 2);

    // The blue student, a saved member, leaves: its tile stays with the
    // disconnected picture, and the status bar counts one student less.
    ASSERT_TRUE(TileOf(Nickname(2)));
    m_students[2]->Leave();
    EXPECT_TRUE(Wait([&] { return StatusText() == L"1 student connected"; })) << CStringToString(StatusText());
    const QColor empty = Ref(0x1A1A1A);
    const auto showsDisconnected = [&](const QImage& shot) {
        const QPoint centre = CentreOf(Nickname(2));
        return !centre.isNull() && shot.pixelColor(centre) == empty;
    };
    const QImage leftShot = Grab(frame, "commands-student-left", showsDisconnected);
    EXPECT_TRUE(showsDisconnected(leftShot)) << "the leaver's tile does not show the disconnected picture";
    EXPECT_TRUE(showsItsScreen(0)(leftShot)) << "the red student's screen went too";
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(TeacherAppClassCommands, HelpOpensTheHelpPageFromF1AndTheMenuWithAndWithoutAClass)
{
    ASSERT_NO_FATAL_FAILURE(StartApplication());
    CMainFrame& frame = Frame();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    auto* help = frame.GetRibbonBar()->FindRightAlignedControl(ID_HELP_POPUP);
    ASSERT_TRUE(help);
    const std::string page = CStringToString(COrvelTeacherApp::kHelpUrl);
    const auto viaMenu = [&] {
        help->Click();
        QMenu* menu = help->GetPopupMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(Wait([&] { return menu->isVisible(); }));
        const auto ids = help->GetPopupIds();
        const auto at = std::find(ids.begin(), ids.end(), ID_HELP_PAGE);
        ASSERT_NE(at, ids.end());
        QAction* item = menu->actions().at(at - ids.begin());
        ASSERT_TRUE(Wait([&] { return item->isEnabled(); }));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        EXPECT_TRUE(Wait([&] { return !menu->isVisible(); }));
    };

    for (const bool classRuns : {true, false}) {
        SCOPED_TRACE(classRuns ? "with a running class" : "without a class");
        m_opened.clear();
        QTest::keyClick(&frame, Qt::Key_F1);
        EXPECT_EQ(m_opened, std::vector<std::string>{page}) << "F1";
        m_opened.clear();
        viaMenu();
        EXPECT_EQ(m_opened, std::vector<std::string>{page}) << "the menu's help page";
        if (classRuns) {
            auto* classButton = Control(ID_GROUP_CLASS, ID_CLASS_START_STOP);
            ASSERT_TRUE(classButton);
            ASSERT_TRUE(Wait([&] { return classButton->IsCommandEnabled(); }));
            classButton->Click();
            ASSERT_TRUE(Wait([&] { return ClassState() == eStopped; })) << "state " << ClassState();
            frame.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        }
    }
    EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
}  // namespace orvel::test
