// The controller's two queues and the admission of students, driven by
// messages pushed into a controller with a started class: the thread and
// order of the callbacks, what is dropped when, announces, connect requests
// with the class code, joins, leaves, general events and data containers.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/RecentRequests.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/repository/RepositoryUserTransient.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tests/support/LineFlood.h"
#include "tests/support/LineLimiterClock.h"
#include "tools/student-sim/DiscoveryWire.h"
#include "tools/student-sim/SimDiscoveryStudent.h"

using namespace orvel::test;

namespace {

std::shared_ptr<COrvelMessageStudentAnnounce> Announce(const std::string& machineId, const std::wstring& name,
                                                       std::uint32_t from)
{
    auto announce = MakeMessage<COrvelMessageStudentAnnounce>(MessageType::COrvelMessageStudentAnnounce);
    announce->m_strMachineId = machineId;
    announce->m_strMachineName = name;
    announce->m_nSenderIpAddress = from;
    return announce;
}

std::shared_ptr<COrvelMessageStudentConnectRequest> ConnectRequest(const std::string& code,
                                                                   const std::string& machineId,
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

std::shared_ptr<COrvelEventStudentJoin> Join(std::uint16_t mcsId, const std::string& machineId,
                                             const std::wstring& name, std::uint32_t address)
{
    auto join = MakeMessage<COrvelEventStudentJoin>(MessageType::COrvelEventStudentJoin);
    join->m_nMCSId = mcsId;
    join->m_strMachineId = machineId;
    join->m_strMachineName = name;
    join->m_strUsername = L"anna";
    join->m_strNickname = L"Anna K.";
    join->m_strOSName = L"Linux";
    join->m_strAppVersion = "9.1";
    join->m_nAppBuild = 77;
    join->nAppType = 2;
    join->m_nIPAddress = address;
    join->m_nMACAddress = 0x0000A1B2C3D4E5F6ull;
    return join;
}

std::shared_ptr<COrvelEventStudentLeave> Leave(std::uint16_t mcsId)
{
    auto leave = MakeMessage<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
    leave->m_userId = mcsId;
    return leave;
}

std::shared_ptr<COrvelEventGeneral> General(std::uint32_t type)
{
    auto event = MakeMessage<COrvelEventGeneral>(MessageType::COrvelEventGeneral);
    event->nType = type;
    return event;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

class TeacherControllerQueuesTest : public StartedControllerTest {};

// The teacher's own events keep their push order among themselves; a
// student's container waits in that student's lane, which takes its turns
// beside the teacher's, so where it falls among them is not fixed.
TEST_F(TeacherControllerQueuesTest, CallbacksComeOnTheClassroomQueueThreadInEachSourcesPushOrderFromAnyThread)
{
    AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    container->SetSenderMcsId(1002);
    std::thread producer([&] {
        EXPECT_TRUE(Push(General(eGeneralShowcaseReceiving)));
        EXPECT_TRUE(Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStart)));
        EXPECT_TRUE(Push(container));
        EXPECT_TRUE(Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStop)));
    });
    producer.join();
    ASSERT_TRUE(m_events->WaitFor("DemoStop"));
    ASSERT_TRUE(m_events->WaitFor("DataContainer"));
    auto names = m_events->Names();
    names.erase(std::find(names.begin(), names.end(), "DataContainer"));
    EXPECT_EQ(names, (std::vector<std::string>{"General", "DemoStart", "DemoStop"}));
    const auto calls = m_events->Calls();
    for (const auto& call : calls) {
        EXPECT_EQ(call.thread, calls.front().thread);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
}

TEST_F(TeacherControllerQueuesTest, AnEmptyMessageIsRefusedAndAStoppedControllerDropsEverything)
{
    EXPECT_FALSE(Push(nullptr));
    EXPECT_LOGGED(2, "Null spMessage in CTeacherController::OnClassroomMessageReceived.");
    EXPECT_FALSE(Discover(nullptr));
    EXPECT_LOGGED(2, "Null spMessage in CTeacherController::OnDiscoveryMessageReceived.");

    ASSERT_TRUE(m_controller->Stop(true));
    m_log.Clear();
    // Taken and dropped: the sources see no failure.
    EXPECT_TRUE(Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStop)));
    EXPECT_TRUE(Push(nullptr));
    EXPECT_TRUE(Discover(ConnectRequest("X", "M9", L"PC9", 0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_events->Calls().empty());
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(TeacherControllerQueuesTest, OnceTheClassroomIsNoLongerStartedOnlyDemoStopsAndNetworkErrorsAreHandled)
{
    const auto member = AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), false});
    m_controller->StopClassroom();  // its dismissals fail without features; the state is what counts
    ASSERT_TRUE(m_events->WaitFor("State", 2));  // Stopping, then Stopped once it is stored
    ASSERT_EQ(m_controller->GetClassroomState(), ClassroomState::Stopped);
    m_events->Clear();
    m_log.Clear();
    const auto code = m_classroom->GetClassroomCode();

    auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    container->SetSenderMcsId(1002);
    auto leave = MakeMessage<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
    leave->m_userId = 1002;
    for (const auto& message : std::vector<std::shared_ptr<COrvelMessageBase>>{
             Join(1003, "M3", L"PC3", Ip(127, 0, 0, 3)), leave, General(eGeneralShowcaseReceiving), container,
             General(0)})
        EXPECT_TRUE(Push(message));
    // Nor media: frames, requests, demonstration events but the stop, progress.
    for (const auto type : {MessageType::COrvelMessageFrameSend, MessageType::COrvelMessageLiveViewFrameSend,
                            MessageType::COrvelMessageGetFrame, MessageType::COrvelMessageDemoStart,
                            MessageType::COrvelMessageDemoSetPreferences, MessageType::COrvelMessageDemoMoveCursor,
                            MessageType::COrvelMessageDemoUpdateFrame, MessageType::COrvelEventFileTransferProgress})
        EXPECT_TRUE(Push(MakeMessage<COrvelMessageBase>(type)));
    EXPECT_TRUE(Discover(Announce("M1", L"PC1", Ip(127, 0, 0, 9))));
    EXPECT_TRUE(Discover(ConnectRequest(code, "M4", L"PC4", Ip(127, 0, 0, 4))));
    EXPECT_TRUE(Push(MakeMessage<COrvelMessageBase>(MessageType::COrvelMessageDemoStop)));
    DrainClassroomQueue();
    // Discovery refuses everything now, so there is nothing to wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    EXPECT_EQ(m_events->Names(), std::vector<std::string>{"DemoStop"});
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 2));
    EXPECT_EQ(MemberCount(), 1u);
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.rfind("CTeacherController::OnMsgNetworkError", 0), 0u) << text;
}

// An announce is a datagram, its source anybody's: a member's address
// follows the look-up by name and its joins, and no announce moves it or
// asks for a save, whichever member it names and however.
TEST_F(TeacherControllerQueuesTest, AnAnnounceMovesNoMembersAddressAndSavesNothing)
{
    const auto absent = AddMember({"M1", L"PC1", 0, Ip(127, 0, 0, 2), false});
    const auto present = AddMember({"M2", L"PC2", 1002, Ip(127, 0, 0, 3), true});
    const auto byName = AddMember({"", L"PC3", 0, Ip(127, 0, 0, 4), false});

    Discover(Announce("M2", L"PC2", Ip(127, 0, 0, 13)));  // connected: its session's address stays
    Discover(Announce("M1", L"PC1", Ip(127, 0, 0, 2)));   // unchanged: nothing saved
    Discover(Announce("M7", L"PC7", Ip(127, 0, 0, 7)));   // nobody
    Discover(Announce("M8", L"pc3", Ip(127, 0, 0, 14)));  // a name alone
    DrainDiscoveryQueue();
    EXPECT_EQ(Info(present)->GetIPAddress(), Ip(127, 0, 0, 3));
    EXPECT_EQ(Info(byName)->GetIPAddress(), Ip(127, 0, 0, 4));
    EXPECT_EQ(Info(byName)->GetMachineId(), "");
    EXPECT_EQ(m_repository->updates, 0);

    // By its id, from elsewhere, again and again: the member is invited
    // there too (see the forged announce rows), its saved address stays.
    for (std::uint8_t i = 0; i < 3; ++i)
        Discover(Announce("M1", L"PC1", Ip(127, 0, 0, static_cast<std::uint8_t>(12 + i))));
    DrainDiscoveryQueue();
    EXPECT_EQ(Info(absent)->GetIPAddress(), Ip(127, 0, 0, 2));
    EXPECT_EQ(m_repository->updates, 0);

    Discover(Announce("M1", L"PC1", 0));
    ASSERT_TRUE(WaitUntil([&] { return m_log.Contains(3, "CTeacherController::OnMsgStudentAnnounce - invalid IP address."); }));
    EXPECT_EQ(Info(absent)->GetIPAddress(), Ip(127, 0, 0, 2));
}

