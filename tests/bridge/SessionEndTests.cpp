// What a session's end and a second identity leave to another computer,
// through the session layer, the connector, the controller and the session
// bridge. The session layer hands a departed student's id to the next
// session: a stranger's computer takes it at once, in a classroom without
// open enrolment, and tries everything a student's id opens (the channel of
// the command that named it, a confirmation, a file-ready notice, the file,
// demo and thumbnail ports). It gets nothing meant for the departed student,
// the teacher connects to it for nothing and records nothing of it, and the
// departed student, back on a new id, gets its command again. The same holds
// for a session that tells it is a second member, for a computer without a
// session on the demo port, for members that join during a run for a
// selection that does not name them, and for a neighbour behind the student's
// address (a NAT, the seats of one host), which the wire cannot tell from the
// student but the student's session can. A student back before its old
// session's end is seen gets what runs for it once, and its old session is
// sent away; a file command the teacher stopped while its student was away
// does not come back with it; and a command started while a departed
// student's leave waits in the classroom queue reaches the student back, not
// the stranger that holds its id meanwhile. A student whose program connects
// again on its node, from its own address, while its old session looks open
// keeps its id, on a new session that gets what runs for it once and stays
// joined past every deadline of the door.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// First: it names the display layer as seen from outside any namespace of ours.
#include "tests/engines/ScreenTestSupport.h"

#include "command/FeatureId.h"
#include "command/IOrvelFeatureBlankScreen.h"
#include "command/IOrvelFeatureManager.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/network/OrvelConnectionDoor.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "tests/bridge/BridgeClassFixture.h"
#include "tests/bridge/SessionClassRecorders.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tools/student-sim/DiscoveryWire.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tests/support/DoorLimits.h"
#include "tests/support/LowestFirstIds.h"
#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimFileStudent.h"

namespace {

using namespace orvel::test;
using orvel::sim::CSimDemoViewer;
using orvel::sim::CSimFileStudent;
using orvel::sim::CSimStudent;

// How long the teacher may take for what it was sent, on a busy machine.
constexpr std::chrono::milliseconds kPatience{60000};

// Each computer on a loopback address of its own. The stranger's computer
// is no member; PC-V and PC-W are two members of one computer.
constexpr const char* kAddressA = "127.0.0.2";
constexpr const char* kAddressStranger = "127.0.0.3";
constexpr const char* kAddressV = "127.0.0.4";
constexpr const char* kAddressNew = "127.0.0.5";
// Network byte order.
constexpr std::uint32_t kA = 0x0200007F;
constexpr std::uint32_t kStranger = 0x0300007F;
constexpr std::uint32_t kV = 0x0400007F;

constexpr std::uint64_t kNodeA = 0x8100;
constexpr std::uint64_t kNodeV = 0x8200;
constexpr std::uint64_t kNodeNew = 0x8300;
// A session id nobody holds.
constexpr std::uint16_t kNobody = 0x7777;
const std::uint32_t kPictureHeader[5] = {1, 2, 3, 4, 5};
const Bytes kPicture = {0xFF, 0xD8, 0x01, 0xFF, 0xD9};

// What happens during the command.
enum class Event {
    Leave,                       // the student leaves, a stranger's session takes its id, it comes back
    BackBeforeItsEndIsSeen,      // the student's new session joins while its old one looks open
    BackOnItsNode,               // the same, its program connecting again on its node: its id stays
    StopWhileAway,               // the teacher stops the command while the student is away
    StartWhileLeaveWaits,        // the teacher starts the command while the student's leave waits in the queue
    FileCameThenBack,            // the student's file comes while the queue waits, then it restarts
    SecondIdentity,              // one session tells it is PC-V, then PC-W, then ends
    DemoHellosWithoutASession,   // a computer with no session says hello on the demo port
    UnselectedMemberReconnects,  // during a run for PC-V alone, PC-A reconnects and a member is made by the code
    NeighbourWithoutASession,    // during a run for PC-V alone, a computer at PC-V's address tries PC-V's id
    NeighbourTakesOver,          // during a run for PC-V alone, a computer at PC-V's address joins as PC-V
};

// What the teacher runs for the student.
enum class Command { None, FileSend, Collection, Showcase, Demonstration, BlankScreen, WebLock, PushedLink, LiveView, Attention };

struct Row {
    const char* name;
    Event event;
    Command command;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The message that carries the command to a student.
std::uint16_t CommandType(Command command)
{
    switch (command) {
    case Command::FileSend:
    case Command::Collection: return MessageTypeCode(MessageType::COrvelMessageFileTransferStart);
    case Command::Showcase: return MessageTypeCode(MessageType::COrvelMessageShowcaseStart);
    case Command::Demonstration: return MessageTypeCode(MessageType::COrvelMessageDemoStart);
    case Command::BlankScreen: return MessageTypeCode(MessageType::COrvelMessageBlankScreenText);
    case Command::Attention: return MessageTypeCode(MessageType::COrvelMessageBlankScreenImage);
    case Command::WebLock: return MessageTypeCode(MessageType::COrvelMessageWebFilterStart);
    case Command::LiveView: return MessageTypeCode(MessageType::COrvelMessageLiveViewStart);
    case Command::PushedLink:
    case Command::None: break;
    }
    return 0;
}

// It runs until the teacher stops it: a student that comes back gets it again.
bool Lasting(Command command) { return command != Command::PushedLink && command != Command::None; }

// A command that only the student it names gets: every other run is a
// feature's run for the whole class.
bool ForTheStudentAlone(Command command) { return command == Command::FileSend || command == Command::Collection; }

// Where the teacher's screen is, as a demonstration's start tells it.
struct DemoPlace {
    std::uint16_t port = 0;
    std::uint32_t demoId = 0;
};

std::optional<DemoPlace> DemoPlaceOf(const ReceivedCommand& command)
{
    COrvelMessageDemoStart start;
    COrvelReadOnlyMemStorage in(command.inner.data(), static_cast<std::uint32_t>(command.inner.size()));
    if (!start.Load(in))
        return std::nullopt;
    return DemoPlace{start.m_vipIfTeacherPort, start.m_nDemoId};
}

Bytes ReadyNotice(std::uint16_t userId, std::uint32_t address)
{
    COrvelMessageFileTransferReady notice;
    notice.m_nSenderMcsId = userId;
    notice.m_nIpAddr = ntohl(address);
    return Serialized(notice);
}

Bytes Utf16Le(const std::u16string& text)
{
    Bytes bytes;
    for (const char16_t unit : text)
        AppendLe16(bytes, static_cast<std::uint16_t>(unit));
    return bytes;
}

// What a computer tried on the demo port, and what it got.
struct DemoTry {
    std::string hello;
    std::unique_ptr<CSimDemoViewer> viewer;
};

// A class of two members over the real command library and the session
// bridge, each on its session: PC-A, which stays, and PC-V, the student whose
// session ends. The classroom has no open enrolment. The teacher's screen is
// a scripted display; the students' file port is a counter of the teacher's
// connections, save while the teacher sends a file (the teacher then listens
// on it itself).
class SessionEndTest : public BridgeLibraryClassTest, public ::testing::WithParamInterface<Row> {
protected:
    // A departed student's id is the next newcomer's.
    orvel::test::ScopedLowestFirstIds m_lowestFirst;
    void SetUp() override
    {
        m_screen->AddDisplay(64, 32);
        BridgeLibraryClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_classroomId = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, false));
        ASSERT_FALSE(m_classroomId.empty());
        std::wstring studentId;
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-A", kA, studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-V", kV, studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-W", kV, studentId));
        ASSERT_TRUE(m_manager->StartClassroom(m_classroomId));
        ASSERT_TRUE(WaitForStates({1, 0}));
        m_window->Clear();
        if (GetParam().command != Command::FileSend) {
            m_files = std::make_unique<CConnectionCounter>(m_fileTransferPort);
            ASSERT_TRUE(m_files->Listening());
        }
        m_a = Joined(kAddressA, kNodeA, "MA", L"PC-A", m_aId);
        ASSERT_TRUE(m_a);
        m_v = Joined(kAddressV, kNodeV, "MV", L"PC-V", m_vId);
        ASSERT_TRUE(m_v);
    }

    void TearDown() override
    {
        m_events->Release();
        if (m_teacher)
            for (const std::uint16_t id : m_fileStudents) {
                m_teacher->StopFileTransferSend({id});
                m_teacher->StopFileTransferRequest({id});
            }
        BridgeLibraryClassTest::TearDown();
    }

