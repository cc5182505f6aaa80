// A lab whose seats sit behind one address (the seats of a terminal server, a
// NAT), through the whole stack: the discovery engine's invitations, the
// door, the session layer, the connector, the controller, the engines and
// the session bridge. The lab's seats are saved members, each its own
// machine; one discovery socket per host hears the teacher's invitations for
// all its seats, and every seat starts its session the moment it hears its
// own, all together: with the seats already waiting when the class starts,
// or after it started. Each seat joins at its first session, is told of the
// demonstration and watches it, fetches the file the teacher sends the
// class, and shows its tile (a thumbnail and a live-view frame of its
// picture); no door line is written; and the last tile comes within twice
// the time the same number of seats took at addresses of their own, measured
// just before and again just after the lab (the longer of the two), so that
// a moment of load on the machine weighs on both.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// First: it names the display layer as seen from outside any namespace of ours.
#include "tests/engines/ScreenTestSupport.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "tests/bridge/BridgeClassFixture.h"
#include "tests/bridge/SessionClassRecorders.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/mfcext/ChildProcess.h"
#include "tests/support/DoorLimits.h"
#include "tools/student-sim/DiscoveryWire.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

namespace {

using namespace orvel::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using orvel::sim::CSimDemoViewer;
using orvel::sim::CSimDiscoveryStudent;
using orvel::sim::CSimFileStudent;
using orvel::sim::CSimThumbnailStudent;

// How long the teacher may take for what it was sent, on a busy machine.
constexpr milliseconds kPatience{60000};

const std::uint32_t kPictureHeader[5] = {1, 2, 3, 4, 5};
const Bytes kPicture = {0xFF, 0xD8, 0x01, 0xFF, 0xD9};
// A neighbour's own picture, told apart from the seats' by its size.
const Bytes kNeighbourPicture = {0xFF, 0xD8, 0x4E, 0x45, 0x49, 0x47, 0x48, 0xFF, 0xD9};
constexpr const char* kLesson = "the lesson of the day";

// What a computer behind the lab's address does while the seats start.
enum class Neighbour {
    None,
    // Opens sessions as fast as it can, each binding itself and never
    // joining, again as soon as the teacher closes one.
    OpensSessions,
    // The same, each of its sessions then sending a small frame every 4 ms:
    // never silent, never joining.
    KeepsSessionsBusy,
    // Names ids at random in demo hellos, with demonstration ids at random,
    // as fast as it can, and fetches under every seat's id before the seats
    // confirmed the file command.
    GuessesIds,
    // A classmate: a member of the class behind the seats' address, joined
    // and watching the demonstration itself, that knows every seat's session
    // id and names it in a demo hello, with the demonstration id it was told
    // itself, just before the seat's own viewer connects.
    KnowsTheSeatsIds,
    // Once the seats are in, opens one thumbnail connection and sends on it,
    // for an id no seat holds and then for every id from 1002 to 32767 in
    // turn, an identification naming it, a thumbnail and a live-view frame
    // of its own picture.
    SweepsThumbnailIdsOnOneConnection,
    // The same on connection after connection while the seats show their
    // tiles: each names an id no seat holds (the next one up from 1002) and
    // then every seat's id, with its frames after each naming.
    SweepsThumbnailIdsOnManyConnections,
};

struct LabRow {
    const char* name;
    std::size_t seats;
    std::size_t addresses;
    bool waitingForTheClass;  // else they start after the class started
    Neighbour neighbour = Neighbour::None;
    // Whether the door counts the invitations the teacher sends the lab's
    // address; if not, the seats start together as if uninvited (a teacher
    // restarted while the lab waits, a student program that knows it).
    bool invitationsCount = true;
};

void PrintTo(const LabRow& row, std::ostream* os) { *os << row.name; }

// One seat: its machine, and the address it shares with the others of its host.
struct Seat {
    std::string address;
    std::wstring name;
    std::string machineId;
};

// The network byte order of a dotted loopback address.
std::uint32_t AddressOf(const std::string& dotted)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return a | (b << 8) | (c << 16) | (d << 24);
}

// What a group of seats did, and how long from the first invitation one of
// them heard to the last tile.
struct Outcome {
    milliseconds toLastTile{0};
    std::vector<std::string> failures;
};