// The classroom thread handles every student: a save there that waited
// for the disk would hold up the others for as long.
TEST_F(TeacherControllerQueuesTest, TheSavesOfAMemberThatMovedAndAJoinByTheCodeWaitForNoDisk)
{
    AddMember({"M1", L"PC1", 0, Ip(127, 0, 0, 2), false});
    Discover(ConnectRequest(m_classroom->GetClassroomCode(), "M5", L"PC5", Ip(127, 0, 0, 5)));
    DrainDiscoveryQueue();
    ASSERT_TRUE(Push(Join(1001, "M1", L"PC1", Ip(127, 0, 0, 12))));
    ASSERT_TRUE(Push(Join(1005, "M5", L"PC5", Ip(127, 0, 0, 5))));
    DrainClassroomQueue();
    EXPECT_EQ(m_repository->updates, 2);
    EXPECT_EQ(m_repository->laterSaves, 2);
}

// The saves that waited are on the disk once the class stops, or the
// controller does: what the class changed last is not lost with it.
TEST_F(TeacherControllerQueuesTest, StoppingTheClassOrTheControllerWritesTheSavesThatWait)
{
    struct Case {
        const char* what;
        std::function<void(CTeacherController&)> stop;
        // An absent member joins from there: its new address is saved later.
        std::uint32_t movedTo;
        std::uint16_t mcsId;
    };
    const Case cases[] = {
        {"class", [](CTeacherController& controller) { controller.StopClassroom(); }, Ip(127, 0, 0, 12), 1012},
        {"controller", [](CTeacherController& controller) { controller.Stop(true); }, Ip(127, 0, 0, 13), 1013},
    };
    AddMember({"M1", L"PC1", 0, Ip(127, 0, 0, 2), false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (m_controller->GetClassroomState() != ClassroomState::Started) {
            // Stopping, then Stopped once it is stored; then started again.
            ASSERT_TRUE(m_events->WaitFor("State", 2));
            std::shared_ptr<IOrvelEntityClassroom> started;
            ASSERT_TRUE(m_controller->StartClassroom("C1", nullptr, started));
            ASSERT_TRUE(m_events->WaitFor("State", 4));
        }
        ASSERT_TRUE(Push(Join(c.mcsId, "M1", L"PC1", c.movedTo)));
        DrainClassroomQueue();
        ASSERT_EQ(m_repository->Waiting(), std::set<std::string>{"C1"});
        const auto flushed = m_repository->Flushed().size();

        c.stop(*m_controller);
        EXPECT_TRUE(m_repository->Waiting().empty());
        EXPECT_EQ(m_repository->Flushed().size(), flushed + 1);
    }
}

// A request by the code is a datagram, anybody's to forge: it makes nothing
// that is saved, shown or counted. Only a session that joins from the
// request's own address with its machine id, while the request waits, makes
// the member, which is then saved.
TEST_F(TeacherControllerQueuesTest, ARequestWithTheCodeInAnyCaseMakesAPersistentMemberOnlyAtItsComputersJoin)
{
    std::atomic<std::int64_t> now{0};
    m_controller->SetPendingAdmissionClock([&now] { return now.load(); });
    const auto code = m_classroom->GetClassroomCode();
    ASSERT_EQ(code.size(), 8u);
    Discover(ConnectRequest(Lower(code), "M5", L"PC5", Ip(127, 0, 0, 5)));
    Discover(ConnectRequest(code, "M6", L"PC6", Ip(127, 0, 0, 6)));
    DrainDiscoveryQueue();
    EXPECT_EQ(MemberCount(), 0u);
    EXPECT_EQ(m_repository->updates, 0);
    EXPECT_TRUE(m_events->Names().empty());

    // Joins that do not match a waiting request are a stranger's: from
    // another address, with another machine id, or once it waits no more.
    struct Case {
        const char* what;
        std::uint16_t mcsId;
        std::string machineId;
        std::uint32_t address;
    };
    const Case strangers[] = {
        {"another address", 1015, "M5", Ip(127, 0, 0, 15)},
        {"another machine id", 1016, "M7", Ip(127, 0, 0, 5)},
    };
    for (const auto& c : strangers) {
        SCOPED_TRACE(c.what);
        Push(Join(c.mcsId, c.machineId, L"PC5", c.address));
        DrainClassroomQueue();
        EXPECT_EQ(MemberCount(), 0u);
    }
    EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - refused the join of PC5[127.0.0.15]: not a member of "
                     "the classroom, which has no open enrollment.");
    EXPECT_EQ(m_events->Names(), std::vector<std::string>{});

    // The computer that asked, from where it asked.
    Push(Join(1005, "M5", L"PC5", Ip(127, 0, 0, 5)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    const auto user = m_events->Of("Join")[0].user;
    const auto info = Info(user);
    EXPECT_TRUE(user->IsPersistent());
    EXPECT_TRUE(user->IsConnected());
    EXPECT_EQ(info->GetMachineId(), "M5");
    EXPECT_EQ(info->GetMachineName(), L"PC5");
    EXPECT_EQ(info->GetAppVersion(), "9.1");
    EXPECT_EQ(info->GetIPAddress(), Ip(127, 0, 0, 5));
    EXPECT_EQ(info->GetMCSId(), 1005);
    EXPECT_EQ(MemberCount(), 1u);
    EXPECT_EQ(m_repository->laterSaves, 1);

    // Asked again, from elsewhere: a known member, nothing changes; the
    // teacher is told why that computer is not invited, and nothing else.
    m_log.Clear();
    Discover(ConnectRequest(code, "M5", L"PC5", Ip(127, 0, 0, 15)));
    DrainDiscoveryQueue();
    EXPECT_EQ(MemberCount(), 1u);
    EXPECT_EQ(info->GetIPAddress(), Ip(127, 0, 0, 5));
    EXPECT_EQ(m_repository->updates, 1);
    EXPECT_EQ(m_log.Lines(), (std::vector<LogCapture::Line>{
                                 {2, "CTeacherController::OnMsgStudentRequestConnection - no invitation to "
                                     "PC5[127.0.0.15]: the member it reports to be, PC5[127.0.0.5], is connected "
                                     "from another address."}}));

    // The other request is found for two windows of the record from its
    // asking at most.
    now = 2 * CRecentRequests::kWindow;
    Push(Join(1006, "M6", L"PC6", Ip(127, 0, 0, 6)));
    DrainClassroomQueue();
    EXPECT_EQ(MemberCount(), 1u);
    EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - refused the join of PC6[127.0.0.6]: not a member of "
                     "the classroom, which has no open enrollment.");

    // The name of a member known only by it, from another address: no second
    // member of that name waits, and the member stays as it is.
    const auto byName = AddMember({"", L"PC7", 0, Ip(127, 0, 0, 7)});
    Discover(ConnectRequest(code, "M17", L"pc7", Ip(127, 0, 0, 17)));
    DrainDiscoveryQueue();
    Push(Join(1017, "M17", L"pc7", Ip(127, 0, 0, 17)));
    DrainClassroomQueue();
    EXPECT_EQ(MemberCount(), 2u);
    EXPECT_EQ(Info(byName)->GetMachineId(), "");
    EXPECT_EQ(Info(byName)->GetIPAddress(), Ip(127, 0, 0, 7));
    EXPECT_EQ(m_repository->updates, 1);
}

// A minute apart, as a wrong code's line is written once a minute whatever
// computer sent it.
TEST_F(TeacherControllerQueuesTest, AConnectRequestIsRefusedForAWrongCodeOrAnOpenEnrolmentClass)
{
    LineLimiterClock clock;
    const auto code = m_classroom->GetClassroomCode();
    Discover(ConnectRequest(code + "X", "M5", L"PC5", Ip(127, 0, 0, 5)));
    DrainDiscoveryQueue();
    clock.NextMinute();
    Discover(ConnectRequest(code.substr(1), "M6", L"PC6", Ip(127, 0, 0, 6)));
    DrainDiscoveryQueue();
    EXPECT_LOGGED(1, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code " + code +
                         "X from PC5[127.0.0.5]");
    EXPECT_LOGGED(1, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code " +
                         code.substr(1) + " from PC6[127.0.0.6]");

    m_classroom->SetOpenEnrollment(true);
    Discover(ConnectRequest(code, "M7", L"PC7", Ip(127, 0, 0, 7)));
    DrainDiscoveryQueue();
    EXPECT_LOGGED(1, "CTeacherController::OnMsgStudentRequestConnection - can't connect to an open enrollment "
                     "classroom, request from PC7[127.0.0.7]");
    EXPECT_EQ(MemberCount(), 0u);
    EXPECT_EQ(m_repository->updates, 0);

    // A member that cannot be made is refused at its join.
    m_classroom->SetOpenEnrollment(false);
    m_repository->refuseUsers = true;
    Discover(ConnectRequest(code, "M7", L"PC7", Ip(127, 0, 0, 7)));
    DrainDiscoveryQueue();
    Push(Join(1007, "M7", L"PC7", Ip(127, 0, 0, 7)));
    DrainClassroomQueue();
    EXPECT_LOGGED(3, "CTeacherController::OnMsgStudentJoin - failed to create student object.");
    EXPECT_EQ(MemberCount(), 0u);
}

// The code and the name are the sender's: a character that narrows to a line
// feed (U+010A keeps its low byte) must not start a line of the sender's own.
TEST_F(TeacherControllerQueuesTest, AWrongCodeIsLoggedOnOneLineWhateverTheSenderPutsInIt)
{
    Discover(ConnectRequest("X\r\nCTeacherController - forged", "M5", L"PC\u010A5\a", Ip(127, 0, 0, 5)));
    DrainDiscoveryQueue();
    EXPECT_LOGGED(1, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code "
                     "X\\r\\nCTeacherController - forged from PC\\n5\\x07[127.0.0.5]");
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find_first_of("\r\n\a"), std::string::npos) << text;
}