    // The computer's session ends, and the window shows the student gone.
    bool Leaves(SimComputer& computer, const std::wstring& studentId)
    {
        computer.session.Close();
        return WaitForRecord(kMsgStudentLeft, [&](const StudentInfo& s) { return s.m_strStudentId == studentId; });
    }

    // A session of the stranger's computer, which never joins, under the node
    // id of the session it follows: the next session gets the lowest free id.
    std::unique_ptr<SimComputer> Stranger(std::uint64_t node)
    {
        auto stranger = std::make_unique<SimComputer>(kAddressStranger, node);
        return stranger->session.Enroll("127.0.0.1", m_connectorPort, kPatience) ? std::move(stranger) : nullptr;
    }
    // The stranger's session, on PC-V's old node, which the session layer
    // gives the lowest free id: the departed one's. Null, with a failure,
    // when it does not.
    std::unique_ptr<SimComputer> StrangerOnTheDepartedId(std::uint16_t departedId)
    {
        auto stranger = Stranger(kNodeV);
        if (!stranger)
            ADD_FAILURE() << "the stranger could not enrol";
        else if (stranger->session.UserId() != departedId)
            ADD_FAILURE() << "the session layer gives the next session the lowest free id, the departed student's "
                          << departedId << ", not " << stranger->session.UserId();
        else
            return stranger;
        return nullptr;
    }

    // The same once the session layer has let PC-V's connection go, which
    // PC-V just ended: until then its node id is another computer's.
    std::unique_ptr<SimComputer> StrangerOnceItsConnectionIsGone(std::uint16_t departedId)
    {
        std::unique_ptr<SimComputer> stranger;
        if (!WaitUntil([&] { return (stranger = Stranger(kNodeV)) != nullptr; }, kPatience))
            ADD_FAILURE() << "the stranger could not enrol";
        else if (stranger->session.UserId() != departedId)
            ADD_FAILURE() << "the session layer gives the next session the lowest free id, the departed student's "
                          << departedId << ", not " << stranger->session.UserId();
        else
            return stranger;
        return nullptr;
    }

    std::shared_ptr<IOrvelFeature> Feature(int featureId)
    {
        std::shared_ptr<IOrvelFeature> feature;
        const auto features = m_wpFeatures.lock();
        if (!features || !features->CreateFeature(featureId, feature))
            return nullptr;
        return feature;
    }

    // The teacher starts the command: for PC-V alone (a file send, a
    // collection) or, as a feature, for the whole class (nobody selected, or
    // for the showcase PC-A selected as its presenter) or for the selection.
    bool Start(Command command)
    {
        switch (command) {
        case Command::FileSend: {
            const auto file = m_dir.Path() / "lesson.txt";
            std::FILE* out = std::fopen(file.c_str(), "wb");
            if (!out)
                return false;
            std::fputs(kLesson, out);
            std::fclose(out);
            m_fileStudents.push_back(m_v->session.UserId());
            return m_teacher->StartFileTransfer({m_v->session.UserId()}, file.wstring(), 5);
        }
        case Command::Collection:
            m_fileStudents.push_back(m_v->session.UserId());
            return m_teacher->RequestFileTransfer({m_v->session.UserId()}, L"homework.txt", 7);
        case Command::Showcase: {
            auto showcase = Feature(eFeatureShowcase);
            return showcase && m_manager->SelectStudent(m_classroomId, m_aId, true) && showcase->Run();
        }
        case Command::Demonstration: m_manager->SetDemoActive(true, 0); return m_manager->IsDemoActive();
        case Command::BlankScreen: {
            auto blank = std::dynamic_pointer_cast<IOrvelFeatureBlankScreen>(Feature(eFeatureBlankScreen));
            return blank &&
                   blank->SetText(L"Eyes on the board", L"Sans", 40, 0xFFFFFF, 0, BlankScreenTextAlign::eCenter, true,
                                  false, false) &&
                   blank->Run();
        }
        case Command::Attention: m_manager->SetAttentionActive(true); return m_manager->IsAttentionActive();
        case Command::WebLock: m_manager->SetLockWebActive(true); return m_manager->IsLockWebActive();
        case Command::LiveView: m_manager->ActivateLiveView(); return true;
        case Command::PushedLink: m_manager->PushALink(L"https://lesson.example/"); return true;
        case Command::None: break;
        }
        return true;
    }

    // The command, as the computer is given it: admitted to its channel, it
    // joins and confirms there.
    ::testing::AssertionResult GetsCommand(SimComputer& computer, Command command,
                                           std::optional<ReceivedCommand>* received = nullptr)
    {
        const auto got = computer.AcceptCommand(kPatience);
        if (received)
            *received = got;
        if (!got)
            return ::testing::AssertionFailure() << "session " << computer.session.UserId()
                                                 << " was not admitted to the command's channel, or got nothing on "
                                                    "its confirmation there";
        if (got->innerType != CommandType(command))
            return ::testing::AssertionFailure() << "session " << computer.session.UserId() << " got a message of type "
                                                 << got->innerType << " for a command of type "
                                                 << CommandType(command);
        return ::testing::AssertionSuccess();
    }

    // A pushed link, as the computer reads it on its own channel.
    ::testing::AssertionResult GetsLink(CSimStudent& session, const std::u16string& url)
    {
        const Bytes expected = orvel::sim::DataContainer(orvel::sim::kDataContainerPushLink, Utf16Le(url));
        const auto packet = session.WaitFor(
            orvel::sim::kChannelSend,
            [&](const orvel::sim::Packet& p) {
                const auto send = orvel::sim::ReadChannelSend(p.body);
                return send && send->channelId == session.UserId() && send->data == expected;
            },
            kPatience);
        if (!packet)
            return ::testing::AssertionFailure() << "session " << session.UserId() << " never got the pushed link";
        return ::testing::AssertionSuccess();
    }

