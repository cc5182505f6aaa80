// Dismissal and the classroom user look-ups of the controller, with a class
// started on loopback and simulated students enrolled in its session layer:
// who is expelled with which reason, who leaves the features and the member
// list, what is saved, and how members are found.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/TeacherController.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/manager/RecordingClassroomEvents.h"
#include "tests/support/CountingClassroomManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/RecordingFeatureManager.h"

using namespace orvel::test;
using namespace std::chrono_literals;
using orvel::sim::CSimStudent;

namespace {

constexpr std::uint32_t kReasonStopped = 0xC065006C;
constexpr std::uint32_t kReasonMember = 0xC065007F;
constexpr std::uint32_t kReasonBanned = 0xC065007E;

class CDismissTeacherData : public CConnectorTeacherData {
public:
    std::uint16_t dismissTime = 180;
    std::uint16_t GetDismissTime() override { return dismissTime; }
};

class TeacherControllerDismissalTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_data->discoveryPort = FreeUdpPort();
        for (const char* id : {"C1", "C2"}) {
            std::shared_ptr<IOrvelEntityClassroom> classroom;
            ASSERT_TRUE(m_repository->CreateClassroom(classroom));
            classroom->SetId(id);
            ASSERT_TRUE(m_repository->AddClassroom(classroom));
        }
        m_controller = std::make_shared<CTeacherController>(m_data, m_events, m_repository);
        ASSERT_TRUE(m_controller->Start());
        ASSERT_TRUE(m_controller->StartClassroom("C1", m_features, m_classroom));
        // The report follows the stored state: cleared before it came, it
        // would turn up in the test.
        ASSERT_TRUE(WaitUntil([&] { return m_events->States().size() == 2; }));
        ASSERT_TRUE(m_controller->IsClassroomStarted());
        m_events->Clear();
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const auto& [level, text] : m_log.Lines())
                std::printf("log %d: %s\n", level, text.c_str());
        m_students.clear();
        if (m_controller)
            m_controller->Stop(true);
    }

    // A student computer in the session layer, from its own loopback address.
    CSimStudent& Enroll(std::uint8_t host)
    {
        m_students.push_back(std::make_unique<CSimStudent>(0x5000 + host));
        m_students.back()->BindTo("127.0.0." + std::to_string(host));
        EXPECT_TRUE(m_students.back()->Enroll("127.0.0.1", m_data->connectorPort));
        return *m_students.back();
    }
    // A member of `classroom` as admission leaves it: connected with its
    // session-layer id and the address its session connection came from.
    std::shared_ptr<IOrvelEntityUser> AddUser(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                                              const std::string& id, bool persistent, std::uint16_t mcsId = 0,
                                              std::uint32_t address = 0)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_repository->CreateUser(user));
        user->SetId(id);
        user->SetPersistent(persistent);
        user->SetConnected(mcsId != 0);
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMCSId(mcsId);
        info->SetIPAddress(address);
        EXPECT_TRUE(classroom->AddUser(user));
        return user;
    }
    std::shared_ptr<IOrvelEntityUser> AddStudent(CSimStudent& student, std::uint8_t host, const std::string& id,
                                                 bool persistent)
    {
        return AddUser(m_classroom, id, persistent, student.UserId(), Ip(127, 0, 0, host));
    }
    static std::optional<std::uint32_t> DisconnectReason(CSimStudent& student,
                                                         std::chrono::milliseconds timeout = 2s)
    {
        const auto packet = student.WaitFor(orvel::sim::kDomainDisconnect, {}, timeout);
        if (!packet)
            return std::nullopt;
        return static_cast<std::uint32_t>(orvel::sim::ReadDomainDisconnect(packet->body)->reason);
    }
    bool IsMember(const std::shared_ptr<IOrvelEntityClassroom>& classroom, const std::string& id)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        return classroom->GetUser(id, user);
    }
    static std::uint16_t McsId(const std::shared_ptr<IOrvelEntityUser>& user)
    {
        return std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->GetMCSId();
    }

    std::shared_ptr<CDismissTeacherData> m_data = std::make_shared<CDismissTeacherData>();
    std::shared_ptr<CRecordingClassroomEvents> m_events = std::make_shared<CRecordingClassroomEvents>();
    std::shared_ptr<CCountingClassroomManager> m_repository = std::make_shared<CCountingClassroomManager>();
    std::shared_ptr<CRecordingFeatureManager> m_features = std::make_shared<CRecordingFeatureManager>();
    std::shared_ptr<IOrvelEntityClassroom> m_classroom;
    std::shared_ptr<CTeacherController> m_controller;
    std::vector<std::unique_ptr<CSimStudent>> m_students;
};

