// A student's computer that vanishes without a word (switched off, its
// wireless link dropped), on every port and in both directions of opening,
// through the whole stack: the session layer, the connector, the controller,
// the engines and the session bridge. The test's own network namespace drops
// packets both ways by policy routing, so that neither end hears a reset,
// while the teacher goes on writing where it writes (frame requests and a
// pushed link on a session, the screen to a viewer, a file's chunks): first
// the one connection of the row's port, whose teacher's end ends within
// 40 s; then the whole computer, whose session ends as soon and whose
// student the window is told is gone. Back from another address (a new
// lease), the student is let in at once as the member it is, and its new
// connection of the row's kind is taken, or opened by the teacher.
//
// The rows change the routing of their namespace: each runs in a network
// namespace of its own (see tests/CMakeLists.txt), and skips, saying why,
// where it cannot change routing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// First: it names the display layer as seen from outside any namespace of ours.
#include "tests/engines/ScreenTestSupport.h"

#include "command/FeatureId.h"
#include "command/IOrvelFeatureManager.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "tests/bridge/BridgeClassFixture.h"
#include "tests/bridge/SessionClassRecorders.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimShowcasePresenter.h"

namespace {

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimDemoViewer;
using orvel::sim::CSimFileStudent;
using orvel::sim::CSimShowcasePresenter;

// How long the teacher may take for what it was sent, on a busy machine.
constexpr std::chrono::milliseconds kPatience{60000};
// The teacher gives up on a peer that answers nothing after about 30 s.
constexpr std::chrono::milliseconds kDeadPeerDeadline{40000};

// The student's computer, and the address it comes back from (a new lease).
constexpr const char* kSeatAddress = "127.0.0.2";
constexpr const char* kBackAddress = "127.0.0.3";
// Network byte order.
constexpr std::uint32_t kSeat = 0x0200007F;
constexpr std::uint32_t kBack = 0x0300007F;
constexpr std::uint64_t kNode = 0x9100;
// Where a presenting student listens for the teacher in a showcase.
constexpr std::uint16_t kShowcasePort = 60003;

const std::uint32_t kPictureHeader[5] = {1, 2, 3, 4, 5};
const Bytes kPicture = {0xFF, 0xD8, 0x01, 0xFF, 0xD9};

// The connection whose packets are dropped.
enum class Port {
    Session,     // the student's session (accepted)
    Thumbnail,   // its thumbnail connection (accepted)
    Demo,        // its viewer of the teacher's demonstration (accepted)
    FileSend,    // its fetch of a file the teacher sends (accepted)
    Showcase,    // the teacher's viewer of the student presenting (opened by the teacher)
    Collection,  // the teacher's fetch of the student's file (opened by the teacher)
};

struct Row {
    const char* name;
    Port port;
    // The teacher writes on it all the time: its data waits for an
    // acknowledgement when the peer vanishes, and the system does not probe.
    bool teacherWrites;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// One end of a TCP connection of this network namespace, as the system lists it.
struct TcpEnd {
    std::uint32_t localAddress = 0;  // network byte order
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddress = 0;
    std::uint16_t remotePort = 0;
    int state = 0;
    std::uint32_t sendQueue = 0;  // bytes written and not yet acknowledged
};
constexpr int kEstablished = 1;

std::vector<TcpEnd> TcpEnds()
{
    std::vector<TcpEnd> ends;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0, sendQueue = 0;
        if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %8X", &localAddress, &localPort, &remoteAddress,
                        &remotePort, &state, &sendQueue) != 6)
            continue;
        ends.push_back({localAddress, static_cast<std::uint16_t>(localPort), remoteAddress,
                        static_cast<std::uint16_t>(remotePort), static_cast<int>(state), sendQueue});
    }
    return ends;
}

std::string Describe(const TcpEnd& end)
{
    const auto text = [](std::uint32_t address, std::uint16_t port) {
        char dotted[INET_ADDRSTRLEN] = {};
        in_addr in{};
        in.s_addr = address;
        inet_ntop(AF_INET, &in, dotted, sizeof dotted);
        return std::string(dotted) + ":" + std::to_string(port);
    };
    return text(end.localAddress, end.localPort) + " -> " + text(end.remoteAddress, end.remotePort);
}