    // Everything a student's id opens, tried by `computer` under the id it
    // holds: a join of the command's channel and a confirmation there, a
    // confirmation and a file-ready notice naming its own address on its own
    // channel, a nickname, a thumbnail and a live-view frame on the thumbnail
    // port, the teacher's file port (while the teacher sends one) and the
    // demo port with the demonstration's id.
    void TryEverything(SimComputer& computer, std::uint32_t address, std::uint16_t channel,
                       const std::optional<DemoPlace>& demo)
    {
        CSimStudent& session = computer.session;
        const std::uint16_t id = session.UserId();
        if (channel != 0) {
            session.JoinChannel(channel, 1001, std::chrono::milliseconds(kPatience));
            ASSERT_TRUE(session.SendData(channel, Confirmation()));
        }
        ASSERT_TRUE(session.SendData(id, Confirmation()));
        ASSERT_TRUE(session.SendData(id, ReadyNotice(id, address)));
        ASSERT_TRUE(session.SendData(
            id, orvel::sim::DataContainer(orvel::sim::kDataContainerNickname, Utf16Le(u"Mallory"))));
        ASSERT_TRUE(computer.thumbnails.Connect("127.0.0.1", m_thumbnailPort));
        ASSERT_TRUE(computer.thumbnails.Identify(id));
        ASSERT_TRUE(computer.thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
        ASSERT_TRUE(computer.thumbnails.Send(orvel::sim::LiveViewFrame(0, 0, 0, 0, {{0, 0, 8, 8, kPicture}})));
        if (GetParam().command == Command::FileSend) {
            m_fileTry = std::make_unique<CSimFileStudent>(id);
            m_fileTry->BindTo(AddressText(address));
            ASSERT_TRUE(m_fileTry->Request("127.0.0.1", m_fileTransferPort));
        }
        if (demo)
            m_demoTries.push_back(SaysHello(AddressText(address), *demo, 1, id));
    }

    static std::string AddressText(std::uint32_t address)
    {
        char text[INET_ADDRSTRLEN] = {};
        in_addr in{};
        in.s_addr = address;
        inet_ntop(AF_INET, &in, text, sizeof text);
        return text;
    }

    DemoTry SaysHello(const std::string& from, const DemoPlace& demo, std::uint32_t kind, std::uint32_t id,
                      std::uint32_t demoId = 0xFFFFFFFF)
    {
        DemoTry attempt;
        attempt.hello = "from " + from + ", kind " + std::to_string(kind) + ", session id " + std::to_string(id) +
                        ", demo id " + std::to_string(demoId == 0xFFFFFFFF ? demo.demoId : demoId);
        attempt.viewer = std::make_unique<CSimDemoViewer>();
        attempt.viewer->BindTo(from);
        if (!attempt.viewer->Connect("127.0.0.1", demo.port) ||
            !attempt.viewer->SendHello(kind, id, demoId == 0xFFFFFFFF ? demo.demoId : demoId))
            ADD_FAILURE() << "the demo port took no hello " << attempt.hello;
        return attempt;
    }

    // The teacher's screen reaches an honest viewer that says hello after
    // the others: the demo port handled theirs before (it takes hellos in
    // the order their connections came), and streamed what it streams.
    void HonestViewerWatches(const char* address, std::uint16_t id, const DemoPlace& demo)
    {
        DemoTry honest = SaysHello(address, demo, 1, id);
        EXPECT_TRUE(honest.viewer->WaitFrames(2, kPatience))
            << GetParam().name << ": the demonstration's own student (session " << id << ") got "
            << honest.viewer->Frames() << " frames of the teacher's screen";
    }

    // The computer's session stops being judged: it joins as a computer that
    // is no member, which the teacher refuses by sending it away. All it
    // sent before was handled by then.
    void Marked(SimComputer& computer)
    {
        ASSERT_TRUE(computer.Introduce("MX", L"PC-X", L""));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return computer.session.Received(orvel::sim::kDomainDisconnect) ||
                       computer.session.WaitClosed(std::chrono::milliseconds(0));
            },
            kPatience))
            << GetParam().name << ": the teacher did not end the stranger's session for its join; what it sent "
                                  "before cannot be judged";
        if (m_files) {
            ASSERT_TRUE(m_files->Settle(kPatience));
        }
    }

    // The thumbnail port handled what came before a thumbnail that PC-A
    // sends now on a connection of its own: its picture reached the
    // application.
    void ThumbnailPortHandled()
    {
        CSimThumbnailStudent honest;
        honest.BindTo(kAddressA);
        ASSERT_TRUE(honest.Connect("127.0.0.1", m_thumbnailPort));
        ASSERT_TRUE(honest.Identify(m_a->session.UserId()));
        ASSERT_TRUE(honest.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
        const std::string call = "thumbnail " + std::to_string(kPicture.size()) + " " + CStringToString(m_aId);
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::size_t next = 0;
                for (const auto& told : m_events->Since(0, next))
                    if (told == call)
                        return true;
                return false;
            },
            kPatience));
    }

    // What the session got that the teacher meant for someone: channel data
    // besides the teacher's own frame requests, and admissions that name it.
    static std::string WhatItGot(CSimStudent& session)
    {
        std::string got;
        while (const auto packet = session.WaitFor(orvel::sim::kChannelSend, {}, std::chrono::milliseconds(0))) {
            if (IsFrameRequest(*packet))
                continue;
            const auto send = orvel::sim::ReadChannelSend(packet->body);
            const auto command = ReadCommand(*packet);
            if (command && command->tag == ('N' | 'C' << 8))
                got += "\n  a command of type " + std::to_string(command->innerType) + " on channel " +
                       std::to_string(command->channelId);
            else if (send && send->data.size() >= 10 &&
                     send->data[0] == MessageTypeCode(MessageType::COrvelMessageDataContainer))
                got += "\n  a data container of kind " + std::to_string(send->data[2] | send->data[3] << 8 | send->data[4] << 16 | send->data[5] << 24) + " on channel " +
                       std::to_string(send->channelId);
            else
                got += "\n  " + std::to_string(send ? send->data.size() : 0) + " bytes on channel " +
                       std::to_string(send ? send->channelId : 0);
        }
        while (const auto packet = session.WaitFor(orvel::sim::kChannelAdmit, {}, std::chrono::milliseconds(0))) {
            const auto admit = orvel::sim::ReadAdEx(packet->body);
            if (admit && std::find(admit->users.begin(), admit->users.end(), session.UserId()) != admit->users.end())
                got += "\n  an admission to channel " + std::to_string(admit->channelId);
        }
        return got;
    }

    // Nothing meant for the departed student reached the computer that holds
    // its old id, the teacher did not connect to it, and nothing it sent
    // reached the application as that student's.
    void InheritedNothing(SimComputer& newcomer, const std::wstring& departedId, std::size_t callsFrom)
    {
        const std::string row = GetParam().name;
        const std::uint16_t id = newcomer.session.UserId();
        const std::string got = WhatItGot(newcomer.session);
        EXPECT_TRUE(got.empty()) << row << ": the stranger's session on the departed student's id " << id
                                 << " got what was meant for that student:" << got;
        if (m_files) {
            std::size_t toIt = 0;
            for (const std::uint32_t address : m_files->Addresses())
                toIt += address == kStranger;
            EXPECT_EQ(toIt, 0u) << row << ": connections the teacher opened to the stranger's computer for id " << id;
        }
        std::size_t next = 0;
        std::string told;
        const std::string departed = CStringToString(departedId);
        for (const auto& call : m_events->Since(callsFrom, next)) {
            const bool asDeparted = call.size() > departed.size() &&
                                    call.compare(call.size() - departed.size(), departed.size(), departed) == 0 &&
                                    call.rfind("leave", 0) != 0 && call.rfind("join", 0) != 0;
            if (asDeparted || call == "file progress " + std::to_string(id))
                told += "\n  " + call;
        }
        EXPECT_TRUE(told.empty()) << row << ": what the application was told of the departed student, or of a "
                                            "file of id " << id << ", after the stranger took the id:" << told;
        if (m_fileTry) {
            EXPECT_EQ(m_fileTry->BytesReceived(), 0u)
                << row << ": bytes of the departed student's file the stranger got on the file port";
        }
        ExpectNoStream(row + ": the stranger on the departed student's id");
    }

    // No viewer of m_demoTries got any of the teacher's screen.
    void ExpectNoStream(const std::string& who)
    {
        for (const DemoTry& attempt : m_demoTries)
            EXPECT_TRUE(attempt.viewer->Packets().empty())
                << who << " got " << attempt.viewer->Packets().size() << " packets and "
                << attempt.viewer->Frames() << " frames of the teacher's screen on the demo port (hello "
                << attempt.hello << ")";
    }

    // The machine names of the connected members.
    std::vector<std::wstring> ConnectedMachines()
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> students;
        m_manager->GetConnectedStudents(m_classroomId, students);
        std::vector<std::wstring> names;
        for (const auto& student : students)
            if (const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(student))
                names.push_back(info->GetMachineName());
        return names;
    }

    std::size_t Members()
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> students;
        m_manager->GetStudents(m_classroomId, students);
        return students.size();
    }

    void LeaveDuring(Command command);
    void BackBeforeItsEndIsSeen(Command command);
    void BackOnItsNode(Command command);
    void StopWhileAway(Command command);
    void StartWhileLeaveWaits(Command command);
    void FileCameThenBack();
    // The classroom queue is held: the application takes its time over a
    // thumbnail of PC-A's until m_events->Release().
    void HoldTheQueue();
    // The student's computer has its nickname shown: all it sent before,
    // its join first, has been handled.
    void NicknameShown(SimComputer& computer, const std::u16string& nickname);
    // The student back does what its command is for, and gets it.
    void HasWhatItsCommandIsFor(SimComputer& back, Command command, const ReceivedCommand& again);
    // PC-V shows its screen on a thumbnail connection of its own.
    void ShowsItsScreen(SimComputer& computer, const std::wstring& studentId);
    void SecondIdentity();
    void DemoHellosWithoutASession();
    void UnselectedMemberReconnects(Command command);
    void NeighbourWithoutASession(Command command);
    void NeighbourTakesOver(Command command);
    // The commands in what WhatItGot found.
    static std::size_t Commands(const std::string& got)
    {
        const std::string command = "a command of type";
        std::size_t count = 0;
        for (auto at = got.find(command); at != std::string::npos; at = got.find(command, at + 1))
            ++count;
        return count;
    }

    static constexpr const char* kLesson = "the lesson of the day";

    orvel::test::InstalledDisplaySource m_screen;
    std::unique_ptr<CConnectionCounter> m_files;
    std::wstring m_classroomId;
    std::unique_ptr<SimComputer> m_a, m_v;
    std::wstring m_aId, m_vId;
    std::vector<std::uint16_t> m_fileStudents;
    std::unique_ptr<CSimFileStudent> m_fileTry;
    std::vector<DemoTry> m_demoTries;
};