// A member is found by the machine id a datagram reports without any other
// member being asked for its own: the datagrams of computers the classroom
// does not know, from any source, cost a look-up each however many members
// it has.
TEST_F(TeacherControllerQueuesTest, ADatagramAsksNoOtherMemberForItsMachineId)
{
    class CCountingUser : public CRepositoryUserTransient {
    public:
        std::string GetMachineId() const override
        {
            ++reads;
            return CRepositoryUserTransient::GetMachineId();
        }
        mutable std::atomic<int> reads{0};
    };
    const auto watched = std::make_shared<CCountingUser>();
    watched->SetPersistent(true);
    watched->SetMachineId("M1");
    watched->SetIPAddress(Ip(127, 0, 0, 2));
    ASSERT_TRUE(m_classroom->AddUser(watched));
    AddMember({"", L"PC3", 0, Ip(127, 0, 0, 3)});
    const int before = watched->reads;

    const auto code = m_classroom->GetClassroomCode();
    for (std::uint8_t i = 0; i < 20; ++i) {
        const std::string id = "N" + std::to_string(i);
        const std::wstring name = L"NEW" + std::to_wstring(i);
        Discover(ConnectRequest(code, id, name, Ip(127, 0, 1, i)));
        Discover(Announce(id, name, Ip(127, 0, 2, i)));
    }
    DrainDiscoveryQueue();
    EXPECT_EQ(MemberCount(), 2u);
    EXPECT_EQ(watched->reads, before);

    // Its own computer finds it: the member is invited where it announced.
    orvel::sim::CSimDiscoveryStudent computer({"M1", u"PC1"}, "127.0.0.9");
    ASSERT_TRUE(computer.Open(m_data->discoveryPort));
    Discover(Announce("M1", L"PC1", Ip(127, 0, 0, 9)));
    EXPECT_TRUE(computer.WaitFor(
        orvel::sim::kTeacherConnectRequest,
        [](const orvel::sim::CSimDiscoveryStudent::Datagram& d) {
            const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
            return fields && fields->userMachineId == "M1";
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(watched->GetIPAddress(), Ip(127, 0, 0, 2));
}

// A member is saved in the classroom file, which keeps text only: a request
// whose machine id or computer name the file cannot keep makes no member (it
// would be saved empty, and its computer come back as another), with its
// line once a minute whatever its source. Other text is kept as it came.
TEST_F(TeacherControllerQueuesTest, ARequestWithAnIdOrNameTheFileCannotKeepMakesNoMember)
{
    LineLimiterClock clock;
    struct Case {
        const char* what;
        std::string machineId;
        std::wstring machineName;
        bool member;
    };
    const Case cases[] = {
        {"an id that is no UTF-8", "M\xff", L"PC1", false},
        {"an id with a zero", std::string("M\0" "2", 3), L"PC2", false},
        {"a name with a zero", "M3", std::wstring(L"PC\0" L"3", 4), false},
        {"a name with a lone surrogate", "M4", std::wstring(L"PC") + static_cast<wchar_t>(0xD800), false},
        {"a name beyond U+FFFF with a control character", "M5", L"PC\U0001F600\t5", true},
    };
    const auto code = m_classroom->GetClassroomCode();
    std::uint8_t host = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        clock.NextMinute();
        const std::uint32_t from = Ip(127, 0, 0, host++);
        Discover(ConnectRequest(code, c.machineId, c.machineName, from));
        DrainDiscoveryQueue();
        Push(Join(static_cast<std::uint16_t>(1000 + host), c.machineId, c.machineName, from));
        DrainClassroomQueue();
        std::list<std::shared_ptr<IOrvelEntityUser>> found;
        m_classroom->GetUsersByMachineId(c.machineId, found);
        EXPECT_EQ(found.size(), c.member ? 1u : 0u);
        const std::string why =
            "[127.0.0." + std::to_string(host - 1) + "]: its machine id or computer name cannot be stored as it stands.";
        bool logged = false;
        for (const auto& [level, text] : m_log.Lines())
            logged = logged || (level == 2 &&
                                text.starts_with("CTeacherController::OnMsgStudentRequestConnection - "
                                                 "refused the request of ") &&
                                text.ends_with(why));
        EXPECT_EQ(logged, !c.member);
    }
    EXPECT_EQ(MemberCount(), 1u);
    EXPECT_EQ(m_repository->updates, 1);
}

// Joins by the code make members up to kNewPerMinute in any minute and
// kMaxMembers in all, counted for the classroom whatever computers they come
// from. Past either bound a join makes none, with its computer's line; a
// full classroom refuses requests too, as it would refuse their joins.
TEST_F(TeacherControllerQueuesTest, JoinsByTheCodePastTheNewMembersOfAMinuteOrAFullClassroomMakeNoMember)
{
    constexpr int kNew = static_cast<int>(CMemberAdmission::kNewPerMinute);
    constexpr int kMax = static_cast<int>(CMemberAdmission::kMaxMembers);
    static_assert(kMax >= 2 * kNew);
    LineLimiterClock lines;
    std::atomic<std::int64_t> now{0};
    m_controller->SetMemberAdmissionClock([&now] { return now.load(); });
    const std::string refused = "CTeacherController::OnMsgStudentJoin - refused the join of ";
    const std::string tooMany =
        std::to_string(kNew) + " new members came in the last minute, as many as one may bring.";
    const std::string full = "the classroom has " + std::to_string(kMax) + " members, as many as it may have.";
    const auto code = m_classroom->GetClassroomCode();
    int next = 0;
    const auto address = [](int n) {
        return Ip(127, 1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n));
    };
    const auto named = [](int n) {
        return "PC" + std::to_string(n) + "[127.1." + std::to_string((n >> 8) & 0xFF) + "." + std::to_string(n & 0xFF) +
               "]: ";
    };
    const auto askAndJoin = [&](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Discover(ConnectRequest(code, "N" + std::to_string(next + i), L"PC" + std::to_wstring(next + i),
                                                address(next + i))));
        DrainDiscoveryQueue();
        for (int i = 0; i < count; ++i, ++next)
            ASSERT_TRUE(Push(Join(static_cast<std::uint16_t>(1000 + next), "N" + std::to_string(next),
                                  L"PC" + std::to_wstring(next), address(next))));
        DrainClassroomQueue();
    };
    const int saved = kMax - 2 * kNew;
    for (int i = 0; i < saved; ++i)
        AddMember({"S" + std::to_string(i), L"SAVED" + std::to_wstring(i), 0,
                   Ip(127, 2, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i))});
    AddMember({"S-OLD", L"SAVED-OLD", 0, Ip(127, 3, 0, 1)});

    askAndJoin(kNew + 5);
    EXPECT_EQ(MemberCount(), static_cast<std::size_t>(saved + 1 + kNew));
    EXPECT_LOGGED(2, refused + named(kNew) + tooMany);
    EXPECT_LOGGED(2, refused + named(kNew + 4) + tooMany);
    // The computers it knows still ask and come as they like.
    m_log.Clear();
    Discover(ConnectRequest(code, "N0", L"PC0", address(0)));
    Discover(ConnectRequest(code, "S-OLD", L"SAVED-OLD", Ip(127, 3, 0, 1)));
    now = CMemberAdmission::kMinute - 1;
    askAndJoin(1);
    EXPECT_EQ(MemberCount(), static_cast<std::size_t>(saved + 1 + kNew));
    EXPECT_LOGGED(2, refused + named(next - 1) + tooMany);
    EXPECT_EQ(m_events->Of("Join").size(), static_cast<std::size_t>(kNew));

    // A minute after the first of them, as many again, and the classroom is
    // full one before the last of them.
    now = CMemberAdmission::kMinute;
    lines.NextMinute();
    const int second = next;
    askAndJoin(kNew + 3);
    EXPECT_EQ(MemberCount(), static_cast<std::size_t>(kMax));
    EXPECT_LOGGED(2, refused + named(second + kNew - 1) + full);
    // Full, it no longer takes requests: one line a minute, with the count.
    now = 10 * CMemberAdmission::kMinute;
    const std::string refusedRequest = "CTeacherController::OnMsgStudentRequestConnection - refused the request of ";
    askAndJoin(1);
    askAndJoin(1);
    lines.NextMinute();
    askAndJoin(1);
    EXPECT_EQ(MemberCount(), static_cast<std::size_t>(kMax));
    EXPECT_LOGGED(2, refusedRequest + named(next - 3) + full);
    EXPECT_LOGGED(2, refusedRequest + named(next - 1) + full + " (2 times since the last line)");
    EXPECT_EQ(m_repository->laterSaves, 2 * kNew - 1);
}

