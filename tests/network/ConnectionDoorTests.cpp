// The door's rules on their own, without sockets: a ticket stands for a
// connection, and its shut function records what the door closed.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command/network/OrvelConnectionDoor.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kSessionPort = 60000;
constexpr std::uint16_t kThumbnailPort = 60002;
constexpr std::uint32_t kComputerA = 0x0200000A;  // 10.0.0.2
constexpr std::uint32_t kComputerB = 0x0300000A;  // 10.0.0.3

const COrvelDoorRule kSession{"session", 512, true};
const COrvelDoorRule kThumbnail{"thumbnail", 16, false};

// Connections by a name of the test's; `shut` lists those the door closed.
class DoorBench {
public:
    DoorBench() : door(std::make_shared<COrvelConnectionDoor>()) { door->SetDescriptorLimit(1 << 20); }

    bool Enter(const std::string& name, std::uint16_t port, std::uint32_t address, const COrvelDoorRule& rule)
    {
        auto ticket = door->Enter(
            port, address, rule, [this, name](const std::string&) { shut.push_back(name); },
            [this, name] { opened.push_back(name); });
        if (!ticket)
            return false;
        tickets[name] = std::move(ticket);
        return true;
    }
    bool Identify(const std::string& name)
    {
        std::string why;
        return tickets.at(name)->Identify(why);
    }
    void Close(const std::string& name) { tickets.erase(name); }
    // Thumbnail connections of `address` named one after the other (t0, t1,
    // ...): how many were taken before the first refused one (-1: none
    // refused of eight).
    int SideConnectionsTaken(std::uint32_t address)
    {
        for (int i = 0; i < 8; ++i) {
            const std::string name = "t" + std::to_string(i);
            if (!Enter(name, kThumbnailPort, address, kThumbnail))
                return -2;
            if (!Identify(name))
                return i;
        }
        return -1;
    }

    std::shared_ptr<COrvelConnectionDoor> door;
    std::map<std::string, std::shared_ptr<COrvelDoorTicket>> tickets;
    std::vector<std::string> shut;
    std::vector<std::string> opened;
};

COrvelConnectionDoor::Limits Small()
{
    COrvelConnectionDoor::Limits limits;
    limits.nWaitingPerAddress = 3;
    limits.nWaitingInAll = 5;
    limits.nNotJoinedPerAddress = 2;
    limits.nSparePerAddress = 2;
    limits.nReservedDescriptors = 10;
    // Every session is stalled as soon as it stepped: the bound of those not
    // joined holds for all of them (see the rows on sessions on their way).
    limits.onTheirWay = 0ms;
    limits.nOnTheirWayPerAddress = 2;
    return limits;
}

}  // namespace

TEST(ConnectionDoor, WaitingConnectionsOfAComputerAndPortAreBoundedAndTheOldestGoesFirst)
{
    DoorBench bench;
    bench.door->SetLimits(Small());
    ASSERT_TRUE(bench.Enter("a1", kSessionPort, kComputerA, kSession));
    ASSERT_TRUE(bench.Enter("a2", kSessionPort, kComputerA, kSession));
    ASSERT_TRUE(bench.Enter("a3", kSessionPort, kComputerA, kSession));
    // Another port of the same computer, and another computer, count apart.
    ASSERT_TRUE(bench.Enter("t1", kThumbnailPort, kComputerA, kThumbnail));
    EXPECT_TRUE(bench.shut.empty());
    EXPECT_EQ(bench.door->CountWaiting(kComputerA, kSessionPort), 3u);

    ASSERT_TRUE(bench.Enter("a4", kSessionPort, kComputerA, kSession));
    EXPECT_EQ(bench.shut, std::vector<std::string>{"a1"});
    EXPECT_EQ(bench.door->CountWaiting(kComputerA, kSessionPort), 3u);

    // One that named itself waits no more and makes room.
    EXPECT_TRUE(bench.Identify("a2"));
    ASSERT_TRUE(bench.Enter("a5", kSessionPort, kComputerA, kSession));
    EXPECT_EQ(bench.shut, std::vector<std::string>{"a1"});
}