void SessionEndTest::LeaveDuring(Command command)
{
    const std::string row = GetParam().name;
    // The command runs, and the students it names have it (PC-V's
    // showcase confirmation waits for the presenter's).
    ASSERT_TRUE(Start(command)) << row;
    std::optional<ReceivedCommand> vCommand;
    std::uint16_t channel = 0;
    std::optional<DemoPlace> demo, aDemo;
    std::unique_ptr<DemoTry> vWatches;
    if (command == Command::PushedLink) {
        ASSERT_TRUE(GetsLink(m_v->session, u"https://lesson.example/"));
    } else if (command == Command::Showcase) {
        const auto admit = NextAdEx(m_v->session, orvel::sim::kChannelAdmit, kPatience);
        ASSERT_TRUE(admit) << row << ": PC-V was not admitted to the showcase's channel";
        channel = admit->channelId;
        ASSERT_TRUE(m_v->session.JoinChannel(channel, 1001, kPatience));
        ASSERT_TRUE(m_v->session.SendData(channel, Confirmation()));
        ASSERT_TRUE(NextAdEx(m_a->session, orvel::sim::kChannelAdmit, kPatience));
    } else {
        ASSERT_TRUE(GetsCommand(*m_v, command, &vCommand)) << row;
        channel = vCommand->channelId;
        std::optional<ReceivedCommand> aCommand;
        if (!ForTheStudentAlone(command)) {
            ASSERT_TRUE(GetsCommand(*m_a, command, &aCommand)) << row;
        }
        if (command == Command::Demonstration) {
            demo = DemoPlaceOf(*vCommand);
            ASSERT_TRUE(demo);
            // PC-A watches with the demo id it was told itself.
            aDemo = DemoPlaceOf(*aCommand);
            ASSERT_TRUE(aDemo);
            vWatches = std::make_unique<DemoTry>(SaysHello(kAddressV, *demo, 1, m_v->session.UserId()));
            ASSERT_TRUE(vWatches->viewer->WaitFrames(1, kPatience)) << row << ": PC-V never saw the demonstration";
        }
    }

    // PC-V's computer restarts: its session ends, while it holds a thumbnail
    // connection, and the next session, a stranger's, gets its id.
    const std::uint16_t oldId = m_v->session.UserId();
    ASSERT_NO_FATAL_FAILURE(ShowsItsScreen(*m_v, m_vId));
    if (vWatches)
        vWatches->viewer->Close();
    ASSERT_TRUE(Leaves(*m_v, m_vId)) << row;
    // Its computer keeps its end of the thumbnail connection open and never
    // silent, naming itself again now and then: only the teacher closes it.
    int polls = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (m_v->thumbnails.WaitClosed(2))
                return true;
            if (++polls % 50 == 0)
                m_v->thumbnails.Identify(oldId);
            return false;
        },
        kPatience))
        << row << ": the departed student's thumbnail connection stayed open";
    auto stranger = StrangerOnTheDepartedId(oldId);
    ASSERT_TRUE(stranger);
    std::size_t callsFrom = 0;
    m_events->Since(0, callsFrom);
    ASSERT_NO_FATAL_FAILURE(TryEverything(*stranger, kStranger, channel, demo));

    // What the teacher does after the stranger took the id.
    if (command == Command::PushedLink) {
        m_manager->PushALink(L"https://next.example/");
        ASSERT_TRUE(GetsLink(m_a->session, u"https://next.example/")) << row;
    } else if (command == Command::Showcase) {
        // The presenter confirms, is given the showcase, and confirms once
        // it presents: the viewers that confirmed before are told then.
        ASSERT_TRUE(m_a->session.JoinChannel(channel, 1001, kPatience));
        ASSERT_TRUE(m_a->session.SendData(channel, Confirmation()));
        const auto given = NextCommand(m_a->session, channel, kPatience);
        ASSERT_TRUE(given && given->innerType == CommandType(command)) << row << ": the presenter got no showcase";
        ASSERT_TRUE(m_a->session.SendData(channel, Confirmation()));
    }

    // PC-V's computer comes back on a new session from its own address, and
    // gets its command again.
    auto back = Joined(kAddressV, kNodeV + 1, "MV", L"PC-V", m_vId);
    ASSERT_TRUE(back) << row << ": PC-V could not join again";
    ASSERT_NE(back->session.UserId(), oldId);
    std::optional<ReceivedCommand> again;
    if (Lasting(command)) {
        EXPECT_TRUE(GetsCommand(*back, command, &again))
            << row << ": the departed student, back on id " << back->session.UserId() << ", was not given its "
            << "command again";
    }

    // All the stranger sent has been handled, on every port.
    ASSERT_NO_FATAL_FAILURE(Marked(*stranger));
    ASSERT_NO_FATAL_FAILURE(ThumbnailPortHandled());
    if (aDemo)
        HonestViewerWatches(kAddressA, m_a->session.UserId(), *aDemo);
    InheritedNothing(*stranger, m_vId, callsFrom);

    // And the student back has what its command is for.
    if (again)
        HasWhatItsCommandIsFor(*back, command, *again);
}

void SessionEndTest::ShowsItsScreen(SimComputer& computer, const std::wstring& studentId)
{
    ASSERT_TRUE(computer.thumbnails.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(computer.thumbnails.Identify(computer.session.UserId()));
    ASSERT_TRUE(computer.thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
    const std::string shown = "thumbnail " + std::to_string(kPicture.size()) + " " + CStringToString(studentId);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::size_t next = 0;
            const auto calls = m_events->Since(0, next);
            return std::find(calls.begin(), calls.end(), shown) != calls.end();
        },
        kPatience))
        << GetParam().name << ": the student's thumbnail never reached the application";
}

void SessionEndTest::HasWhatItsCommandIsFor(SimComputer& back, Command command, const ReceivedCommand& again)
{
    const std::string row = GetParam().name;
    if (command == Command::FileSend) {
        CSimFileStudent receiver(back.session.UserId());
        receiver.BindTo(kAddressV);
        ASSERT_TRUE(receiver.Request("127.0.0.1", m_fileTransferPort));
        EXPECT_TRUE(receiver.WaitClosed(kPatience) && receiver.BytesReceived() == std::string(kLesson).size())
            << row << ": the student back got " << receiver.BytesReceived() << " bytes of its file";
    } else if (command == Command::Collection) {
        ASSERT_TRUE(back.session.SendData(back.session.UserId(), ReadyNotice(back.session.UserId(), kV)));
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto addresses = m_files->Addresses();
                return std::find(addresses.begin(), addresses.end(), kV) != addresses.end();
            },
            kPatience))
            << row << ": the teacher never connected to the student back for its file";
        // It is asked for the file on its own channel.
        const auto asked = back.session.WaitFor(
            orvel::sim::kChannelSend,
            [&](const orvel::sim::Packet& p) {
                const auto request = ReadCommand(p);
                return request && request->channelId == back.session.UserId() &&
                       request->innerType == MessageTypeCode(MessageType::COrvelMessageFileTransferRequest);
            },
            kPatience);
        EXPECT_TRUE(asked) << row << ": the student back was never asked for its file";
    } else if (command == Command::Demonstration) {
        const auto place = DemoPlaceOf(again);
        ASSERT_TRUE(place);
        DemoTry watches = SaysHello(kAddressV, *place, 1, back.session.UserId());
        EXPECT_TRUE(watches.viewer->WaitFrames(1, kPatience))
            << row << ": the student back never saw the demonstration";
    }
}

void SessionEndTest::NicknameShown(SimComputer& computer, const std::u16string& nickname)
{
    ASSERT_TRUE(computer.session.SendData(computer.session.UserId(),
                                          orvel::sim::DataContainer(orvel::sim::kDataContainerNickname,
                                                                    Utf16Le(nickname))));
    const std::wstring shown(nickname.begin(), nickname.end());
    // The window takes what it has not taken of a student as one record,
    // through the message of the first change that waited.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const UINT message : {kMsgNicknameUpdated, kMsgStudentJoined, kMsgStudentLeft})
                while (auto record = m_window->Take<StudentInfo>(message))
                    if (record->m_strNickname == shown)
                        return true;
            return false;
        },
        kPatience))
        << GetParam().name << ": the nickname of session " << computer.session.UserId() << " never showed";
}