// One session address makes members of at most kNewPerAddress machine
// ids within the window: the seats of a large multi-seat host, each with
// its own machine id, and no more. A seat it made a member before, dismissed
// and back the same day, is no new one; another address is not held by it.
// A refused join says so once a minute per address, with the count.
TEST_F(TeacherControllerQueuesTest, OneAddressMakesMembersOfAtMostItsBoundOfMachineIdsWithinTheWindow)
{
    constexpr auto kBound = CMemberAdmission::kNewPerAddress;
    std::atomic<std::int64_t> now{0};
    m_controller->SetMemberAdmissionClock([&now] { return now.load(); });
    auto code = m_classroom->GetClassroomCode();
    const std::uint32_t host = Ip(127, 0, 0, 9);
    std::uint16_t session = 1000;
    const auto askAndJoin = [&](const std::vector<std::string>& machineIds, std::uint32_t from) {
        for (const auto& machineId : machineIds)
            Discover(ConnectRequest(code, machineId, L"PC9", from));
        DrainDiscoveryQueue();
        for (const auto& machineId : machineIds)
            Push(Join(++session, machineId, L"PC9", from));
        DrainClassroomQueue();
    };
    std::vector<std::string> seats;
    for (std::size_t i = 0; i < kBound; ++i)
        seats.push_back("SEAT" + std::to_string(i));
    askAndJoin(seats, host);
    EXPECT_EQ(MemberCount(), kBound);
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("refused"), std::string::npos) << text;
    askAndJoin({"ONE-MORE", "TWO-MORE", "THREE-MORE"}, host);
    EXPECT_EQ(MemberCount(), kBound);
    EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - refused the join of PC9[127.0.0.9]: its address made " +
                         std::to_string(kBound) + " new members of late, as many as one may make.");
    askAndJoin({"OTHER"}, Ip(127, 0, 0, 10));
    EXPECT_EQ(MemberCount(), kBound + 1);

    // The teacher dismisses the seats, which leave the classroom, and
    // starts the class again; in this next lesson they come back by the
    // code, every one of them.
    std::vector<std::pair<std::string, int>> dismissed;
    std::list<std::shared_ptr<IOrvelEntityUser>> users;
    m_classroom->GetUsers(0, users);
    for (const auto& user : users)
        if (Info(user)->GetIPAddress() == host)
            dismissed.emplace_back(user->GetId(), 0);
    ASSERT_EQ(dismissed.size(), kBound);
    m_controller->DismissStudents("C1", dismissed);
    DrainClassroomQueue();
    EXPECT_EQ(MemberCount(), 1u);
    StartClassAgain();
    code = m_classroom->GetClassroomCode();  // made again at the start
    now = CMemberAdmission::kAddressWindow / 2;
    askAndJoin(seats, host);
    EXPECT_EQ(MemberCount(), kBound + 1);

    now = CMemberAdmission::kAddressWindow - 1;
    askAndJoin({"LATE"}, host);
    EXPECT_EQ(MemberCount(), kBound + 1);
    now = CMemberAdmission::kAddressWindow;
    askAndJoin({"LATER"}, host);
    EXPECT_EQ(MemberCount(), kBound + 2);
}

// Forged requests, from ever new sources and from the honest computer's own
// address, with ever new machine ids, each sent twice, thousands of them
// after the honest one. None of them is saved, shown or becomes a member;
// the honest computer joins on its one request.
TEST_F(TeacherControllerQueuesTest, AFloodOfForgedRequestsSavesNothingAndPushesOutNoHonestRequest)
{
    const auto code = m_classroom->GetClassroomCode();
    const std::uint32_t honest = Ip(127, 0, 0, 5);
    ASSERT_TRUE(Discover(ConnectRequest(code, "HONEST", L"PC5", honest)));
    for (std::uint32_t i = 0; i < 3000; ++i) {
        for (int twice = 0; twice < 2; ++twice) {
            Discover(ConnectRequest(code, "F" + std::to_string(i), L"FORGED",
                                    Ip(127, 9, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i))));
            Discover(ConnectRequest(code, "G" + std::to_string(i), L"FORGED", honest));
        }
    }
    DrainDiscoveryQueue();
    EXPECT_EQ(MemberCount(), 0u);
    EXPECT_EQ(m_repository->updates, 0);
    EXPECT_TRUE(m_events->Names().empty());
    Push(Join(1005, "HONEST", L"PC5", honest));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    EXPECT_EQ(MemberCount(), 1u);
    EXPECT_EQ(m_repository->laterSaves, 1);
}

// A lab whose students all type the code within a minute, each computer
// asking once and then joining: every one of them becomes a member.
TEST_F(TeacherControllerQueuesTest, ALabOfThreeHundredComputersThatAskWithinAMinuteAllJoin)
{
    constexpr int kLab = 300;
    const auto code = m_classroom->GetClassroomCode();
    const auto address = [](int n) {
        return Ip(127, 4, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n));
    };
    for (int i = 0; i < kLab; ++i)
        ASSERT_TRUE(Discover(ConnectRequest(code, "LAB" + std::to_string(i), L"LAB" + std::to_wstring(i), address(i))));
    DrainDiscoveryQueue();
    for (int i = 0; i < kLab; ++i)
        ASSERT_TRUE(
            Push(Join(static_cast<std::uint16_t>(1001 + i), "LAB" + std::to_string(i), L"LAB" + std::to_wstring(i),
                      address(i))));
    ASSERT_TRUE(m_events->WaitFor("Join", kLab, std::chrono::seconds(60)));
    DrainClassroomQueue();
    EXPECT_EQ(MemberCount(), static_cast<std::size_t>(kLab));
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("refused"), std::string::npos) << text;
}

