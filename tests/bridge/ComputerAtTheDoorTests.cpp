// What one computer can make the teacher hold before it is anybody, through
// the session layer, the connector, the controller, the engines and the
// session bridge, with the process's descriptors bounded as a desktop bounds
// them (1024). The computer runs in a process of its own, from an address of
// its own, so that every descriptor counted here is the teacher's. Each row
// is one port (the session port, the thumbnail port, the demo port while a
// demonstration runs, the file port while a file goes out) and one way of
// holding it: connections that stay silent and come back as soon as they are
// closed, connections that trickle a first message a byte at a time a little
// oftener than the teacher's shortest time-out, connections that fill a frame
// to just short of its bound and trickle the rest, sessions that bind and
// never join, and sessions that each send one join the teacher refuses (a
// computer the classroom does not know) and stay open. While the computer holds its pattern, past every deadline of
// the door, the teacher holds a handful of its connections and a few frames'
// memory for them, and an honest student (a newcomer, and a member whose
// computer restarts) joins, watches the demonstration, fetches its file and
// sends its thumbnail in about the time the same steps took in the same run
// without the computer; once the computer keeps up its pattern without
// opening more, none of its connections outlives the door's deadlines; and
// once it stops, the teacher is back to rest: its descriptors and the door's
// counts are what they were before it came.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

// First: it names the display layer as seen from outside any namespace of ours.
#include "tests/engines/ScreenTestSupport.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/network/OrvelAsioTCPSocket.h"
#include "command/network/OrvelConnectionDoor.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "tests/bridge/BridgeClassFixture.h"
#include "tests/bridge/SessionClassRecorders.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/mfcext/ChildProcess.h"
#include "tests/support/DoorLimits.h"
#include "tests/support/LineLimiterClock.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimFileStudent.h"