// The established end from `local` to `remote` (0: any port), if there is one.
std::optional<TcpEnd> EstablishedEnd(std::uint32_t localAddress, std::uint16_t localPort, std::uint32_t remoteAddress,
                                     std::uint16_t remotePort)
{
    for (const TcpEnd& end : TcpEnds())
        if (end.state == kEstablished && end.remoteAddress == remoteAddress &&
            (remotePort == 0 || end.remotePort == remotePort) && (localAddress == 0 || end.localAddress == localAddress) &&
            (localPort == 0 || end.localPort == localPort))
            return end;
    return std::nullopt;
}

// Runs `ip` with the arguments; true when it succeeded.
bool Ip(const std::string& arguments)
{
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The routing of the test's own namespace, where one connection's packets
// can be dropped both ways without a word to either end: the rule that
// delivers local addresses moves behind room for the dropping rules (added
// before the first one goes, so that local delivery never stops).
class Blackhole {
public:
    // Empty when routing can be changed here, else why not.
    std::string Prepare()
    {
        if (!std::getenv("ORVEL_TEST_OWN_NETNS"))
            return "the test changes its network's routing and runs only in a network namespace of its own "
                   "(scripts/lib/own-netns.sh)";
        if (geteuid() != 0)
            return "changing the routing needs root in the test's network namespace";
        if (!Ip("rule add pref 100 lookup local"))
            return "`ip rule add pref 100 lookup local` failed: the routing of this namespace cannot be changed";
        m_bPrepared = true;
        if (!Ip("rule del pref 0 lookup local"))
            return "`ip rule del pref 0 lookup local` failed";
        return {};
    }
    ~Blackhole()
    {
        Lift();
        if (m_bPrepared && Ip("rule add pref 0 lookup local"))
            Ip("rule del pref 100 lookup local");
    }
    // Every packet from and to `port` of `address` is dropped (every port: 0).
    bool Drop(const std::string& address, std::uint16_t port = 0)
    {
        Lift();
        const std::string from = "from " + address + (port ? " sport " + std::to_string(port) : "");
        const std::string to = "to " + address + (port ? " dport " + std::to_string(port) : "");
        m_strRules = {"pref 10 " + from + " blackhole", "pref 11 " + to + " blackhole"};
        for (const std::string& rule : m_strRules)
            if (!Ip("rule add " + rule))
                return false;
        return true;
    }
    // The packets flow again.
    void Lift()
    {
        for (const std::string& rule : m_strRules)
            Ip("rule del " + rule);
        m_strRules.clear();
    }

private:
    bool m_bPrepared = false;
    std::vector<std::string> m_strRules;
};

Bytes ReadyNotice(std::uint16_t userId, std::uint32_t address)
{
    COrvelMessageFileTransferReady notice;
    notice.m_nSenderMcsId = userId;
    notice.m_nIpAddr = ntohl(address);
    return Serialized(notice);
}

// A class of one member, PC-S, joined from its own address, over the real
// command library and the session bridge. The teacher's screen is a
// scripted display.
class DeadPeerTest : public BridgeLibraryClassTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        m_screen->AddDisplay(64, 32);
        BridgeLibraryClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (const std::string why = m_blackhole.Prepare(); !why.empty())
            GTEST_SKIP() << why;
        m_classroomId = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, false));
        ASSERT_FALSE(m_classroomId.empty());
        std::wstring studentId;
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-S", kSeat, studentId));
        ASSERT_TRUE(m_manager->StartClassroom(m_classroomId));
        ASSERT_TRUE(WaitForStates({1, 0}));
        m_window->Clear();
        m_seat = Joined(kSeatAddress, kNode, "MS", L"PC-S", m_studentId);
        ASSERT_TRUE(m_seat);
    }

    void TearDown() override
    {
        m_blackhole.Lift();
        if (m_teacher && m_seat) {
            m_teacher->StopFileTransferSend({m_seat->session.UserId()});
            m_teacher->StopFileTransferRequest({m_seat->session.UserId()});
        }
        BridgeLibraryClassTest::TearDown();
    }

    std::shared_ptr<IOrvelFeature> Feature(int featureId)
    {
        std::shared_ptr<IOrvelFeature> feature;
        const auto features = m_wpFeatures.lock();
        if (!features || !features->CreateFeature(featureId, feature))
            return nullptr;
        return feature;
    }

    // Opens the row's connection and finds the teacher's end of it.
    void Open(Port port);
    // A connection of the same kind again, after the drop was lifted: the
    // student's new one is taken (or the teacher opens a new one).
    void OpensAgain(Port port, SimComputer& back);

    // The student's thumbnail reached the application since `from` calls.
    bool ThumbnailShown(std::size_t from)
    {
        const std::string shown = "thumbnail " + std::to_string(kPicture.size()) + " " + CStringToString(m_studentId);
        return WaitUntil(
            [&] {
                std::size_t next = 0;
                for (const auto& call : m_events->Since(from, next))
                    if (call == shown)
                        return true;
                return false;
            },
            kPatience);
    }

    std::size_t ConnectionsTo(std::uint32_t address) const
    {
        std::size_t count = 0;
        for (const std::uint32_t to : m_files->Addresses())
            count += to == address;
        return count;
    }

    Blackhole m_blackhole;
    InstalledDisplaySource m_screen;
    std::wstring m_classroomId;
    std::wstring m_studentId;
    std::unique_ptr<SimComputer> m_seat;
    // What the row's connection is made of.
    std::uint16_t m_nDemoPort = 0;
    std::uint32_t m_nDemoId = 0;
    std::unique_ptr<CSimDemoViewer> m_viewer;
    std::unique_ptr<CSimFileStudent> m_receiver;
    std::unique_ptr<CSimShowcasePresenter> m_presenter;
    std::uint16_t m_nChannel = 0;
    std::unique_ptr<CConnectionCounter> m_files;
    // The teacher's end of the row's connection, before the drop.
    TcpEnd m_teacherEnd;
};