// A source that floods the discovery queue holds up another source's request
// by one of its own datagrams at most, and what it has waiting is bounded:
// past that, its datagrams are refused, with a line once a minute.
TEST_F(TeacherControllerQueuesTest, AFloodingSourceHoldsUpNoOtherSourcesRequestAndIsRefusedPastItsBound)
{
    // The flooder names a member: its requests are held while the look-up
    // reads that member's machine id.
    class CGatedUser : public CRepositoryUserTransient {
    public:
        std::string GetMachineId() const override
        {
            std::unique_lock lock(mutex);
            ++atGate;
            changed.notify_all();
            changed.wait(lock, [this] { return !gated || passes > 0; });
            if (gated)
                --passes;
            --atGate;
            return CRepositoryUserTransient::GetMachineId();
        }
        void Gate(bool on)
        {
            std::lock_guard lock(mutex);
            gated = on;
            changed.notify_all();
        }
        void PassOne()
        {
            std::lock_guard lock(mutex);
            ++passes;
            changed.notify_all();
        }
        bool WaitAtGate()
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(30), [this] { return atGate > 0 && passes == 0; });
        }
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        mutable int atGate = 0;
        mutable int passes = 0;
        bool gated = false;
    };
    const auto gated = std::make_shared<CGatedUser>();
    gated->SetPersistent(true);
    gated->SetConnected(true);  // not invited: only the flooder's look-ups read it
    gated->SetMachineId("F");
    gated->SetIPAddress(Ip(127, 0, 0, 60));
    ASSERT_TRUE(m_classroom->AddUser(gated));
    struct Open {
        CGatedUser& user;
        ~Open() { user.Gate(false); }
    } open{*gated};

    LineLimiterClock lines;
    const auto code = m_classroom->GetClassroomCode();
    const std::uint32_t flooder = Ip(127, 0, 0, 66);
    gated->Gate(true);
    ASSERT_TRUE(Discover(ConnectRequest(code, "F", L"FLOOD", flooder)));
    ASSERT_TRUE(gated->WaitAtGate());
    int pushed = 1;
    bool refusedOne = false;
    while (!refusedOne && pushed < 100000) {
        refusedOne = !Discover(ConnectRequest(code, "F", L"FLOOD", flooder));
        ++pushed;
    }
    ASSERT_TRUE(refusedOne);
    EXPECT_FALSE(Discover(ConnectRequest(code, "F", L"FLOOD", flooder)));
    EXPECT_LOGGED(2, "CTeacherController - discovery queue: a datagram from 127.0.0.66 refused, as what its source "
                     "has waiting is at the bound.");
    ASSERT_TRUE(Discover(ConnectRequest(code, "HONEST", L"PC7", Ip(127, 0, 0, 7))));

    // The flooder's first request, then one of a source that came later,
    // before the flooder's next.
    gated->PassOne();
    ASSERT_TRUE(gated->WaitAtGate());
    Push(Join(1007, "HONEST", L"PC7", Ip(127, 0, 0, 7)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    EXPECT_EQ(MemberCount(), 2u);
    gated->Gate(false);
    DrainDiscoveryQueue();
}

TEST_F(TeacherControllerQueuesTest, AJoinOfAStrangerToAnOpenEnrolmentClassMakesAMemberThatIsNotPersistentNorSaved)
{
    m_classroom->SetOpenEnrollment(true);
    Push(Join(1005, "M5", L"PC5", Ip(127, 0, 0, 5)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    const auto user = m_events->Of("Join")[0].user;
    ASSERT_TRUE(user);
    const auto info = Info(user);
    EXPECT_FALSE(user->IsPersistent());
    EXPECT_TRUE(user->IsConnected());
    EXPECT_EQ(user->GetUserName(), L"anna");
    EXPECT_EQ(user->GetNickname(), L"Anna K.");
    EXPECT_EQ(info->GetMCSId(), 1005);
    EXPECT_EQ(info->GetMachineId(), "M5");
    EXPECT_EQ(info->GetMachineName(), L"PC5");
    EXPECT_EQ(info->GetOSName(), L"Linux");
    EXPECT_EQ(info->GetAppVersion(), "9.1");
    EXPECT_EQ(info->GetAppBuild(), 77u);
    EXPECT_EQ(info->GetAppType(), 2u);
    EXPECT_EQ(info->GetIPAddress(), Ip(127, 0, 0, 5));
    EXPECT_EQ(info->GetMACAddress(), 0x0000A1B2C3D4E5F6ull);
    std::shared_ptr<IOrvelEntityUser> member;
    EXPECT_TRUE(m_classroom->GetUser(user->GetId(), member));
    EXPECT_EQ(member, user);
    EXPECT_EQ(m_repository->updates, 0);
}

// Saved members of a classroom without open enrolment join; a computer whose
// name is a member's that has another machine id is none of them.
TEST_F(TeacherControllerQueuesTest, AJoinFindsItsMemberByMachineIdOrANameWithoutOneAndSavesIt)
{
    const auto byName = AddMember({"", L"pc1", 0, Ip(127, 0, 0, 2)});
    const auto byId = AddMember({"M2", L"OLDNAME", 0, Ip(127, 0, 0, 3)});
    const auto other = AddMember({"OTHER", L"PC3", 0, Ip(127, 0, 0, 4)});

    Push(Join(1002, "M1", L"PC1", Ip(127, 0, 0, 2)));  // name only, without regard to case, from its address
    Push(Join(1003, "M2", L"NEWNAME", Ip(127, 0, 0, 13)));
    Push(Join(1004, "M4", L"PC3", Ip(127, 0, 0, 14)));  // the name's member has another machine id
    DrainClassroomQueue();
    const auto joins = m_events->Of("Join");
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].user, byName);
    EXPECT_EQ(Info(byName)->GetMachineId(), "M1");
    EXPECT_EQ(Info(byName)->GetIPAddress(), Ip(127, 0, 0, 2));
    EXPECT_EQ(Info(byName)->GetMCSId(), 1002);
    EXPECT_EQ(joins[1].user, byId);
    EXPECT_EQ(Info(byId)->GetMachineName(), L"NEWNAME");
    EXPECT_EQ(Info(byId)->GetIPAddress(), Ip(127, 0, 0, 13));  // an absent member joins from anywhere
    EXPECT_TRUE(byId->IsConnected());
    EXPECT_FALSE(other->IsConnected());
    EXPECT_EQ(Info(other)->GetMCSId(), 0);
    EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - refused the join of PC3[127.0.0.14]: not a member of "
                     "the classroom, which has no open enrollment.");
    EXPECT_EQ(MemberCount(), 3u);
    EXPECT_EQ(m_repository->updates, 2);

    // Joining again while connected, from the computer its session comes
    // from (a restarted student), takes the member over and reports again;
    // nothing the file keeps changed.
    Push(Join(1006, "M2", L"NEWNAME", Ip(127, 0, 0, 13)));
    ASSERT_TRUE(m_events->WaitFor("Join", 3));
    EXPECT_EQ(m_events->Of("Join")[2].user, byId);
    EXPECT_EQ(Info(byId)->GetMCSId(), 1006);
    EXPECT_EQ(m_repository->updates, 2);
}

// Computers cloned from one disk image report one machine id: while the
// member of that id is connected, a clone at another address asking by the
// code is never invited, and the teacher is told so, once a minute per
// address, with both computers. The member's own address, or a member not
// connected, makes no line. The source is anybody's: forged ones write no
// more than the limiter's bound on keys, then one line for all of them.
TEST_F(TeacherControllerQueuesTest, ARequestAsAMemberConnectedFromAnotherAddressSaysSoOnceAMinutePerAddress)
{
    LineLimiterClock clock;
    std::atomic<int> invited{0};
    m_controller->SetDiscoveryWatch([&](CTeacherController::DiscoveryStep step, const COrvelMessageBase&) {
        invited += step == CTeacherController::DiscoveryStep::eInvited;
    });
    const auto code = m_classroom->GetClassroomCode();
    AddMember({"IMAGE-1", L"SEAT-01", 1002, Ip(127, 0, 0, 2), true});
    AddMember({"IMAGE-2", L"SEAT-02", 1003, Ip(127, 0, 0, 3), false});
    const std::string line = "CTeacherController::OnMsgStudentRequestConnection - no invitation to ";
    const auto lines = [&] { return LinesStartingWith(m_log, 2, line); };
    const std::string seat1 = "the member it reports to be, SEAT-01[127.0.0.2], is connected from another address.";

    for (int i = 0; i < 3; ++i) {
        Discover(ConnectRequest(code, "IMAGE-1", L"SEAT-07", Ip(127, 0, 0, 7)));
        Discover(ConnectRequest(code, "IMAGE-1", L"SEAT-08\n", Ip(127, 0, 0, 8)));
        Discover(ConnectRequest(code, "IMAGE-1", L"SEAT-01", Ip(127, 0, 0, 2)));
        Discover(ConnectRequest(code, "IMAGE-2", L"SEAT-09", Ip(127, 0, 0, 9)));
    }
    DrainDiscoveryQueue();
    EXPECT_EQ(lines(), (std::vector<std::string>{line + "SEAT-07[127.0.0.7]: " + seat1,
                                                 line + "SEAT-08\\n[127.0.0.8]: " + seat1}));
    EXPECT_EQ(invited.load(), 0);
    clock.NextMinute();
    m_log.Clear();
    Discover(ConnectRequest(code, "IMAGE-1", L"SEAT-07", Ip(127, 0, 0, 7)));
    DrainDiscoveryQueue();
    EXPECT_EQ(lines(), (std::vector<std::string>{line + "SEAT-07[127.0.0.7]: " + seat1 +
                                                 " (3 times since the last line)"}));

    // A flood from ever-new sources.
    clock.NextMinute();
    m_log.Clear();
    constexpr std::uint32_t kForged = orvel::log::LineLimiter::kMaxKeys + 500;
    for (std::uint32_t i = 0; i < kForged; ++i) {
        const std::uint32_t forged = Ip(10, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i));
        Discover(ConnectRequest(code, "IMAGE-1", L"X", forged));
        if (i % 1000 == 999)
            DrainDiscoveryQueue();
    }
    DrainDiscoveryQueue();
    EXPECT_LE(lines().size(), orvel::log::LineLimiter::kMaxKeys + 1);
    EXPECT_EQ(invited.load(), 0);
}