class LabBehindOneAddressTest : public BridgeLibraryClassTest, public ::testing::WithParamInterface<LabRow> {
protected:
    void SetUp() override
    {
        m_screen->AddDisplay(64, 32);
        BridgeLibraryClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        const LabRow& row = GetParam();
        if (!row.invitationsCount)
            m_uncounted.emplace([](COrvelConnectionDoor::Limits& limits) { limits.invitedPeriod = milliseconds(0); });
        m_classroomId = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, false));
        ASSERT_FALSE(m_classroomId.empty());
        // The same number of seats at addresses of their own, and behind the lab's.
        for (std::size_t i = 0; i < row.seats; ++i) {
            m_own.push_back({"127.0.3." + std::to_string(i + 1), L"OWN-" + std::to_wstring(i), "MO" + std::to_string(i)});
            m_lab.push_back({"127.0.4." + std::to_string(i % row.addresses + 1), L"LAB-" + std::to_wstring(i),
                             "ML" + std::to_string(i)});
        }
        for (const auto* group : {&m_own, &m_lab})
            for (const Seat& seat : *group) {
                std::wstring studentId;
                ASSERT_TRUE(m_manager->AddStudent(m_classroomId, seat.name, AddressOf(seat.address), studentId));
            }
        const auto lesson = m_dir.Path() / "lesson.txt";
        std::FILE* out = std::fopen(lesson.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fputs(kLesson, out);
        std::fclose(out);
        m_lesson = lesson.wstring();
    }

    void TearDown() override
    {
        if (m_teacher && !m_fileStudents.empty())
            m_teacher->StopFileTransferSend(m_fileStudents);
        BridgeLibraryClassTest::TearDown();
    }

    bool StartClass()
    {
        // The class started: the window was told it is starting and, after
        // that, started. The reports of a class stopped just before may
        // still come, before or between them: they come on a thread of
        // their own.
        m_window->Clear();
        // A class stopped just before may still be stopping.
        if (!WaitUntil([&] { return m_manager->StartClassroom(m_classroomId); }, kPatience))
            return false;
        const auto started = [&] {
            const auto states = m_window->States();
            const auto starting = std::find(states.begin(), states.end(), 1);
            return starting != states.end() && std::find(starting, states.end(), 0) != states.end();
        };
        if (WaitUntil(started, kPatience))
            return true;
        std::string told;
        for (const int state : m_window->States())
            told += " " + std::to_string(state);
        ADD_FAILURE() << "the window was told of the class's states" << told;
        return false;
    }

    // The students the application was shown `picture` of in a thumbnail
    // (`kind` "thumbnail") or a live-view frame ("live view"), from its
    // `from`-th call on (a mark taken from Calls()).
    std::set<std::string> Shown(const char* kind, const Bytes& picture = kPicture, std::size_t from = 0) const
    {
        std::set<std::string> tiles;
        const std::string prefix = std::string(kind) + " " + std::to_string(picture.size()) + " ";
        std::size_t next = 0;
        for (const auto& call : m_events->Since(from, next))
            if (call.rfind(prefix, 0) == 0)
                tiles.insert(call.substr(prefix.size()));
        return tiles;
    }
    // The students the application was shown a tile of.
    std::set<std::string> Tiles(std::size_t from = 0) const { return Shown("thumbnail", kPicture, from); }
    std::set<std::string> LiveViews(std::size_t from = 0) const { return Shown("live view", kPicture, from); }
    // How many calls the application has had: a mark for Tiles and LiveViews.
    std::size_t Calls() const
    {
        std::size_t next = 0;
        m_events->Since(std::numeric_limits<std::size_t>::max(), next);
        return next;
    }

    // The group's seats, each starting at its own invitation; the class
    // starts first when `startClass` (the seats waiting for it). A seat whose
    // session the teacher closes before it could join tries again a second
    // later, `tries` times in all, as a student program does.
    // `beforeConfirmations`, when given, is called with the seats' ids once
    // the teacher sent the file command, before any seat confirms it;
    // `beforeWatching`, with a seat's id once it was told of the
    // demonstration, before its viewer connects (on the seat's own thread).
    Outcome Run(const std::vector<Seat>& seats, bool startClass, int tries = 1,
                const std::function<void(const std::vector<std::uint16_t>&)>& beforeConfirmations = {},
                const std::function<void(std::uint16_t)>& beforeWatching = {})
    {
        Outcome outcome;
        std::map<std::string, std::unique_ptr<CSimDiscoveryStudent>> hosts;
        for (const Seat& seat : seats) {
            auto& host = hosts[seat.address];
            if (host)
                continue;
            host = std::make_unique<CSimDiscoveryStudent>(orvel::sim::StudentIdentity{"HOST-" + seat.address, u"HOST"},
                                                          seat.address);
            if (!host->Open(m_discoveryPort)) {
                outcome.failures.push_back("the host at " + seat.address + " could not open the discovery port");
                return outcome;
            }
        }
        // A group may come again: its tiles are counted from here.
        const std::size_t from = Calls();
        if (startClass && !StartClass()) {
            outcome.failures.push_back("the class did not start");
            return outcome;
        }

        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Clock::time_point> firstInvitation;
        std::vector<std::uint16_t> ids;
        std::size_t settled = 0;  // seats with their user id, or failed before it
        bool fileSent = false;
        const auto fail = [&](const std::string& why) {
            std::lock_guard lock(mutex);
            outcome.failures.push_back(why);
        };
        std::vector<std::unique_ptr<SimComputer>> computers(seats.size());
        std::vector<std::thread> roads;
        for (std::size_t i = 0; i < seats.size(); ++i) {
            roads.emplace_back([&, i] {
                const Seat& seat = seats[i];
                const std::string who = CStringToString(seat.name);
                const auto settle = [&](std::optional<std::uint16_t> id) {
                    std::lock_guard lock(mutex);
                    if (id)
                        ids.push_back(*id);
                    ++settled;
                    changed.notify_all();
                };
                const auto invited = hosts.at(seat.address)->WaitFor(
                    orvel::sim::kTeacherConnectRequest,
                    [&](const CSimDiscoveryStudent::Datagram& datagram) {
                        const auto fields = orvel::sim::ReadTeacherConnectRequest(datagram.bytes);
                        return fields && std::wstring(fields->userMachineName.begin(), fields->userMachineName.end()) ==
                                             seat.name;
                    },
                    kPatience);
                if (!invited) {
                    fail(who + " was never invited");
                    settle(std::nullopt);
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    if (!firstInvitation)
                        firstInvitation = Clock::now();
                }
                auto& computer = computers[i];
                for (int attempt = 0;; ++attempt) {
                    computer = std::make_unique<SimComputer>(
                        seat.address, 0xA000 + i + (startClass ? 0x100 : 0) + 0x1000 * static_cast<std::uint64_t>(attempt));
                    if (computer->session.Enroll("127.0.0.1", m_connectorPort, kPatience) &&
                        computer->Introduce(seat.machineId, seat.name, L""))
                        break;
                    if (attempt + 1 >= tries) {
                        fail(who + "'s session could not bind itself");
                        settle(std::nullopt);
                        return;
                    }
                    std::this_thread::sleep_for(1s);  // the student program's pause before it tries again
                }
                // Told of the demonstration: it joined.
                const auto start = computer->AcceptCommand(kPatience);
                COrvelMessageDemoStart told;
                if (!start || start->innerType != MessageTypeCode(MessageType::COrvelMessageDemoStart)) {
                    fail(who + " was not told of the demonstration");
                    settle(std::nullopt);
                    return;
                }
                COrvelReadOnlyMemStorage in(start->inner.data(), static_cast<std::uint32_t>(start->inner.size()));
                const std::uint16_t id = computer->session.UserId();
                settle(id);
                if (beforeWatching)
                    beforeWatching(id);
                CSimDemoViewer viewer;
                viewer.BindTo(seat.address);
                if (!told.Load(in) || !viewer.Connect("127.0.0.1", told.m_vipIfTeacherPort) ||
                    !viewer.SendHello(1, id, told.m_nDemoId) || !viewer.WaitFrames(1, kPatience)) {
                    fail(who + " saw no frame of the demonstration");
                    return;
                }
                viewer.Close();
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return fileSent; });
                }
                const auto file = computer->AcceptCommand(kPatience);
                if (!file || file->innerType != MessageTypeCode(MessageType::COrvelMessageFileTransferStart)) {
                    fail(who + " was not told of the file");
                    return;
                }
                CSimFileStudent receiver(id);
                receiver.BindTo(seat.address);
                if (!receiver.Request("127.0.0.1", m_fileTransferPort) || !receiver.WaitClosed(kPatience) ||
                    receiver.BytesReceived() != std::string(kLesson).size()) {
                    fail(who + " got " + std::to_string(receiver.BytesReceived()) + " bytes of the file");
                    return;
                }
                if (!computer->thumbnails.Connect("127.0.0.1", m_thumbnailPort) || !computer->thumbnails.Identify(id) ||
                    !computer->thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)) ||
                    !computer->thumbnails.Send(orvel::sim::LiveViewFrame(1, 2, 3, 4, {{0, 0, 8, 8, kPicture}})))
                    fail(who + " could not send its thumbnail and live view");
                // Its id is what it names on the teacher's ports: it learnt
                // no other seat's.
                if (computer->toldOf != std::set<std::uint16_t>{id})
                    fail(who + " was told of " + std::to_string(computer->toldOf.size()) + " students");
            });
        }
        // The teacher shows its screen as soon as a seat is in.
        if (!m_manager->IsDemoActive()) {
            if (WaitUntil([&] { return m_window->Take<StudentInfo>(kMsgStudentJoined) != nullptr; }, kPatience))
                m_manager->SetDemoActive(true, 0);
            if (!m_manager->IsDemoActive())
                fail("the teacher could not show its screen");
        }
        // The teacher sends the class its file once every seat is in.
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return settled == seats.size(); });
        }
        std::vector<std::uint16_t> students;
        {
            std::lock_guard lock(mutex);
            students = ids;
        }
        if (!students.empty() && !m_teacher->StartFileTransfer(students, m_lesson, m_nTransfer++))
            fail("the teacher could not send the class its file");
        if (beforeConfirmations)
            beforeConfirmations(students);
        m_fileStudents.insert(m_fileStudents.end(), students.begin(), students.end());
        {
            std::lock_guard lock(mutex);
            fileSent = true;
            changed.notify_all();
        }
        const bool tiles = WaitUntil(
            [&] {
                return Tiles(from).size() >= seats.size() && LiveViews(from).size() >= seats.size();
            },
            kPatience);
        const auto end = Clock::now();
        for (auto& road : roads)
            road.join();
        if (!tiles)
            outcome.failures.push_back(std::to_string(Tiles(from).size()) + " thumbnails and " +
                                       std::to_string(LiveViews(from).size()) + " live views of " +
                                       std::to_string(seats.size()) + " seats reached the application");
        if (firstInvitation)
            outcome.toLastTile = std::chrono::duration_cast<milliseconds>(end - *firstInvitation);
        // The group is done: its sessions end, its file stops.
        m_teacher->StopFileTransferSend(students);
        m_fileStudents.clear();
        for (auto& computer : computers)
            if (computer)
                computer->session.Close();
        return outcome;
    }

    // The door's lines, whatever they say.
    std::vector<std::string> DoorLines() const
    {
        std::vector<std::string> lines;
        for (const auto& [level, text] : m_log.Lines())
            if (text.rfind("COrvelConnectionDoor - ", 0) == 0)
                lines.push_back(text);
        return lines;
    }

    InstalledDisplaySource m_screen;
    std::optional<ScopedDoorLimits> m_uncounted;
    std::wstring m_classroomId;
    std::wstring m_lesson;
    std::uint32_t m_nTransfer = 21;
    std::vector<std::uint16_t> m_fileStudents;
    std::vector<Seat> m_own, m_lab;
};