TEST_F(TeacherControllerDismissalTest, TheTeacherDismissesAGuestAndAMemberEachWithItsReason)
{
    auto& guestPc = Enroll(5);
    auto& memberPc = Enroll(6);
    const auto guest = AddStudent(guestPc, 5, "G", false);
    const auto member = AddStudent(memberPc, 6, "M", true);

    EXPECT_TRUE(m_controller->Dismiss("C1", "G", 4));
    EXPECT_EQ(DisconnectReason(guestPc), kReasonBanned);
    EXPECT_TRUE(guest->IsDismissed());
    EXPECT_FALSE(IsMember(m_classroom, "G"));
    EXPECT_EQ(m_repository->saves, 0);

    EXPECT_TRUE(m_controller->Dismiss("C1", "M", 1));
    EXPECT_EQ(DisconnectReason(memberPc), kReasonMember);
    EXPECT_FALSE(IsMember(m_classroom, "M"));
    EXPECT_EQ(m_repository->saves, 1);
    EXPECT_EQ(m_repository->laterSaves, 1);  // the window's thread waits for no disk

    EXPECT_EQ(m_features->Removed(), (std::vector<std::string>{"G", "M"}));
    // The application learns of a dismissal from its own call, not from a leave.
    EXPECT_TRUE(m_events->Calls().empty());
}

// The window dismisses the students it has selected in one call, however
// many: the classroom is saved once for all of them, and the window's thread
// does not wait for that save. One that cannot be found stops none of the
// others.
TEST_F(TeacherControllerDismissalTest, DismissingManyStudentsAtOnceSavesTheClassroomOnceWithoutWaitingForTheDisk)
{
    auto& guestPc = Enroll(8);
    AddStudent(guestPc, 8, "G", false);
    std::vector<std::pair<std::string, int>> students{{"G", 4}, {"NOBODY", 1}};
    for (int i = 0; i < 50; ++i) {
        AddUser(m_classroom, "M" + std::to_string(i), true, 0, Ip(127, 1, 0, static_cast<std::uint8_t>(i)));
        students.emplace_back("M" + std::to_string(i), 1);
    }

    EXPECT_FALSE(m_controller->DismissStudents("C1", students));
    EXPECT_LOGGED(3, "CTeacherController::Dismiss - can't retrieve specified user.");
    EXPECT_EQ(DisconnectReason(guestPc), kReasonBanned);
    for (const auto& [id, reason] : students)
        EXPECT_FALSE(IsMember(m_classroom, id)) << id;
    EXPECT_EQ(m_repository->saves, 1);
    EXPECT_EQ(m_repository->laterSaves, 1);
}

TEST_F(TeacherControllerDismissalTest, DismissingFromAClassroomThatIsNotStartedOnlyTakesTheUserOffItsList)
{
    auto& pc = Enroll(7);
    std::shared_ptr<IOrvelEntityClassroom> other;
    ASSERT_TRUE(m_repository->GetClassroom("C2", other));
    // Same session-layer id as a student of the running class: nobody may be expelled.
    AddUser(other, "P", true, pc.UserId(), Ip(127, 0, 0, 7));
    AddUser(other, "Q", false, pc.UserId(), Ip(127, 0, 0, 7));
    AddStudent(pc, 7, "S", false);

    EXPECT_TRUE(m_controller->Dismiss("C2", "P", 1));
    EXPECT_TRUE(m_controller->Dismiss("C2", "Q", 4));
    EXPECT_FALSE(IsMember(other, "P"));
    EXPECT_FALSE(IsMember(other, "Q"));
    EXPECT_EQ(m_repository->saves, 1);
    EXPECT_TRUE(m_features->Removed().empty());
    EXPECT_FALSE(DisconnectReason(pc, 300ms));
    EXPECT_TRUE(IsMember(m_classroom, "S"));
}