// What a computer reports of itself proves nothing: a join as a connected
// member takes it over only from the address the member's session comes
// from, as a restarted student does. From any other, or from none, the
// joining session is turned away, and the member keeps its session, so its
// commands and what it sends stay its own.
TEST_F(TeacherControllerQueuesTest, AJoinAsAConnectedMemberTakesItOverOnlyFromTheMembersOwnAddress)
{
    struct Case {
        const char* what;
        std::uint32_t memberFrom;  // where the member's session comes from
        std::uint32_t from;
        const char* refusedLine;  // after "refused the join of PC1", or none
    };
    const Case cases[] = {
        {"another address", Ip(127, 0, 0, 2), Ip(127, 0, 0, 9),
         "[127.0.0.9]: the member it reports to be is connected from 127.0.0.2."},
        {"no address", Ip(127, 0, 0, 2), 0, "[0.0.0.0]: the member it reports to be is connected from 127.0.0.2."},
        {"no address, to a member connected from none", 0, 0,
         "[0.0.0.0]: the member it reports to be is connected from 0.0.0.0."},
        {"the member's own address", Ip(127, 0, 0, 2), Ip(127, 0, 0, 2), nullptr},
    };
    // A minute between rounds, so that each round's refusal has its line.
    LineLimiterClock clock;
    std::uint16_t session = 1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock.NextMinute();
        m_events->Clear();
        m_log.Clear();
        const int updates = m_repository->updates;
        const std::string machineId = "M" + std::to_string(session);
        const std::uint16_t own = ++session;
        const std::uint16_t joining = ++session;
        const auto member = AddMember({machineId, L"PC1", own, c.memberFrom, true});
        Push(Join(joining, machineId, L"PC1", c.from));
        DrainClassroomQueue();
        auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        container->SetSenderMcsId(own);
        Push(container);
        DrainClassroomQueue();

        EXPECT_TRUE(member->IsConnected());
        const auto joins = m_events->Of("Join");
        const auto containers = m_events->Of("DataContainer");
        if (!c.refusedLine) {
            ASSERT_EQ(joins.size(), 1u);
            EXPECT_EQ(joins[0].user, member);
            EXPECT_EQ(Info(member)->GetMCSId(), joining);
            EXPECT_TRUE(containers.empty());  // the old session is no longer the member's
            for (const auto& [level, text] : m_log.Lines())
                EXPECT_EQ(text.find("refused"), std::string::npos) << text;
            // The old session is sent away, with a line.
            EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - PC1[127.0.0.2] joined again on session " +
                                 std::to_string(joining) + "; its session " + std::to_string(own) +
                                 " was sent away.");
        } else {
            EXPECT_TRUE(joins.empty());
            EXPECT_EQ(Info(member)->GetMCSId(), own);
            EXPECT_EQ(Info(member)->GetIPAddress(), c.memberFrom);
            EXPECT_EQ(m_repository->updates, updates);
            ASSERT_EQ(containers.size(), 1u);
            EXPECT_EQ(containers[0].userId, member->GetId());
            EXPECT_LOGGED(2, std::string("CTeacherController::OnMsgStudentJoin - refused the join of PC1") +
                                 c.refusedLine);
        }
        // Out of the way of the next round's member.
        Info(member)->SetMachineId("GONE");
        member->SetConnected(false);
        Info(member)->SetMCSId(0);
    }
}

// A computer kept away from a connected member is named once a minute per
// address; once the member's session has ended, the member joins from there.
TEST_F(TeacherControllerQueuesTest, AConnectedMembersRefusalIsLoggedOncePerAddressAndMinuteAndAfterItsLeaveItJoins)
{
    LineLimiterClock clock;
    const auto member = AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    const auto line = [](const char* from) {
        return std::string("CTeacherController::OnMsgStudentJoin - refused the join of PC1[") + from +
               "]: the member it reports to be is connected from 127.0.0.2.";
    };
    // A line after some were held back says how many since the last one.
    const auto lines = [&](const std::string& text) {
        std::size_t n = 0;
        for (const auto& [level, logged] : m_log.Lines())
            n += level == 2 && (logged == text || logged == text + " (3 times since the last line)");
        return n;
    };
    std::uint16_t session = 1002;
    Push(Join(++session, "M1", L"PC1", Ip(127, 0, 0, 9)));
    Push(Join(++session, "M1", L"PC1", Ip(127, 0, 0, 9)));
    Push(Join(++session, "M1", L"PC1", Ip(127, 0, 0, 8)));  // another address has a line of its own
    DrainClassroomQueue();
    EXPECT_EQ(lines(line("127.0.0.9")), 1u);
    EXPECT_EQ(lines(line("127.0.0.8")), 1u);
    clock.Set(orvel::log::LineLimiter::kInterval - 1);
    Push(Join(++session, "M1", L"PC1", Ip(127, 0, 0, 9)));
    DrainClassroomQueue();
    EXPECT_EQ(lines(line("127.0.0.9")), 1u);
    clock.Set(orvel::log::LineLimiter::kInterval);
    Push(Join(++session, "M1", L"PC1", Ip(127, 0, 0, 9)));
    DrainClassroomQueue();
    EXPECT_EQ(lines(line("127.0.0.9")), 2u);
    EXPECT_TRUE(m_events->Of("Join").empty());
    EXPECT_EQ(Info(member)->GetMCSId(), 1002);

    Push(Leave(1002));
    ASSERT_TRUE(m_events->WaitFor("Leave"));
    Push(Join(++session, "M1", L"PC1", Ip(127, 0, 0, 9)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    EXPECT_EQ(m_events->Of("Join")[0].user, member);
    EXPECT_TRUE(member->IsConnected());
    EXPECT_EQ(Info(member)->GetMCSId(), session);
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 9));
}

// A datagram's source is anyone's to forge: refused requests from as many
// sources as there are keys to remember leave the lines of computers kept
// away from a connected member as they were, one for each.
TEST_F(TeacherControllerQueuesTest, RequestsFromForgedSourcesSilenceNoRefusedJoin)
{
    LineLimiterClock clock;
    AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    for (std::uint32_t i = 0; i < orvel::log::LineLimiter::kMaxKeys; ++i)
        Discover(ConnectRequest("WRONG", "MX", L"PCX",
                                Ip(10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                   static_cast<std::uint8_t>(i))));
    DrainDiscoveryQueue();
    Push(Join(1003, "M1", L"PC1", Ip(127, 0, 0, 9)));
    Push(Join(1004, "M1", L"PC1", Ip(127, 0, 0, 8)));
    DrainClassroomQueue();
    for (const char* from : {"127.0.0.9", "127.0.0.8"})
        EXPECT_LOGGED(2, std::string("CTeacherController::OnMsgStudentJoin - refused the join of PC1[") + from +
                             "]: the member it reports to be is connected from 127.0.0.2.");
}

// A datagram's source costs a forger nothing: requests refused for a wrong
// code or for open enrolment, each from a source never seen before, write
// each refusal's line once a minute, naming the source of the request it is
// written for and counting every one since the last.
TEST_F(TeacherControllerQueuesTest, RefusedRequestsFromEverNewSourcesWriteEachLineOnceAMinute)
{
    LineLimiterClock clock;
    const std::string wrongCode = "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code";
    const std::string openEnrolment =
        "CTeacherController::OnMsgStudentRequestConnection - can't connect to an open enrollment classroom, request";
    const auto lines = [&](const std::string& start) {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (level == 1 && text.rfind(start, 0) == 0)
                found.push_back(text);
        return found;
    };
    const auto flood = [&](std::uint8_t net, bool open) {
        m_classroom->SetOpenEnrollment(open);
        for (std::uint32_t i = 0; i < orvel::log::LineLimiter::kMaxKeys; ++i)
            ASSERT_TRUE(Discover(ConnectRequest(open ? m_classroom->GetClassroomCode() : "WRONG", "MX", L"PCX",
                                                Ip(127, 10 + net, static_cast<std::uint8_t>(i >> 8),
                                                   static_cast<std::uint8_t>(i)))));
        DrainDiscoveryQueue();
    };
    flood(1, false);
    flood(2, true);
    clock.NextMinute();
    flood(3, false);
    flood(4, true);
    EXPECT_EQ(lines(wrongCode), (std::vector<std::string>{
                                    wrongCode + " WRONG from PCX[127.11.0.0]",
                                    wrongCode + " WRONG from PCX[127.13.0.0] (4096 times since the last line)",
                                }));
    EXPECT_EQ(lines(openEnrolment), (std::vector<std::string>{
                                        openEnrolment + " from PCX[127.12.0.0]",
                                        openEnrolment + " from PCX[127.14.0.0] (4096 times since the last line)",
                                    }));
}

// A datagram without a source address could come from any computer: a flood
// of them writes each handler's line once a minute, with the count since.
TEST_F(TeacherControllerQueuesTest, DatagramsWithoutASourceAreNamedOnceAMinuteWithTheCount)
{
    LineLimiterClock clock;
    const std::string lines[] = {"CTeacherController::OnMsgStudentAnnounce - invalid IP address.",
                                 "CTeacherController::OnMsgStudentRequestConnection - invalid IP address."};
    const auto occurrences = [&](const std::string& line) {
        std::size_t n = 0;
        for (const auto& [level, text] : m_log.Lines())
            n += level == 3 && text.rfind(line, 0) == 0;
        return n;
    };
    const auto flood = [&](int times) {
        for (int i = 0; i < times; ++i) {
            Discover(Announce("M1", L"PC1", 0));
            Discover(ConnectRequest(m_classroom->GetClassroomCode(), "M1", L"PC1", 0));
        }
        DrainDiscoveryQueue();
    };
    flood(1000);
    for (const auto& line : lines)
        EXPECT_EQ(occurrences(line), 1u) << line;
    clock.NextMinute();
    flood(1);
    for (const auto& line : lines) {
        EXPECT_EQ(occurrences(line), 2u) << line;
        EXPECT_LOGGED(3, line + " (1000 times since the last line)");
    }
}

