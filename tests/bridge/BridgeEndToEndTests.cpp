// A class run through the session bridge over the real command library, with
// simulated student computers on their own loopback addresses: they join,
// their thumbnails come back as records for the main window, the blank
// screen reaches them, one is dismissed, and the class stops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/messages/MessageType.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/bridge/ThumbnailInfo.h"
#include "tests/bridge/BridgeDoubles.h"
#include "tests/bridge/BridgeClassFixture.h"
#include "tests/bridge/BridgeFixture.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/LineFlood.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/SimStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

namespace {

using namespace orvel::test;
using namespace orvel::sim;
using namespace orvel::bridge;

const std::uint32_t kHeader[5] = {1, 2, 3, 4, 5};

class BridgeEndToEnd : public BridgeClassTest {};

TEST_F(BridgeEndToEnd, StudentsJoinShowTheirScreensGetTheBlankScreenOneIsDismissedAndTheClassStops)
{
    const std::wstring id = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, true));
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(m_manager->StartClassroom(id));
    ASSERT_TRUE(WaitForStates({1, 0}));

    SimComputer a("127.0.0.2", 0x401), b("127.0.0.3", 0x402);
    ASSERT_TRUE(a.Join(m_connectorPort, "MA", L"PC-A"));
    ASSERT_TRUE(b.Join(m_connectorPort, "MB", L"PC-B"));
    ASSERT_TRUE(WaitForMessages(kMsgStudentJoined, 2));
    std::map<std::wstring, std::wstring> idOf;  // machine name -> student id
    while (auto joined = m_window->Take<StudentInfo>(kMsgStudentJoined))
        idOf[joined->m_strMachineName] = joined->m_strStudentId;
    ASSERT_EQ(idOf.size(), 2u);
    int connected = 0, selected = 0;
    ASSERT_TRUE(m_manager->GetStartedClassroomInfo(connected, selected));
    EXPECT_EQ(connected, 2);

    // A streams its screen, as a student does while it is in class; its
    // thumbnails reach the main window as records, picture intact.
    ASSERT_TRUE(a.thumbnails.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(a.thumbnails.Identify(a.session.UserId()));
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        while (streaming) {
            a.thumbnails.Send(ThumbnailFrame(kHeader, {0xFF, 0xD8, 0x01, 0xFF, 0xD9}));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    struct StopStream {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~StopStream()
        {
            flag = false;
            thread.join();
        }
    } stopStream{streaming, stream};
    ASSERT_TRUE(WaitForMessages(kMsgThumbnail, 1));
    auto thumbnail = m_window->Take<ThumbnailInfo>(kMsgThumbnail);
    ASSERT_TRUE(thumbnail && thumbnail->m_spImageBuffer);
    EXPECT_EQ(thumbnail->m_strStudentId, idOf[L"PC-A"]);
    EXPECT_EQ(BytesOf(*thumbnail->m_spImageBuffer), std::string("\xFF\xD8\x01\xFF\xD9", 5));

    // The attention command reaches both students.
    m_manager->SetAttentionActive(true);
    EXPECT_TRUE(m_manager->IsAttentionActive());
    for (SimComputer* pc : {&a, &b}) {
        const auto command = pc->AcceptCommand();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->innerType, MessageTypeCode(MessageType::COrvelMessageBlankScreenImage));
    }

    // B is dismissed: the teacher sends it away and takes it off the class;
    // A stays.
    std::list<std::shared_ptr<IOrvelEntityUser>> students;
    ASSERT_TRUE(m_manager->GetConnectedStudents(id, students));
    students.remove_if([&](const auto& s) { return StringToCString(s->GetId()) != idOf[L"PC-B"]; });
    ASSERT_EQ(students.size(), 1u);
    ASSERT_TRUE(m_manager->DismissStudents(id, students));
    EXPECT_TRUE(b.session.Received(kDomainDisconnect, std::chrono::seconds(5)) ||
                b.session.WaitClosed(std::chrono::seconds(1)));
    b.session.Close();
    students.clear();
    ASSERT_TRUE(m_manager->GetConnectedStudents(id, students));
    ASSERT_EQ(students.size(), 1u);
    EXPECT_EQ(StringToCString(students.front()->GetId()), idOf[L"PC-A"]);
    EXPECT_EQ(LeftIds().count(idOf[L"PC-A"]), 0u);

    // The class stops: A's leave first, then Stopping and Stopped.
    m_window->Clear();
    ASSERT_TRUE(m_manager->StopClassroom(false));
    ASSERT_TRUE(WaitUntil([&] { return m_window->States() == std::vector<int>{3, 2}; }, std::chrono::seconds(10)));
    EXPECT_FALSE(m_manager->IsAttentionActive());
    const auto messages = m_window->Messages();
    const auto stopping = std::find(messages.begin(), messages.end(), kMsgClassroomState);
    EXPECT_NE(std::find(messages.begin(), stopping, kMsgStudentLeft), stopping);
    EXPECT_EQ(LeftIds().count(idOf[L"PC-A"]), 1u);
}

