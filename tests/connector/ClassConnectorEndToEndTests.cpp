// One class from start to end with three simulated students, and the class
// stopped while every engine floods the connector with events.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventConnectionState.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/NetworkLayerHold.h"
#include "tests/support/TempDir.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

using namespace orvel::sim;
using namespace orvel::test;
using std::chrono::milliseconds;

namespace {

const std::uint32_t kThumbnailHeader[5] = {11, 22, 33, 44, 55};

std::shared_ptr<COrvelMessageBase> Message(MessageType type)
{
    return COrvelMessageFactory::CreateMessage(MessageTypeCode(type));
}

// Byte i holds the low eight bits of i * 7: for i = 37 that is 259 - 256 = 3. The stream closes on
// return, so the caller gets the path after the last bytes were flushed.
std::wstring WriteFile(const TempDir& dir, const std::string& name, std::size_t size)
{
    std::ofstream out(dir / name, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(i * 7));
    return (dir / name).wstring();
}

// One simulated computer: the session and the thumbnail connection are separate links, tied
// together by the user id that the session got and by the same loopback address.
struct Student {
    std::unique_ptr<CSimStudent> session;
    CSimThumbnailStudent thumbnails;
};

// Walks through one class in order: join, a confirmed command, thumbnails, a demo, a file,
// dismissal. The steps build on each other, since ids, sessions and unread channel data carry
// over, so moving or removing a step changes what a later one reads.
TEST(ClassConnectorEndToEnd, OneClassWithThreeStudents)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    NetworkLayerHold layer;
    ASSERT_TRUE(layer.Started());
    LogCapture log;
    TempDir dir;
    InstalledDisplaySource screen;
    screen->AddDisplay(128, 64);
    auto data = std::make_shared<CConnectorTeacherData>();
    auto controller = std::make_shared<CRecordingController>();
    auto connector = std::make_shared<COrvelTeacherClassConnectorManager>(data);
    connector->AddListener(controller);
    ASSERT_TRUE(connector->ConnectClassroom());

    // Join.
    Student students[3];
    std::vector<std::uint16_t> ids;
    for (int i = 0; i < 3; ++i) {
        auto& s = students[i];
        s.session = std::make_unique<CSimStudent>(0x100 + i);
        s.session->BindTo("127.0.0." + std::to_string(11 + i));
        ASSERT_TRUE(s.session->Enroll("127.0.0.1", data->connectorPort));
        ids.push_back(s.session->UserId());
        s.session->SendData(ids.back(),
                            XcBlock(guidClientInfo, 0, TokenList().ClientInfo(ids.back()).Build(), true));
    }
    ASSERT_TRUE(controller->WaitForType(MessageTypeCode(MessageType::COrvelEventStudentJoin), 3));
    // Each join carries its session's address.
    for (const auto& join : controller->All<COrvelEventStudentJoin>(53)) {
        // Joins may arrive in another order than the students enrolled, so the id is used to find
        // the student's index.
        const auto at = std::find(ids.begin(), ids.end(), join->m_nMCSId);
        ASSERT_NE(at, ids.end());
        EXPECT_EQ(join->m_nIPAddress & 0xFF000000u, static_cast<std::uint32_t>(11 + (at - ids.begin())) << 24);
    }