// A member saved without a machine id (as every computer the teacher puts in)
// is its name's computer only at the address the classroom keeps for it, and
// no address is nobody's. The join from there saves the id the computer
// reports, which finds the member from then on.
TEST_F(TeacherControllerQueuesTest, AMemberKnownOnlyByNameJoinsOnlyFromItsKeptAddressAndIsThenFoundById)
{
    const auto member = AddMember({"", L"pc1", 0, Ip(127, 0, 0, 2)});
    const auto notLookedUp = AddMember({"", L"PC2", 0, 0});
    Push(Join(1003, "X3", L"PC1", Ip(127, 0, 0, 9)));
    Push(Join(1004, "X4", L"PC2", 0));
    DrainClassroomQueue();
    EXPECT_TRUE(m_events->Of("Join").empty());
    EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - refused the join of PC1[127.0.0.9]: not a member of "
                     "the classroom, which has no open enrollment.");
    EXPECT_LOGGED(2, "CTeacherController::OnMsgStudentJoin - refused the join of PC2[0.0.0.0]: not a member of "
                     "the classroom, which has no open enrollment.");
    for (const auto& user : {member, notLookedUp}) {
        EXPECT_FALSE(user->IsConnected());
        EXPECT_EQ(Info(user)->GetMachineId(), "");
        EXPECT_EQ(Info(user)->GetMCSId(), 0);
    }
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 2));
    EXPECT_EQ(m_repository->updates, 0);

    Push(Join(1005, "M1", L"PC1", Ip(127, 0, 0, 2)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    EXPECT_EQ(m_events->Of("Join")[0].user, member);
    EXPECT_EQ(Info(member)->GetMachineId(), "M1");
    EXPECT_EQ(m_repository->updates, 1);

    Push(Leave(1005));
    ASSERT_TRUE(m_events->WaitFor("Leave"));
    Push(Join(1006, "M1", L"RENAMED", Ip(127, 0, 0, 7)));
    ASSERT_TRUE(m_events->WaitFor("Join", 2));
    EXPECT_EQ(m_events->Of("Join")[1].user, member);
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 7));
    EXPECT_EQ(Info(member)->GetMachineName(), L"RENAMED");
}

// The line of a refused join names the computer as it called itself, on one
// line, once a minute for each address that keeps trying, with how often it
// tried since.
TEST_F(TeacherControllerQueuesTest, ARefusedJoinIsLoggedOncePerComputerAndMinute)
{
    LineLimiterClock clock;
    const std::string line = "CTeacherController::OnMsgStudentJoin - refused the join of PC\\n5\\x07[127.0.0.5]: "
                             "not a member of the classroom, which has no open enrollment.";
    const auto lines = [&](const std::string& text) {
        std::size_t n = 0;
        for (const auto& [level, logged] : m_log.Lines())
            n += level == 2 && logged == text;
        return n;
    };
    Push(Join(1005, "M5", L"PC\u010A5\a", Ip(127, 0, 0, 5)));
    Push(Join(1006, "M5", L"PC\u010A5\a", Ip(127, 0, 0, 5)));
    Push(Join(1007, "M6", L"PC6", Ip(127, 0, 0, 6)));  // another computer has a line of its own
    DrainClassroomQueue();
    EXPECT_EQ(lines(line), 1u);
    EXPECT_EQ(lines("CTeacherController::OnMsgStudentJoin - refused the join of PC6[127.0.0.6]: not a member of the "
                    "classroom, which has no open enrollment."),
              1u);
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find_first_of("\r\n\a"), std::string::npos) << text;

    clock.Set(orvel::log::LineLimiter::kInterval - 1);
    Push(Join(1008, "M5", L"PC\u010A5\a", Ip(127, 0, 0, 5)));
    DrainClassroomQueue();
    EXPECT_EQ(lines(line), 1u);
    clock.Set(orvel::log::LineLimiter::kInterval);
    Push(Join(1009, "M5", L"PC\u010A5\a", Ip(127, 0, 0, 5)));
    DrainClassroomQueue();
    EXPECT_EQ(lines(line), 1u);
    EXPECT_EQ(lines(line + " (3 times since the last line)"), 1u);

    EXPECT_TRUE(m_events->Of("Join").empty());
    EXPECT_EQ(MemberCount(), 0u);
    EXPECT_EQ(m_repository->updates, 0);
}

TEST_F(TeacherControllerQueuesTest, AJoinThatCannotBeTakenInIsRefusedWithALine)
{
    m_classroom->SetOpenEnrollment(true);
    m_repository->refuseUsers = true;
    Push(Join(1005, "M5", L"PC5", Ip(127, 0, 0, 5)));
    DrainClassroomQueue();
    EXPECT_LOGGED(3, "CTeacherController::OnMsgStudentJoin - failed to create student object.");
    m_repository->refuseUsers = false;

    auto wrongClass = MakeMessage<COrvelMessageBase>(MessageType::COrvelEventStudentLeave);
    wrongClass->m_nMsgType = MessageTypeCode(MessageType::COrvelEventStudentJoin);
    Push(wrongClass);
    m_events.reset();  // the application let its sink go
    Push(Join(1006, "M6", L"PC6", Ip(127, 0, 0, 6)));
    DrainClassroomQueue();
    EXPECT_TRUE(m_log.Contains(3, "CTeacherController::OnMsgStudentJoin - invalid internal state."));
    std::size_t refusals = 0;
    for (const auto& [level, text] : m_log.Lines())
        refusals += text == "CTeacherController::OnMsgStudentJoin - invalid internal state.";
    EXPECT_EQ(refusals, 2u);
    EXPECT_EQ(MemberCount(), 0u);
}

TEST_F(TeacherControllerQueuesTest, ALeaveDisconnectsTheStudentAndReportsIt)
{
    const auto stranger = AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true, false});
    const auto member = AddMember({"M2", L"PC2", 1003, Ip(127, 0, 0, 3), true, true});
    for (std::uint16_t id : {1002, 1003}) {
        auto leave = MakeMessage<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
        leave->m_userId = id;
        Push(leave);
    }
    ASSERT_TRUE(m_events->WaitFor("Leave", 2));
    EXPECT_EQ(m_events->Of("Leave")[0].user, stranger);
    EXPECT_EQ(m_events->Of("Leave")[1].user, member);
    EXPECT_FALSE(member->IsConnected());
    EXPECT_EQ(MemberCount(), 1u);  // the member stays, the stranger is gone
}

// One session is one member, and a join as a second one is refused; should
// an id carry two members all the same, its leave disconnects both: one left
// on it would answer to the next session the id goes to.
TEST_F(TeacherControllerQueuesTest, ALeaveDisconnectsEveryMemberItsIdCarries)
{
    const auto first = AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    const auto second = AddMember({"M2", L"PC2", 1002, Ip(127, 0, 0, 3), true});
    Push(Leave(1002));
    ASSERT_TRUE(m_events->WaitFor("Leave", 2));
    for (const auto& member : {first, second}) {
        EXPECT_FALSE(member->IsConnected());
        EXPECT_EQ(Info(member)->GetMCSId(), 0);
    }
}

TEST_F(TeacherControllerQueuesTest, OnlyTheShowcaseGeneralEventReachesTheApplication)
{
    for (std::uint32_t type : {0u, 4u, 6u, 2u})
        Push(General(type));
    ASSERT_TRUE(m_events->WaitFor("General"));
    EXPECT_EQ(m_events->Names(), std::vector<std::string>{"General"});
    std::size_t unhandled = 0;
    for (const auto& [level, text] : m_log.Lines())
        unhandled += level == 1 && text == "CController::OnEventGeneral - unhandled event.";
    EXPECT_EQ(unhandled, 3u);
}