void SessionEndTest::BackBeforeItsEndIsSeen(Command command)
{
    const std::string row = GetParam().name;
    // A live view of PC-V alone; the others for the whole class.
    if (command == Command::LiveView) {
        ASSERT_TRUE(m_manager->SelectStudent(m_classroomId, m_vId, true));
    }
    ASSERT_TRUE(Start(command)) << row;
    ASSERT_TRUE(GetsCommand(*m_v, command)) << row;
    if (command != Command::LiveView) {
        ASSERT_TRUE(GetsCommand(*m_a, command)) << row;
    }

    // PC-V's computer restarts, and its new session joins from its own
    // address before its old one is seen to end.
    const std::uint16_t oldId = m_v->session.UserId();
    auto back = Joined(kAddressV, kNodeV + 1, "MV", L"PC-V", m_vId);
    ASSERT_TRUE(back) << row << ": PC-V could not join again";
    ASSERT_NE(back->session.UserId(), oldId);
    std::optional<ReceivedCommand> again;
    EXPECT_TRUE(GetsCommand(*back, command, &again))
        << row << ": PC-V, back on id " << back->session.UserId() << " while its session " << oldId
        << " looked open, was not given its command";
    // Its old session is sent away: its program is told, and ends it.
    EXPECT_TRUE(m_v->session.WaitFor(orvel::sim::kDomainDisconnect, {}, kPatience))
        << row << ": the old session " << oldId << " was not sent away";
    m_v->session.Close();
    EXPECT_TRUE(m_log.ContainsPrefix(2, "CTeacherController::OnMsgStudentJoin - PC-V[" + std::string(kAddressV) +
                                            "] joined again on session " +
                                            std::to_string(back->session.UserId())))
        << row << ": no line tells of the old session sent away";

    // A stranger's session takes the old id, and tries what it opens.
    auto stranger = StrangerOnceItsConnectionIsGone(oldId);
    ASSERT_TRUE(stranger);
    std::size_t callsFrom = 0;
    m_events->Since(0, callsFrom);
    std::optional<DemoPlace> demo;
    if (command == Command::Demonstration && again)
        demo = DemoPlaceOf(*again);
    ASSERT_NO_FATAL_FAILURE(TryEverything(*stranger, kStranger, again ? again->channelId : 0, demo));
    ASSERT_NO_FATAL_FAILURE(Marked(*stranger));
    ASSERT_NO_FATAL_FAILURE(ThumbnailPortHandled());
    InheritedNothing(*stranger, m_vId, callsFrom);

    // PC-V stayed in class, has what its command is for, and got it once:
    // its join, its old session's end and the stranger's tries are handled.
    const auto connected = ConnectedMachines();
    EXPECT_EQ(std::count(connected.begin(), connected.end(), L"PC-V"), 1) << row << ": PC-V is not shown connected";
    if (again)
        HasWhatItsCommandIsFor(*back, command, *again);
    ASSERT_NO_FATAL_FAILURE(NicknameShown(*back, u"back"));
    const std::string more = WhatItGot(back->session);
    EXPECT_TRUE(more.empty()) << row << ": PC-V, back, got more than its command once:" << more;
}

void SessionEndTest::BackOnItsNode(Command command)
{
    const std::string row = GetParam().name;
    // The door's deadlines, all of one length and short: a session of
    // another computer that names itself after PC-V joined, and never joins,
    // is closed only once every deadline of PC-V's connections has passed.
    constexpr std::chrono::milliseconds kDeadline{5000};
    const ScopedDoorLimits limits([&](COrvelConnectionDoor::Limits& l) {
        l.firstMessageDeadline = l.joinDeadline = l.joiningDeadline = l.sentAwayGrace = kDeadline;
    });
    ASSERT_TRUE(Start(command)) << row;
    ASSERT_TRUE(GetsCommand(*m_v, command)) << row;
    if (!ForTheStudentAlone(command)) {
        ASSERT_TRUE(GetsCommand(*m_a, command)) << row;
    }

    // PC-V's connection drops without the teacher seeing its end; its
    // program connects again on the node id it holds for its life, from its
    // own address, and is given its id again.
    const std::uint16_t id = m_v->session.UserId();
    auto back = std::make_unique<SimComputer>(kAddressV, kNodeV);
    ASSERT_TRUE(back->session.Enroll("127.0.0.1", m_connectorPort, kPatience)) << row;
    ASSERT_EQ(back->session.UserId(), id) << row << ": the session layer gave PC-V's node another id";
    ASSERT_TRUE(back->Introduce("MV", L"PC-V", L""));
    std::optional<ReceivedCommand> again;
    EXPECT_TRUE(GetsCommand(*back, command, &again))
        << row << ": PC-V, back on its node with id " << id << ", was not given its command on its new session";
    EXPECT_TRUE(m_v->session.WaitClosed(kPatience)) << row << ": PC-V's old connection stayed open";

    // Its tile, and the demonstration it watches, on connections of the new
    // session's.
    const std::string tile = "thumbnail " + std::to_string(kPicture.size()) + " " + CStringToString(m_vId);
    const auto tileShown = [&] {
        std::size_t from = 0;
        m_events->Since(0, from);
        return back->thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)) &&
               WaitUntil(
                   [&] {
                       std::size_t next = 0;
                       const auto calls = m_events->Since(from, next);
                       return std::find(calls.begin(), calls.end(), tile) != calls.end();
                   },
                   kPatience);
    };
    ASSERT_TRUE(back->thumbnails.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(back->thumbnails.Identify(id));
    EXPECT_TRUE(tileShown()) << row << ": PC-V's tile, sent on its new thumbnail connection, never showed";
    std::unique_ptr<DemoTry> watches;
    if (command == Command::Demonstration && again) {
        const auto place = DemoPlaceOf(*again);
        ASSERT_TRUE(place);
        watches = std::make_unique<DemoTry>(SaysHello(kAddressV, *place, 1, id));
        EXPECT_TRUE(watches->viewer->WaitFrames(1, kPatience)) << row << ": PC-V, back, never saw the demonstration";
    }

    // Every deadline of the door has passed.
    SimComputer late(kAddressNew, kNodeNew);
    ASSERT_TRUE(late.session.Enroll("127.0.0.1", m_connectorPort, kPatience));
    ASSERT_TRUE(late.session.WaitClosed(kPatience))
        << row << ": the door kept a session that never joined: its deadlines were not seen to pass";

    // PC-V is joined, its session read, its tile fresh, and what its command
    // is for works; it got its command once.
    const auto door = COrvelConnectionDoor::Process();
    EXPECT_EQ(door->CountJoined(kV), 1u) << row << ": PC-V's sessions joined at the door";
    EXPECT_EQ(door->CountJoining(kV), 0u) << row << ": PC-V's sessions still joining at the door";
    EXPECT_FALSE(back->session.WaitClosed(std::chrono::milliseconds(0))) << row << ": PC-V's new session was closed";
    const auto connected = ConnectedMachines();
    EXPECT_EQ(std::count(connected.begin(), connected.end(), L"PC-V"), 1) << row << ": PC-V is not shown connected";
    while (auto left = m_window->Take<StudentInfo>(kMsgStudentLeft))
        EXPECT_NE(left->m_strStudentId, m_vId) << row << ": the window showed PC-V gone";
    ASSERT_NO_FATAL_FAILURE(NicknameShown(*back, u"back"));
    EXPECT_TRUE(tileShown()) << row << ": PC-V's tile stopped showing";
    // Its viewer watches on (the demo port takes one viewer of a session);
    // its file comes.
    if (watches) {
        EXPECT_TRUE(watches->viewer->WaitFrames(watches->viewer->Frames() + 2, kPatience))
            << row << ": PC-V's frames of the demonstration stopped coming";
    } else if (again) {
        HasWhatItsCommandIsFor(*back, command, *again);
    }
    const std::string more = WhatItGot(back->session);
    EXPECT_EQ(Commands(more), 0u) << row << ": PC-V, back, got its command more than once:" << more;
}

