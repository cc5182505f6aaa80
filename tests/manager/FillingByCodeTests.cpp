// A computer with the class code that fills the classroom: from several
// addresses of its own (aliases on a LAN cost nothing) it asks with ever-new
// machine ids, and with the ids it made members before, and joins at every
// invitation. Its requests reach the real controller and its discovery
// engine on loopback; its joins go to the controller as the session layer
// hands them over. What the teacher has against it: dismissing its members
// in one step closes their addresses to the code for the rest of the lesson,
// and a dismissal's ban holds whatever the address holds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/MemberAdmission.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "tests/connector/DiscoveryTestSupport.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/RecordingFeatureManager.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/DiscoveryWire.h"
#include "tools/student-sim/SimDiscoveryStudent.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimDiscoveryStudent;

namespace {

const std::string kClosed =
    "the teacher dismissed members its address made by the class code; it makes no more until the class is started "
    "again.";
const std::string kRefusedRequest = "CTeacherController::OnMsgStudentRequestConnection - refused the request of ";
const std::string kRefusedJoin = "CTeacherController::OnMsgStudentJoin - refused the join of ";

std::string Dotted(std::uint32_t address)
{
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&address);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

std::shared_ptr<COrvelEventStudentJoin> Join(std::uint16_t mcsId, const std::string& machineId,
                                             const std::wstring& name, std::uint32_t address)
{
    auto join = MakeMessage<COrvelEventStudentJoin>(MessageType::COrvelEventStudentJoin);
    join->m_nMCSId = mcsId;
    join->m_strMachineId = machineId;
    join->m_strMachineName = name;
    join->m_strUsername = L"pupil";
    join->m_strAppVersion = "9.1";
    join->m_nAppBuild = 77;
    join->nAppType = 2;
    join->m_nIPAddress = address;
    return join;
}

std::shared_ptr<COrvelMessageStudentConnectRequest> Request(const std::string& code, const std::string& machineId,
                                                            const std::wstring& name, std::uint32_t from)
{
    auto request = MakeMessage<COrvelMessageStudentConnectRequest>(MessageType::COrvelMessageStudentConnectRequest);
    request->m_strClassroomCode = code;
    request->m_strMachineId = machineId;
    request->m_strMachineName = name;
    request->m_strAppVersion = "9.1";
    request->m_nAppBuild = 77;
    request->m_eAppType = 2;
    request->m_nSenderIpAddress = from;
    return request;
}

// The computer with the code: one socket on the discovery port at each of
// its addresses (127.0.9.1 and up). Its thread sends, from each address in
// turn, a request with a new machine id and one with an id it joined with
// before; every invitation it gets it joins at once, through `join`.
class CFillingComputer {
public:
    using JoinFn = std::function<void(const std::string& machineId, std::uint32_t address)>;

    CFillingComputer(int addresses, std::string code, JoinFn join)
        : m_strCode(std::move(code)), m_fnJoin(std::move(join))
    {
        for (int a = 0; a < addresses; ++a) {
            const auto address = Ip(127, 0, 9, static_cast<std::uint8_t>(1 + a));
            m_vecAddresses.push_back(address);
            m_vecSims.push_back(std::make_unique<CSimDiscoveryStudent>(
                orvel::sim::StudentIdentity{"FILL", u"FILL"}, Dotted(address)));
            m_vecSims.back()->OnArrival([this, address](const CSimDiscoveryStudent::Datagram& d) {
                const auto invitation = orvel::sim::ReadTeacherConnectRequest(d.bytes);
                if (!invitation)
                    return;
                {
                    std::lock_guard lock(m_mutex);
                    m_vecJoined.push_back(invitation->userMachineId);
                }
                m_fnJoin(invitation->userMachineId, address);
            });
        }
    }
    ~CFillingComputer()
    {
        Stop();
        m_vecSims.clear();  // their readers call back into what follows
    }

