// A class run by the controller with the real discovery engine and class
// connector, and simulated students on their own loopback addresses: asked
// in with the class code, invited, joined, their thumbnails at the sink,
// a container under its real sender, another computer's thumbnail connection
// closed, and the leave.
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "tests/manager/StartedControllerFixture.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/McsBuilders.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

using namespace orvel::test;
using namespace orvel::sim;
using std::chrono::milliseconds;

namespace {

const std::uint32_t kHeader[5] = {1, 2, 3, 4, 5};

std::string Lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A student computer: its discovery end, its session and its thumbnail connection.
struct SimComputer {
    SimComputer(const std::string& machineId, const std::u16string& name, const std::string& address, std::uint64_t node)
        : discovery({machineId, name}, address), session(node), address(address)
    {
        session.BindTo(address);
        thumbnails.BindTo(address);
    }
    // Connects to the session layer and sends the client information that
    // makes the teacher's join event.
    bool Join(std::uint16_t port, const std::string& machineId, const std::wstring& name)
    {
        if (!session.Enroll("127.0.0.1", port))
            return false;
        MachineInfo machine;
        machine.machineName = name;
        machine.userName = L"pupil";
        UserInfo user;
        user.machineId = machineId;
        return session.SendData(session.UserId(),
                                XcBlock(guidClientInfo, 0,
                                        TokenList().ClientInfo(session.UserId()).Machine(machine).User(user).Build(),
                                        true));
    }

    CSimDiscoveryStudent discovery;
    CSimStudent session;
    CSimThumbnailStudent thumbnails;
    std::string address;
};

class TeacherControllerEndToEndTest : public StartedControllerTest {};

TEST_F(TeacherControllerEndToEndTest, AStudentAsksInJoinsShowsItsScreenAndLeaves)
{
    SimComputer pc("M1", u"PC1", "127.0.0.2", 0x201);
    ASSERT_TRUE(pc.discovery.Open(m_data->discoveryPort));

    // Asked in with the code typed in lower case: invited at its address,
    // by its machine id, and no member until it joins.
    ASSERT_TRUE(pc.discovery.RequestConnection(Lower(m_classroom->GetClassroomCode()), "127.0.0.1"));
    const auto invited = [](const CSimDiscoveryStudent::Datagram& d) {
        const auto fields = ReadTeacherConnectRequest(d.bytes);
        return fields && fields->userMachineId == "M1";
    };
    ASSERT_TRUE(pc.discovery.WaitFor(kTeacherConnectRequest, invited, std::chrono::seconds(5)));
    EXPECT_EQ(MemberCount(), 0u);
    EXPECT_EQ(m_repository->updates, 0);

    // Joined: a member, connected, with its session's address, and saved.
    ASSERT_TRUE(pc.Join(m_data->connectorPort, "M1", L"PC1"));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    ASSERT_EQ(MemberCount(), 1u);
    const auto member = m_events->Of("Join")[0].user;
    EXPECT_TRUE(member->IsPersistent());
    EXPECT_EQ(m_repository->laterSaves, 1);
    EXPECT_TRUE(member->IsConnected());
    EXPECT_EQ(Info(member)->GetMCSId(), pc.session.UserId());
    EXPECT_EQ(Info(member)->GetIPAddress(), Ip(127, 0, 0, 2));

    // The thumbnail engine's request reaches the connected student.
    const auto request = NextCommand(pc.session, 0, std::chrono::seconds(5));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->innerType, MessageTypeCode(MessageType::COrvelMessageGetFrame));

    // Its thumbnail reaches the sink under its id, picture intact.
    ASSERT_TRUE(pc.thumbnails.Connect("127.0.0.1", m_data->thumbnailPort));
    ASSERT_TRUE(pc.thumbnails.Identify(pc.session.UserId()));
    ASSERT_TRUE(pc.thumbnails.Send(ThumbnailFrame(kHeader, {0xFF, 0xD8, 0x01, 0xFF, 0xD9})));
    ASSERT_TRUE(m_events->WaitFor("Thumbnail"));
    const auto thumbnail = m_events->Of("Thumbnail")[0];
    EXPECT_EQ(thumbnail.userId, member->GetId());
    ASSERT_TRUE(thumbnail.thumbnail->GetImageData());
    EXPECT_EQ(thumbnail.thumbnail->GetImageData()->GetSize(), 5u);

    // A live-view frame too: the engine hands its connection's address on,
    // and only with it does the frame find its student.
    ASSERT_TRUE(pc.thumbnails.Send(LiveViewFrame(1, 2, 3, 4, {{0, 0, 8, 8, {0xFF, 0xD8, 0xFF, 0xD9}}})));
    ASSERT_TRUE(m_events->WaitFor("LiveView"));
    EXPECT_EQ(m_events->Of("LiveView")[0].userId, member->GetId());
    EXPECT_EQ(m_events->Of("LiveView")[0].liveView->GetChunkCount(), 1u);