void SessionEndTest::StopWhileAway(Command command)
{
    const std::string row = GetParam().name;
    ASSERT_TRUE(Start(command)) << row;
    ASSERT_TRUE(GetsCommand(*m_v, command)) << row;
    const std::uint16_t oldId = m_v->session.UserId();
    ASSERT_TRUE(Leaves(*m_v, m_vId)) << row;
    auto stranger = StrangerOnTheDepartedId(oldId);
    ASSERT_TRUE(stranger);
    std::size_t callsFrom = 0;
    m_events->Since(0, callsFrom);

    // The teacher stops it, by the session it was started for, while PC-V
    // is away; the stranger on that id is told nothing.
    if (command == Command::FileSend)
        m_teacher->StopFileTransferSend({oldId});
    else
        m_teacher->StopFileTransferRequest({oldId});
    ASSERT_NO_FATAL_FAILURE(Marked(*stranger));
    InheritedNothing(*stranger, m_vId, callsFrom);

    // PC-V comes back: it is neither asked nor sent the file again.
    auto back = Joined(kAddressV, kNodeV + 1, "MV", L"PC-V", m_vId);
    ASSERT_TRUE(back) << row << ": PC-V could not join again";
    const std::uint16_t id = back->session.UserId();
    if (command == Command::Collection) {
        ASSERT_TRUE(back->session.SendData(id, ReadyNotice(id, kV)));
    }
    ASSERT_NO_FATAL_FAILURE(NicknameShown(*back, u"back"));
    const std::string got = WhatItGot(back->session);
    EXPECT_TRUE(got.empty()) << row << ": PC-V, back after the teacher's stop, got:" << got;
    if (command == Command::FileSend) {
        CSimFileStudent receiver(id);
        receiver.BindTo(kAddressV);
        if (receiver.Request("127.0.0.1", m_fileTransferPort))
            receiver.WaitClosed(kPatience);
        EXPECT_EQ(receiver.BytesReceived(), 0u) << row << ": bytes of the stopped file PC-V got";
    } else {
        ASSERT_TRUE(m_files->Settle(kPatience));
        const auto addresses = m_files->Addresses();
        EXPECT_EQ(std::count(addresses.begin(), addresses.end(), kV), 0)
            << row << ": the teacher connected to PC-V for the stopped collection";
    }
}

void SessionEndTest::HoldTheQueue()
{
    m_events->HoldNext("thumbnail ");
    CSimThumbnailStudent shows;
    shows.BindTo(kAddressA);
    ASSERT_TRUE(shows.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(shows.Identify(m_a->session.UserId()));
    ASSERT_TRUE(shows.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
    ASSERT_TRUE(m_events->WaitHeld(kPatience))
        << GetParam().name << ": PC-A's thumbnail never reached the application";
}

void SessionEndTest::StartWhileLeaveWaits(Command command)
{
    const std::string row = GetParam().name;
    ASSERT_NO_FATAL_FAILURE(HoldTheQueue());

    // PC-V's session ends and a stranger's session takes its id; PC-V's
    // leave waits, and the teacher still sees PC-V connected on that id.
    const std::uint16_t oldId = m_v->session.UserId();
    m_v->session.Close();
    auto stranger = StrangerOnceItsConnectionIsGone(oldId);
    ASSERT_TRUE(stranger);
    const auto connected = ConnectedMachines();
    ASSERT_EQ(std::count(connected.begin(), connected.end(), L"PC-V"), 1)
        << row << ": PC-V's leave was handled while the queue was held";
    std::size_t callsFrom = 0;
    m_events->Since(0, callsFrom);

    // The teacher starts the command for PC-V; the stranger tries what the
    // id opens.
    if (command == Command::Demonstration) {
        ASSERT_TRUE(m_manager->SelectStudent(m_classroomId, m_vId, true));
    }
    ASSERT_TRUE(Start(command)) << row;
    ASSERT_NO_FATAL_FAILURE(TryEverything(*stranger, kStranger, 0, std::nullopt));
    m_events->Release();
    ASSERT_TRUE(WaitForRecord(kMsgStudentLeft, [&](const StudentInfo& s) { return s.m_strStudentId == m_vId; }))
        << row << ": PC-V's leave was never handled";

    // PC-V comes back, and gets its command, once.
    auto back = Joined(kAddressV, kNodeV + 1, "MV", L"PC-V", m_vId);
    ASSERT_TRUE(back) << row << ": PC-V could not join again";
    std::optional<ReceivedCommand> again;
    EXPECT_TRUE(GetsCommand(*back, command, &again))
        << row << ": PC-V, back on id " << back->session.UserId() << ", was not given the command";
    if (command == Command::Demonstration && again) {
        if (const auto place = DemoPlaceOf(*again))
            m_demoTries.push_back(SaysHello(kAddressStranger, *place, 1, oldId));
    }
    ASSERT_NO_FATAL_FAILURE(Marked(*stranger));
    InheritedNothing(*stranger, m_vId, callsFrom);
    if (again)
        HasWhatItsCommandIsFor(*back, command, *again);
    ASSERT_NO_FATAL_FAILURE(NicknameShown(*back, u"back"));
    const std::string more = WhatItGot(back->session);
    EXPECT_TRUE(more.empty()) << row << ": PC-V, back, got more than its command once:" << more;
}

void SessionEndTest::FileCameThenBack()
{
    const std::string row = GetParam().name;
    // While the classroom queue is held, PC-V is sent a file of many chunks
    // and fetches it whole: the news of each chunk waits in the queue.
    ASSERT_NO_FATAL_FAILURE(HoldTheQueue());
    const std::string content(16 * 65536, 'r');
    const auto file = m_dir.Path() / "reader.bin";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
    const std::uint16_t oldId = m_v->session.UserId();
    m_fileStudents.push_back(oldId);
    ASSERT_TRUE(m_teacher->StartFileTransfer({oldId}, file.wstring(), 6));
    ASSERT_TRUE(GetsCommand(*m_v, Command::FileSend)) << row;
    CSimFileStudent receiver(oldId);
    receiver.BindTo(kAddressV);
    ASSERT_TRUE(receiver.Request("127.0.0.1", m_fileTransferPort));
    ASSERT_TRUE(receiver.WaitClosed(kPatience));
    ASSERT_EQ(receiver.BytesReceived(), content.size()) << row;

    // PC-V's computer restarts: its session's end and its new session's
    // join wait in the queue behind the news of its file.
    m_v->session.Close();
    auto back = std::make_unique<SimComputer>(kAddressV, kNodeV + 1);
    ASSERT_TRUE(back->session.Enroll("127.0.0.1", m_connectorPort, kPatience));
    ASSERT_TRUE(back->Introduce("MV", L"PC-V", L""));
    m_events->Release();

    // Back, it is not sent its file again.
    ASSERT_NO_FATAL_FAILURE(NicknameShown(*back, u"back"));
    const std::string got = WhatItGot(back->session);
    EXPECT_TRUE(got.empty()) << row << ": PC-V, back after its file came, got:" << got;
}

void SessionEndTest::SecondIdentity()
{
    const std::string row = GetParam().name;
    // PC-V's session tells it is PC-W, another member of its computer, then
    // a new nickname: once that shows, or the teacher sent the session away,
    // the teacher has handled both. (Its own client information again would
    // take the place of the one before while that one waits.)
    const std::uint16_t oldId = m_v->session.UserId();
    ASSERT_TRUE(m_v->Introduce("MW", L"PC-W", L""));
    ASSERT_TRUE(m_v->session.SendData(
        oldId, orvel::sim::DataContainer(orvel::sim::kDataContainerNickname, Utf16Le(u"mark"))));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const UINT message : {kMsgNicknameUpdated, kMsgStudentJoined})
                while (auto record = m_window->Take<StudentInfo>(message))
                    if (record->m_strNickname == L"mark")
                        return true;
            return m_v->session.Received(orvel::sim::kDomainDisconnect) ||
                   m_v->session.WaitClosed(std::chrono::milliseconds(0));
        },
        kPatience));
    const auto connected = ConnectedMachines();
    EXPECT_EQ(std::count(connected.begin(), connected.end(), L"PC-W"), 0)
        << row << ": a second member joined on the session of id " << oldId << ": PC-W is shown connected";

    // The session ends: the members it carried are fewer. A stranger's
    // session takes its id.
    const auto carried = [&] {
        const auto names = ConnectedMachines();
        return std::count(names.begin(), names.end(), L"PC-V") + std::count(names.begin(), names.end(), L"PC-W");
    };
    const auto before = carried();
    m_v->session.Close();
    ASSERT_TRUE(WaitUntil([&] { return carried() < before; }, kPatience))
        << row << ": the end of the session of id " << oldId << " disconnected none of its members";
    auto stranger = StrangerOnTheDepartedId(oldId);
    ASSERT_TRUE(stranger);
    std::size_t callsFrom = 0;
    m_events->Since(0, callsFrom);
    ASSERT_NO_FATAL_FAILURE(TryEverything(*stranger, kStranger, 0, std::nullopt));

    // The teacher pushes a link to its class and calls for its attention:
    // PC-A gets both.
    m_manager->PushALink(L"https://next.example/");
    ASSERT_TRUE(GetsLink(m_a->session, u"https://next.example/")) << row;
    m_manager->SetAttentionActive(true);
    ASSERT_TRUE(GetsCommand(*m_a, Command::Attention)) << row;

    ASSERT_NO_FATAL_FAILURE(Marked(*stranger));
    ASSERT_NO_FATAL_FAILURE(ThumbnailPortHandled());
    const auto after = ConnectedMachines();
    for (const auto& [member, name] : {std::pair{L"PC-V", "PC-V"}, std::pair{L"PC-W", "PC-W"}})
        EXPECT_EQ(std::count(after.begin(), after.end(), member), 0)
            << row << ": " << name << " stayed connected after the session of id " << oldId << " ended";
    InheritedNothing(*stranger, m_vId, callsFrom);
}