    // A command with confirmation.
    ASSERT_TRUE(connector->StartCommand(5, ids, Message(MessageType::COrvelMessageBlankScreenText)));
    for (auto& s : students) {
        // Each command runs the same exchange: the teacher admits the student to a channel, the
        // student joins and confirms, and the command then arrives on that channel. It is sent
        // only after the confirmation, so waiting for it any earlier would not succeed.
        const auto admit = NextAdEx(*s.session, kChannelAdmit);
        ASSERT_TRUE(admit);
        ASSERT_TRUE(s.session->JoinChannel(admit->channelId, 1001));
        s.session->SendData(admit->channelId, Confirmation());
        const auto command = NextCommand(*s.session, admit->channelId);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->commandId, 24u);
    }

    // Thumbnails: the requests come up, and each student's frames too.
    ASSERT_TRUE(controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageGetFrame)));
    for (int i = 0; i < 3; ++i) {
        students[i].thumbnails.BindTo("127.0.0." + std::to_string(11 + i));  // from the student's own computer
        ASSERT_TRUE(students[i].thumbnails.Connect("127.0.0.1", data->thumbnailPort));
        // The frame sent next is built without a student id, so this step is what lets the
        // teacher's side name the sender.
        ASSERT_TRUE(students[i].thumbnails.Identify(ids[i]));
        ASSERT_TRUE(students[i].thumbnails.Send(ThumbnailFrame(kThumbnailHeader, {0xFF, 0xD8, 0xFF, 0xD9})));
    }
    ASSERT_TRUE(controller->WaitForType(MessageTypeCode(MessageType::COrvelMessageFrameSend), 3));
    std::vector<std::uint16_t> senders;
    for (const auto& frame : controller->All<COrvelMessageFrameSend>(29))
        senders.push_back(frame->m_nSenderMcsId);
    // Frames arrive in no fixed order, so both lists are sorted. The ids are sorted in a copy,
    // since ids[i] must go on belonging to students[i].
    std::sort(senders.begin(), senders.end());
    auto sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(senders, sorted);

    // A demo: the students are told where the teacher's screen is, go there
    // and watch it until the demo stops.
    auto demo = std::dynamic_pointer_cast<COrvelMessageDemoStart>(Message(MessageType::COrvelMessageDemoStart));
    demo->m_nDemoId = 3;
    ASSERT_TRUE(connector->StartCommand(1, ids, demo));
    std::vector<std::unique_ptr<CSimDemoViewer>> viewers;
    for (int i = 0; i < 3; ++i) {
        auto& s = students[i];
        const auto admit = NextAdEx(*s.session, kChannelAdmit);
        ASSERT_TRUE(admit);
        ASSERT_TRUE(s.session->JoinChannel(admit->channelId, 1001));
        s.session->SendData(admit->channelId, Confirmation());
        const auto command = NextCommand(*s.session, admit->channelId);
        ASSERT_TRUE(command);
        ASSERT_EQ(command->commandId, 34u);
        COrvelMessageDemoStart told;
        // The student reads the message from the bytes it received, so the port and the demo id
        // used below have gone through a real save and load.
        COrvelReadOnlyMemStorage in(command->inner.data(), static_cast<std::uint32_t>(command->inner.size()));
        ASSERT_TRUE(told.Load(in));
        EXPECT_EQ(told.m_vipIfTeacherPort, data->demoPort);
        EXPECT_EQ(told.m_nSenderId, 1001);
        // Kept in a vector outside the loop, because each viewer has to stay connected until the
        // demo is stopped.
        viewers.push_back(std::make_unique<CSimDemoViewer>());
        // From the student's own computer, where its session is.
        ASSERT_TRUE(
            viewers.back()->Connect("127.0.0.1", told.m_vipIfTeacherPort, "127.0.0." + std::to_string(11 + i)));
        ASSERT_TRUE(viewers.back()->SendHello(1, ids[i], told.m_nDemoId));
    }
    for (auto& viewer : viewers) {
        ASSERT_TRUE(viewer->WaitFrames(1));
        std::uint16_t width = 0, height = 0;
        viewer->Screen(width, height);
        EXPECT_EQ(width, 128);
        EXPECT_EQ(height, 64);
    }
    EXPECT_TRUE(connector->StopCommand(1, ids));
    for (auto& viewer : viewers)
        EXPECT_TRUE(viewer->WaitClosed());

    // A file to every student.
    const std::size_t size = 200000;
    auto file = std::dynamic_pointer_cast<COrvelMessageFileTransferStart>(
        Message(MessageType::COrvelMessageFileTransferStart));
    file->m_eOperation = FileTransferOperation::eSendStart;
    file->SetFullPath(WriteFile(dir, "lesson.bin", size));
    file->SetFileName(L"lesson.bin");
    file->m_nTransferId = 5;
    ASSERT_TRUE(connector->StartCommand(8, ids, file));
    for (int i = 0; i < 3; ++i) {
        auto& s = students[i];
        const auto admit = NextAdEx(*s.session, kChannelAdmit);
        ASSERT_TRUE(admit);
        ASSERT_TRUE(s.session->JoinChannel(admit->channelId, 1001));
        s.session->SendData(admit->channelId, Confirmation());
        // The start, which the teacher sends once it took the confirmation:
        // the demonstration's stop, still unread, came on a channel of the
        // same id, and a student that fetched on it would come too soon.
        const auto start = NextCommand(*s.session, admit->channelId);
        ASSERT_TRUE(start);
        ASSERT_EQ(start->innerType, MessageTypeCode(MessageType::COrvelMessageDemoStop));
        const auto fileStart = NextCommand(*s.session, admit->channelId);
        ASSERT_TRUE(fileStart);
        ASSERT_EQ(fileStart->innerType, MessageTypeCode(MessageType::COrvelMessageFileTransferStart));
        CSimFileStudent receiver(ids[i]);
        receiver.BindTo("127.0.0." + std::to_string(11 + i));  // from the student's own computer
        ASSERT_TRUE(receiver.Request("127.0.0.1", data->fileTransferPort));
        // The byte count is final only once the connection is closed.
        ASSERT_TRUE(receiver.WaitClosed());
        EXPECT_EQ(receiver.BytesReceived(), size);
    }
    EXPECT_TRUE(connector->StopCommand(8, ids));

    // Dismissal and disconnection.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(connector->DismissStudent(ids[i], 1));
        const auto bye = students[i].session->WaitFor(kDomainDisconnect);
        ASSERT_TRUE(bye);
        EXPECT_EQ(static_cast<std::uint32_t>(ReadDomainDisconnect(bye->body)->reason), 0xC065007Fu);
    }
    EXPECT_TRUE(connector->DisconnectClassroom(false));
    EXPECT_EQ(controller->All<COrvelEventConnectionState>(19).back()->nState, eClassroomDisconnected);
    // Covers the whole class: stopping a demo, finishing a file or dismissing a student must not
    // be reported as a network error.
    EXPECT_TRUE(controller->OfType(MessageTypeCode(MessageType::COrvelEventNetworkError)).empty());
}