TEST_P(LabBehindOneAddressTest, EverySeatJoinsAtItsFirstSessionWatchesFetchesAndShowsItsTileAsSeatsOfTheirOwnDo)
{
    const LabRow& row = GetParam();
    if (!row.waitingForTheClass) {
        ASSERT_TRUE(StartClass());
    }
    // The seats at their own addresses come before the lab and again after
    // it, each time as the lab does: the lab is judged against the slower.
    const auto runOwn = [&](const char* when) {
        const Outcome own = Run(m_own, row.waitingForTheClass);
        for (const auto& failure : own.failures)
            ADD_FAILURE() << "at their own addresses, " << when << ": " << failure;
        if (row.waitingForTheClass)
            m_manager->StopClassroom(true);
        return own;
    };
    const Outcome ownBefore = runOwn("before the lab");
    const Outcome lab = Run(m_lab, row.waitingForTheClass);
    for (const auto& failure : lab.failures)
        ADD_FAILURE() << "behind " << row.addresses << " address(es): " << failure;
    if (row.waitingForTheClass)
        m_manager->StopClassroom(true);
    const Outcome ownAfter = runOwn("after the lab");

    const milliseconds own = std::max(ownBefore.toLastTile, ownAfter.toLastTile);
    std::printf("%s: the last tile %lld ms after the first invitation behind %zu, at their own addresses %lld ms "
                "before and %lld ms after\n",
                row.name, static_cast<long long>(lab.toLastTile.count()), row.addresses,
                static_cast<long long>(ownBefore.toLastTile.count()),
                static_cast<long long>(ownAfter.toLastTile.count()));
    // Bracketed, a moment of load weighs on both; what stalls a seat at the
    // door (a second on its way, a deadline) costs a second or more, more
    // than the half second of a moment's load that falls on the lab alone.
    EXPECT_LE(lab.toLastTile, 2 * own + milliseconds(500))
        << "the lab's last tile came " << lab.toLastTile.count() << " ms after its first invitation, against "
        << ownBefore.toLastTile.count() << " ms just before and " << ownAfter.toLastTile.count()
        << " ms just after for seats at their own addresses";
    const auto lines = DoorLines();
    EXPECT_TRUE(lines.empty()) << lines.size() << " door lines, the first: " << lines.front();
}