void SessionEndTest::DemoHellosWithoutASession()
{
    const std::string row = GetParam().name;
    ASSERT_TRUE(Start(Command::Demonstration));
    std::optional<ReceivedCommand> aCommand;
    ASSERT_TRUE(GetsCommand(*m_a, Command::Demonstration, &aCommand)) << row;
    std::optional<ReceivedCommand> vCommand;
    ASSERT_TRUE(GetsCommand(*m_v, Command::Demonstration, &vCommand)) << row;
    const auto demo = DemoPlaceOf(*aCommand);
    ASSERT_TRUE(demo);
    // Each student watches with the demo id it was told itself.
    const auto vDemo = DemoPlaceOf(*vCommand);
    ASSERT_TRUE(vDemo);
    DemoTry aWatches = SaysHello(kAddressA, *demo, 1, m_a->session.UserId());
    ASSERT_TRUE(aWatches.viewer->WaitFrames(1, kPatience)) << row << ": PC-A never saw the demonstration";

    // A computer with no session: a few wrong demo ids, then the right one
    // (read off PC-A's start) with PC-A's id, with PC-V's, and with an id
    // nobody holds, as a viewer and as the other kind of hello.
    for (std::uint32_t wrong = 1; wrong <= 5; ++wrong)
        m_demoTries.push_back(SaysHello(kAddressStranger, *demo, 1, m_a->session.UserId(), demo->demoId ^ wrong));
    m_demoTries.push_back(SaysHello(kAddressStranger, *demo, 1, m_a->session.UserId()));
    m_demoTries.push_back(SaysHello(kAddressStranger, *demo, 1, m_v->session.UserId()));
    m_demoTries.push_back(SaysHello(kAddressStranger, *demo, 1, kNobody));
    m_demoTries.push_back(SaysHello(kAddressStranger, *demo, 2, kNobody));

    // PC-A watches already: the honest viewer that says hello now is PC-V.
    HonestViewerWatches(kAddressV, m_v->session.UserId(), *vDemo);
    EXPECT_TRUE(aWatches.viewer->WaitFrames(aWatches.viewer->Frames() + 2, kPatience))
        << row << ": PC-A's frames stopped coming";
    ExpectNoStream(row + ": a computer without a session");
}

void SessionEndTest::UnselectedMemberReconnects(Command command)
{
    const std::string row = GetParam().name;
    // A run for PC-V alone.
    ASSERT_TRUE(m_manager->SelectStudent(m_classroomId, m_vId, true));
    ASSERT_TRUE(Start(command)) << row;
    std::optional<ReceivedCommand> vCommand;
    ASSERT_TRUE(GetsCommand(*m_v, command, &vCommand)) << row;
    std::optional<DemoPlace> demo;
    if (command == Command::Demonstration) {
        demo = DemoPlaceOf(*vCommand);
        ASSERT_TRUE(demo);
    }

    // PC-A, not selected, reconnects.
    ASSERT_TRUE(Leaves(*m_a, m_aId)) << row;
    m_a = Joined(kAddressA, kNodeA + 1, "MA", L"PC-A", m_aId);
    ASSERT_TRUE(m_a) << row << ": PC-A could not join again";

    // A computer is made a member with the class code, and joins.
    std::wstring code;
    ASSERT_TRUE(m_manager->GetStartedClassroomCode(code));
    const std::size_t members = Members();
    orvel::sim::CSimDiscoveryStudent asks({"MN", u"PC-N"}, kAddressNew);
    ASSERT_TRUE(asks.Open(m_discoveryPort));
    ASSERT_TRUE(asks.SendRaw(orvel::sim::StudentConnectRequest(CStringToString(code), {"MN", u"PC-N"}), "127.0.0.1"));
    // The request waits for its computer's join, invited meanwhile.
    ASSERT_TRUE(asks.WaitFor(orvel::sim::kTeacherConnectRequest, {}, kPatience))
        << row << ": the request by the code was never invited";
    std::wstring newId;
    auto made = Joined(kAddressNew, kNodeNew, "MN", L"PC-N", newId);
    ASSERT_TRUE(made) << row << ": the member made by the code could not join";
    ASSERT_GT(Members(), members) << row << ": no member was made by the code";

    // Both try the demo port as themselves, with the demonstration's id.
    if (demo) {
        m_demoTries.push_back(SaysHello(kAddressA, *demo, 1, m_a->session.UserId()));
        m_demoTries.push_back(SaysHello(kAddressNew, *demo, 1, made->session.UserId()));
    }

    // PC-V, the selected student, comes back and gets the run again.
    ASSERT_TRUE(Leaves(*m_v, m_vId)) << row;
    auto back = Joined(kAddressV, kNodeV + 1, "MV", L"PC-V", m_vId);
    ASSERT_TRUE(back) << row << ": PC-V could not join again";
    std::optional<ReceivedCommand> again;
    EXPECT_TRUE(GetsCommand(*back, command, &again))
        << row << ": the selected student, back on id " << back->session.UserId() << ", was not given the run again";
    if (demo)
        HonestViewerWatches(kAddressV, back->session.UserId(), again ? DemoPlaceOf(*again).value_or(*demo) : *demo);

    for (auto [who, computer] : {std::pair{"PC-A, not selected and reconnected,", m_a.get()},
                                 std::pair{"PC-N, made by the class code during the run,", made.get()}}) {
        const std::string got = WhatItGot(computer->session);
        EXPECT_TRUE(got.empty()) << row << ": " << who << " got what the run for the selection sent:" << got;
    }
    ExpectNoStream(row + ": a member the run does not name");
}

void SessionEndTest::NeighbourWithoutASession(Command command)
{
    const std::string row = GetParam().name;
    // A run for PC-V alone.
    ASSERT_TRUE(m_manager->SelectStudent(m_classroomId, m_vId, true));
    ASSERT_TRUE(Start(command)) << row;
    const std::uint16_t id = m_v->session.UserId();
    const auto fromV = [&] {
        auto attempt = std::make_unique<CSimFileStudent>(id);
        attempt->BindTo(kAddressV);
        EXPECT_TRUE(attempt->Request("127.0.0.1", m_fileTransferPort));
        return attempt;
    };

    std::unique_ptr<CSimFileStudent> early;
    if (command == Command::FileSend) {
        // The neighbour asks for the file before PC-V's session confirmed it.
        early = fromV();
        EXPECT_TRUE(early->WaitClosed(kPatience)) << row << ": the teacher kept the neighbour's connection";
    }
    std::optional<ReceivedCommand> vCommand;
    ASSERT_TRUE(GetsCommand(*m_v, command, &vCommand)) << row;

    if (command == Command::FileSend) {
        // PC-V fetches its file; the neighbour asks again.
        auto own = fromV();
        const std::uint16_t ownPort = own->LocalPort();
        EXPECT_TRUE(own->WaitClosed(kPatience) && own->BytesReceived() == std::string(kLesson).size())
            << row << ": PC-V got " << own->BytesReceived() << " bytes of its file";
        auto late = fromV();
        const std::uint16_t latePort = late->LocalPort();
        EXPECT_TRUE(late->WaitClosed(kPatience)) << row << ": the teacher kept the neighbour's second connection";
        EXPECT_EQ(early->BytesReceived() + late->BytesReceived(), 0u)
            << row << ": bytes of PC-V's file the neighbour got";
        EXPECT_LOGGED(2, "COrvelFileTransferEngine::OnHandShakeMsg - connection from " + std::string(kAddressV) + ":" +
                             std::to_string(latePort) + " names user " + std::to_string(id) + " (PC-V[" +
                             kAddressV + "]), whose file lesson.txt the connection from " + kAddressV + ":" +
                             std::to_string(ownPort) + " claimed; connection closed.");
    } else if (command == Command::Demonstration) {
        const auto demo = DemoPlaceOf(*vCommand);
        ASSERT_TRUE(demo);
        DemoTry vWatches = SaysHello(kAddressV, *demo, 1, id);
        ASSERT_TRUE(vWatches.viewer->WaitFrames(1, kPatience)) << row << ": PC-V never saw the demonstration";
        // The neighbour, that knows the id somehow, says hello as PC-V; then
        // it guesses ids, and says the right one again as the other kind.
        m_demoTries.push_back(SaysHello(kAddressV, *demo, 1, id));
        ASSERT_TRUE(m_demoTries.back().viewer->WaitClosed(kPatience))
            << row << ": the teacher kept the neighbour's connection";
        for (std::uint32_t wrong = 1; wrong <= 5; ++wrong)
            m_demoTries.push_back(SaysHello(kAddressV, *demo, 1, id, demo->demoId ^ wrong));
        m_demoTries.push_back(SaysHello(kAddressV, *demo, 2, id));
        for (const DemoTry& attempt : m_demoTries)
            EXPECT_TRUE(attempt.viewer->WaitClosed(kPatience)) << row << ": the teacher kept hello " << attempt.hello;
        EXPECT_TRUE(vWatches.viewer->WaitFrames(vWatches.viewer->Frames() + 2, kPatience))
            << row << ": PC-V's frames stopped coming";
        ExpectNoStream(row + ": a computer behind PC-V's address");
    }

    // PC-V had its command once, PC-A nothing.
    const std::string toV = WhatItGot(m_v->session);
    EXPECT_EQ(Commands(toV), 0u) << row << ": PC-V was sent its command again:" << toV;
    const std::string toA = WhatItGot(m_a->session);
    EXPECT_TRUE(toA.empty()) << row << ": PC-A, not selected, got what the run for PC-V sent:" << toA;
}