TEST_F(TeacherControllerDismissalTest, WhatDismissRefuses)
{
    AddUser(m_classroom, "U", false);
    struct Case {
        const char* classroom;
        const char* user;
        const char* line;
    };
    const Case cases[] = {
        {"C9", "U", "CTeacherController::Dismiss - can't retrieve specified classroom."},
        {"C1", "X", "CTeacherController::Dismiss - can't retrieve specified user."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(m_controller->Dismiss(c.classroom, c.user, 4));
        EXPECT_LOGGED(3, c.line);
    }
    m_data.reset();
    EXPECT_FALSE(m_controller->Dismiss("C1", "U", 4));
    EXPECT_LOGGED(3, "CTeacherController::Dismiss - null teacher data");
    EXPECT_TRUE(IsMember(m_classroom, "U"));

    m_controller->Stop(true);
    EXPECT_FALSE(m_controller->Dismiss("C1", "U", 4));
    EXPECT_LOGGED(2, "CTeacherController::Dismiss - controller is not started.");
}

TEST_F(TeacherControllerDismissalTest, StoppingTheClassExpelsEveryoneAndKeepsOnlyTheMembers)
{
    auto& guestPc = Enroll(8);
    auto& memberPc = Enroll(9);
    AddStudent(guestPc, 8, "G", false);
    const auto member = AddStudent(memberPc, 9, "M", true);
    AddUser(m_classroom, "A", true);  // a member who never came

    ASSERT_TRUE(m_controller->StopClassroom());
    // The session layer goes down right after the expulsions and may close a
    // connection before its expulsion is written; what does arrive says
    // "class stopped".
    for (auto* pc : {&guestPc, &memberPc}) {
        const auto reason = DisconnectReason(*pc, 5s);
        if (reason)
            EXPECT_EQ(*reason, kReasonStopped);
        else
            EXPECT_TRUE(pc->WaitClosed());
    }
    EXPECT_FALSE(IsMember(m_classroom, "G"));
    EXPECT_TRUE(IsMember(m_classroom, "M"));
    EXPECT_TRUE(IsMember(m_classroom, "A"));
    EXPECT_FALSE(member->IsConnected());
    EXPECT_EQ(McsId(member), 0);
    EXPECT_EQ(m_repository->saves, 0);
}

TEST_F(TeacherControllerDismissalTest, AComputerThatLeavesIsTakenOutAndAnnouncedOnlyIfItWasConnected)
{
    const auto guest = AddUser(m_classroom, "G", false, 1101, Ip(127, 0, 0, 10));
    const auto member = AddUser(m_classroom, "M", true, 1102, Ip(127, 0, 0, 11));
    const auto absent = AddUser(m_classroom, "A", false, 0);
    std::dynamic_pointer_cast<IOrvelEntityInfo>(absent)->SetMCSId(1103);

    // The features and the application may call back into the controller:
    // nothing of it is locked while they run.
    std::vector<std::uint16_t> idsDuringRemoval;
    m_features->onRemove = [&] { m_controller->GetClassroomMCSIds(idsDuringRemoval); };

    EXPECT_FALSE(m_controller->DisconnectUserFromStartedClassroom(0));
    EXPECT_LOGGED(3, "CTeacherController::DisconnectUserFromStartedClassroom - invalid parameter.");
    EXPECT_TRUE(m_controller->DisconnectUserFromStartedClassroom(1999));
    EXPECT_TRUE(m_events->Calls().empty());

    EXPECT_TRUE(m_controller->DisconnectUserFromStartedClassroom(1101));
    EXPECT_FALSE(IsMember(m_classroom, "G"));
    EXPECT_EQ(m_events->Calls().size(), 1u);

    EXPECT_TRUE(m_controller->DisconnectUserFromStartedClassroom(1102));
    EXPECT_TRUE(IsMember(m_classroom, "M"));
    EXPECT_FALSE(member->IsConnected());
    EXPECT_EQ(m_events->Calls().size(), 2u);
    // The session layer gives the id to the next student: the member no longer answers to it.
    EXPECT_EQ(McsId(member), 0);
    std::shared_ptr<IOrvelEntityUser> found;
    EXPECT_FALSE(m_controller->GetClassroomUser(1102, found));
    EXPECT_FALSE(m_controller->GetClassroomUser(0, found));
    EXPECT_FALSE(found);

    EXPECT_TRUE(m_controller->DisconnectUserFromStartedClassroom(1103));
    EXPECT_FALSE(IsMember(m_classroom, "A"));
    EXPECT_EQ(m_events->Calls().size(), 2u);
    for (const auto& call : m_events->Calls())
        EXPECT_EQ(call.name, "Leave");
    EXPECT_EQ(m_features->Removed(), (std::vector<std::string>{"G", "M", "A"}));
    EXPECT_FALSE(idsDuringRemoval.empty());
}

TEST_F(TeacherControllerDismissalTest, ConnectedMembersAreListedAndFoundByTheirSessionId)
{
    AddUser(m_classroom, "A", false, 1201);
    AddUser(m_classroom, "B", true);
    AddUser(m_classroom, "C", true, 1203);
    std::vector<std::uint16_t> ids{7};
    EXPECT_TRUE(m_controller->GetClassroomMCSIds(ids));
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{7, 1201, 1203}));

    std::shared_ptr<IOrvelEntityUser> user;
    ASSERT_TRUE(m_controller->GetClassroomUser(1203, user));
    EXPECT_EQ(user->GetId(), "C");
    // Id 0 is nobody, although a member out of session carries it.
    EXPECT_FALSE(m_controller->GetClassroomUser(0, user));
    EXPECT_EQ(user->GetId(), "C");

    EXPECT_TRUE(m_controller->IsClassroomStarted(m_classroom));
    std::shared_ptr<IOrvelEntityClassroom> other;
    ASSERT_TRUE(m_repository->GetClassroom("C2", other));
    EXPECT_FALSE(m_controller->IsClassroomStarted(other));
    EXPECT_FALSE(m_controller->IsClassroomStarted(nullptr));
    EXPECT_LOGGED(3, "CTeacherController::IsClassroomStarted - invalid classroom parameter.");

    // The made-up session ids are unknown to the session layer: expelling them fails.
    m_controller->StopClassroom();
    EXPECT_FALSE(m_controller->GetClassroomMCSIds(ids));
    EXPECT_LOGGED(3, "CTeacherController::GetClassroomMCSIds - classroom is not started.");
    EXPECT_FALSE(m_controller->GetClassroomUser(1203, user));
    EXPECT_LOGGED(3, "CTeacherController::GetClassroomUser - classroom is not started.");
    EXPECT_FALSE(m_controller->GetStudent("ID-1", L"PC", std::nullopt));
    EXPECT_LOGGED(1, "CTeacherController::GetStudent - null started classroom.");
}