    // Leaving: reported, and the member stays on the list, not connected.
    ASSERT_TRUE(pc.session.SendLeave());
    ASSERT_TRUE(m_events->WaitFor("Leave"));
    EXPECT_EQ(m_events->Of("Leave")[0].user, member);
    EXPECT_FALSE(member->IsConnected());
    EXPECT_EQ(MemberCount(), 1u);
}

// A classroom without open enrolment: a computer refused for its code that
// joins the session anyway is sent away at once, with the reason of a
// refused join, and never reaches the application; its line is written once
// a minute however often it tries.
TEST_F(TeacherControllerEndToEndTest, AComputerWithoutTheCodeIsSentAwayAtItsJoin)
{
    LineLimiterClock clock;
    const std::string line = "CTeacherController::OnMsgStudentJoin - refused the join of PC1[127.0.0.2]: not a "
                             "member of the classroom, which has no open enrollment.";
    const auto lines = [&] {
        std::size_t n = 0;
        for (const auto& [level, text] : m_log.Lines())
            n += level == 2 && text.rfind(line, 0) == 0;
        return n;
    };

    SimComputer pc("M1", u"PC1", "127.0.0.2", 0x601);
    ASSERT_TRUE(pc.discovery.Open(m_data->discoveryPort));
    ASSERT_TRUE(pc.discovery.RequestConnection("ZZZZZZZZ", "127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] {
        return m_log.ContainsPrefix(1, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom "
                                       "code ZZZZZZZZ from PC1");
    }));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 2)
            clock.NextMinute();
        SimComputer again("M1", u"PC1", "127.0.0.2", 0x602 + attempt);
        ASSERT_TRUE(again.Join(m_data->connectorPort, "M1", L"PC1"));
        const auto bye = again.session.WaitFor(kDomainDisconnect, {}, std::chrono::seconds(5));
        ASSERT_TRUE(bye) << attempt;
        EXPECT_EQ(static_cast<std::uint32_t>(ReadDomainDisconnect(bye->body)->reason), 0xC065006Cu);
        DrainClassroomQueue();
        EXPECT_EQ(lines(), attempt == 2 ? 2u : 1u) << attempt;
    }
    EXPECT_TRUE(m_log.Contains(2, line + " (2 times since the last line)"));
    EXPECT_TRUE(m_events->Of("Join").empty());
    EXPECT_EQ(MemberCount(), 0u);
    EXPECT_EQ(m_repository->updates, 0);
}

TEST_F(TeacherControllerEndToEndTest, NoComputerSpeaksForAnotherStudent)
{
    m_classroom->SetOpenEnrollment(true);  // they join without asking
    SimComputer a("MA", u"PCA", "127.0.0.2", 0x301);
    SimComputer b("MB", u"PCB", "127.0.0.3", 0x302);
    ASSERT_TRUE(a.Join(m_data->connectorPort, "MA", L"PCA"));
    ASSERT_TRUE(b.Join(m_data->connectorPort, "MB", L"PCB"));
    ASSERT_TRUE(m_events->WaitFor("Join", 2));
    std::string idOf[2];
    for (const auto& join : m_events->Of("Join"))
        idOf[Info(join.user)->GetMCSId() == a.session.UserId() ? 0 : 1] = join.user->GetId();

    // B sends a container that names A as its sender: it is B's.
    auto container = MakeMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
    const std::uint8_t nickname[] = {'B', 0, 'o', 0};
    container->m_nType = eDataContainerNickname;
    container->SetData(sizeof nickname, nickname);
    ASSERT_TRUE(b.session.SendData(b.session.UserId(), Serialized(*container), a.session.UserId()));
    ASSERT_TRUE(m_events->WaitFor("DataContainer"));
    EXPECT_EQ(m_events->Of("DataContainer")[0].userId, idOf[1]);
    // The session layer's line names B's computer beside B's random id.
    EXPECT_TRUE(m_log.Contains(1, "COrvelMCSDomain::OnChannelSend - user " + std::to_string(b.session.UserId()) +
                                      " (PCB[127.0.0.3]) wrote ids other than its own; its own are used."));

    // B's thumbnail connection names itself A: it is closed at its naming,
    // and its frames are dropped. The line names A's computer as the teacher
    // took its join, beside its random id.
    ASSERT_TRUE(b.thumbnails.Connect("127.0.0.1", m_data->thumbnailPort));
    ASSERT_TRUE(b.thumbnails.Identify(a.session.UserId()));
    b.thumbnails.Send(ThumbnailFrame(kHeader, {0x0B}));  // it may be closed by now
    EXPECT_TRUE(b.thumbnails.WaitClosed(5000));
    EXPECT_TRUE(m_log.Contains(2, "COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail connection from "
                                  "127.0.0.3 names user " +
                                      std::to_string(a.session.UserId()) +
                                      " (PCA[127.0.0.2]), whose session is at 127.0.0.2; connection closed."));

    // A's own connection goes on, and only its frames reach the sink.
    ASSERT_TRUE(a.thumbnails.Connect("127.0.0.1", m_data->thumbnailPort));
    ASSERT_TRUE(a.thumbnails.Identify(a.session.UserId()));
    ASSERT_TRUE(a.thumbnails.Send(ThumbnailFrame(kHeader, {0x0A})));
    ASSERT_TRUE(m_events->WaitFor("Thumbnail"));
    const auto thumbnails = m_events->Of("Thumbnail");
    ASSERT_EQ(thumbnails.size(), 1u);
    EXPECT_EQ(thumbnails[0].userId, idOf[0]);
    EXPECT_EQ(thumbnails[0].thumbnail->GetImageData()->GetData()[0], 0x0A);
}