// Past the bound in all, the address and port holding most gives up its
// oldest: a computer at many addresses pushes out its own.
TEST(ConnectionDoor, WaitingConnectionsInAllAreBoundedAcrossComputersAndPorts)
{
    DoorBench bench;
    bench.door->SetLimits(Small());
    ASSERT_TRUE(bench.Enter("a1", kSessionPort, kComputerA, kSession));
    ASSERT_TRUE(bench.Enter("b1", kThumbnailPort, kComputerB, kThumbnail));
    ASSERT_TRUE(bench.Enter("a2", kThumbnailPort, kComputerA, kThumbnail));
    ASSERT_TRUE(bench.Enter("b2", kSessionPort, kComputerB, kSession));
    ASSERT_TRUE(bench.Enter("b3", kSessionPort, kComputerB, kSession));
    EXPECT_TRUE(bench.shut.empty());
    ASSERT_TRUE(bench.Enter("c1", kSessionPort, kComputerA + 0x01000000, kSession));
    EXPECT_EQ(bench.shut, std::vector<std::string>{"b2"});
    EXPECT_EQ(bench.door->CountAll(), 5u);
}

TEST(ConnectionDoor, AtTheDescriptorsItMaySpendTheOldestWaitingGoesAndWithoutOneTheNewcomerIsRefused)
{
    DoorBench bench;
    auto limits = Small();
    limits.nWaitingPerAddress = 100;
    limits.nWaitingInAll = 100;
    bench.door->SetLimits(limits);
    bench.door->SetDescriptorLimit(limits.nReservedDescriptors + 3);  // room for 3 connections
    ASSERT_TRUE(bench.Enter("a1", kThumbnailPort, kComputerA, kThumbnail));
    ASSERT_TRUE(bench.Enter("a2", kThumbnailPort, kComputerA, kThumbnail));
    ASSERT_TRUE(bench.Enter("a3", kThumbnailPort, kComputerA, kThumbnail));
    EXPECT_TRUE(bench.shut.empty());
    ASSERT_TRUE(bench.Enter("b1", kThumbnailPort, kComputerB, kThumbnail));
    EXPECT_EQ(bench.shut, std::vector<std::string>{"a1"});

    // Every connection named itself: nothing may go, the newcomer is refused.
    for (const char* name : {"a2", "a3", "b1"})
        EXPECT_TRUE(bench.Identify(name));
    EXPECT_FALSE(bench.Enter("b2", kThumbnailPort, kComputerB, kThumbnail));
    EXPECT_EQ(bench.door->CountAll(), 3u);
    bench.Close("a2");
    EXPECT_TRUE(bench.Enter("b2", kThumbnailPort, kComputerB, kThumbnail));
}

TEST(ConnectionDoor, SessionsThatHaveNotJoinedAreBoundedPerComputerAndTheOldestMakesRoom)
{
    DoorBench bench;
    bench.door->SetLimits(Small());
    for (const char* name : {"s1", "s2", "s3"})
        ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
    ASSERT_TRUE(bench.Enter("other", kSessionPort, kComputerB, kSession));
    EXPECT_TRUE(bench.Identify("s1"));
    EXPECT_TRUE(bench.Identify("s2"));
    EXPECT_TRUE(bench.Identify("other"));
    bench.tickets.at("s1")->Mark(DoorMark::eJoined);  // a student: no longer at the door
    EXPECT_EQ(bench.door->CountNotJoined(kComputerA), 1u);
    EXPECT_EQ(bench.door->CountJoined(kComputerA), 1u);

    // Its joined session lets the address hold one more.
    EXPECT_TRUE(bench.Identify("s3"));
    ASSERT_TRUE(bench.Enter("s4", kSessionPort, kComputerA, kSession));
    EXPECT_TRUE(bench.Identify("s4"));
    EXPECT_TRUE(bench.shut.empty());
    ASSERT_TRUE(bench.Enter("s5", kSessionPort, kComputerA, kSession));
    EXPECT_TRUE(bench.Identify("s5"));  // the newcomer stays, the oldest not joined goes
    EXPECT_EQ(bench.shut, std::vector<std::string>{"s2"});
    EXPECT_EQ(bench.door->CountNotJoined(kComputerA), 3u);
    EXPECT_EQ(bench.door->CountNotJoined(kComputerB), 1u);
    EXPECT_EQ(bench.door->CountJoined(kComputerA), 1u);
}