namespace {

using namespace orvel::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using orvel::sim::CSimDemoViewer;
using orvel::sim::CSimFileStudent;

// How long the teacher may take for what it was sent, on a busy machine.
constexpr milliseconds kPatience{60000};

// The computer at the door.
constexpr const char* kComputer = "127.0.0.66";
constexpr std::uint32_t kComputerAddress = 0x4200007F;  // network byte order
// The member whose computer restarts, the member whose file keeps the file
// port open, and the newcomers of the run without the computer and with it.
constexpr const char* kAddressA = "127.0.0.2";
constexpr const char* kAddressF = "127.0.0.3";
constexpr const char* kAddressNew[2] = {"127.0.0.4", "127.0.0.5"};
constexpr std::uint32_t kA = 0x0200007F;
constexpr std::uint32_t kF = 0x0300007F;
constexpr std::uint32_t kNew[2] = {0x0400007F, 0x0500007F};

// The door's deadlines, shortened so that a row runs in seconds.
constexpr milliseconds kFirstMessageDeadline{1000};
constexpr milliseconds kJoinDeadline{3000};
// The computer's trickle: a little oftener than the shortest time-out the
// teacher has for such a connection (the door's first-message deadline; the
// socket's receive time-out is longer), so that a deadline that each byte
// moved would never come. A first message of the side ports is whole after
// ten bytes or more: not before 8 s.
constexpr milliseconds kTrickle{800};
// How long the teacher may hold one of the computer's connections once the
// computer stopped opening more (its last wave just opened), its pattern
// kept up: the door's deadline and a busy machine's delay; short of the 8 s
// a trickled first message takes to be whole, so that a deadline the bytes
// moved keeps them past it.
constexpr milliseconds kFirstMessageOutlived{6000};
// The same for sessions that bound themselves: the join deadline and the delay.
constexpr milliseconds kJoinOutlived = kJoinDeadline + milliseconds(6000);
// How long the test waits for the teacher to let go of the last of the
// computer's connections: a bound for a failure. A teacher built with a
// sanitizer beside other builds takes minutes through the port's backlog of
// a computer at a thousand addresses.
constexpr milliseconds kBacklogPatience{300000};
// The computer's waves come this often: more than every deadline apart.
constexpr milliseconds kWave{3500};
// It attacks at least this long before it holds its pattern: past every
// deadline, through two waves.
constexpr milliseconds kShortestAttack = 2 * kWave + milliseconds(500);
// The process's soft descriptor limit, as a desktop session starts a program.
constexpr rlim_t kDesktopDescriptors = 1024;
// What a connection of the computer may cost in read buffer at most before
// it named itself: the first allocation, which every first message fits.
constexpr std::size_t kFirstBuffer = 4096;

const std::uint32_t kPictureHeader[5] = {1, 2, 3, 4, 5};
const Bytes kPicture = {0xFF, 0xD8, 0x01, 0xFF, 0xD9};
constexpr const char* kLesson = "the lesson of the day";

enum class Port { Session, Thumbnail, Demo, File };
enum class Pattern { SilentReconnecting, Trickle, FillThenTrickle, BindNeverJoin, RefusedJoin, NamedFill, NamedSilent };

struct Row {
    const char* name;
    Port port;
    Pattern pattern;
    // The computer's addresses: from kComputer, or from kComputers up when many.
    std::size_t addresses = 1;
};

// A computer at many addresses holds them from here up.
constexpr const char* kComputers = "127.1.0.1";
constexpr std::uint32_t kComputersFirst = 0x0100017F;  // network byte order

// Whether `address` (network byte order) is one of the row's computer's.
bool OfTheComputer(const Row& row, std::uint32_t address)
{
    if (row.addresses <= 1)
        return address == kComputerAddress;
    const std::uint32_t first = ntohl(kComputersFirst);
    const std::uint32_t host = ntohl(address);
    return host >= first && host < first + row.addresses;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const char* KindOf(Port port)
{
    switch (port) {
    case Port::Session: return "session";
    case Port::Thumbnail: return "thumbnail";
    case Port::Demo: return "demo";
    case Port::File: return "file";
    }
    return "";
}

// How many connections the computer opens at once in the row's pattern:
// as many as the teacher's descriptors for those that come back as soon as
// they are closed and for those that trickle, fewer for those that fill up
// to 2 MiB each, for sessions as many as a computer that binds them and
// never joins was seen to hold, and at many addresses a few at each.
std::size_t ConnectionsAtOnce(const Row& row)
{
    // A teacher built with a sanitizer takes each connection several times
    // slower: as many at once at a thousand addresses as it takes in a wave
    // would leave the port's backlog full, and a student's connection waits
    // for the system's retries of its first packet whatever the door does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr std::size_t kSessionsAtEach = 1;
#else
    constexpr std::size_t kSessionsAtEach = 2;
#endif
    if (row.addresses > 1)
        return (row.pattern == Pattern::BindNeverJoin || row.addresses >= 1000 ? kSessionsAtEach : 4) * row.addresses;
    switch (row.pattern) {
    case Pattern::SilentReconnecting:
    case Pattern::Trickle: return 1100;
    case Pattern::FillThenTrickle:
    case Pattern::NamedFill:
    case Pattern::NamedSilent: return 64;
    case Pattern::BindNeverJoin:
    case Pattern::RefusedJoin: return 200;
    }
    return 0;
}

// The computer's command line for the row's pattern on `port`.
std::vector<std::string> AttackerArguments(const Row& row, std::uint16_t port)
{
    std::vector<std::string> args = {ORVEL_DOOR_ATTACKER, "--to", std::to_string(port),
                                     "--from", row.addresses > 1 ? kComputers : kComputer,
                                     "--addresses", std::to_string(row.addresses),
                                     "--kind", KindOf(row.port), "--interval-ms", std::to_string(kTrickle.count()),
                                     "--connections", std::to_string(ConnectionsAtOnce(row)),
                                     // Held until the test says so; a bound for a test that never does.
                                     "--attack-ms", "600000", "--run-ms", "900000"};
    const auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
    const std::string wave = std::to_string(kWave.count());
    // At many addresses a wave is thousands of connections: a teacher slower
    // than the waves (built with a sanitizer, on a busy machine) would find
    // a backlog past what the system keeps, whose overflow delays every
    // student's first packet by the system's retries whatever the door does.
    // The computer keeps that many open at once instead.
    if (row.addresses > 1)
        add({"--top-up"});
    switch (row.pattern) {
    case Pattern::SilentReconnecting: add({"--pattern", "silent", "--reconnect"}); break;
    case Pattern::Trickle: add({"--pattern", "trickle", "--wave-ms", wave}); break;
    case Pattern::FillThenTrickle: add({"--pattern", "fill", "--wave-ms", wave}); break;
    case Pattern::BindNeverJoin: add({"--pattern", "unjoined", "--wave-ms", wave}); break;
    case Pattern::RefusedJoin: add({"--pattern", "refused", "--wave-ms", wave}); break;
    case Pattern::NamedFill: add({"--pattern", "named-fill", "--wave-ms", wave}); break;
    case Pattern::NamedSilent: add({"--pattern", "named", "--wave-ms", wave}); break;
    }
    return args;
}

// The most of its connections the computer saw the teacher close within a
// second, from its last line: the pace at which the teacher goes through them.
std::size_t ClosedInASecond(const std::optional<std::string>& said)
{
    std::size_t opened = 0, refused = 0, closed = 0, second = 0;
    if (!said || std::sscanf(said->c_str(), "opened %zu, refused %zu, closed by the teacher %zu, at most %zu in a second",
                             &opened, &refused, &closed, &second) != 4)
        return 0;
    return second;
}

// The descriptors this process holds, by number.
std::vector<int> Descriptors()
{
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                fds.push_back(std::atoi(entry->d_name));
        closedir(dir);
    }
    return fds;
}

// The IPv4 address and port at the other end of `fd`, if it is a connected socket.
std::optional<sockaddr_in> PeerOf(int fd)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    return peer;
}