INSTANTIATE_TEST_SUITE_P(
    Labs, LabBehindOneAddressTest,
    ::testing::Values(LabRow{"ThirtySeatsBehindOneAddressWaitingForTheClass", 30, 1, true},
                      LabRow{"ThirtySeatsBehindOneAddressAfterTheStart", 30, 1, false},
                      LabRow{"HundredSeatsBehindOneAddressWaitingForTheClass", 100, 1, true},
                      LabRow{"HundredSeatsBehindOneAddressAfterTheStart", 100, 1, false},
                      LabRow{"HundredSeatsBehindFourAddressesWaitingForTheClass", 100, 4, true},
                      LabRow{"HundredSeatsBehindFourAddressesAfterTheStart", 100, 4, false},
                      LabRow{"FortySeatsBehindOneAddressUninvitedWaitingForTheClass", 40, 1, true, Neighbour::None,
                             false},
                      LabRow{"FortySeatsBehindOneAddressUninvitedAfterTheStart", 40, 1, false, Neighbour::None, false}),
    [](const ::testing::TestParamInfo<LabRow>& info) { return std::string(info.param.name); });

// A computer behind the lab's address (a neighbour of its seats) does what
// it can to keep them out or take their places: the seats still join, watch,
// fetch and show their tiles, each tile only its own seat's picture, in about
// the time seats at their own addresses took in the same run without it.
class LabNeighbourTest : public LabBehindOneAddressTest {};