    bool Start(std::uint16_t port)
    {
        for (auto& sim : m_vecSims)
            if (!sim->Open(port))
                return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<std::uint32_t>& Addresses() const { return m_vecAddresses; }
    // The requests it sent from each address.
    std::uint64_t Sent() const { return m_nRounds.load(); }

private:
    void Run()
    {
        std::uint64_t next = 0;
        while (!m_bStop) {
            for (std::size_t a = 0; a < m_vecSims.size(); ++a) {
                std::string again;
                {
                    std::lock_guard lock(m_mutex);
                    if (!m_vecJoined.empty())
                        again = m_vecJoined[next % m_vecJoined.size()];
                }
                const std::string fresh = "FILL-" + std::to_string(a) + "-" + std::to_string(next);
                for (const auto& machineId : {fresh, again})
                    if (!machineId.empty())
                        m_vecSims[a]->SendRaw(orvel::sim::StudentConnectRequest(m_strCode, {machineId, u"FILL"}),
                                              "127.0.0.1");
            }
            ++next;
            m_nRounds = next;
            std::this_thread::sleep_for(2ms);
        }
    }

    const std::string m_strCode;
    const JoinFn m_fnJoin;
    std::vector<std::uint32_t> m_vecAddresses;
    std::vector<std::unique_ptr<CSimDiscoveryStudent>> m_vecSims;
    std::mutex m_mutex;
    std::vector<std::string> m_vecJoined;
    std::atomic<std::uint64_t> m_nRounds{0};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

struct FillingRow {
    const char* name;
    int addresses;
};

void PrintTo(const FillingRow& row, std::ostream* out)
{
    *out << row.name;
}

class FillingByCodeTest : public StartedControllerTest, public ::testing::WithParamInterface<FillingRow> {
protected:
    void JoinAs(const std::string& machineId, const std::wstring& name, std::uint32_t address)
    {
        Push(Join(static_cast<std::uint16_t>(m_nSession.fetch_add(1)), machineId, name, address));
    }
    // The members each address holds.
    std::map<std::uint32_t, std::size_t> MembersByAddress() const
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        m_classroom->GetUsers(0, users);
        std::map<std::uint32_t, std::size_t> members;
        for (const auto& user : users)
            ++members[Info(user)->GetIPAddress()];
        return members;
    }

    LineLimiterClock m_lines;
    std::atomic<std::int64_t> m_nNow{0};
    std::atomic<int> m_nSession{1000};
};

// The computer fills the classroom within the bounds: the new members of a
// minute, then (the minute moved on by hand) the rest. The teacher dismisses
// everyone in one step; the computer goes on, with new ids and its old ones,
// and makes no member again, each of its addresses named in the line of its
// refused requests, while an honest newcomer at another address asks as a
// student does and gets in at once.
TEST_P(FillingByCodeTest, AfterTheTeacherDismissesItsMembersInOneStepItMakesNoMoreAndANewcomerGetsIn)
{
    constexpr auto kNew = CMemberAdmission::kNewPerMinute;
    constexpr auto kMax = CMemberAdmission::kMaxMembers;
    m_controller->SetMemberAdmissionClock([this] { return m_nNow.load(); });
    const auto code = m_classroom->GetClassroomCode();
    CFillingComputer computer(GetParam().addresses, code, [this](const std::string& machineId, std::uint32_t address) {
        JoinAs(machineId, L"FILL", address);
    });
    ASSERT_TRUE(computer.Start(m_data->discoveryPort));

    const auto refusedAsNew = [&] {
        for (const auto& [level, text] : m_log.Lines())
            if (level == 2 && text.find(std::to_string(kNew) + " new members came in the last minute") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return MemberCount() == kNew && refusedAsNew(); }))
        << MemberCount() << " members";
    m_nNow = CMemberAdmission::kMinute;
    // A member counts once it is in the classroom, a moment before its join
    // gives it its address: the class is full once every member has one.
    ASSERT_TRUE(WaitUntil([&] { return MemberCount() == kMax && MembersByAddress().count(0) == 0; }))
        << MemberCount() << " members";
    const auto before = MembersByAddress();
    ASSERT_EQ(before.size(), computer.Addresses().size());

    // One step: everything the window shows. While it is under way the
    // computer asks on, and the room its first members leave is taken by
    // none of its addresses.
    DismissEveryoneAsTheWindowDoes();
    EXPECT_EQ(MemberCount(), 0u);

    // An honest newcomer at its own address asks every 2 s until invited.
    CSimDiscoveryStudent newcomer({"HONEST", u"HONEST"}, "127.0.0.50");
    ASSERT_TRUE(newcomer.Open(m_data->discoveryPort));
    const auto invited = [](const CSimDiscoveryStudent::Datagram& d) {
        const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
        return fields && fields->userMachineId == "HONEST";
    };
    bool in = false;
    for (int ask = 0; ask < 10 && !in; ++ask) {
        ASSERT_TRUE(newcomer.RequestConnection(code, "127.0.0.1"));
        in = newcomer.WaitFor(orvel::sim::kTeacherConnectRequest, invited, 2s).has_value();
    }
    ASSERT_TRUE(in) << "the newcomer was never invited";
    const auto sentAtTheNewcomersJoin = computer.Sent();
    JoinAs("HONEST", L"HONEST", Ip(127, 0, 0, 50));
    DrainClassroomQueue();
    const auto members = MembersByAddress();
    EXPECT_EQ(members.count(Ip(127, 0, 0, 50)), 1u) << "the newcomer did not get in";