// The descriptors this process holds, but for the teacher's look-ups of its
// absent members' names: they come and go on a clock of their own.
std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for (const int fd : Descriptors()) {
        const auto peer = PeerOf(fd);
        count += !peer || peer->sin_port != htons(53);
    }
    return count;
}

// The TCP connections of this process whose other end is at an address
// (network byte order) `of` takes: on the teacher's side, that computer's.
template <class Of> std::size_t ConnectionsFrom(const Of& of)
{
    std::size_t count = 0;
    for (const int fd : Descriptors()) {
        const auto peer = PeerOf(fd);
        count += peer && of(peer->sin_addr.s_addr);
    }
    return count;
}

std::size_t ConnectionsOf(std::uint32_t address)
{
    return ConnectionsFrom([&](std::uint32_t peer) { return peer == address; });
}

std::size_t ConnectionsOf(const Row& row)
{
    return ConnectionsFrom([&](std::uint32_t peer) { return OfTheComputer(row, peer); });
}

// How long the teacher has held each connection of the computer that it
// holds, from the first look that found it among its descriptors. A
// connection that waits in the port's backlog is not yet the teacher's: a
// busy teacher goes through a backlog of thousands slowly, and holds each
// connection it takes no longer for that.
class HeldConnections {
public:
    explicit HeldConnections(const Row& row) : m_row(row) {}
    // Looks again; how many the teacher holds now.
    std::size_t Look()
    {
        const auto now = Clock::now();
        std::map<Key, Clock::time_point> still;
        for (const int fd : Descriptors()) {
            const auto peer = PeerOf(fd);
            if (!peer || !OfTheComputer(m_row, peer->sin_addr.s_addr))
                continue;
            const Key key{fd, peer->sin_addr.s_addr, peer->sin_port};
            const auto found = m_since.find(key);
            const auto since = found == m_since.end() ? now : found->second;
            still.emplace(key, since);
            m_longest = std::max(m_longest, std::chrono::duration_cast<milliseconds>(now - since));
        }
        m_since.swap(still);
        return m_since.size();
    }
    // The longest the teacher held one of them, from the first look.
    milliseconds Longest() const { return m_longest; }

private:
    using Key = std::tuple<int, std::uint32_t, std::uint16_t>;
    const Row m_row;
    std::map<Key, Clock::time_point> m_since;
    milliseconds m_longest{0};
};

// The most the teacher held while it was watched: descriptors in all, the
// computer's connections, and its read buffers in all.
class Watch {
public:
    explicit Watch(const Row& row)
        : m_row(row),
          m_thread([this] {
              while (!m_bStop.load()) {
                  Note();
                  std::this_thread::sleep_for(5ms);
              }
          })
    {
    }
    ~Watch() { Stop(); }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::size_t Descriptors() const { return m_nDescriptors.load(); }
    std::size_t ComputersConnections() const { return m_nComputers.load(); }
    std::size_t ReadBuffers() const { return m_nReadBuffers.load(); }

private:
    void Note()
    {
        const auto most = [](std::atomic<std::size_t>& kept, std::size_t now) {
            kept.store(std::max(kept.load(), now));
        };
        most(m_nDescriptors, OpenDescriptors());
        most(m_nComputers, ConnectionsOf(m_row));
        most(m_nReadBuffers, COrvelAsioTCPSocket::GetReadBufferBytesInAll());
    }
    const Row m_row;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::size_t> m_nDescriptors{0}, m_nComputers{0}, m_nReadBuffers{0};
    std::thread m_thread;
};

// How long each step of a student's road took.
struct Steps {
    milliseconds join{0}, demo{0}, file{0}, thumbnail{0};
};

std::string Text(const Steps& steps)
{
    return "join " + std::to_string(steps.join.count()) + " ms, demonstration " + std::to_string(steps.demo.count()) +
           " ms, file " + std::to_string(steps.file.count()) + " ms, thumbnail " +
           std::to_string(steps.thumbnail.count()) + " ms";
}