void DeadPeerTest::Open(Port port)
{
    const std::string row = GetParam().name;
    const std::uint16_t id = m_seat->session.UserId();
    std::optional<TcpEnd> end;
    switch (port) {
    case Port::Session:
        end = EstablishedEnd(0, m_connectorPort, kSeat, 0);
        break;
    case Port::Thumbnail: {
        std::size_t from = 0;
        m_events->Since(0, from);
        ASSERT_TRUE(m_seat->thumbnails.Connect("127.0.0.1", m_thumbnailPort));
        ASSERT_TRUE(m_seat->thumbnails.Identify(id));
        ASSERT_TRUE(m_seat->thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
        ASSERT_TRUE(ThumbnailShown(from)) << row << ": the student's thumbnail never reached the application";
        end = EstablishedEnd(0, m_thumbnailPort, kSeat, 0);
        break;
    }
    case Port::Demo: {
        m_manager->SetDemoActive(true, 0);
        ASSERT_TRUE(m_manager->IsDemoActive());
        const auto command = m_seat->AcceptCommand(kPatience);
        ASSERT_TRUE(command) << row << ": the student was never told of the demonstration";
        COrvelMessageDemoStart start;
        COrvelReadOnlyMemStorage in(command->inner.data(), static_cast<std::uint32_t>(command->inner.size()));
        ASSERT_TRUE(start.Load(in));
        m_nDemoPort = start.m_vipIfTeacherPort;
        m_nDemoId = start.m_nDemoId;
        m_viewer = std::make_unique<CSimDemoViewer>();
        m_viewer->BindTo(kSeatAddress);
        ASSERT_TRUE(m_viewer->Connect("127.0.0.1", m_nDemoPort));
        ASSERT_TRUE(m_viewer->SendHello(1, id, m_nDemoId));
        ASSERT_TRUE(m_viewer->WaitFrames(1, kPatience)) << row << ": the viewer never saw the demonstration";
        end = EstablishedEnd(0, m_nDemoPort, kSeat, 0);
        break;
    }
    case Port::FileSend: {
        // Far more than the connection holds, read as it comes: the teacher
        // is still sending when the packets stop (a sparse file costs no disk).
        const auto file = m_dir.Path() / "film.bin";
        std::ofstream(file).close();
        std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
        ASSERT_TRUE(m_teacher->StartFileTransfer({id}, file.wstring(), 5));
        ASSERT_TRUE(m_seat->AcceptCommand(kPatience)) << row << ": the student was never told of the file";
        m_receiver = std::make_unique<CSimFileStudent>(id);
        m_receiver->KeepData(false);
        m_receiver->BindTo(kSeatAddress);
        ASSERT_TRUE(m_receiver->Request("127.0.0.1", m_fileTransferPort));
        ASSERT_TRUE(m_receiver->WaitChunks(1, kPatience)) << row << ": the student never got a chunk of its file";
        end = EstablishedEnd(0, m_fileTransferPort, kSeat, 0);
        break;
    }
    case Port::Showcase: {
        // The student presents: confirmed, given the showcase and confirmed
        // again, it is connected to by the teacher, which views its screen.
        m_presenter = std::make_unique<CSimShowcasePresenter>();
        ASSERT_TRUE(m_presenter->Listen(kSeatAddress, kShowcasePort));
        auto showcase = Feature(eFeatureShowcase);
        ASSERT_TRUE(showcase && m_manager->SelectStudent(m_classroomId, m_studentId, true) && showcase->Run());
        const auto admit = NextAdEx(m_seat->session, orvel::sim::kChannelAdmit, kPatience);
        ASSERT_TRUE(admit) << row << ": the presenter was not admitted to the showcase's channel";
        m_nChannel = admit->channelId;
        ASSERT_TRUE(m_seat->session.JoinChannel(m_nChannel, 1001, kPatience));
        ASSERT_TRUE(m_seat->session.SendData(m_nChannel, Confirmation()));
        const auto given = NextCommand(m_seat->session, m_nChannel, kPatience);
        ASSERT_TRUE(given && given->innerType == MessageTypeCode(MessageType::COrvelMessageShowcaseStart))
            << row << ": the presenter was not given the showcase";
        ASSERT_TRUE(m_seat->session.SendData(m_nChannel, Confirmation()));
        ASSERT_TRUE(m_presenter->Accept(kPatience)) << row << ": the teacher never connected to the presenter";
        std::uint32_t kind = 0, mcsId = 0, demoId = 0;
        ASSERT_TRUE(m_presenter->ReadHello(kind, mcsId, demoId, kPatience));
        std::vector<std::uint32_t> screen(64 * 64, 0xFF336699);
        ASSERT_TRUE(m_presenter->SendScreen(screen, 64, 64));
        end = EstablishedEnd(0, 0, kSeat, kShowcasePort);
        break;
    }
    case Port::Collection:
        // The student's file port holds what the teacher opens to it.
        m_files = std::make_unique<CConnectionCounter>(m_fileTransferPort);
        ASSERT_TRUE(m_files->Listening());
        ASSERT_TRUE(m_teacher->RequestFileTransfer({id}, L"homework.txt", 7));
        ASSERT_TRUE(m_seat->AcceptCommand(kPatience)) << row << ": the student was never asked for its file";
        ASSERT_TRUE(m_seat->session.SendData(id, ReadyNotice(id, kSeat)));
        ASSERT_TRUE(WaitUntil([&] { return ConnectionsTo(kSeat) == 1; }, kPatience))
            << row << ": the teacher never connected to the student for its file";
        ASSERT_TRUE(WaitUntil([&] { return (end = EstablishedEnd(0, 0, kSeat, m_fileTransferPort)).has_value(); },
                              kPatience));
        break;
    }
    ASSERT_TRUE(end) << row << ": no established connection of the teacher's to " << kSeatAddress;
    m_teacherEnd = *end;
}

void DeadPeerTest::OpensAgain(Port port, SimComputer& back)
{
    const std::string row = GetParam().name;
    const std::uint16_t id = back.session.UserId();
    switch (port) {
    case Port::Session: break;
    case Port::Thumbnail: {
        std::size_t from = 0;
        m_events->Since(0, from);
        ASSERT_TRUE(back.thumbnails.Connect("127.0.0.1", m_thumbnailPort));
        ASSERT_TRUE(back.thumbnails.Identify(id));
        ASSERT_TRUE(back.thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
        EXPECT_TRUE(ThumbnailShown(from)) << row << ": the student's new thumbnail connection was not taken";
        break;
    }
    case Port::Demo: {
        const auto command = back.AcceptCommand(kPatience);
        ASSERT_TRUE(command) << row << ": the student back was not told of the demonstration";
        // Its new session is told a demonstration id of its own.
        COrvelMessageDemoStart start;
        COrvelReadOnlyMemStorage in(command->inner.data(), static_cast<std::uint32_t>(command->inner.size()));
        ASSERT_TRUE(start.Load(in));
        CSimDemoViewer again;
        again.BindTo(kBackAddress);
        ASSERT_TRUE(again.Connect("127.0.0.1", m_nDemoPort));
        ASSERT_TRUE(again.SendHello(1, id, start.m_nDemoId));
        EXPECT_TRUE(again.WaitFrames(1, kPatience)) << row << ": the student's new viewer was not taken";
        break;
    }
    case Port::FileSend: {
        ASSERT_TRUE(back.AcceptCommand(kPatience)) << row << ": the student back was not told of its file";
        CSimFileStudent again(id);
        again.KeepData(false);
        again.BindTo(kBackAddress);
        ASSERT_TRUE(again.Request("127.0.0.1", m_fileTransferPort));
        EXPECT_TRUE(again.WaitChunks(1, kPatience)) << row << ": the student's new fetch of its file was not served";
        break;
    }
    case Port::Showcase: {
        // Still the presenter, back at its new address: given the showcase
        // again, it is connected to there.
        CSimShowcasePresenter again;
        ASSERT_TRUE(again.Listen(kBackAddress, kShowcasePort));
        const auto admit = NextAdEx(back.session, orvel::sim::kChannelAdmit, kPatience);
        ASSERT_TRUE(admit) << row << ": the presenter back was not admitted to the showcase's channel";
        ASSERT_TRUE(back.session.JoinChannel(admit->channelId, 1001, kPatience));
        ASSERT_TRUE(back.session.SendData(admit->channelId, Confirmation()));
        const auto given = NextCommand(back.session, admit->channelId, kPatience);
        ASSERT_TRUE(given && given->innerType == MessageTypeCode(MessageType::COrvelMessageShowcaseStart))
            << row << ": the presenter back was not given the showcase";
        ASSERT_TRUE(back.session.SendData(admit->channelId, Confirmation()));
        EXPECT_TRUE(again.Accept(kPatience)) << row << ": the teacher never connected to the presenter back";
        break;
    }
    case Port::Collection:
        ASSERT_TRUE(back.AcceptCommand(kPatience)) << row << ": the student back was not asked for its file";
        ASSERT_TRUE(back.session.SendData(id, ReadyNotice(id, kBack)));
        EXPECT_TRUE(WaitUntil([&] { return ConnectionsTo(kBack) == 1; }, kPatience))
            << row << ": the teacher never connected to the student back for its file";
        break;
    }
}

// Waits until the teacher's end is no longer established, at most 40 s from
// `silent` (when its peer went silent); how long after `silent` it ended.
::testing::AssertionResult EndsWithinTheDeadline(const TcpEnd& teacher, std::chrono::steady_clock::time_point silent,
                                                 std::chrono::milliseconds& took)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        silent + kDeadPeerDeadline - std::chrono::steady_clock::now());
    const bool ended = WaitUntil(
        [&] {
            return !EstablishedEnd(teacher.localAddress, teacher.localPort, teacher.remoteAddress, teacher.remotePort);
        },
        std::max(left, std::chrono::milliseconds(0)));
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silent);
    if (ended)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the teacher's end " << Describe(teacher)
                                         << " of a connection whose peer answers nothing was still open "
                                         << kDeadPeerDeadline.count() / 1000 << " s after the peer went silent";
}

