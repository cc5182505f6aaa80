// One class from start to stop through the library's export alone, with
// simulated students on loopback: they announce, ask to join with the class
// code, join, receive a blank screen and its end, send thumbnails, receive a
// file and leave. The application's sink checks where every callback runs.
#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "command/CreateTeacherManager.h"
#include "command/FeatureId.h"
#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "command/messages/MessageType.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/ApplicationEventSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TeacherAppData.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

using namespace orvel::sim;
using namespace orvel::test;
using Sink = CApplicationEventSink;

namespace {

// Also the number of join, thumbnail and leave callbacks that the test waits for, one of each per
// student.
constexpr int kStudents = 3;
const std::uint32_t kThumbnailHeader[5] = {160, 120, 3, 0, 4};

// One simulated computer. The discovery and session parts are created in the loop because their
// constructors need per-student values, while the thumbnail part starts out default-built and is
// bound to the address later.
struct Student {
    std::string machineId;
    std::u16string machineName;
    std::string address;  // its computer's: discovery, session, thumbnails and files
    std::unique_ptr<CSimDiscoveryStudent> discovery;
    std::unique_ptr<CSimStudent> session;
    CSimThumbnailStudent thumbnails;
};

// Reads the member list afresh on each call and returns null when no member has that machine id.
// The last checks of the test use it on students who have left, so it depends on the classroom
// still listing them.
std::shared_ptr<IOrvelEntityUser> FindMember(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                                             const std::string& machineId)
{
    std::list<std::shared_ptr<IOrvelEntityUser>> users;
    classroom->GetUsers(0, users);
    for (const auto& user : users)
        if (std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->GetMachineId() == machineId)
            return user;
    return nullptr;
}

// The phases build on each other: the session ids from joining are used for thumbnails and files,
// and the worker thread noted at the start is the reference for the thread check at the end. Steps
// that later ones depend on are therefore ASSERTs, which end the test at once.
TEST(TeacherLibraryEndToEnd, AClassWithSeveralStudentsThroughTheExportAlone)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    // Declared first and so destroyed last, which keeps the time limit running while the other
    // objects are torn down.
    CWatchdog watchdog(std::chrono::seconds(100), "the class");
    LogCapture log;
    TempDir dir;
    auto data = std::make_shared<CTeacherAppData>();
    auto sink = std::make_shared<Sink>();
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    std::shared_ptr<IOrvelFeatureManager> features;
    std::shared_ptr<IOrvelDiscoveryManager> discovery;
    auto manager = CreateTeacherManager(data, sink, eRepositoryInMemory, classrooms, features, discovery);
    ASSERT_TRUE(manager);
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(classrooms->CreateClassroom(classroom));
    // The classroom has to be in the repository before the start, because StartClassroom is given
    // only its id.
    ASSERT_TRUE(classrooms->AddClassroom(classroom));