// Aborts the process when the guarded scope lasts too long: a deadlock must
// fail the run, not hang it.
class CWatchdog {
public:
    // The thread sleeps until the destructor disarms it or the limit passes, so the guarded scope
    // is exactly the lifetime of this object.
    explicit CWatchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              // The predicate is tested before sleeping, after every wake-up and at the limit,
              // which covers spurious wake-ups and an early disarming. False means that the time
              // ran out while still armed.
              if (!m_done.wait_for(lock, limit, [this] { return m_bDisarmed; })) {
                  std::fprintf(stderr, "watchdog: the class did not stop in time (deadlock)\n");
                  std::abort();
              }
          })
    {
    }
    ~CWatchdog()
    {
        {
            // Set under the mutex, so that the change can't fall between the thread's test of the
            // flag and its sleep. The notification would then be lost and the join would last
            // until the limit.
            std::lock_guard lock(m_mutex);
            m_bDisarmed = true;
        }
        m_done.notify_all();
        // The thread uses the other members, so it must finish before they go; destroying a
        // joinable std::thread would also call std::terminate.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDisarmed = false;
    // Has to stay the last member: members are built in the order of declaration, and the thread
    // uses the mutex, the condition and the flag as soon as it starts.
    std::thread m_thread;
};

// Counts without keeping: the flood is large.
class CCountingController : public IOrvelClassroomEvents {
public:
    bool OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>&) override { return true; }
    bool OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        // The mask keeps the index within the 128 slots: type 29 counts in slot 29, and a type 157
        // would share it.
        ++m_count[message->m_nMsgType & 0x7F];
        return true;
    }
    // Atomic because the test reads the counts while messages are still being delivered.
    std::atomic<std::uint64_t> m_count[128] = {};
};