// The row's connection loses its packets alone (the student's session
// goes on): the teacher's end of it ends within 40 s, while the teacher goes
// on writing where it writes, and no reset reaches the student's end. Then
// the whole computer goes silent: its session ends the same way, and the
// window shows the student gone. Back from another address, the student
// is let in at once as the member it is, and its new connection of the
// row's kind is taken (or opened by the teacher).
TEST_P(DeadPeerTest, ConnectionToAVanishedComputerEndsWithinFortySecondsAndItsStudentIsTakenBack)
{
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(row.port));
    const TcpEnd teacher = m_teacherEnd;
    // The student's end of the same connection.
    const auto student = [&] {
        return EstablishedEnd(teacher.remoteAddress, teacher.remotePort, teacher.localAddress, teacher.localPort);
    };
    ASSERT_TRUE(student()) << row.name << ": the student's end of " << Describe(teacher) << " is not established";

    ASSERT_TRUE(m_blackhole.Drop(kSeatAddress, teacher.remotePort)) << "the packets could not be dropped";
    const auto silent = std::chrono::steady_clock::now();
    if (row.port == Port::Session)
        m_manager->PushALink(L"https://lesson.example/");
    if (row.teacherWrites) {
        // What it writes now waits for an acknowledgement that never comes.
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto end = EstablishedEnd(teacher.localAddress, teacher.localPort, teacher.remoteAddress,
                                                teacher.remotePort);
                return !end || end->sendQueue > 0;
            },
            kDeadPeerDeadline))
            << row.name << ": the teacher wrote nothing on " << Describe(teacher);
    }
    std::chrono::milliseconds took{0};
    EXPECT_TRUE(EndsWithinTheDeadline(teacher, silent, took)) << row.name;
    std::printf("%s: the teacher's end ended %lld ms after its peer went silent\n", row.name,
                static_cast<long long>(took.count()));
    // The drop was silent: no reset reached the student's end either.
    EXPECT_TRUE(student()) << row.name << ": the student's end heard of the teacher's: the packets were not dropped";

    if (row.port != Port::Session) {
        const auto session = EstablishedEnd(0, m_connectorPort, kSeat, 0);
        ASSERT_TRUE(session) << row.name << ": the student's session ended with the row's connection";
        ASSERT_TRUE(m_blackhole.Drop(kSeatAddress)) << "the packets could not be dropped";
        EXPECT_TRUE(EndsWithinTheDeadline(*session, std::chrono::steady_clock::now(), took))
            << row.name << ", the session";
    }
    EXPECT_TRUE(WaitForRecord(kMsgStudentLeft, [&](const StudentInfo& s) { return s.m_strStudentId == m_studentId; }))
        << row.name << ": the window was never told the student left";

    // Back from another address (a new lease), as the member it is.
    m_blackhole.Lift();
    std::wstring studentId;
    auto back = Joined(kBackAddress, kNode + 1, "MS", L"PC-S", studentId);
    ASSERT_TRUE(back) << row.name << ": the student back from " << kBackAddress << " was not let in";
    EXPECT_EQ(studentId, m_studentId);
    OpensAgain(row.port, *back);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPort, DeadPeerTest,
    ::testing::Values(Row{"Session", Port::Session, true}, Row{"Thumbnail", Port::Thumbnail, false},
                      Row{"DemoViewer", Port::Demo, true}, Row{"FileSend", Port::FileSend, true},
                      Row{"ShowcasePresenter", Port::Showcase, false},
                      Row{"FileCollection", Port::Collection, false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