TEST_P(LabNeighbourTest, EverySeatGetsInWatchesAndFetchesWhateverANeighbourBehindItsAddressDoes)
{
    const LabRow& row = GetParam();
    ASSERT_TRUE(StartClass());
    const Outcome own = Run(m_own, false);
    for (const auto& failure : own.failures)
        ADD_FAILURE() << "at their own addresses: " << failure;

    std::optional<ChildProcess> sessions;
    std::atomic<bool> guessing{true};
    std::atomic<std::uint64_t> guesses{0}, taken{0};
    std::vector<std::thread> guessers;
    const std::string at = m_lab[0].address;
    std::unique_ptr<SimComputer> classmate;
    CSimDemoViewer classmateWatches;
    std::function<void(std::uint16_t)> beforeWatching;
    if (row.neighbour == Neighbour::OpensSessions || row.neighbour == Neighbour::KeepsSessionsBusy) {
        const bool busy = row.neighbour == Neighbour::KeepsSessionsBusy;
        sessions.emplace(std::vector<std::string>{ORVEL_DOOR_ATTACKER, "--to", std::to_string(m_connectorPort), "--from",
                                                  at, "--kind", "session", "--pattern", busy ? "busy" : "unjoined",
                                                  "--interval-ms", "4", "--connections", "200", "--reconnect",
                                                  "--attack-ms", "600000", "--run-ms", "900000"},
                         std::map<std::string, std::string>{});
        ASSERT_TRUE(sessions->Started());
        const auto attacking = sessions->ReadLine(kPatience);
        ASSERT_TRUE(attacking && *attacking == "attacking") << "the neighbour did not start";
    } else if (row.neighbour == Neighbour::GuessesIds) {
        guessers.emplace_back([&] {
            std::mt19937 draw(0x5EED);
            std::uniform_int_distribution<std::uint32_t> id(1002, 32767), demoId(0, 32767);
            while (guessing) {
                CSimDemoViewer viewer;
                viewer.BindTo(at);
                // A wrong hello is closed; a right one would be shown frames.
                if (viewer.Connect("127.0.0.1", m_demoPort) && viewer.SendHello(1, id(draw), demoId(draw)) &&
                    !viewer.WaitClosed(kPatience))
                    ++taken;
                ++guesses;
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return guesses >= 20; }, kPatience)) << "the neighbour did not start";
    } else if (row.neighbour == Neighbour::KnowsTheSeatsIds) {
        // It joins the class while the demonstration runs for the whole
        // class, is told of it, and watches.
        std::wstring memberId;
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"LAB-CLASSMATE", AddressOf(at), memberId));
        classmate = std::make_unique<SimComputer>(at, 0xC000);
        ASSERT_TRUE(classmate->Join(m_connectorPort, "MLC", L"LAB-CLASSMATE"));
        const auto start = classmate->AcceptCommand(kPatience);
        ASSERT_TRUE(start && start->innerType == MessageTypeCode(MessageType::COrvelMessageDemoStart))
            << "the classmate was not told of the demonstration";
        COrvelMessageDemoStart told;
        COrvelReadOnlyMemStorage in(start->inner.data(), static_cast<std::uint32_t>(start->inner.size()));
        ASSERT_TRUE(told.Load(in));
        classmateWatches.BindTo(at);
        ASSERT_TRUE(classmateWatches.Connect("127.0.0.1", told.m_vipIfTeacherPort));
        ASSERT_TRUE(classmateWatches.SendHello(1, classmate->session.UserId(), told.m_nDemoId));
        ASSERT_TRUE(classmateWatches.WaitFrames(1, kPatience)) << "the classmate saw no frame";
        beforeWatching = [&, demoId = told.m_nDemoId](std::uint16_t seat) {
            CSimDemoViewer guess;
            guess.BindTo(at);
            // Refused, it is closed with nothing; taken, it is shown frames.
            if (guess.Connect("127.0.0.1", m_demoPort) && guess.SendHello(1, seat, demoId) &&
                (!guess.WaitClosed(kPatience) || !guess.Packets().empty()))
                ++taken;
            ++guesses;
        };
    }
    // Knowing every seat's id, it fetches under each once the teacher sent
    // the file command, before any seat confirmed it: each such connection
    // is closed with nothing, and none is the one a seat's file goes to.
    std::vector<std::unique_ptr<CSimFileStudent>> early;
    // Or it sweeps ids on the thumbnail port, from an id no seat holds on:
    // each connection is closed at its first naming, before any frame of
    // its own picture can reach a seat's tile.
    const auto sweep = [&](const std::vector<std::uint16_t>& seatIds) {
        const std::set<std::uint16_t> seats(seatIds.begin(), seatIds.end());
        const auto named = [&](std::uint16_t id) {
            Bytes bytes = orvel::sim::ThumbnailIdentification(id);
            for (const Bytes& frame : {orvel::sim::ThumbnailFrame(kPictureHeader, kNeighbourPicture),
                                       orvel::sim::LiveViewFrame(1, 2, 3, 4, {{0, 0, 8, 8, kNeighbourPicture}})})
                bytes.insert(bytes.end(), frame.begin(), frame.end());
            return bytes;
        };
        std::uint16_t wrong = 1002;
        do {
            while (seats.count(wrong) != 0)
                ++wrong;
            Bytes bytes = named(wrong++);
            if (row.neighbour == Neighbour::SweepsThumbnailIdsOnOneConnection) {
                for (std::uint32_t id = 1002; id <= 32767; ++id) {
                    const Bytes next = named(static_cast<std::uint16_t>(id));
                    bytes.insert(bytes.end(), next.begin(), next.end());
                }
            } else {
                for (const auto id : seats) {
                    const Bytes next = named(id);
                    bytes.insert(bytes.end(), next.begin(), next.end());
                }
            }
            CSimThumbnailStudent neighbour;
            neighbour.BindTo(at);
            if (neighbour.Connect("127.0.0.1", m_thumbnailPort)) {
                neighbour.Send(bytes);  // fails once the teacher has closed it
                if (!neighbour.WaitClosed(static_cast<int>(kPatience.count())))
                    ++taken;
                ++guesses;
            }
        } while (guessing && row.neighbour == Neighbour::SweepsThumbnailIdsOnManyConnections);
    };
    const auto fetchFirst = [&](const std::vector<std::uint16_t>& ids) {
        if (row.neighbour == Neighbour::SweepsThumbnailIdsOnOneConnection ||
            row.neighbour == Neighbour::SweepsThumbnailIdsOnManyConnections) {
            guessers.emplace_back([&, ids] { sweep(ids); });
            return;
        }
        if (row.neighbour != Neighbour::GuessesIds)
            return;
        for (const auto id : ids) {
            early.push_back(std::make_unique<CSimFileStudent>(id));
            early.back()->BindTo(at);
            EXPECT_TRUE(early.back()->Request("127.0.0.1", m_fileTransferPort));
        }
        // The seats confirm once this returns: the teacher has judged every
        // early fetch by then, so none of them can come after a seat's
        // confirmation, where it would be that seat's own fetch to the
        // teacher.
        for (const auto& connection : early)
            EXPECT_TRUE(connection->WaitClosed(kPatience)) << "an early fetch was held open";
    };
    // Each seat at its first session.
    const Outcome lab = Run(m_lab, false, 1, fetchFirst, beforeWatching);
    guessing = false;
    for (auto& guesser : guessers)
        guesser.join();
    if (sessions)
        sessions->Kill();
    for (const auto& failure : lab.failures)
        ADD_FAILURE() << "beside the neighbour: " << failure;
    EXPECT_EQ(taken, 0u) << "of " << guesses << " guesses";
    if (classmate) {
        EXPECT_TRUE(classmateWatches.WaitFrames(classmateWatches.Frames() + 1, kPatience))
            << "the classmate stopped watching";
    }
    if (row.neighbour == Neighbour::SweepsThumbnailIdsOnOneConnection ||
        row.neighbour == Neighbour::SweepsThumbnailIdsOnManyConnections) {
        EXPECT_GT(guesses, 0u) << "the neighbour did not sweep";
    }
    const auto thumbnails = Shown("thumbnail", kNeighbourPicture), liveViews = Shown("live view", kNeighbourPicture);
    EXPECT_TRUE(thumbnails.empty()) << "the neighbour's thumbnail was shown as " << thumbnails.size() << " students'";
    EXPECT_TRUE(liveViews.empty()) << "the neighbour's live view was shown as " << liveViews.size() << " students'";
    for (const auto& connection : early) {
        EXPECT_TRUE(connection->WaitClosed(kPatience));
        EXPECT_EQ(connection->BytesReceived(), 0u) << "the neighbour took a seat's file";
    }
    std::printf("%s: the last tile %lld ms after the first invitation at their own addresses, %lld ms beside the "
                "neighbour (%llu guesses)\n",
                row.name, static_cast<long long>(own.toLastTile.count()),
                static_cast<long long>(lab.toLastTile.count()), static_cast<unsigned long long>(guesses.load()));
    // A machine busy with the neighbour is slower at everything.
    EXPECT_LE(lab.toLastTile, 20 * own.toLastTile + milliseconds(2000));
}