TEST(ConnectionDoor, NamedSideConnectionsOfAComputerAreBoundedByItsJoiningAndJoinedSessionsOnceASessionPortIsOpen)
{
    struct Row {
        const char* name;
        bool sessionPortOpen;
        int joined;
        bool othersAtTheDoor;  // a session that named itself, and one whose join the teacher has not taken
        int taken;  // side connections taken before the first refused one; -1: none refused
    };
    const Row rows[] = {
        {"no session port, no bound", false, 0, false, -1},
        {"nobody joined: the spare only", true, 0, false, 2},
        {"a session that never joined and one joining: the spare and one held for the join", true, 0, true, 3},
        {"one joined", true, 1, false, 3},
        {"one joined beside one that never joined and one joining", true, 1, true, 4},
        {"three joined", true, 3, false, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DoorBench bench;
        bench.door->SetLimits(Small());
        if (row.sessionPortOpen)
            bench.door->OpenJoiningPort();
        for (int i = 0; i < row.joined; ++i) {
            const std::string name = "s" + std::to_string(i);
            ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
            ASSERT_TRUE(bench.Identify(name));
            bench.tickets.at(name)->Mark(DoorMark::eJoined);
        }
        if (row.othersAtTheDoor) {
            for (const char* name : {"named", "joining"}) {
                ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
                ASSERT_TRUE(bench.Identify(name));
            }
            bench.tickets.at("joining")->Mark(DoorMark::eJoining);
        }
        EXPECT_EQ(bench.SideConnectionsTaken(kComputerA), row.taken);
        // Another computer has its own count.
        ASSERT_TRUE(bench.Enter("b", kThumbnailPort, kComputerB, kThumbnail));
        EXPECT_TRUE(bench.Identify("b"));
        if (row.taken >= 0) {
            // A connection that closes gives its place back.
            bench.Close("t0");
            ASSERT_TRUE(bench.Enter("again", kThumbnailPort, kComputerA, kThumbnail));
            EXPECT_TRUE(bench.Identify("again"));
        }
    }
}

TEST(ConnectionDoor, DeadlinesRunFromTheAcceptForTheFirstMessageAndFromTheNamingForTheJoin)
{
    DoorBench bench;
    auto limits = Small();
    limits.firstMessageDeadline = 0ms;
    limits.joinDeadline = 0ms;
    bench.door->SetLimits(limits);
    std::optional<std::chrono::steady_clock::time_point> next;

    ASSERT_TRUE(bench.Enter("waiting", kSessionPort, kComputerA, kSession));
    EXPECT_TRUE(bench.tickets.at("waiting")->CheckDeadline(next).has_value());

    ASSERT_TRUE(bench.Enter("session", kSessionPort, kComputerA, kSession));
    ASSERT_TRUE(bench.Identify("session"));
    EXPECT_TRUE(bench.tickets.at("session")->CheckDeadline(next).has_value());
    bench.tickets.at("session")->Mark(DoorMark::eJoined);
    EXPECT_FALSE(bench.tickets.at("session")->CheckDeadline(next).has_value());
    EXPECT_FALSE(next.has_value());

    ASSERT_TRUE(bench.Enter("thumbnail", kThumbnailPort, kComputerA, kThumbnail));
    ASSERT_TRUE(bench.Identify("thumbnail"));
    EXPECT_FALSE(bench.tickets.at("thumbnail")->CheckDeadline(next).has_value());

    // With time left, the deadline tells when to ask again.
    limits.firstMessageDeadline = 60s;
    bench.door->SetLimits(limits);
    ASSERT_TRUE(bench.Enter("fresh", kSessionPort, kComputerB, kSession));
    EXPECT_FALSE(bench.tickets.at("fresh")->CheckDeadline(next).has_value());
    ASSERT_TRUE(next.has_value());
    EXPECT_GT(*next, std::chrono::steady_clock::now() + 50s);
}

// What the teacher made of a session moves it at the door: one that sent its
// join (joining) is no longer among those a newer session of its computer
// may close, and gives no room for side connections until the teacher took
// it as a student; one the teacher sent away, joined or not, counts again
// among those that have not joined, the first to go for a newer one, gives
// its room for side connections back, and is closed after a short grace.
TEST(ConnectionDoor, AJoiningSessionStaysForANewerOneAndOneSentAwayGoesAfterItsGrace)
{
    DoorBench bench;
    auto limits = Small();
    limits.joiningDeadline = 60s;
    limits.sentAwayGrace = 0ms;
    bench.door->SetLimits(limits);
    bench.door->OpenJoiningPort();
    std::optional<std::chrono::steady_clock::time_point> next;
    const auto session = [&](const std::string& name) {
        ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
        ASSERT_TRUE(bench.Identify(name));
    };
    session("joining");
    const auto deadline = bench.tickets.at("joining")->Mark(DoorMark::eJoining);
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GT(*deadline, std::chrono::steady_clock::now() + 50s);
    EXPECT_EQ(bench.door->CountJoining(kComputerA), 1u);
    EXPECT_EQ(bench.door->CountNotJoined(kComputerA), 0u);
    // Newer sessions of its computer, past the bound of those not joined,
    // close the oldest of those, never the joining one.
    for (const char* name : {"n1", "n2", "n3"})
        session(name);
    EXPECT_EQ(bench.shut, std::vector<std::string>{"n1"});
    EXPECT_FALSE(bench.tickets.at("joining")->CheckDeadline(next).has_value());
    // Joining, it pays for one side connection held at its window beside the
    // spare, and no more.
    const auto side = [&](const std::string& name) {
        EXPECT_TRUE(bench.Enter(name, kThumbnailPort, kComputerA, kThumbnail));
        return bench.Identify(name);
    };
    EXPECT_TRUE(side("t1"));
    EXPECT_TRUE(side("t2"));
    EXPECT_TRUE(side("t3"));
    EXPECT_FALSE(side("t4"));
    for (const char* name : {"t1", "t2", "t3"})
        EXPECT_TRUE(bench.tickets.at(name)->IsWindowed()) << name;

    // Taken as a student: its side connections are read whole.
    EXPECT_FALSE(bench.tickets.at("joining")->Mark(DoorMark::eJoined).has_value());
    EXPECT_EQ(bench.door->CountJoined(kComputerA), 1u);
    EXPECT_EQ(bench.door->CountJoining(kComputerA), 0u);
    EXPECT_EQ(bench.opened, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_FALSE(side("t5"));

    // Sent away (dismissed): its room goes, it is among those not joined,
    // and past its grace it is closed.
    const auto grace = bench.tickets.at("joining")->Mark(DoorMark::eSentAway);
    ASSERT_TRUE(grace.has_value());
    EXPECT_EQ(bench.door->CountJoined(kComputerA), 0u);
    EXPECT_EQ(bench.door->CountNotJoined(kComputerA), 3u);
    bench.Close("t3");
    EXPECT_FALSE(side("t6"));
    const auto why = bench.tickets.at("joining")->CheckDeadline(next);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("sent its session away"), std::string::npos) << *why;
    // A newer session of its computer closes it before any that may join.
    session("n4");
    EXPECT_EQ(bench.shut, (std::vector<std::string>{"n1", "joining"}));
}

// What an address may hold grows with what it has shown: each session joined
// from it and each invitation the teacher sent it of late is room for one
// more session on its way (and one more connection waiting for its first
// message on each port); invitations older than two periods count no more.
TEST(ConnectionDoor, AnAddressHoldsAFewBeyondItsJoinedSessionsAndTheInvitationsItWasSentOfLate)
{
    struct Row {
        const char* name;
        int joined;
        int invited;
        bool invitationsOld;
        std::size_t held;  // sessions not joined it holds before a newer one closes one
    };
    const Row rows[] = {
        {"nothing shown: the few", 0, 0, false, 2},
        {"two joined", 2, 0, false, 4},
        {"five invited", 0, 5, false, 7},
        {"both", 1, 3, false, 6},
        {"invited long ago", 0, 5, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DoorBench bench;
        auto limits = Small();
        limits.nWaitingInAll = 100;
        if (row.invitationsOld)
            limits.invitedPeriod = 0ms;
        bench.door->SetLimits(limits);
        bench.door->OpenJoiningPort();
        for (int i = 0; i < row.joined; ++i) {
            const std::string name = "j" + std::to_string(i);
            ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
            ASSERT_TRUE(bench.Identify(name));
            bench.tickets.at(name)->Mark(DoorMark::eJoined);
        }
        for (int i = 0; i < row.invited; ++i)
            bench.door->Invited(kComputerA);
        // Another address's invitations are not this one's.
        for (int i = 0; i < 20; ++i)
            bench.door->Invited(kComputerB);
        // As many waiting for their first message on one port, then named.
        const std::size_t waiting = limits.nWaitingPerAddress - 2 + row.held;
        for (std::size_t i = 0; i < waiting + 1; ++i)
            ASSERT_TRUE(bench.Enter("s" + std::to_string(i), kSessionPort, kComputerA, kSession));
        EXPECT_EQ(bench.shut, std::vector<std::string>{"s0"}) << "waiting for their first message";
        EXPECT_EQ(bench.door->CountWaiting(kComputerA, kSessionPort), waiting);
        bench.shut.clear();
        for (std::size_t i = 1; i < row.held + 1; ++i)
            ASSERT_TRUE(bench.Identify("s" + std::to_string(i)));
        for (std::size_t i = row.held + 1; i < waiting + 1; ++i)
            bench.Close("s" + std::to_string(i));
        EXPECT_TRUE(bench.shut.empty());
        EXPECT_EQ(bench.door->CountNotJoined(kComputerA), row.held);
        ASSERT_TRUE(bench.Enter("newer", kSessionPort, kComputerA, kSession));
        ASSERT_TRUE(bench.Identify("newer"));
        EXPECT_EQ(bench.shut, std::vector<std::string>{"s1"});
        EXPECT_EQ(bench.door->CountNotJoined(kComputerA), row.held);
    }
}

// When a session of an address must go for a newer one: one the teacher sent
// away, else the one whose last step of its enrolment is oldest (a squatter's
// sessions bound themselves long ago, a seat's is stepping towards its join);
// one that is joining never. Past the bound in all, the address holding most
// gives up one of its own, by the same order.
TEST(ConnectionDoor, TheSessionToGoIsOneSentAwayThenTheOneStalledLongestOfTheAddressHoldingMost)
{
    DoorBench bench;
    auto limits = Small();
    limits.nNotJoinedPerAddress = 3;
    limits.nNotJoinedInAll = 5;
    limits.nWaitingInAll = 100;
    bench.door->SetLimits(limits);
    const auto session = [&](const std::string& name, std::uint32_t address) {
        ASSERT_TRUE(bench.Enter(name, kSessionPort, address, kSession));
        ASSERT_TRUE(bench.Identify(name));
    };
    session("busy1", kComputerA);
    session("idle", kComputerA);
    session("busy2", kComputerA);
    bench.tickets.at("busy1")->Mark(DoorMark::eStep);
    bench.tickets.at("busy2")->Mark(DoorMark::eStep);
    session("a4", kComputerA);
    EXPECT_EQ(bench.shut, std::vector<std::string>{"idle"});
    bench.tickets.at("a4")->Mark(DoorMark::eStep);
    session("a5", kComputerA);
    EXPECT_EQ(bench.shut, (std::vector<std::string>{"idle", "busy1"}));
    bench.tickets.at("a5")->Mark(DoorMark::eStep);
    // Joined then sent away: the first to go.
    bench.tickets.at("a4")->Mark(DoorMark::eJoined);
    bench.tickets.at("a4")->Mark(DoorMark::eSentAway);
    session("a6", kComputerA);
    EXPECT_EQ(bench.shut, (std::vector<std::string>{"idle", "busy1", "a4"}));
    // Joining: never.
    bench.tickets.at("busy2")->Mark(DoorMark::eJoining);
    bench.tickets.at("a5")->Mark(DoorMark::eJoining);
    session("a7", kComputerA);
    session("a8", kComputerA);
    bench.tickets.at("a6")->Mark(DoorMark::eStep);  // the oldest, but stepping
    EXPECT_EQ(bench.door->CountNotJoined(kComputerA), 3u);
    EXPECT_EQ(bench.door->CountJoining(kComputerA), 2u);

    // In all: A holds 3 not joined; B comes with 2, the bound in all is met,
    // and the next of B makes A give up one of its own.
    bench.shut.clear();
    session("b1", kComputerB);
    session("b2", kComputerB);
    EXPECT_TRUE(bench.shut.empty());
    session("b3", kComputerB);
    EXPECT_EQ(bench.shut, std::vector<std::string>{"a7"});
    EXPECT_EQ(bench.door->CountNotJoined(kComputerB), 3u);
}

// A side connection of an address from which no session joined yet is read
// only its window; the first session of its address that joins opens the
// window of all of them, and those of an address that comes later are read
// whole at once. Such windowed connections are bounded in all, the address
// holding most giving up its oldest.
TEST(ConnectionDoor, ASideConnectionIsReadItsWindowUntilASessionOfItsAddressJoined)
{
    DoorBench bench;
    auto limits = Small();
    limits.nSparePerAddress = 3;
    limits.nWindowedInAll = 4;
    bench.door->SetLimits(limits);
    bench.door->OpenJoiningPort();
    const auto side = [&](const std::string& name, std::uint32_t address) {
        ASSERT_TRUE(bench.Enter(name, kThumbnailPort, address, kThumbnail));
        EXPECT_TRUE(bench.tickets.at(name)->IsWindowed());
        ASSERT_TRUE(bench.Identify(name));
    };
    side("a1", kComputerA);
    side("a2", kComputerA);
    side("a3", kComputerA);
    side("b1", kComputerB);
    for (const char* name : {"a1", "a2", "a3", "b1"})
        EXPECT_TRUE(bench.tickets.at(name)->IsWindowed()) << name;
    EXPECT_EQ(bench.door->CountWindowed(kComputerA), 3u);
    side("b2", kComputerB);
    EXPECT_EQ(bench.shut, std::vector<std::string>{"a1"});

    ASSERT_TRUE(bench.Enter("s", kSessionPort, kComputerA, kSession));
    ASSERT_TRUE(bench.Identify("s"));
    EXPECT_TRUE(bench.tickets.at("s")->IsWindowed());
    EXPECT_TRUE(bench.opened.empty());
    bench.tickets.at("s")->Mark(DoorMark::eJoined);
    EXPECT_FALSE(bench.tickets.at("s")->IsWindowed());
    EXPECT_EQ(bench.opened, (std::vector<std::string>{"a2", "a3"}));
    EXPECT_FALSE(bench.tickets.at("a2")->IsWindowed());
    EXPECT_TRUE(bench.tickets.at("b1")->IsWindowed());
    EXPECT_EQ(bench.door->CountWindowed(kComputerA), 0u);
    ASSERT_TRUE(bench.Enter("a4", kThumbnailPort, kComputerA, kThumbnail));
    ASSERT_TRUE(bench.Identify("a4"));
    EXPECT_FALSE(bench.tickets.at("a4")->IsWindowed());

    // One held at its window waits for a joined session as long as a session
    // waits for its join; one read whole has no deadline.
    std::optional<std::chrono::steady_clock::time_point> next;
    EXPECT_FALSE(bench.tickets.at("b1")->CheckDeadline(next).has_value());
    ASSERT_TRUE(next.has_value());
    limits.joinDeadline = 0ms;
    bench.door->SetLimits(limits);
    const auto why = bench.tickets.at("b1")->CheckDeadline(next);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("no session of its address joined"), std::string::npos) << *why;
    EXPECT_FALSE(bench.tickets.at("a2")->CheckDeadline(next).has_value());
    EXPECT_FALSE(next.has_value());
}

// Seats that start together are all stepping through their enrolment: the
// door holds a few of them beyond the bound of its address's stalled
// sessions, and a newcomer makes room only with a stalled one (its last step
// oldest), or, past those few as well, with the one whose last step is
// oldest. Each step counts once: a session that asks again and again is not
// on its way.
TEST(ConnectionDoor, SessionsOnTheirWayAreHeldBeyondTheBoundAndOnlyTheOneStalledLongestMakesRoom)
{
    DoorBench bench;
    auto limits = Small();
    limits.nNotJoinedPerAddress = 2;
    limits.nOnTheirWayPerAddress = 3;
    limits.nNotJoinedInAll = 100;
    limits.nWaitingInAll = 100;
    limits.onTheirWay = std::chrono::hours(1);
    bench.door->SetLimits(limits);
    const auto session = [&](const std::string& name) {
        ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
        ASSERT_TRUE(bench.Identify(name));
    };
    for (const char* name : {"s1", "s2", "s3", "s4", "s5"})
        session(name);
    EXPECT_TRUE(bench.shut.empty()) << "seats on their way, within the bound and the few beyond it";
    bench.tickets.at("s1")->Mark(DoorMark::eStep);
    session("s6");
    EXPECT_EQ(bench.shut, std::vector<std::string>{"s2"}) << "past both: the one whose last step is oldest";

    // Stalled, all of them: the bound of the address holds.
    limits.onTheirWay = 0ms;
    bench.door->SetLimits(limits);
    bench.shut.clear();
    bench.tickets.at("s3")->Mark(DoorMark::eStep);
    bench.tickets.at("s3")->Mark(DoorMark::eStep);
    bench.tickets.at("s4")->Mark(DoorMark::eStep);
    bench.tickets.at("s3")->Mark(DoorMark::eStep);  // a third step: no step of its enrolment
    session("s7");
    EXPECT_EQ(bench.shut, std::vector<std::string>{"s5"});
    session("s8");
    EXPECT_EQ(bench.shut, (std::vector<std::string>{"s5", "s1"}));
    session("s9");
    EXPECT_EQ(bench.shut, (std::vector<std::string>{"s5", "s1", "s6"}));
    session("s10");
    EXPECT_EQ(bench.shut, (std::vector<std::string>{"s5", "s1", "s6", "s3"}));
}

// Past the bound in all, the session to go is of the address holding most,
// whichever address's session stalled longest.
TEST(ConnectionDoor, PastTheBoundInAllTheSessionToGoIsOfTheAddressHoldingMost)
{
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::uint32_t>> sessions;  // named in this order
        std::vector<std::string> stepped;                            // then these step, in this order
        std::string gone;
    };
    constexpr std::uint32_t kComputerC = 0x0400000A;
    const Row rows[] = {
        {"the oldest of another address",
         {{"b1", kComputerB}, {"a1", kComputerA}, {"a2", kComputerA}, {"a3", kComputerA}},
         {},
         "a1"},
        {"the address holding most stepped since",
         {{"a1", kComputerA}, {"b1", kComputerB}, {"a2", kComputerA}, {"a3", kComputerA}},
         {"a1"},
         "a2"},
        {"a tie: the one stalled longest of both",
         {{"a1", kComputerA}, {"b1", kComputerB}, {"a2", kComputerA}, {"b2", kComputerB}},
         {"a1"},
         "b1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DoorBench bench;
        auto limits = Small();
        limits.nNotJoinedPerAddress = 10;
        limits.nNotJoinedInAll = 4;
        limits.nWaitingInAll = 100;
        bench.door->SetLimits(limits);
        for (const auto& [name, address] : row.sessions) {
            ASSERT_TRUE(bench.Enter(name, kSessionPort, address, kSession));
            ASSERT_TRUE(bench.Identify(name));
        }
        for (const auto& name : row.stepped)
            bench.tickets.at(name)->Mark(DoorMark::eStep);
        ASSERT_TRUE(bench.Enter("c1", kSessionPort, kComputerC, kSession));
        ASSERT_TRUE(bench.Identify("c1"));
        EXPECT_EQ(bench.shut, std::vector<std::string>{row.gone});
    }
}

// A side connection named by a session of its address that has sent its join
// is held at its window until the join is taken or refused, never closed for
// it: an address's side connections are bounded by its sessions joining and
// joined, those beyond what its joined sessions and the spare pay for are
// held, and read whole as more of its sessions join. Once no join of its
// address waits, one still held is closed at the join deadline.
TEST(ConnectionDoor, ASideConnectionOfAJoiningSessionIsHeldUntilItsJoinIsTakenOrRefused)
{
    DoorBench bench;
    auto limits = Small();
    limits.nNotJoinedPerAddress = 10;
    limits.nWaitingInAll = 100;
    limits.nWindowedInAll = 1;  // bounds those of addresses with no session joining or joined only
    limits.joinDeadline = 0ms;
    bench.door->SetLimits(limits);
    bench.door->OpenJoiningPort();
    for (const char* name : {"j1", "j2", "j3"}) {
        ASSERT_TRUE(bench.Enter(name, kSessionPort, kComputerA, kSession));
        ASSERT_TRUE(bench.Identify(name));
        bench.tickets.at(name)->Mark(DoorMark::eJoining);
    }
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "t" + std::to_string(i);
        ASSERT_TRUE(bench.Enter(name, kThumbnailPort, kComputerA, kThumbnail));
        EXPECT_EQ(bench.Identify(name), i <= 5) << name << ": past its sessions joining and joined and the spare";
    }
    EXPECT_TRUE(bench.shut.empty());
    EXPECT_EQ(bench.door->CountWindowed(kComputerA), 5u);
    std::optional<std::chrono::steady_clock::time_point> next;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(bench.tickets.at("t" + std::to_string(i))->CheckDeadline(next).has_value()) << i;
        EXPECT_TRUE(next.has_value());
    }

    // One join taken: as many as it and the spare pay for are read whole, the oldest first.
    bench.tickets.at("j1")->Mark(DoorMark::eJoined);
    EXPECT_EQ(bench.opened, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_TRUE(bench.tickets.at("t4")->IsWindowed());
    bench.tickets.at("j2")->Mark(DoorMark::eJoined);
    EXPECT_EQ(bench.opened, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
    EXPECT_FALSE(bench.tickets.at("t5")->CheckDeadline(next).has_value()) << "a join of its address still waits";

    // The last join refused: the one still held goes at its deadline.
    bench.tickets.at("j3")->Mark(DoorMark::eSentAway);
    const auto why = bench.tickets.at("t5")->CheckDeadline(next);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("no more of them joined"), std::string::npos) << *why;
    EXPECT_FALSE(bench.tickets.at("t1")->CheckDeadline(next).has_value());
}