// A member's machine id is found from anywhere; a name only from the address
// kept for the member, unless the caller takes any address.
TEST_F(TeacherControllerDismissalTest, AStudentIsFoundByMachineIdOrElseByTheNameOfAMemberWithoutOneAtItsAddress)
{
    const auto withId = [&](const char* id, const std::string& machineId, const std::wstring& name,
                            std::uint32_t address) {
        auto user = AddUser(m_classroom, id, true, 0, address);
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineId(machineId);
        info->SetMachineName(name);
    };
    withId("U1", "ID-1", L"PC-ONE", Ip(127, 0, 0, 1));
    withId("U2", "", L"pc-Two", Ip(127, 0, 0, 2));
    withId("U3", "ID-3", L"PC-THREE", Ip(127, 0, 0, 3));
    withId("U4", "", L"\u00c9COLE", Ip(127, 0, 0, 4));
    withId("U5", "", L"PC-FIVE", 0);  // not yet looked up
    const std::optional<std::uint32_t> anywhere;
    struct Case {
        std::string machineId;
        std::wstring name;
        std::optional<std::uint32_t> from;
        const char* expected;  // user id, or empty for nobody
    };
    const Case cases[] = {
        {"ID-1", L"PC-THREE", Ip(127, 0, 0, 9), "U1"},  // the machine id decides, from anywhere
        {"ID-3", L"", anywhere, "U3"},
        {"OTHER", L"PC-TWO", Ip(127, 0, 0, 2), "U2"},  // A to Z fold
        {"", L"Pc-tWo", Ip(127, 0, 0, 2), "U2"},
        {"", L"PC-TWO", Ip(127, 0, 0, 9), ""},  // a name from another address names nobody
        {"", L"PC-TWO", anywhere, "U2"},
        {"", L"PC-FIVE", 0, ""},  // nor from no address, at a member without one
        {"", L"PC-FIVE", anywhere, "U5"},
        {"OTHER", L"PC-THREE", Ip(127, 0, 0, 3), ""},  // a member with a machine id is never found by name
        {"", L"PC-NONE", anywhere, ""},                 // an empty machine id names nobody
        {"", L"\u00e9cole", Ip(127, 0, 0, 4), ""},      // only A to Z fold
        {"id-1", L"", anywhere, ""},                    // machine ids are exact
    };
    for (const auto& c : cases) {
        const auto user = m_controller->GetStudent(c.machineId, c.name, c.from);
        EXPECT_EQ(user ? user->GetId() : std::string(), c.expected)
            << "case " << &c - cases;
    }
}

TEST(CompareIgnoreCase, FoldsOnlyAToZAndOrdersLikeTheStandardComparison)
{
    EXPECT_EQ(CompareIgnoreCase(std::string("AbC-09"), std::string("aBc-09")), 0);
    EXPECT_LT(CompareIgnoreCase(std::string("a"), std::string("B")), 0);
    EXPECT_GT(CompareIgnoreCase(std::string("Z"), std::string("a")), 0);
    EXPECT_LT(CompareIgnoreCase(std::string("ab"), std::string("AbC")), 0);
    EXPECT_NE(CompareIgnoreCase(std::string("\xC3\x89"), std::string("\xC3\xA9")), 0);
    // '[' and '{' sit just past 'Z' and 'z': neither folds onto the other.
    EXPECT_NE(CompareIgnoreCase(std::string("["), std::string("{")), 0);
    EXPECT_EQ(CompareIgnoreCase(std::wstring(L"Class-7B"), std::wstring(L"cLASS-7b")), 0);
    EXPECT_NE(CompareIgnoreCase(std::wstring(L"\u00c9"), std::wstring(L"\u00e9")), 0);
    EXPECT_NE(CompareIgnoreCase(std::wstring(L"\u0130"), std::wstring(L"i")), 0);
    EXPECT_GT(CompareIgnoreCase(std::wstring(L"b"), std::wstring(L"A")), 0);
}

}  // namespace
