// The live view end to end: a class started through the session bridge over
// the real command library, a simulated student streaming live-view frames of
// one colour on loopback, and the bridge's live view showing them in the
// student's window until the student leaves.
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/LiveViewDisplayAdapter.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "teacher/bridge/TeacherSettings.h"
#include "tests/bridge/BridgeDoubles.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/SimStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"
#include "uikit/display/CLiveViewDisplayFeature.h"
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"

namespace {

using namespace orvel::test;
using namespace orvel::sim;
using namespace orvel::bridge;

// Far from kBackground in green (160 against 42), so with Near's tolerance of 6 a pixel of the
// picture cannot pass for one of the bars.
const QColor kStudentColor(0x30, 0xA0, 0x50);

class LiveViewEndToEnd : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        // Written before the settings object and the manager are made. Two of the ports are kept
        // in members because the test connects to them itself; the others only have to be free.
        m_hives.WriteKeyFile(true, "Software/Korvan/OrvelTeacher/Settings",
                             "\"ConnectorPort\"=dword:" + std::to_string(m_connectorPort) + "\n\"DiscoveryPort\"=dword:" +
                                 std::to_string(FreeUdpPort()) + "\n\"ThumbnailPort\"=dword:" + std::to_string(m_thumbnailPort) +
                                 "\n\"DemoPort\"=dword:" + std::to_string(FreeTcpPort()) + "\n\"FileTransferPort\"=dword:" +
                                 std::to_string(FreeTcpPort()) + "\n");
        const LiveViewDisplayFactory factory = MakeLiveViewDisplayFactory();
        // The factory is wrapped so that the fixture also holds the adapter the manager gets.
        // m_display stays null until the manager calls the factory, and also if the display is of
        // another type.
        m_manager = std::make_shared<CTeacherClassroomManager>(BindCommandLibrary(), [this, factory](unsigned icon) {
            auto display = factory(icon);
            m_display = std::dynamic_pointer_cast<CLiveViewDisplayAdapter>(display);
            return display;
        });
        ASSERT_TRUE(m_manager->Init((m_dir.Path() / "Classrooms").wstring(), std::make_shared<CTeacherSettings>()));
        m_manager->SetHwnd(m_window);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp ended early, so there may be no manager yet.
        if (m_manager) {
            m_manager->StopLiveView();
            m_manager->StopClassroom(true);
            m_manager->Stop();
        }
        // Lets queued GUI work and deferred deletions run while the fixture's members, the
        // injected screen among them, still exist.
        Settle();
        if (HasFailure())
            for (const auto& [level, text] : m_log.Lines())
                std::printf("log %d: %s\n", level, text.c_str());
    }

    RegistryHives m_hives;
    TempDir m_dir;
    std::uint16_t m_connectorPort = FreeTcpPort();
    std::uint16_t m_thumbnailPort = FreeTcpPort();
    std::shared_ptr<RecordingWindow> m_window = std::make_shared<RecordingWindow>();
    std::shared_ptr<CTeacherClassroomManager> m_manager;
    std::shared_ptr<CLiveViewDisplayAdapter> m_display;
    // In place before SetUp runs; as the last member it is the first destroyed, after TearDown.
    ScopedScreens m_screens{1920, 1080};
};

TEST_F(LiveViewEndToEnd, AStudentsFramesShowInItsWindowUntilItLeaves)
{
    const std::wstring id = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, true));
    ASSERT_TRUE(m_manager->StartClassroom(id));

    CSimStudent session(0x501);
    CSimThumbnailStudent thumbnails;
    // Both connections of the student come from one loopback address, different from the one they
    // connect to; binding has to come before connecting.
    session.BindTo("127.0.0.2");
    thumbnails.BindTo("127.0.0.2");
    ASSERT_TRUE(session.Enroll("127.0.0.1", m_connectorPort));
    MachineInfo machine;
    machine.machineName = L"PC-A";
    machine.userName = L"pupil";
    UserInfo user;
    user.machineId = "MA";
    ASSERT_TRUE(session.SendData(session.UserId(),
                                 XcBlock(guidClientInfo, 0,
                                         TokenList().ClientInfo(session.UserId()).Machine(machine).User(user).Build(),
                                         true)));
    // Polls with the GUI loop running and only looks at the messages; the payload is taken once,
    // after the wait.
    ASSERT_TRUE(WaitGui([&] {
        const auto messages = m_window->Messages();
        return std::count(messages.begin(), messages.end(), kMsgStudentJoined) > 0;
    }, 10000));
    auto joined = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(joined);
    const std::wstring studentId = joined->m_strStudentId;
    ASSERT_TRUE(m_manager->SelectStudent(id, studentId, true));

    // The teacher opens the live view on the GUI thread.
    m_manager->ActivateLiveView();
    ASSERT_TRUE(m_display);
    const auto feature = m_display->Feature();
    // Looked up without a wait: the window must exist by the time ActivateLiveView returns.
    auto window = feature->FindFeatureWindow(studentId);
    ASSERT_TRUE(window);
    // Deliberately not the frame's aspect, so that fitting to the first frame shows: the width
    // stays 640 and the height becomes 640 * 450 / 800 = 360.
    window->resize(640, 480);

    // The student streams its screen: 800 x 450 JPEG frames of one colour.
    ASSERT_TRUE(thumbnails.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(thumbnails.Identify(session.UserId()));
    const std::string jpeg = SolidJpeg(800, 450, kStudentColor);
    const Bytes picture(jpeg.begin(), jpeg.end());
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        while (streaming) {
            thumbnails.Send(LiveViewFrame(0, 1, 1, 1, {LiveViewChunk{0, 0, 800, 450, picture}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
    // terminates the process. Declared after everything the thread uses by reference, this is
    // destroyed first and joins it in time; joinable() covers the normal path, where the test has
    // already joined.
    struct StopStream {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~StopStream()
        {
            flag = false;
            if (thread.joinable())
                thread.join();
        }
    } stopStream{streaming, stream};

    ASSERT_TRUE(WaitGui([&] { return window->HasRecord(); }, 10000));
    // Fitted to the first frame; a user then makes the window taller, and the
    // picture is letterboxed inside it.
    EXPECT_EQ(window->size(), QSize(640, 360));
    window->resize(640, 480);
    // Longer than two of the stream's 50 ms pauses, so later frames can arrive and would undo the
    // resize if they fitted the window again.
    QTest::qWait(120);
    const QImage shown = Render(*window);
    SavePicture(shown, "live_view_end_to_end");
    // The 640 x 360 picture sits (480 - 360) / 2 = 60 rows down, covering rows 60 to 419: row 240
    // is inside it, rows 30 and 460 are in the bars. The bars are painted, not decoded, so they
    // are compared exactly.
    EXPECT_TRUE(Near(shown.pixelColor(320, 240), kStudentColor)) << shown.pixelColor(320, 240).name().toStdString();
    EXPECT_EQ(shown.pixelColor(320, 30), kBackground);
    EXPECT_EQ(shown.pixelColor(320, 460), kBackground);

    // The student leaves: its window closes.
    streaming = false;
    // Joined before the connection is closed, so no Send is under way on the other thread.
    stream.join();
    thumbnails.Close();
    session.Close();
    // Asks the feature, not the window: the local pointer keeps the window object alive after the
    // feature has let it go.
    EXPECT_TRUE(WaitGui([&] { return feature->GetFeatureWindowsCount() == 0; }, 15000));
    EXPECT_FALSE(feature->FindFeatureWindow(studentId));
}

}  // namespace