// What the teacher holds at rest: its descriptors, the door's count, and
// what its read buffers hold.
struct Rest {
    std::size_t descriptors = 0;
    std::size_t door = 0;
    std::size_t readBuffers = 0;
};

class ComputerAtTheDoorTest : public BridgeLibraryClassTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        // A desktop's descriptors, before anything of the teacher opens one.
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &m_limit), 0);
        rlimit desktop = m_limit;
        desktop.rlim_cur = std::min<rlim_t>(kDesktopDescriptors, m_limit.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
        m_bLimited = true;
        m_screen->AddDisplay(64, 32);
        // Each row's lines are its own, whatever rows ran before it here.
        COrvelConnectionDoor::Process()->ForgetLines();
        BridgeClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_classroomId = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, false));
        ASSERT_FALSE(m_classroomId.empty());
        std::wstring studentId;
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-A", kA, studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-F", kF, studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-N1", kNew[0], studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-N2", kNew[1], studentId));
        ASSERT_TRUE(m_manager->StartClassroom(m_classroomId));
        ASSERT_TRUE(WaitForStates({1, 0}));
        m_window->Clear();

        const auto lesson = m_dir.Path() / "lesson.txt";
        std::FILE* out = std::fopen(lesson.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fputs(kLesson, out);
        std::fclose(out);
        m_lesson = lesson.wstring();

        m_a = Joined(kAddressA, m_nNextNode++, "MA", L"PC-A", m_aId);
        ASSERT_TRUE(m_a);
        m_f = Joined(kAddressF, m_nNextNode++, "MF", L"PC-F", m_fId);
        ASSERT_TRUE(m_f);
        // A file that PC-F never fetches: the file port listens all through.
        ASSERT_TRUE(m_teacher->StartFileTransfer({m_f->session.UserId()}, m_lesson, m_nTransfer++));
        // The demonstration, for the whole class: where it is, as PC-A is told.
        m_manager->SetDemoActive(true, 0);
        ASSERT_TRUE(m_manager->IsDemoActive());
        const auto start = Command(*m_a, MessageType::COrvelMessageDemoStart);
        ASSERT_TRUE(start) << "PC-A was not told of the demonstration";
        COrvelMessageDemoStart told;
        COrvelReadOnlyMemStorage in(start->inner.data(), static_cast<std::uint32_t>(start->inner.size()));
        ASSERT_TRUE(told.Load(in));
        m_demoPort = told.m_vipIfTeacherPort;
    }

    void TearDown() override
    {
        if (m_attacker)
            m_attacker->Kill();
        m_attacker.reset();
        m_a.reset();
        m_f.reset();
        if (m_teacher)
            m_teacher->StopFileTransferSend(m_fileStudents);
        BridgeClassTest::TearDown();
        if (m_bLimited)
            setrlimit(RLIMIT_NOFILE, &m_limit);
    }

    // The command of `type` as the computer is given it: admitted to its
    // channel, it joins and confirms there.
    std::optional<ReceivedCommand> Command(SimComputer& computer, MessageType type)
    {
        const auto got = computer.AcceptCommand(kPatience);
        if (!got || got->innerType != MessageTypeCode(type))
            return std::nullopt;
        return got;
    }

    // How often the application was told of a thumbnail of `studentId`.
    std::size_t ThumbnailsOf(const std::wstring& studentId) const
    {
        const std::string call = "thumbnail " + std::to_string(kPicture.size()) + " " + CStringToString(studentId);
        std::size_t next = 0;
        const auto calls = m_events->Since(0, next);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    // A student's road, timed step by step: its session joins as the
    // member, it is told of the demonstration and watches it, the teacher
    // sends it its file and it fetches it whole, and its thumbnail reaches
    // the application. Every connection of the road but its session is
    // closed again.
    ::testing::AssertionResult Road(SimComputer& computer, const std::string& machineId, const std::wstring& name,
                                    const char* address, std::wstring& studentId, Steps& steps)
    {
        const std::string who = CStringToString(std::wstring(name));
        auto started = Clock::now();
        const auto since = [&] {
            const auto now = Clock::now();
            const auto took = std::chrono::duration_cast<milliseconds>(now - started);
            started = now;
            return took;
        };
        if (!computer.session.Enroll("127.0.0.1", m_connectorPort, kPatience) ||
            !computer.Introduce(machineId, name, L""))
            return ::testing::AssertionFailure() << who << "'s session could not bind itself";
        if (!WaitForRecord(kMsgStudentJoined, [&](const StudentInfo& s) {
                if (s.m_strMachineName != name)
                    return false;
                studentId = s.m_strStudentId;
                return true;
            }))
            return ::testing::AssertionFailure() << who << " did not join";
        steps.join = since();

        const auto start = Command(computer, MessageType::COrvelMessageDemoStart);
        if (!start)
            return ::testing::AssertionFailure() << who << " was not told of the demonstration";
        // Each student watches with the demo id it was told itself.
        COrvelMessageDemoStart told;
        COrvelReadOnlyMemStorage in(start->inner.data(), static_cast<std::uint32_t>(start->inner.size()));
        if (!told.Load(in))
            return ::testing::AssertionFailure() << who << " was told of the demonstration in a start it cannot read";
        CSimDemoViewer viewer;
        viewer.BindTo(address);
        if (!viewer.Connect("127.0.0.1", m_demoPort) ||
            !viewer.SendHello(1, computer.session.UserId(), told.m_nDemoId) || !viewer.WaitFrames(1, kPatience))
            return ::testing::AssertionFailure() << who << " saw no frame of the demonstration";
        steps.demo = since();
        viewer.Close();

        const std::uint16_t id = computer.session.UserId();
        m_fileStudents.push_back(id);
        if (!m_teacher->StartFileTransfer({id}, m_lesson, m_nTransfer++))
            return ::testing::AssertionFailure() << "the teacher could not send " << who << " its file";
        if (!Command(computer, MessageType::COrvelMessageFileTransferStart))
            return ::testing::AssertionFailure() << who << " was not told of its file";
        CSimFileStudent receiver(id);
        receiver.BindTo(address);
        if (!receiver.Request("127.0.0.1", m_fileTransferPort) || !receiver.WaitClosed(kPatience) ||
            receiver.BytesReceived() != std::string(kLesson).size())
            return ::testing::AssertionFailure() << who << " got " << receiver.BytesReceived() << " bytes of its file";
        steps.file = since();
        m_teacher->StopFileTransferSend({id});
        m_fileStudents.pop_back();

        const std::size_t before = ThumbnailsOf(studentId);
        CSimThumbnailStudent screen;
        screen.BindTo(address);
        if (!screen.Connect("127.0.0.1", m_thumbnailPort) || !screen.Identify(id) ||
            !screen.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)) ||
            !WaitUntil([&] { return ThumbnailsOf(studentId) > before; }, kPatience))
            return ::testing::AssertionFailure() << who << "'s thumbnail did not reach the application";
        steps.thumbnail = since();
        screen.Close();
        return ::testing::AssertionSuccess();
    }

    // A newcomer's road, and PC-A's after its computer restarts: a crash
    // (its session reset), then a new session from its address. The
    // newcomer leaves again.
    void Trial(int newcomer, Steps& fresh, Steps& restarted)
    {
        SimComputer computer(kAddressNew[newcomer], m_nNextNode++);
        const std::string machine = "MN" + std::to_string(newcomer + 1);
        const std::wstring name = L"PC-N" + std::to_wstring(newcomer + 1);
        std::wstring studentId;
        ASSERT_TRUE(Road(computer, machine, name, kAddressNew[newcomer], studentId, fresh));
        computer.session.Close();

        m_a->session.Reset();
        ASSERT_TRUE(WaitForRecord(kMsgStudentLeft, [&](const StudentInfo& s) { return s.m_strStudentId == m_aId; }));
        m_a = std::make_unique<SimComputer>(kAddressA, m_nNextNode++);
        ASSERT_TRUE(Road(*m_a, "MA", L"PC-A", kAddressA, m_aId, restarted));
    }

    // The teacher let go of everything of the newcomer and of PC-A's road
    // but PC-A's session: what it holds is what it holds at rest.
    ::testing::AssertionResult Settled(int newcomer)
    {
        if (!WaitUntil([&] { return ConnectionsOf(kNew[newcomer]) == 0 && ConnectionsOf(kA) == 1; }, kPatience))
            return ::testing::AssertionFailure() << "the teacher holds " << ConnectionsOf(kNew[newcomer])
                                                 << " connections of the newcomer and " << ConnectionsOf(kA)
                                                 << " of PC-A (its session: 1)";
        return ::testing::AssertionSuccess();
    }

    static Rest Now()
    {
        return {OpenDescriptors(), COrvelConnectionDoor::Process()->CountAll(),
                COrvelAsioTCPSocket::GetReadBufferBytesInAll()};
    }

    std::uint16_t PortOf(Port port) const
    {
        switch (port) {
        case Port::Session: return m_connectorPort;
        case Port::Thumbnail: return m_thumbnailPort;
        case Port::Demo: return m_demoPort;
        case Port::File: return m_fileTransferPort;
        }
        return 0;
    }

    // The door's lines of the computer, each kind (its numbers aside) with how often it came.
    std::map<std::string, std::size_t> DoorLinesOfTheComputer() const
    {
        std::map<std::string, std::size_t> lines;
        const std::string computer = GetParam().addresses > 1 ? "127.1." : kComputer;
        for (const auto& [level, text] : m_log.Lines())
            if (text.rfind("COrvelConnectionDoor - ", 0) == 0 && text.find(computer) != std::string::npos)
                ++lines[std::regex_replace(text, std::regex("[0-9]+"), "#")];
        return lines;
    }

    // The door's bounds and deadlines, shortened so that a row runs in seconds.
    ScopedDoorLimits m_doorLimits{[](COrvelConnectionDoor::Limits& limits) {
        limits.firstMessageDeadline = kFirstMessageDeadline;
        limits.joinDeadline = kJoinDeadline;
    }};
    // The minute of the limited lines stands still: each kind is written once.
    LineLimiterClock m_clock;
    InstalledDisplaySource m_screen;
    rlimit m_limit{};
    bool m_bLimited = false;
    std::wstring m_classroomId;
    std::wstring m_lesson;
    std::uint64_t m_nNextNode = 0x9100;
    std::uint32_t m_nTransfer = 11;
    std::unique_ptr<SimComputer> m_a, m_f;
    std::wstring m_aId, m_fId;
    std::vector<std::uint16_t> m_fileStudents;
    std::uint16_t m_demoPort = 0;
    std::unique_ptr<ChildProcess> m_attacker;
};