    // The class starts: Starting here, Started on the classroom worker.
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->StartClassroom(classroom->GetId()));
    ASSERT_TRUE(sink->WaitForState(ClassroomState::Started));
    const auto testThread = std::this_thread::get_id();
    // Started is the latest state at this point, so the last recorded call is the one made on the
    // worker. Its thread id is kept for the check over all callbacks at the end.
    const auto worker = sink->Calls(Sink::eState).back().thread;
    EXPECT_NE(worker, testThread);
    const std::string code = classroom->GetClassroomCode();
    ASSERT_EQ(code.size(), 8u);

    // Each student announces itself, asks to join with the code (typed in
    // lower case) and is invited; then it joins the session from the same
    // computer, which makes it a member.
    Student students[kStudents];
    for (int i = 0; i < kStudents; ++i) {
        auto& s = students[i];
        s.machineId = "STUDENT-" + std::to_string(i);
        s.machineName = u"PC-" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        s.discovery = std::make_unique<CSimDiscoveryStudent>(StudentIdentity{s.machineId, s.machineName},
                                                             "127.0.0." + std::to_string(21 + i));
        ASSERT_TRUE(s.discovery->Open(data->discoveryPort));
        ASSERT_TRUE(s.discovery->Announce());
        std::string typed = code;
        std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
        ASSERT_TRUE(s.discovery->RequestConnection(typed, "127.0.0.1"));
        // Waiting for the invitation here keeps the order of a real join: the session is opened
        // only after the teacher has answered the request.
        ASSERT_TRUE(s.discovery->WaitFor(kTeacherConnectRequest, {}, std::chrono::seconds(10)));

        s.session = std::make_unique<CSimStudent>(0x7700 + i);
        s.address = "127.0.0." + std::to_string(21 + i);
        // The source address must be chosen before the connection is made, so both binds come
        // ahead of Enroll and Connect.
        s.session->BindTo(s.address);
        s.thumbnails.BindTo(s.address);
        ASSERT_TRUE(s.session->Enroll("127.0.0.1", data->connectorPort));
        MachineInfo machine;
        // Copies unit by unit from char16_t to wchar_t, which is enough for these plain ASCII
        // names.
        machine.machineName = std::wstring(s.machineName.begin(), s.machineName.end());
        UserInfo user;
        user.machineId = s.machineId;
        // Enrolling alone does not tell the teacher who this is. This block carries the machine
        // id, the same one used for discovery, and FindMember later looks the member up by it.
        s.session->SendData(s.session->UserId(),
                            XcBlock(guidClientInfo, 0,
                                    TokenList().ClientInfo(s.session->UserId()).Machine(machine).User(user).Build(),
                                    true));
    }
    // Waits once for all the joins, as the callbacks arrive on the worker and not in step with the
    // loop above.
    ASSERT_TRUE(sink->WaitFor(Sink::eJoin, kStudents));
    std::vector<std::uint16_t> ids;
    for (auto& s : students) {
        const auto member = FindMember(classroom, s.machineId);
        ASSERT_TRUE(member);
        EXPECT_TRUE(member->IsConnected());
        EXPECT_TRUE(member->IsPersistent());
        EXPECT_EQ(std::dynamic_pointer_cast<IOrvelEntityInfo>(member)->GetMCSId(), s.session->UserId());
        // These are session ids, which is what StartFileTransfer takes; they are not the classroom
        // ids returned by GetId.
        ids.push_back(s.session->UserId());
    }

    // Attention: the blank screen reaches every student, then its end.
    std::shared_ptr<IOrvelFeature> blank;
    ASSERT_TRUE(features->CreateFeature(eFeatureBlankScreen, blank));
    ASSERT_TRUE(blank->Run());
    // Kept from the first loop because the stop command is expected on the channel each student
    // was admitted to for the start.
    std::uint16_t channels[kStudents] = {};
    for (int i = 0; i < kStudents; ++i) {
        auto& s = *students[i].session;
        const auto admit = NextAdEx(s, kChannelAdmit);
        ASSERT_TRUE(admit);
        channels[i] = admit->channelId;
        ASSERT_TRUE(s.JoinChannel(admit->channelId, 1001));
        // The command is read only after the student has joined the channel and confirmed; the
        // file transfer below follows the same steps.
        s.SendData(admit->channelId, Confirmation());
        const auto command = NextCommand(s, admit->channelId);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->innerType, MessageTypeCode(MessageType::COrvelMessageBlankScreenImage));
    }
    // Called only after every student has read the start command, so the next command on each
    // channel can be the stop.
    ASSERT_TRUE(blank->Stop());
    for (int i = 0; i < kStudents; ++i) {
        const auto stop = NextCommand(*students[i].session, channels[i]);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->innerType, MessageTypeCode(MessageType::COrvelMessageBlankScreenStop));
    }

    // Thumbnails, each carrying the id of the student who sent it.
    for (auto& s : students) {
        ASSERT_TRUE(s.thumbnails.Connect("127.0.0.1", data->thumbnailPort));
        // The frames are identical for all students, so this id is the only thing that tells the
        // teacher whose picture it is.
        ASSERT_TRUE(s.thumbnails.Identify(s.session->UserId()));
        ASSERT_TRUE(s.thumbnails.Send(ThumbnailFrame(kThumbnailHeader, {0xFF, 0xD8, 0xFF, 0xD9})));
    }
    ASSERT_TRUE(sink->WaitFor(Sink::eThumbnail, kStudents));
    // Sets, because the order of arrival is not fixed. Three frames credited to fewer than three
    // students would leave this set too small. Identify sent the session id, while the callback
    // must carry the member's classroom id, so the comparison also checks that translation.
    std::set<std::string> senders;
    for (const auto& call : sink->Calls(Sink::eThumbnail))
        senders.insert(call.thumbnail->GetUserId());
    std::set<std::string> members;
    for (auto& s : students)
        members.insert(FindMember(classroom, s.machineId)->GetId());
    EXPECT_EQ(senders, members);

    // A file for every student.
    const std::size_t size = 150000;
    {
        // The inner scope closes the stream, so the whole file is on disk before the transfer
        // starts. Each byte is the low byte of i * 13: i = 20 gives 260, stored as 4.
        std::ofstream out(dir / "worksheet.pdf", std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 13));
    }
    ASSERT_TRUE(manager->StartFileTransfer(ids, (dir / "worksheet.pdf").wstring(), 7));
    // Students are served one after another, each fetching the file over its own connection after
    // reading the start command.
    for (auto& s : students) {
        const auto admit = NextAdEx(*s.session, kChannelAdmit);
        ASSERT_TRUE(admit);
        ASSERT_TRUE(s.session->JoinChannel(admit->channelId, 1001));
        s.session->SendData(admit->channelId, Confirmation());
        const auto start = NextCommand(*s.session, admit->channelId);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->innerType, MessageTypeCode(MessageType::COrvelMessageFileTransferStart));
        CSimFileStudent receiver(s.session->UserId());
        receiver.BindTo(s.address);
        ASSERT_TRUE(receiver.Request("127.0.0.1", data->fileTransferPort));
        // The byte count is final only once the connection has closed. It is compared with the
        // 150000 bytes written; the content is not compared.
        ASSERT_TRUE(receiver.WaitClosed());
        EXPECT_EQ(receiver.BytesReceived(), size);
    }
    EXPECT_TRUE(manager->StopFileTransferSend(ids));

    // The students leave.
    for (auto& s : students)
        s.session->Close();
    ASSERT_TRUE(sink->WaitFor(Sink::eLeave, kStudents));
    // Leaving clears the connection but keeps the member, in line with the persistent flag checked
    // after the join.
    for (auto& s : students)
        EXPECT_FALSE(FindMember(classroom, s.machineId)->IsConnected());

    ASSERT_TRUE(manager->StopClassroom());
    // Waiting before manager->Stop makes sure the Stopped callback is in the record that the
    // thread check goes through.
    ASSERT_TRUE(sink->WaitForState(ClassroomState::Stopped));
    // Not asserted: the result also covers the discovery engine, which may
    // still be sending the leaving datagram of the class just stopped.
    manager->Stop(false);

    // Starting and Stopping on the caller's thread, everything else on the
    // one classroom worker.
    for (const auto& call : sink->Calls()) {
        // The kind is tested first so that the state value is looked at only for state callbacks.
        // Starting comes from the StartClassroom call and Stopping from StopClassroom, both made
        // on the test thread.
        const bool callersOwn = call.kind == Sink::eState && (call.state == static_cast<int>(ClassroomState::Starting) ||
                                                              call.state == static_cast<int>(ClassroomState::Stopping));
        EXPECT_EQ(call.thread, callersOwn ? testThread : worker) << "callback kind " << call.kind;
    }
    // The sink, the classroom and the feature and discovery managers are still held here, so an
    // expired pointer shows that none of them keeps the manager alive.
    const std::weak_ptr<ITeacherManager> released = manager;
    manager.reset();
    EXPECT_TRUE(released.expired());
}

}  // namespace