    // The computer goes on; each of its addresses is refused, by name.
    const auto unnamed = [&] {
        std::string addresses;
        for (const auto address : computer.Addresses())
            if (!m_log.Contains(2, kRefusedRequest + "FILL[" + Dotted(address) + "]: " + kClosed))
                addresses += " " + Dotted(address);
        return addresses;
    };
    EXPECT_TRUE(WaitUntil([&] { return unnamed().empty(); })) << "not named:" << unnamed();
    ASSERT_TRUE(WaitUntil([&] { return computer.Sent() >= sentAtTheNewcomersJoin + 500; }));
    computer.Stop();
    DrainDiscoveryQueue();
    DrainClassroomQueue();
    EXPECT_EQ(MembersByAddress(), (std::map<std::uint32_t, std::size_t>{{Ip(127, 0, 0, 50), 1}}));
}

INSTANTIATE_TEST_SUITE_P(Computers, FillingByCodeTest,
                         ::testing::Values(FillingRow{"FillingComputerAtFourAddresses", 4},
                                           FillingRow{"FillingComputerAtTenAddresses", 10}),
                         [](const ::testing::TestParamInfo<FillingRow>& info) { return std::string(info.param.name); });

class ClosedToTheCodeTest : public StartedControllerTest {
protected:
    // A request by the code and, once it has been handled, the join.
    std::shared_ptr<IOrvelEntityUser> AskAndJoin(const std::string& machineId, std::uint32_t address)
    {
        Ask(machineId, address);
        Push(Join(++m_nSession, machineId, L"PC", address));
        DrainClassroomQueue();
        return Member(machineId);
    }
    void Ask(const std::string& machineId, std::uint32_t address)
    {
        Discover(Request(m_classroom->GetClassroomCode(), machineId, L"PC", address));
        DrainDiscoveryQueue();
    }
    std::shared_ptr<IOrvelEntityUser> Member(const std::string& machineId) const
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        m_classroom->GetUsersByMachineId(machineId, users);
        return users.empty() ? nullptr : users.front();
    }
    // As the window dismisses it. The controller answers false, as the
    // class runs without features to take it out of; the window goes on.
    void Dismiss(const std::shared_ptr<IOrvelEntityUser>& user)
    {
        m_controller->DismissStudents("C1", {{user->GetId(), user->IsPersistent() ? 1 : 4}});
    }

    std::uint16_t m_nSession = 2000;
};

// The teacher dismisses one member an address made by the code: that
// address makes no member by the code for the rest of the lesson, its
// requests are not invited and its joins refused, each said once a minute
// per address. The members the classroom has still join from it, another
// address still makes members, and the next start opens it again.
TEST_F(ClosedToTheCodeTest, DismissingAMemberAnAddressMadeClosesThatAddressToTheCodeUntilTheNextStart)
{
    LineLimiterClock lines;
    const auto lab = Ip(127, 0, 0, 9);
    const auto other = Ip(127, 0, 0, 10);
    const auto saved = AddMember({"SAVED", L"PC", 0, lab});
    std::mutex mutex;
    std::vector<std::string> invitations;
    m_controller->SetDiscoveryWatch([&](CTeacherController::DiscoveryStep step, const COrvelMessageBase& message) {
        if (step != CTeacherController::DiscoveryStep::eInvited)
            return;
        std::lock_guard lock(mutex);
        invitations.push_back(static_cast<const COrvelMessageStudentConnectRequest&>(message).m_strMachineId);
    });
    const auto invited = [&] {
        std::lock_guard lock(mutex);
        return invitations;
    };
    const auto first = AskAndJoin("M1", lab);
    ASSERT_TRUE(first);
    const auto kept = AskAndJoin("M2", lab);
    ASSERT_TRUE(kept);
    Ask("M3", lab);  // invited, not joined yet
    EXPECT_EQ(invited(), (std::vector<std::string>{"M1", "M2", "M3"}));

    Dismiss(first);
    EXPECT_FALSE(AskAndJoin("M3", lab)) << "a join invited before the dismissal";
    EXPECT_LOGGED(2, kRefusedJoin + "PC[127.0.0.9]: " + kClosed);
    EXPECT_FALSE(AskAndJoin("M4", lab));
    EXPECT_FALSE(AskAndJoin("M1", lab)) << "the dismissed member itself";
    EXPECT_LOGGED(2, kRefusedRequest + "PC[127.0.0.9]: " + kClosed);
    EXPECT_EQ(invited().size(), 3u);
    lines.NextMinute();
    Ask("M5", lab);
    EXPECT_LOGGED(2, kRefusedRequest + "PC[127.0.0.9]: " + kClosed + " (3 times since the last line)");

    // The members it has come and go as they like: the one the teacher
    // added, and one the code made before.
    auto leave = MakeMessage<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
    leave->m_userId = Info(kept)->GetMCSId();
    Push(leave);
    DrainClassroomQueue();
    ASSERT_FALSE(kept->IsConnected());
    Push(Join(++m_nSession, "SAVED", L"PC", lab));
    Push(Join(++m_nSession, "M2", L"PC", lab));
    DrainClassroomQueue();
    EXPECT_TRUE(saved->IsConnected());
    EXPECT_TRUE(kept->IsConnected());
    EXPECT_TRUE(AskAndJoin("N1", other));

    StartClassAgain();
    EXPECT_TRUE(AskAndJoin("M4", lab));
}