TEST_F(TeacherControllerQueuesTest, AContainerGoesOnItselfUnderTheUserOfTheConnectionItCameOn)
{
    const auto a = AddMember({"M1", L"PC1", 1002, Ip(127, 0, 0, 2), true});
    const auto b = AddMember({"M2", L"PC2", 1003, Ip(127, 0, 0, 3), true});
    auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    container->m_nType = 7;  // a kind the controller does not know: passed on all the same
    const std::uint8_t payload[] = {'h', 0, 'i', 0};
    container->SetData(sizeof payload, payload);
    container->SetUserId(a->GetId());  // whatever it says, the connection decides
    container->SetSenderMcsId(1003);
    Push(container);
    ASSERT_TRUE(m_events->WaitFor("DataContainer"));
    const auto call = m_events->Of("DataContainer")[0];
    EXPECT_EQ(call.container.get(), static_cast<IDataContainer*>(container.get()));
    EXPECT_EQ(call.userId, b->GetId());
    EXPECT_EQ(call.container->GetType(), 7u);
    EXPECT_EQ(call.container->GetDataSize(), sizeof payload);

    auto stray = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    stray->SetSenderMcsId(1009);
    Push(stray);
    DrainClassroomQueue();
    EXPECT_LOGGED(3, "CTeacherController::OnMsgDataContainer - cannot get the users in class.");
    EXPECT_EQ(m_events->Of("DataContainer").size(), 1u);
}

// A computer may open any number of sessions: the containers of those that
// never joined are named once a minute per computer, and another computer
// has its own line.
TEST_F(TeacherControllerQueuesTest, ContainersOfSessionsThatNeverJoinedAreNamedOncePerComputer)
{
    LineLimiterClock clock;
    const auto stray = [&](std::uint16_t session, std::uint32_t from) {
        auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        container->SetSenderMcsId(session);
        container->m_nPeerAddress = from;
        Push(container);
    };
    for (std::uint16_t session = 2000; session < 2064; ++session)
        stray(session, Ip(127, 0, 0, 7));
    stray(2100, Ip(127, 0, 0, 8));
    DrainClassroomQueue();
    std::size_t lines = 0;
    for (const auto& [level, text] : m_log.Lines())
        lines += level == 3 && text == "CTeacherController::OnMsgDataContainer - cannot get the users in class.";
    EXPECT_EQ(lines, 2u);
}

// A student already joined on this session connection that sends its
// client information again is updated in place: no second join, and the
// classroom is saved only when a saved field changed; a changed nickname
// reaches the application as a nickname update does.
TEST_F(TeacherControllerQueuesTest, ARepeatedClientInformationUpdatesTheJoinedStudentWithoutASecondJoin)
{
    const auto member = AddMember({"M1", L"PC1", 0, Ip(127, 0, 0, 2)});
    Push(Join(1002, "M1", L"PC1", Ip(127, 0, 0, 2)));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    ASSERT_EQ(m_repository->updates, 1);

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Push(Join(1002, "M1", L"PC1", Ip(127, 0, 0, 2))));
    auto newSystem = Join(1002, "M1", L"PC1", Ip(127, 0, 0, 2));
    newSystem->m_strOSName = L"Linux 7";
    newSystem->m_strUsername = L"anna.k";
    ASSERT_TRUE(Push(newSystem));
    DrainClassroomQueue();
    EXPECT_EQ(m_events->Of("Join").size(), 1u);
    EXPECT_EQ(m_repository->updates, 1);  // neither the system nor the login name is saved
    EXPECT_EQ(Info(member)->GetOSName(), L"Linux 7");
    EXPECT_EQ(member->GetUserName(), L"anna.k");
    EXPECT_TRUE(m_events->Of("DataContainer").empty());

    auto renamed = Join(1002, "M1", L"PC1", Ip(127, 0, 0, 2));
    renamed->m_strNickname = L"Anna";
    ASSERT_TRUE(Push(renamed));
    ASSERT_TRUE(m_events->WaitFor("DataContainer"));
    DrainClassroomQueue();
    EXPECT_EQ(m_events->Of("Join").size(), 1u);
    EXPECT_EQ(m_repository->updates, 2);
    EXPECT_EQ(member->GetNickname(), L"Anna");
    const auto update = m_events->Of("DataContainer")[0];
    EXPECT_EQ(update.userId, member->GetId());
    EXPECT_EQ(update.container->GetType(), static_cast<std::uint32_t>(eDataContainerNickname));
    std::shared_ptr<COrvelMemoryBuffer> units;
    ASSERT_TRUE(update.container->GetData(units));
    ASSERT_EQ(units->GetSize(), 8u);  // "Anna", UTF-16LE
    EXPECT_EQ(units->GetData()[0], 'A');
    EXPECT_EQ(units->GetData()[1], 0);

    // On a new session connection it is a join again, which writes the
    // file only when it tells something the file keeps.
    auto again = Join(1009, "M1", L"PC1", Ip(127, 0, 0, 2));
    again->m_strNickname = L"Anna";
    ASSERT_TRUE(Push(again));
    ASSERT_TRUE(m_events->WaitFor("Join", 2));
    EXPECT_EQ(Info(member)->GetMCSId(), 1009);
    EXPECT_EQ(m_repository->updates, 2);
    // From another computer only once the member's session has ended.
    ASSERT_TRUE(Push(Leave(1009)));
    ASSERT_TRUE(m_events->WaitFor("Leave"));
    auto moved = Join(1010, "M1", L"PC1", Ip(127, 0, 0, 7));
    moved->m_strNickname = L"Anna";
    ASSERT_TRUE(Push(moved));
    ASSERT_TRUE(m_events->WaitFor("Join", 3));
    EXPECT_EQ(m_repository->updates, 3);
}

// Each field the classroom file keeps of a student writes it when that field
// alone changes, on the session the student joined on (an update) as on a new
// one (a join); the same block once more writes nothing.
TEST_F(TeacherControllerQueuesTest, AJoinWritesTheClassroomWhenAnyOneFieldTheFileKeepsChangesAndOnlyThen)
{
    struct Change {
        const char* field;
        void (*apply)(COrvelEventStudentJoin&);
    };
    const Change changes[] = {
        {"machine id", [](COrvelEventStudentJoin& join) { join.m_strMachineId = "M1"; }},
        {"machine name", [](COrvelEventStudentJoin& join) { join.m_strMachineName = L"PC1-NEW"; }},
        {"address", [](COrvelEventStudentJoin& join) { join.m_nIPAddress = Ip(127, 0, 0, 9); }},
        {"hardware address", [](COrvelEventStudentJoin& join) { join.m_nMACAddress = 0x0000A1B2C3D4E5F7ull; }},
        {"nickname", [](COrvelEventStudentJoin& join) { join.m_strNickname = L"Anna"; }},
    };
    std::uint16_t session = 1002;
    for (const bool sameSession : {true, false}) {
        SCOPED_TRACE(sameSession ? "on the joined session" : "on a new session");
        // Saved without a machine id, so that a join may tell one.
        const auto member = AddMember({"", L"PC1", 0, Ip(127, 0, 0, 2)});
        ++session;
        auto told = Join(session, "", L"PC1", Ip(127, 0, 0, 2));
        ASSERT_TRUE(Push(told));
        DrainClassroomQueue();
        ASSERT_TRUE(member->IsConnected());
        int updates = m_repository->updates;
        for (const auto& change : changes) {
            SCOPED_TRACE(change.field);
            const std::uint16_t joinedOn = session;
            auto changed = Join(sameSession ? session : ++session, told->m_strMachineId, told->m_strMachineName,
                                told->m_nIPAddress);
            changed->m_nMACAddress = told->m_nMACAddress;
            changed->m_strNickname = told->m_strNickname;
            change.apply(*changed);
            // A new session takes a connected member over only from its own
            // address: from another, the member's session ends first.
            if (!sameSession && changed->m_nIPAddress != told->m_nIPAddress) {
                ASSERT_TRUE(Push(Leave(joinedOn)));
                DrainClassroomQueue();
            }
            ASSERT_TRUE(Push(changed));
            DrainClassroomQueue();
            EXPECT_EQ(m_repository->updates, ++updates);
            EXPECT_EQ(Info(member)->GetMCSId(), session);

            auto same = Join(sameSession ? session : ++session, changed->m_strMachineId, changed->m_strMachineName,
                             changed->m_nIPAddress);
            same->m_nMACAddress = changed->m_nMACAddress;
            same->m_strNickname = changed->m_strNickname;
            ASSERT_TRUE(Push(same));
            DrainClassroomQueue();
            EXPECT_EQ(m_repository->updates, updates) << "nothing the file keeps changed";
            EXPECT_EQ(Info(member)->GetMCSId(), session);
            told = same;
        }
        // Out of the way of the next round's member, which has the same name.
        Info(member)->SetMachineId("GONE");
        member->SetConnected(false);
    }

    // A member that is not connected joins, even on the session id it has kept.
    const auto away = AddMember({"M9", L"PC9", 1200, Ip(127, 0, 0, 9)});
    const std::size_t joins = m_events->Of("Join").size();
    ASSERT_TRUE(Push(Join(1200, "M9", L"PC9", Ip(127, 0, 0, 9))));
    ASSERT_TRUE(m_events->WaitFor("Join", joins + 1));
    EXPECT_TRUE(away->IsConnected());
}

}  // namespace