// A joined student that tells its client information again under a new
// nickname is renamed: the main window is told the new name, and the
// classroom keeps it.
TEST_F(BridgeEndToEnd, AStudentThatTellsItsClientInformationAgainUnderANewNicknameIsRenamed)
{
    const std::wstring id = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, true));
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(m_manager->StartClassroom(id));
    ASSERT_TRUE(WaitForStates({1, 0}));

    SimComputer a("127.0.0.2", 0x403);
    ASSERT_TRUE(a.Join(m_connectorPort, "MA", L"PC-A", L"Ada"));
    ASSERT_TRUE(WaitForMessages(kMsgStudentJoined, 1));
    const auto joined = m_window->Take<StudentInfo>(kMsgStudentJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->m_strNickname, L"Ada");

    ASSERT_TRUE(a.Introduce("MA", L"PC-A", L"Grace"));
    ASSERT_TRUE(WaitForMessages(kMsgNicknameUpdated, 1));
    const auto renamed = m_window->Take<StudentInfo>(kMsgNicknameUpdated);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->m_strStudentId, joined->m_strStudentId);
    EXPECT_EQ(renamed->m_strNickname, L"Grace");
    std::list<std::shared_ptr<IOrvelEntityUser>> students;
    ASSERT_TRUE(m_manager->GetConnectedStudents(id, students));
    ASSERT_EQ(students.size(), 1u);
    EXPECT_EQ(students.front()->GetNickname(), L"Grace");
}

// With the live view open, a student's computer that sends frames without a
// picture chunk, a hundred of them, gets its line once; a minute on, the next
// writes it again with how many came since. Each frame is sent once the one
// before reached the bridge (its line written, or held back and counted), so
// none waits to be replaced by the next.
class BridgeLiveViewEndToEnd : public BridgeClassTest {
protected:
    std::shared_ptr<CTeacherClassroomManager> MakeManager() override
    {
        return std::make_shared<CTeacherClassroomManager>(BindCommandLibrary(), [this](unsigned int) {
            m_display = std::make_shared<RecordingLiveViewDisplay>();
            return m_display;
        });
    }
    std::shared_ptr<RecordingLiveViewDisplay> m_display;
};

TEST_F(BridgeLiveViewEndToEnd, FramesWithoutAPictureFromOneComputerWriteTheirLineOnceAMinute)
{
    LineLimiterClock clock;
    const std::wstring id = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, true));
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(m_manager->StartClassroom(id));
    ASSERT_TRUE(WaitForStates({1, 0}));
    SimComputer a("127.0.0.2", 0x404);
    ASSERT_TRUE(a.Join(m_connectorPort, "MA", L"PC-A"));
    ASSERT_TRUE(WaitForMessages(kMsgStudentJoined, 1));
    m_manager->ActivateLiveView();
    ASSERT_TRUE(m_display);
    ASSERT_TRUE(a.thumbnails.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(a.thumbnails.Identify(a.session.UserId()));

    const std::string line = "CTeacherClassroomManager::OnLiveViewReceived - bad image chunk received";
    const auto lines = [&] { return LinesStartingWith(m_log, 3, line); };
    const auto sendOne = [&] {
        const auto reads = clock.Reads();
        const auto written = lines().size();
        return a.thumbnails.Send(LiveViewFrame(0, 0, 0, 0, {})) &&
               WaitUntil([&] { return clock.Reads() > reads || lines().size() > written; }, std::chrono::seconds(30));
    };
    constexpr int kFrames = 100;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(sendOne()) << "frame " << i << " did not reach the bridge";
    EXPECT_EQ(lines(), std::vector<std::string>{line});

    // The limiter reads its clock before the line is written, and other
    // limiters read the same clock: the line itself is the state waited for.
    clock.NextMinute();
    ASSERT_TRUE(a.thumbnails.Send(LiveViewFrame(0, 0, 0, 0, {})));
    ASSERT_TRUE(WaitUntil([&] { return lines().size() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(lines(), (std::vector<std::string>{line, line + " (100 times since the last line)"}));
}

}  // namespace