INSTANTIATE_TEST_SUITE_P(
    Labs, LabNeighbourTest,
    ::testing::Values(LabRow{"ThirtySeatsBesideANeighbourOpeningSessions", 30, 1, false, Neighbour::OpensSessions},
                      LabRow{"ThirtySeatsBesideANeighbourKeepingItsSessionsBusy", 30, 1, false,
                             Neighbour::KeepsSessionsBusy},
                      LabRow{"ThirtySeatsBesideANeighbourGuessingIds", 30, 1, false, Neighbour::GuessesIds},
                      LabRow{"ThirtySeatsBesideAClassmateKnowingTheirIds", 30, 1, false, Neighbour::KnowsTheSeatsIds},
                      LabRow{"ThirtySeatsBesideANeighbourSweepingThumbnailIdsOnOneConnection", 30, 1, false,
                             Neighbour::SweepsThumbnailIdsOnOneConnection},
                      LabRow{"ThirtySeatsBesideANeighbourSweepingThumbnailIdsOnManyConnections", 30, 1, false,
                             Neighbour::SweepsThumbnailIdsOnManyConnections}),
    [](const ::testing::TestParamInfo<LabRow>& info) { return std::string(info.param.name); });


// The classroom thread lags behind the seats (a loaded teacher): held
// between the seats' joins and their taking, while each seat opens its
// thumbnail connection the moment its join is sent, and its demo viewer the
// moment it is told of the demonstration. The door holds each side
// connection at its window for as long as a join of its address waits, past
// every deadline it has, and lets it be read whole once the join is taken:
// every tile shows and every seat watches, with no door line.
class LabHeldClassroomTest : public LabBehindOneAddressTest {};