// Each round builds a new class, loads its thumbnail, file and session connections at once and
// stops it in the middle of the traffic. Three rounds give the threads more chances to meet in an
// unlucky order.
TEST(ClassConnectorStress, StoppingTheClassWhileEveryEngineFloodsDoesNotDeadlock)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    NetworkLayerHold layer;
    ASSERT_TRUE(layer.Started());
    TempDir dir;
    const auto path = WriteFile(dir, "big.bin", 4 * 1024 * 1024);
    for (int round = 0; round < 3; ++round) {
        auto data = std::make_shared<CConnectorTeacherData>();
        data->thumbnailInterval = 0;  // frame requests as fast as they are taken
        auto controller = std::make_shared<CCountingController>();
        auto connector = std::make_shared<COrvelTeacherClassConnectorManager>(data);
        connector->AddListener(controller);
        ASSERT_TRUE(connector->ConnectClassroom());

        constexpr int kStudents = 4;
        std::vector<std::unique_ptr<CSimStudent>> sessions;
        std::vector<std::uint16_t> ids;
        for (int i = 0; i < kStudents; ++i) {
            sessions.push_back(std::make_unique<CSimStudent>(0x200 + i));
            ASSERT_TRUE(sessions.back()->Enroll("127.0.0.1", data->connectorPort));
            // Both vectors are filled before the flood threads start and are not resized
            // afterwards, so the threads can index them without a lock.
            ids.push_back(sessions.back()->UserId());
        }
        auto file = std::dynamic_pointer_cast<COrvelMessageFileTransferStart>(
            Message(MessageType::COrvelMessageFileTransferStart));
        file->m_eOperation = FileTransferOperation::eSendStart;
        file->SetFullPath(path);
        ASSERT_TRUE(connector->StartCommand(8, ids, file));
        // Each confirms it, so that the file goes out to every student.
        for (auto& session : sessions) {
            const auto admit = NextAdEx(*session, kChannelAdmit);
            ASSERT_TRUE(admit);
            ASSERT_TRUE(session->JoinChannel(admit->channelId, 1001));
            session->SendData(admit->channelId, Confirmation());
            // Receiving the command shows that the confirmation was taken, before the floods ask
            // for the file.
            ASSERT_TRUE(NextCommand(*session, admit->channelId));
        }

        std::atomic<bool> stop{false};
        std::vector<std::thread> floods;
        auto container = std::dynamic_pointer_cast<COrvelMessageDataContainer>(
            Message(MessageType::COrvelMessageDataContainer));
        const std::uint8_t payload[] = {1, 2, 3, 4};
        container->SetData(4, payload);
        const auto containerBytes = Serialized(*container);
        for (int i = 0; i < kStudents; ++i) {
            // The index is captured by value, since the loop changes it while the threads run. The
            // rest is captured by reference and has to outlive the join below.
            floods.emplace_back([&, i] {
                CSimThumbnailStudent thumbnails;
                if (!thumbnails.Connect("127.0.0.1", data->thumbnailPort) || !thumbnails.Identify(ids[i]))
                    return;
                CSimFileStudent receiver(ids[i]);
                receiver.KeepData(false);
                receiver.Request("127.0.0.1", data->fileTransferPort);
                while (!stop.load()) {
                    // A failed send is no error here: the class may close the connection while it
                    // stops, and the thread then ends without waiting for the flag.
                    if (!thumbnails.Send(ThumbnailFrame(kThumbnailHeader, {0xFF, 0xD8, 0xFF, 0xD9})))
                        break;
                    sessions[i]->SendData(ids[i], containerBytes);
                }
            });
        }
        // Every road is busy before the stop.
        EXPECT_TRUE(WaitUntil([&] {
            // The slots are message types; 29, the frames from the students, must pass 100. The
            // check is an EXPECT, because returning here would destroy threads that are still
            // joinable and end the process.
            return controller->m_count[29] > 100 && controller->m_count[57] > 100 && controller->m_count[28] > 10 &&
                   controller->m_count[72] > 0;
        }));
        // Leaves and errors from the session layer join in while it stops.
        sessions[0]->Reset();
        {
            // Its scope holds just the disconnection, so the 30 seconds don't include the setup or
            // the join of the floods.
            CWatchdog watchdog(std::chrono::seconds(30));
            connector->DisconnectClassroom(false);
        }
        // Set only after the disconnection has returned, so that the floods are not told to end
        // while the class is stopping.
        stop = true;
        for (auto& flood : floods)
            flood.join();
        EXPECT_FALSE(connector->IsConnected());
    }
}

}  // namespace