// Whether `attacked` is about the usual time of `usual`, generously: a
// machine busy with the computer's connections is slower at everything.
// `queue` is for a step that connects to the port the computer holds: its
// connection waits behind those of the computer already in the port's
// backlog, which the teacher accepts (and closes) one by one.
::testing::AssertionResult InUsualTime(const char* step, milliseconds attacked, milliseconds usual,
                                       milliseconds queue)
{
    const milliseconds bound = 20 * usual + milliseconds(2000) + queue;
    if (attacked <= bound)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << step << " took " << attacked.count() << " ms with the computer at the door, "
                                         << usual.count() << " ms without it (bound " << bound.count()
                                         << " ms, of which " << queue.count() << " ms for the computer's backlog)";
}

TEST_P(ComputerAtTheDoorTest, HoldsAHandfulOfItsConnectionsForTheDeadlinesAndDelaysNoStudent)
{
    const Row& row = GetParam();
    const auto limits = COrvelConnectionDoor::Process()->GetLimits();
    // What the door lets the computer hold on the port, and what is closing
    // at any moment besides: connections it let go of whose close is on its way.
    const bool sessions = row.port == Port::Session &&
                          (row.pattern == Pattern::BindNeverJoin || row.pattern == Pattern::RefusedJoin ||
                           row.pattern == Pattern::NamedFill);
    const bool named =
        row.port != Port::Session && (row.pattern == Pattern::NamedFill || row.pattern == Pattern::NamedSilent);
    // At each of its addresses, and in all. Beyond the bounds of what an
    // address holds, the door holds a few more that came a moment ago (seats
    // that start together look the same).
    const auto atMost = [&](std::size_t perAddress, std::size_t inAll) {
        return std::min(perAddress * row.addresses, inAll);
    };
    const std::size_t doorHolds =
        atMost(limits.nWaitingPerAddress + limits.nOnTheirWayPerAddress, limits.nWaitingInAll) +
        (sessions ? atMost(limits.nNotJoinedPerAddress + limits.nOnTheirWayPerAddress, limits.nNotJoinedInAll) : 0) +
        (named ? atMost(limits.nSparePerAddress, limits.nWindowedInAll) : 0);
    const std::size_t mostHeld = 2 * doorHolds;
    // A connection that named itself is read its window before its join;
    // one that has not, its first buffer at most.
    const std::size_t mostBuffered = (sessions || named) ? std::size_t{limits.nWindowBytes} : kFirstBuffer;

    // The road without the computer, and what the teacher holds for it.
    Steps usualNew, usualBack;
    Watch usual(row);
    ASSERT_NO_FATAL_FAILURE(Trial(0, usualNew, usualBack));
    usual.Stop();
    ASSERT_TRUE(Settled(0));
    const Rest rest = Now();

    // The computer comes.
    const auto attackStart = Clock::now();
    Watch attacked(row);
    m_attacker = std::make_unique<ChildProcess>(AttackerArguments(row, PortOf(row.port)),
                                                std::map<std::string, std::string>{});
    ASSERT_TRUE(m_attacker->Started());
    const auto attacking = m_attacker->ReadLine(kPatience);
    ASSERT_TRUE(attacking && *attacking == "attacking") << "the computer did not start";
    Steps attackedNew, attackedBack;
    ASSERT_NO_FATAL_FAILURE(Trial(1, attackedNew, attackedBack));
    // Past every deadline, through its waves.
    std::this_thread::sleep_until(std::max(Clock::now(), attackStart + kShortestAttack));
    attacked.Stop();

    // It opens a last wave, then keeps up its pattern and opens no more:
    // none of its connections outlives the deadlines.
    ASSERT_EQ(kill(m_attacker->Pid(), SIGUSR1), 0);
    const auto quiet = m_attacker->ReadLine(kPatience);
    ASSERT_TRUE(quiet && *quiet == "quiet");
    // Named side connections at their window wait for a joined session as
    // long as sessions wait for their join. A computer at many addresses
    // leaves thousands in the port's backlog, which a busy teacher takes
    // long to go through: each is judged from when the teacher took it, and
    // the test waits for the last.
    const auto outlived = sessions || named ? kJoinOutlived : kFirstMessageOutlived;
    HeldConnections held(row);
    EXPECT_TRUE(WaitUntil([&] { return held.Look() == 0; }, kBacklogPatience))
        << row.name << ": the teacher still holds " << ConnectionsOf(row) << " connections of the computer "
        << kBacklogPatience.count() << " ms after it stopped opening them";
    EXPECT_LE(held.Longest(), outlived) << row.name << ": the teacher held a connection of the computer for "
                                        << held.Longest().count() << " ms from when it took it";

    // It stops: the teacher is back to rest.
    m_attacker->Kill();
    const auto said = m_attacker->ReadLine(1s);
    m_attacker.reset();
    ASSERT_TRUE(Settled(1));
    const bool back = WaitUntil(
        [&] {
            return ConnectionsOf(row) == 0 && OpenDescriptors() <= rest.descriptors &&
                   COrvelConnectionDoor::Process()->CountAll() == rest.door;
        },
        kPatience);
    EXPECT_TRUE(back) << row.name << ": after the computer stopped the teacher holds " << OpenDescriptors()
                      << " descriptors (" << rest.descriptors << " before it came), " << ConnectionsOf(row)
                      << " of its connections, and the door counts " << COrvelConnectionDoor::Process()->CountAll()
                      << " connections (" << rest.door << " before)";
    EXPECT_EQ(COrvelConnectionDoor::Process()->CountWaiting(kComputerAddress, PortOf(row.port)), 0u);
    EXPECT_EQ(COrvelConnectionDoor::Process()->CountNotJoined(kComputerAddress), 0u);
    // Its last connections' first buffers go with the listener's next accept at the latest.
    const std::size_t readBuffersAfter = COrvelAsioTCPSocket::GetReadBufferBytesInAll();
    EXPECT_LE(readBuffersAfter, rest.readBuffers + mostHeld * mostBuffered)
        << row.name << ": bytes of read buffers the teacher holds after the computer stopped, against "
        << rest.readBuffers << " before it came";

    // On the port the computer holds, a student's connection waits behind
    // the computer's already in the port's backlog, which the teacher takes
    // one by one: twice the time one backlog takes at the pace the teacher
    // closed them in this run.
    const std::size_t pace = ClosedInASecond(said);
    const milliseconds backlog(pace ? static_cast<long long>(2000 * ConnectionsAtOnce(row) / pace) : 0);

    std::printf("%s: the computer: %s; the teacher held at most %zu of its connections, %zu descriptors (%zu on the "
                "road without it, %zu at rest), %zu bytes of read buffers (%zu on the road without it, %zu at rest, "
                "%zu after it)\n"
                "  newcomer without it: %s\n  newcomer with it:    %s\n  restarted without it: %s\n"
                "  restarted with it:    %s\n  a backlog of the computer's: %lld ms\n",
                row.name, said ? said->c_str() : "(nothing said)", attacked.ComputersConnections(),
                attacked.Descriptors(), usual.Descriptors(), rest.descriptors, attacked.ReadBuffers(),
                usual.ReadBuffers(), rest.readBuffers, readBuffersAfter, Text(usualNew).c_str(), Text(attackedNew).c_str(),
                Text(usualBack).c_str(), Text(attackedBack).c_str(), static_cast<long long>(backlog.count() / 2));

    // While it held its pattern: a handful of its connections, the
    // descriptors of the road and those, never near the process's limit, and
    // a first buffer or a window for each of its connections at most.
    EXPECT_LE(attacked.ComputersConnections(), mostHeld) << row.name << ": connections of the computer the teacher held";
    EXPECT_LE(attacked.Descriptors(), usual.Descriptors() + mostHeld + 8)
        << row.name << ": descriptors the teacher held, against " << usual.Descriptors() << " on the road without it";
    EXPECT_LE(attacked.ReadBuffers(), usual.ReadBuffers() + mostHeld * mostBuffered)
        << row.name << ": bytes of read buffers the teacher held, against " << usual.ReadBuffers()
        << " on the road without it";

    // The students' roads took about their usual time.
    const auto queue = [&](Port port) { return port == row.port ? backlog : milliseconds(0); };
    for (const auto& [who, with, without] :
         {std::tuple{"the newcomer", attackedNew, usualNew}, std::tuple{"PC-A back", attackedBack, usualBack}}) {
        SCOPED_TRACE(std::string(row.name) + ", " + who);
        EXPECT_TRUE(InUsualTime("its join", with.join, without.join, queue(Port::Session)));
        EXPECT_TRUE(InUsualTime("its demonstration", with.demo, without.demo, queue(Port::Demo)));
        EXPECT_TRUE(InUsualTime("its file", with.file, without.file, queue(Port::File)));
        EXPECT_TRUE(InUsualTime("its thumbnail", with.thumbnail, without.thumbnail, queue(Port::Thumbnail)));
    }

    // The door wrote each of its lines of the computer once: the minute stood
    // still. A thumbnail connection that names an id no session of its
    // address holds is closed by the engine at its naming, and may leave the
    // door nothing to say: the engine's line says it then.
    const auto lines = DoorLinesOfTheComputer();
    if (row.port == Port::Thumbnail && (row.pattern == Pattern::NamedFill || row.pattern == Pattern::NamedSilent)) {
        const std::string computer = row.addresses > 1 ? "127.1." : kComputer;
        EXPECT_TRUE(m_log.ContainsPrefix(2, "COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail connection "
                                            "from " +
                                                computer))
            << row.name << ": the teacher wrote nothing of the computer's namings";
    } else {
        EXPECT_FALSE(lines.empty()) << row.name << ": the door wrote nothing of the computer";
    }
    for (const auto& [line, count] : lines)
        EXPECT_EQ(count, 1u) << row.name << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComputerAtTheDoorTest,
    ::testing::Values(Row{"SessionSilentReconnecting", Port::Session, Pattern::SilentReconnecting},
                      Row{"SessionTrickle", Port::Session, Pattern::Trickle},
                      Row{"SessionFillThenTrickle", Port::Session, Pattern::FillThenTrickle},
                      Row{"SessionBindNeverJoin", Port::Session, Pattern::BindNeverJoin},
                      Row{"SessionRefusedJoins", Port::Session, Pattern::RefusedJoin},
                      Row{"ThumbnailSilentReconnecting", Port::Thumbnail, Pattern::SilentReconnecting},
                      Row{"ThumbnailTrickle", Port::Thumbnail, Pattern::Trickle},
                      Row{"ThumbnailFillThenTrickle", Port::Thumbnail, Pattern::FillThenTrickle},
                      Row{"DemoSilentReconnecting", Port::Demo, Pattern::SilentReconnecting},
                      Row{"DemoTrickle", Port::Demo, Pattern::Trickle},
                      Row{"DemoFillThenTrickle", Port::Demo, Pattern::FillThenTrickle},
                      Row{"FileSilentReconnecting", Port::File, Pattern::SilentReconnecting},
                      Row{"FileTrickle", Port::File, Pattern::Trickle},
                      Row{"FileFillThenTrickle", Port::File, Pattern::FillThenTrickle},
                      Row{"SessionNamedFill", Port::Session, Pattern::NamedFill},
                      Row{"ThumbnailNamedFill", Port::Thumbnail, Pattern::NamedFill},
                      Row{"ThumbnailNamedSilent", Port::Thumbnail, Pattern::NamedSilent},
                      Row{"SessionNamedFillAtAHundredAddresses", Port::Session, Pattern::NamedFill, 100},
                      Row{"ThumbnailNamedFillAtAHundredAddresses", Port::Thumbnail, Pattern::NamedFill, 100},
                      Row{"SessionBindNeverJoinAtAThousandAddresses", Port::Session, Pattern::BindNeverJoin, 1000},
                      Row{"SessionTrickleAtAThousandAddresses", Port::Session, Pattern::Trickle, 1000}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