// The invitations an address was sent count for that address alone: a flood
// of invitations to ever-new addresses raises no other address's allowance.
TEST(ConnectionDoor, InvitationsCountForTheAddressTheyWentToAlone)
{
    DoorBench bench;
    for (int i = 0; i < 3; ++i)
        bench.door->Invited(kComputerA);
    for (std::uint32_t host = 1; host <= 100000; ++host)
        bench.door->Invited(0x0000000Bu | (host << 8));  // 11.x.y.z, never 10.0.0.2 nor 10.0.0.3
    EXPECT_EQ(bench.door->Allowance(kComputerA), 3u);
    EXPECT_EQ(bench.door->Allowance(kComputerB), 0u);
}

// A session that has just made the last step of its enrolment sends its join
// next: it pays for a side connection held at its window, as a joining one
// does, so a seat's side connection named before the teacher read its join
// is held. One that stopped before its last step, or long after it, pays
// for none.
TEST(ConnectionDoor, ASessionThatJustBoundItselfPaysForASideConnectionAsAJoiningOneDoes)
{
    struct Row {
        const char* name;
        int steps;
        bool stalled;
        int taken;  // side connections taken before the first refused one
    };
    const Row rows[] = {
        {"bound itself a moment ago", 2, false, 3},
        {"one step short", 1, false, 2},
        {"bound itself long ago", 2, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DoorBench bench;
        auto limits = Small();
        limits.onTheirWay = row.stalled ? 0ms : std::chrono::milliseconds(std::chrono::hours(1));
        bench.door->SetLimits(limits);
        bench.door->OpenJoiningPort();
        ASSERT_TRUE(bench.Enter("s", kSessionPort, kComputerA, kSession));
        ASSERT_TRUE(bench.Identify("s"));
        for (int i = 0; i < row.steps; ++i)
            bench.tickets.at("s")->Mark(DoorMark::eStep);
        EXPECT_EQ(bench.SideConnectionsTaken(kComputerA), row.taken);
        EXPECT_EQ(bench.door->CountWindowed(kComputerA), static_cast<std::size_t>(row.taken));
    }
}