// The members of one step are many, of several addresses: every one of
// those addresses is closed before the first member leaves, so that the
// room it leaves is not taken by one whose turn is still to come.
TEST_F(ClosedToTheCodeTest, EveryAddressOfOneStepIsClosedBeforeTheFirstMemberLeaves)
{
    const auto features = std::make_shared<CRecordingFeatureManager>();
    StartClassAgain(features);
    const auto first = AskAndJoin("A1", Ip(127, 0, 0, 12));
    const auto last = AskAndJoin("B1", Ip(127, 0, 0, 13));
    ASSERT_TRUE(first && last);
    // The first member is on its way out when the address of the last asks.
    std::shared_ptr<IOrvelEntityUser> slipped;
    bool asked = false;
    features->onRemove = [&] {
        if (!std::exchange(asked, true))
            slipped = AskAndJoin("B2", Ip(127, 0, 0, 13));
    };
    m_controller->DismissStudents("C1", {{first->GetId(), 1}, {last->GetId(), 1}});
    EXPECT_TRUE(asked);
    EXPECT_FALSE(slipped);
    EXPECT_EQ(MemberCount(), 0u);
}

// A join of an address is on its way, admitted by the code, when the
// teacher dismisses a member the address made: it makes no member, though
// it was admitted before the address was closed.
TEST_F(ClosedToTheCodeTest, AJoinOnItsWayWhenTheTeacherClosesItsAddressMakesNoMember)
{
    const auto lab = Ip(127, 0, 0, 14);
    const auto first = AskAndJoin("L1", lab);
    ASSERT_TRUE(first);
    Ask("L2", lab);
    // Held where its member is made, after its admission.
    m_repository->Gate(true);
    Push(Join(++m_nSession, "L2", L"PC", lab));
    ASSERT_TRUE(m_repository->WaitAtGate());
    Dismiss(first);
    m_repository->Gate(false);
    DrainClassroomQueue();
    EXPECT_FALSE(Member("L2"));
    EXPECT_LOGGED(2, kRefusedJoin + "PC[127.0.0.14]: " + kClosed);
}

// A dismissal with a ban keeps the address out for the dismiss time (60 s
// here) whatever it holds: a saved member dismissed so, and another saved
// member at its address, stay out as a guest would.
TEST_F(ClosedToTheCodeTest, ADismissalsBanHoldsForTheDismissTimeWhateverMembersTheAddressHolds)
{
    const auto address = Ip(127, 0, 0, 11);
    const auto banned = AddMember({"B", L"PC", 0, address});
    const auto neighbour = AddMember({"N", L"PC", 0, address});
    m_controller->DismissStudents("C1", {{banned->GetId(), 4}});

    Push(Join(++m_nSession, "N", L"PC", address));
    DrainClassroomQueue();
    EXPECT_FALSE(neighbour->IsConnected());
    EXPECT_TRUE(m_log.ContainsPrefix(2, kRefusedJoin + "PC[127.0.0.11]: its address is banned for "));
}

}  // namespace