// Each refused join of a banned address is told once a minute, with how
// long the ban still runs: a newcomer behind the address of a dismissed
// computer is sent away too, and the teacher sees why.
TEST_F(TeacherControllerEndToEndTest, ABannedComputerIsSentAwayAtItsNextJoinAndNeverReachesTheApplication)
{
    LineLimiterClock clock;
    m_classroom->SetOpenEnrollment(true);  // they join without asking
    SimComputer pc("M1", u"PC1", "127.0.0.2", 0x401);
    ASSERT_TRUE(pc.Join(m_data->connectorPort, "M1", L"PC1"));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    m_controller->Dismiss("C1", m_events->Of("Join")[0].user->GetId(), 4);
    ASSERT_TRUE(pc.session.WaitFor(kDomainDisconnect));

    // Another computer behind the address joins; the teacher sends it away.
    const auto sentAway = [&](const std::string& machineId, const std::u16string& name, const std::wstring& wideName,
                              std::uint64_t node) {
        SimComputer computer(machineId, name, "127.0.0.2", node);
        if (!computer.Join(m_data->connectorPort, machineId, wideName))
            return false;
        const auto bye = computer.session.WaitFor(kDomainDisconnect, {}, std::chrono::seconds(5));
        DrainClassroomQueue();
        return bye && static_cast<std::uint32_t>(ReadDomainDisconnect(bye->body)->reason) == 0xC065007Eu;
    };
    const auto refusals = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (text.find(": its address is banned for ") != std::string::npos) {
                EXPECT_EQ(level, 2) << text;
                found.push_back(text);
            }
        return found;
    };
    const std::regex refused("CTeacherController::OnMsgStudentJoin - refused the join of (PC[0-9])\\[127\\.0\\.0\\.2\\]: "
                             "its address is banned for ([0-9]+) s more\\.(.*)");
    const auto expectRefusal = [&](const std::string& line, const std::string& name, const std::string& count) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, refused)) << line;
        EXPECT_EQ(match[1].str(), name);
        const int left = std::stoi(match[2].str());
        EXPECT_GT(left, 0) << line;
        EXPECT_LE(left, m_data->GetDismissTime()) << line;
        EXPECT_EQ(match[3].str(), count);
    };

    ASSERT_TRUE(sentAway("M1", u"PC1", L"PC1", 0x402));
    ASSERT_EQ(refusals().size(), 1u);
    expectRefusal(refusals()[0], "PC1", "");
    ASSERT_TRUE(sentAway("M2", u"PC2", L"PC2", 0x403));  // within the minute: untold
    EXPECT_EQ(refusals().size(), 1u);
    clock.NextMinute();
    ASSERT_TRUE(sentAway("M3", u"PC3", L"PC3", 0x404));
    ASSERT_EQ(refusals().size(), 2u);
    expectRefusal(refusals()[1], "PC3", " (2 times since the last line)");
    EXPECT_EQ(m_events->Of("Join").size(), 1u);
    EXPECT_EQ(MemberCount(), 0u);
}