TEST_P(LabHeldClassroomTest, EverySeatsSideConnectionsWaitForItsJoinToBeTaken)
{
    ASSERT_TRUE(StartClass());
    // A student of its own address is in and the teacher shows its screen.
    const Seat& first = m_own[0];
    SimComputer student(first.address, 0xB000);
    ASSERT_TRUE(student.Join(m_connectorPort, first.machineId, first.name));
    ASSERT_TRUE(WaitForRecord(kMsgStudentJoined, [&](const StudentInfo& s) { return s.m_strMachineName == first.name; }));
    m_manager->SetDemoActive(true, 0);
    ASSERT_TRUE(m_manager->IsDemoActive());
    // Its thumbnail holds the classroom thread.
    m_events->HoldNext("thumbnail");
    // Whatever fails, the classroom thread is let go before the class ends.
    const std::shared_ptr<void> releasing(nullptr, [&](void*) { m_events->Release(); });
    ASSERT_TRUE(student.thumbnails.Connect("127.0.0.1", m_thumbnailPort) &&
                student.thumbnails.Identify(student.session.UserId()) &&
                student.thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
    ASSERT_TRUE(m_events->WaitHeld(kPatience));

    const std::uint32_t lab = AddressOf(m_lab[0].address);
    std::vector<std::unique_ptr<SimComputer>> seats(m_lab.size());
    std::vector<std::string> failures;
    std::mutex mutex;
    const auto fail = [&](const std::string& why) {
        std::lock_guard lock(mutex);
        failures.push_back(why);
    };
    std::vector<std::thread> roads;
    for (std::size_t i = 0; i < m_lab.size(); ++i)
        roads.emplace_back([&, i] {
            const Seat& seat = m_lab[i];
            auto& computer = seats[i];
            computer = std::make_unique<SimComputer>(seat.address, 0xC000 + i);
            if (!computer->Join(m_connectorPort, seat.machineId, seat.name) ||
                !computer->thumbnails.Connect("127.0.0.1", m_thumbnailPort) ||
                !computer->thumbnails.Identify(computer->session.UserId()) ||
                !computer->thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)))
                fail(CStringToString(seat.name) + " could not join and name its thumbnail connection");
        });
    for (auto& road : roads)
        road.join();
    roads.clear();
    ASSERT_TRUE(failures.empty()) << failures.front();
    // Every join waits for the classroom, every thumbnail connection at its
    // window, past the door's deadlines.
    auto door = COrvelConnectionDoor::Process();
    ASSERT_TRUE(WaitUntil([&] { return door->CountJoining(lab) == m_lab.size(); }, kPatience))
        << door->CountJoining(lab) << " joins of the lab wait for the classroom";
    EXPECT_TRUE(WaitUntil([&] { return door->CountWindowed(lab) == m_lab.size(); }, kPatience))
        << door->CountWindowed(lab) << " thumbnail connections of the lab held at their window";
    // Held past every deadline the door has for them. They are the door's
    // own: shorter ones would be deadlines a seat on a busy machine runs
    // into before its join is sent.
    const auto limits = door->GetLimits();
    std::this_thread::sleep_for(std::max(limits.firstMessageDeadline, limits.joinDeadline) + milliseconds(2000));
    EXPECT_EQ(door->CountWindowed(lab), m_lab.size()) << "side connections of the lab held at their window";
    m_events->Release();

    for (std::size_t i = 0; i < m_lab.size(); ++i)
        roads.emplace_back([&, i] {
            const Seat& seat = m_lab[i];
            SimComputer& computer = *seats[i];
            const std::string who = CStringToString(seat.name);
            const auto start = computer.AcceptCommand(kPatience);
            COrvelMessageDemoStart told;
            if (!start || start->innerType != MessageTypeCode(MessageType::COrvelMessageDemoStart)) {
                fail(who + " was not told of the demonstration");
                return;
            }
            COrvelReadOnlyMemStorage in(start->inner.data(), static_cast<std::uint32_t>(start->inner.size()));
            CSimDemoViewer viewer;
            viewer.BindTo(seat.address);
            if (!told.Load(in) || !viewer.Connect("127.0.0.1", told.m_vipIfTeacherPort) ||
                !viewer.SendHello(1, computer.session.UserId(), told.m_nDemoId) || !viewer.WaitFrames(1, kPatience))
                fail(who + " saw no frame of the demonstration");
            // Its screen again, on the connection it opened with its join.
            if (!computer.thumbnails.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)))
                fail(who + "'s thumbnail connection was closed");
        });
    for (auto& road : roads)
        road.join();
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
    // Every seat's tile, beside the first student's.
    EXPECT_TRUE(WaitUntil([&] { return Tiles().size() == m_lab.size() + 1; }, kPatience))
        << Tiles().size() << " tiles reached the application, for " << m_lab.size() << " seats and the first student";
    const auto lines = DoorLines();
    EXPECT_TRUE(lines.empty()) << lines.size() << " door lines, the first: " << lines.front();
}

INSTANTIATE_TEST_SUITE_P(Labs, LabHeldClassroomTest,
                         ::testing::Values(LabRow{"ThirtySeatsBehindOneAddressWhileTheClassroomLags", 30, 1, false}),
                         [](const ::testing::TestParamInfo<LabRow>& info) { return std::string(info.param.name); });

}  // namespace