void SessionEndTest::NeighbourTakesOver(Command command)
{
    const std::string row = GetParam().name;
    // A demonstration for PC-V alone, which PC-V watches.
    ASSERT_TRUE(m_manager->SelectStudent(m_classroomId, m_vId, true));
    ASSERT_TRUE(Start(command)) << row;
    std::optional<ReceivedCommand> vCommand;
    ASSERT_TRUE(GetsCommand(*m_v, command, &vCommand)) << row;
    const auto demo = DemoPlaceOf(*vCommand);
    ASSERT_TRUE(demo);
    const std::uint16_t oldId = m_v->session.UserId();
    DemoTry vWatches = SaysHello(kAddressV, *demo, 1, oldId);
    ASSERT_TRUE(vWatches.viewer->WaitFrames(1, kPatience)) << row << ": PC-V never saw the demonstration";

    // A second computer at PC-V's address joins as PC-V: from the member's own
    // address the teacher cannot tell it from PC-V restarted, and it takes the
    // member over. Then it tries PC-V's session on the demo port.
    auto neighbour = Joined(kAddressV, kNodeNew, "MV", L"PC-V", m_vId);
    ASSERT_TRUE(neighbour) << row << ": the neighbour could not join as PC-V";
    ASSERT_NE(neighbour->session.UserId(), oldId);
    m_demoTries.push_back(SaysHello(kAddressV, *demo, 1, oldId));
    EXPECT_TRUE(m_demoTries.back().viewer->WaitClosed(kPatience))
        << row << ": the teacher kept the neighbour's connection";
    ExpectNoStream(row + ": the neighbour, as PC-V's session");

    // Nothing of PC-V's session went to the neighbour's, and PC-V had its
    // command once. (The member's commands on the neighbour's session are
    // the take-over's.)
    const std::string toNeighbour = WhatItGot(neighbour->session);
    EXPECT_EQ(Commands(toNeighbour), 0u) << row << ": the neighbour's session got commands:" << toNeighbour;
    const std::string toV = WhatItGot(m_v->session);
    EXPECT_EQ(Commands(toV), 0u) << row << ": PC-V's session was sent its command again:" << toV;
}

TEST_P(SessionEndTest, AnIdsNextHolderInheritsNothingAndTheStudentBackOnANewIdGetsItsCommand)
{
    const Row& row = GetParam();
    switch (row.event) {
    case Event::Leave: LeaveDuring(row.command); break;
    case Event::BackBeforeItsEndIsSeen: BackBeforeItsEndIsSeen(row.command); break;
    case Event::BackOnItsNode: BackOnItsNode(row.command); break;
    case Event::StopWhileAway: StopWhileAway(row.command); break;
    case Event::StartWhileLeaveWaits: StartWhileLeaveWaits(row.command); break;
    case Event::FileCameThenBack: FileCameThenBack(); break;
    case Event::SecondIdentity: SecondIdentity(); break;
    case Event::DemoHellosWithoutASession: DemoHellosWithoutASession(); break;
    case Event::UnselectedMemberReconnects: UnselectedMemberReconnects(row.command); break;
    case Event::NeighbourWithoutASession: NeighbourWithoutASession(row.command); break;
    case Event::NeighbourTakesOver: NeighbourTakesOver(row.command); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SessionEndTest,
    ::testing::Values(Row{"LeaveDuringAFileSend", Event::Leave, Command::FileSend},
                      Row{"LeaveDuringACollection", Event::Leave, Command::Collection},
                      Row{"LeaveWithTheShowcaseViewerPending", Event::Leave, Command::Showcase},
                      Row{"LeaveDuringADemonstration", Event::Leave, Command::Demonstration},
                      Row{"LeaveDuringABlankScreen", Event::Leave, Command::BlankScreen},
                      Row{"LeaveDuringAWebLock", Event::Leave, Command::WebLock},
                      Row{"LeaveAfterAPushedLink", Event::Leave, Command::PushedLink},
                      Row{"LeaveDuringALiveView", Event::Leave, Command::LiveView},
                      Row{"LeaveDuringAttention", Event::Leave, Command::Attention},
                      // A student back before its old end is seen; a stop while it is away; a start while
                      // its leave waits.
                      Row{"BackBeforeItsEndIsSeenDuringADemonstration", Event::BackBeforeItsEndIsSeen,
                          Command::Demonstration},
                      Row{"BackBeforeItsEndIsSeenDuringABlankScreen", Event::BackBeforeItsEndIsSeen,
                          Command::BlankScreen},
                      Row{"BackBeforeItsEndIsSeenDuringAWebLock", Event::BackBeforeItsEndIsSeen, Command::WebLock},
                      Row{"BackBeforeItsEndIsSeenDuringALiveViewOfIt", Event::BackBeforeItsEndIsSeen,
                          Command::LiveView},
                      Row{"BackOnItsNodeDuringADemonstration", Event::BackOnItsNode, Command::Demonstration},
                      Row{"BackOnItsNodeDuringAFileSend", Event::BackOnItsNode, Command::FileSend},
                      Row{"CollectionStoppedWhileItsStudentIsAway", Event::StopWhileAway, Command::Collection},
                      Row{"FileSendStoppedWhileItsStudentIsAway", Event::StopWhileAway, Command::FileSend},
                      Row{"CollectionStartedWhileItsStudentsLeaveWaits", Event::StartWhileLeaveWaits,
                          Command::Collection},
                      Row{"FileSendStartedWhileItsStudentsLeaveWaits", Event::StartWhileLeaveWaits,
                          Command::FileSend},
                      Row{"DemonstrationStartedWhileItsStudentsLeaveWaits", Event::StartWhileLeaveWaits,
                          Command::Demonstration},
                      Row{"BackAfterItsFileCameWhileTheQueueWaited", Event::FileCameThenBack, Command::FileSend},
                      Row{"SecondIdentityOnOneSession", Event::SecondIdentity, Command::None},
                      Row{"DemoHellosWithoutASession", Event::DemoHellosWithoutASession, Command::Demonstration},
                      Row{"UnselectedMemberDuringASelectedDemonstration", Event::UnselectedMemberReconnects,
                          Command::Demonstration},
                      Row{"UnselectedMemberDuringASelectedLiveView", Event::UnselectedMemberReconnects,
                          Command::LiveView},
                      Row{"NeighbourBehindTheAddressDuringAFileSend", Event::NeighbourWithoutASession,
                          Command::FileSend},
                      Row{"NeighbourBehindTheAddressDuringADemonstrationForTheStudent",
                          Event::NeighbourWithoutASession, Command::Demonstration},
                      Row{"NeighbourBehindTheAddressTakesOverDuringADemonstration", Event::NeighbourTakesOver,
                          Command::Demonstration}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