TEST_F(TeacherControllerEndToEndTest, EveryStudentOfAStoppedClassReadsTheNoticeBeforeItsConnectionEnds)
{
    m_classroom->SetOpenEnrollment(true);  // they join without asking
    constexpr int kStudents = 50;
    std::vector<std::unique_ptr<SimComputer>> pcs;
    for (int i = 0; i < kStudents; ++i) {
        const std::string machine = "M" + std::to_string(i);
        const std::wstring name = L"PC" + std::to_wstring(i);
        pcs.push_back(std::make_unique<SimComputer>(machine, u"PC", "127.0.1." + std::to_string(i + 1), 0x500 + i));
        pcs.back()->session.SetReceiveBuffer(4096);
        ASSERT_TRUE(pcs.back()->Join(m_data->connectorPort, machine, name)) << i;
    }
    // Fifty students and megabytes behind some of them: on a busy machine,
    // under a sanitizer, each step may take many seconds. The bounds are
    // failure bounds only.
    constexpr std::chrono::seconds kSlowRunBound{60};
    ASSERT_TRUE(m_events->WaitFor("Join", kStudents, kSlowRunBound));

    // Some computers are busy and leave megabytes of the teacher's data
    // unread: their notices wait behind it when the class stops.
    std::vector<std::uint16_t> busy;
    for (int i = 0; i < kStudents; i += 10) {
        pcs[i]->session.PauseReading();
        busy.push_back(pcs[i]->session.UserId());
    }
    // A busy student must take its data in within the teacher's send
    // time-out once it reads again; through its small receive buffer a
    // sanitizer's build reads four megabytes in more than that, so there it
    // is left one, still more than its receive buffer and its window hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kContainers = 16;
#else
    constexpr int kContainers = 64;
#endif
    const std::vector<std::uint8_t> payload(64 * 1024, 0x5A);
    for (int n = 0; n < kContainers; ++n)
        ASSERT_TRUE(m_controller->SendDataContainer(busy, eDataContainerNickname, payload.data(),
                                                    static_cast<std::uint32_t>(payload.size())));

    // No feature manager runs here, so the stop reports the features it
    // could not reach; the students are dismissed all the same.
    m_controller->StopClassroom();
    for (int i = 0; i < kStudents; i += 10)
        pcs[i]->session.ResumeReading();
    for (int i = 0; i < kStudents; ++i) {
        const auto bye = pcs[i]->session.WaitFor(kDomainDisconnect, {}, kSlowRunBound);
        ASSERT_TRUE(bye) << "student " << i << " lost the notice";
        EXPECT_TRUE(pcs[i]->session.WaitClosed(kSlowRunBound)) << i;
    }
}

// A member whose session-layer id another session holds by now (its session
// ended, the id went to the next one, and its own leave has not been
// handled): what the teacher sends the member, a data container or a round
// of frame requests, is for the member's own session only, and the session
// that holds the id gets none of it.
TEST_F(TeacherControllerEndToEndTest, WhatTheTeacherSendsAMemberReachesNoOtherSessionOnItsId)
{
    m_classroom->SetOpenEnrollment(true);  // they join without asking
    SimComputer honest("MH", u"PCH", "127.0.0.3", 0x701);
    ASSERT_TRUE(honest.Join(m_data->connectorPort, "MH", L"PCH"));
    ASSERT_TRUE(m_events->WaitFor("Join"));
    // The session that holds the id now: it never joins.
    CSimStudent holder(0x702);
    holder.BindTo("127.0.0.2");
    ASSERT_TRUE(holder.Enroll("127.0.0.1", m_data->connectorPort));
    const std::uint16_t id = holder.UserId();
    // The member's join, as the connector told it, on the session that held the id before.
    auto join = MakeMessage<COrvelEventStudentJoin>(MessageType::COrvelEventStudentJoin);
    join->m_nMCSId = id;
    join->m_nSession = 0x5E55'1000'0000'0001ull;
    join->m_strMachineId = "MM";
    join->m_strMachineName = L"PCM";
    join->m_strUsername = L"pupil";
    join->m_nIPAddress = Ip(127, 0, 0, 2);
    ASSERT_TRUE(Push(join));
    ASSERT_TRUE(m_events->WaitFor("Join", 2));
    DrainClassroomQueue();

    // A container for both members reaches the honest one.
    const std::uint8_t nickname[] = {'H', 0, 'i', 0};
    ASSERT_TRUE(m_controller->SendDataContainer({id, honest.session.UserId()}, eDataContainerNickname, nickname,
                                                sizeof nickname));
    ASSERT_TRUE(NextChannelData(honest.session, std::chrono::seconds(30)));
    // Two rounds of frame requests after the join reach the honest member:
    // the first of them has gone out whole.
    ASSERT_TRUE(honest.session.JoinChannel(honest.session.UserId()));
    while (NextCommand(honest.session, 0, milliseconds(0)))
        ;
    for (int round = 0; round < 2; ++round) {
        const auto request = NextCommand(honest.session, 0, std::chrono::seconds(30));
        ASSERT_TRUE(request && request->innerType == MessageTypeCode(MessageType::COrvelMessageGetFrame)) << round;
    }

    // What the teacher sent the holder before its answer to a join came first.
    ASSERT_TRUE(holder.JoinChannel(id));
    EXPECT_FALSE(holder.Received(kChannelSend)) << "the session holding id " << id << " got what was meant for the "
                                                   "member named on it before";
}

}  // namespace
