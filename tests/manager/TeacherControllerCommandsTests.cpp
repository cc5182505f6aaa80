// What the teacher sends on its own initiative, seen from the students'
// side of the session layer: data containers, file transfers, the features'
// commands and wake-on-LAN, and the refusals before a class runs.
#include <sys/socket.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "command/FeatureId.h"
#include "command/RepositoryKind.h"
#include "command/features/OrvelFeatureBase.h"
#include "command/features/OrvelFeatureManagerImpl.h"
#include "command/manager/TeacherController.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelFixedMemStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageFileTransferStop.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "command/repository/OrvelEntityUserImpl.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/ApplicationEventSink.h"
#include "tests/support/TeacherAppData.h"

using namespace orvel::sim;
using namespace orvel::test;

namespace {

// A classroom user without the information face.
class CUserWithoutInfo : public COrvelEntityUserImpl {};

// A feature of another kind than the library's own.
class CForeignFeature : public IOrvelFeature {
public:
    // The id is one the library has a feature for, so when StartCommand refuses this object the
    // cause is its type and not its id.
    int GetFeatureId() const override { return eFeatureBlankScreen; }
    bool AddUser(const std::shared_ptr<IOrvelEntityUser>&) override { return false; }
    bool AddUsers(const std::list<std::shared_ptr<IOrvelEntityUser>>&) override { return false; }
    bool RemoveUser(const std::string&) override { return false; }
    bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>&) override { return false; }
    bool ClearUsers() override { return false; }
    bool GetUser(const std::string&, std::shared_ptr<IOrvelEntityUser>&) override { return false; }
    bool GetUsers(std::list<std::shared_ptr<IOrvelEntityUser>>&) override { return false; }
    bool Run() override { return false; }
    bool Stop() override { return false; }
    int GetState() const override { return eFeatureStopped; }
};

// Taking the bytes by value gives the storage a mutable buffer that lives until the load is over.
// The callers cast the result dynamically, so an unreadable message and one of another type both
// end as null and fail the same ASSERT_TRUE.
std::shared_ptr<COrvelMessageBase> Decode(Bytes bytes)
{
    COrvelFixedMemStorage storage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return COrvelMessageFactory::LoadMessage(storage);
}

// Runs a real controller on loopback against simulated students. StartClass has to come before
// AddStudent and AddUser: it starts the controller the students enroll with and fills m_classroom,
// which AddUser dereferences.
class TeacherControllerCommandsTest : public LoggedTest {
protected:
    // The destructor body runs before any member is destroyed, so the students, the event sink and
    // the repository still exist while the controller stops. It also covers a test that ended
    // early.
    ~TeacherControllerCommandsTest() override { m_controller->Stop(true); }

    // Returns void because the ASSERT_ macros can be used only in void functions; the helpers
    // below that return a value use EXPECT_ for the same reason.
    void StartClass()
    {
        // The refusal test has already started the controller when it gets here, so a second Start
        // must answer true as well.
        ASSERT_TRUE(m_controller->Start());
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        ASSERT_TRUE(m_repository->CreateClassroom(classroom));
        ASSERT_TRUE(m_repository->AddClassroom(classroom));
        // The object handed back in m_classroom is the one the tests add users to; the local one
        // serves to create the entry and give its id.
        ASSERT_TRUE(m_controller->StartClassroom(classroom->GetId(), m_features, m_classroom));
        // The operations are refused while no class is started, so a test that went on before this
        // report could meet that refusal instead of the answer it checks.
        ASSERT_TRUE(m_events->WaitForState(ClassroomState::Started));
        // Comes last because m_classroom is null until StartClassroom has filled it.
        m_features->SetContext(m_classroom, nullptr);
    }

    // A student enrolled in the session layer and listed on the classroom
    // under its session id.
    std::shared_ptr<IOrvelEntityUser> AddStudent(std::uint64_t node)
    {
        // Held by pointer so that a reference a test keeps to one student stays valid when the
        // vector grows with the next.
        m_students.push_back(std::make_unique<CSimStudent>(node));
        EXPECT_TRUE(m_students.back()->Enroll("127.0.0.1", m_data->connectorPort));
        // The session id exists only once the enrollment is through, so the user is listed after
        // it.
        return AddUser(m_students.back()->UserId());
    }
    // A session id of 0 lists a user without a session. The user is still marked connected, so a
    // command that leaves it out does so for the id and not for the flag.
    std::shared_ptr<IOrvelEntityUser> AddUser(std::uint16_t sessionId)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_repository->CreateUser(user));
        std::dynamic_pointer_cast<IOrvelEntityInfo>(user)->SetMCSId(sessionId);
        user->SetConnected(true);
        m_classroom->AddUser(user);
        return user;
    }
    std::shared_ptr<IOrvelFeature> Feature(int id)
    {
        std::shared_ptr<IOrvelFeature> feature;
        EXPECT_TRUE(m_features->CreateFeature(id, feature));
        return feature;
    }
    // The command the student receives once it joins and confirms the
    // channel it is admitted to.
    std::optional<ReceivedCommand> AcceptCommand(CSimStudent& student, std::uint16_t* channel = nullptr)
    {
        // The order is fixed: admit, join, confirmation, and only then the command. The result is
        // empty if no admit comes, the join fails or no command follows. Later commands of the
        // same run arrive on the same channel without a new admit, which is why a caller may ask
        // for its id.
        const auto admit = NextAdEx(student, kChannelAdmit);
        if (!admit || !student.JoinChannel(admit->channelId, 1001))
            return std::nullopt;
        if (channel)
            *channel = admit->channelId;
        student.SendData(admit->channelId, Confirmation());
        return NextCommand(student, admit->channelId);
    }

    std::shared_ptr<CTeacherAppData> m_data = std::make_shared<CTeacherAppData>();
    std::shared_ptr<CApplicationEventSink> m_events = std::make_shared<CApplicationEventSink>();
    std::shared_ptr<IOrvelClassroomManager> m_repository = CreateClassroomManager(eRepositoryInMemory);
    std::shared_ptr<COrvelFeatureManagerImpl> m_features = std::make_shared<COrvelFeatureManagerImpl>();
    // Members are initialised in the order they are declared, so the data, the events and the
    // repository have to stay above the controller that is built from them.
    std::shared_ptr<CTeacherController> m_controller =
        std::make_shared<CTeacherController>(m_data, m_events, m_repository);
    std::shared_ptr<IOrvelEntityClassroom> m_classroom;
    // In the order of the AddStudent calls; tests index it, and index lists of their own, by that
    // order.
    std::vector<std::unique_ptr<CSimStudent>> m_students;
};

// One row of the refusal table. The call takes the controller as an argument, so the same rows can
// be run again in another state of it.
struct Operation {
    const char* prefix;  // the operation's name in its refusals
    std::function<bool(CTeacherController&)> call;
};

// Goes through three states: not started, started without a class, and with a class running. The
// first two refuse every row of the table, each with its own wording, and the last lets a call
// through.
TEST_F(TeacherControllerCommandsTest, EveryOperationIsRefusedUntilTheControllerRunsAStartedClass)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    // Made before StartClass, so before the feature manager has its context; it only has to be an
    // object that the refused calls can be given.
    const auto feature = Feature(eFeatureBlankScreen);
    // The arguments are not what is refused. StopCommand gets a feature without users, which in a
    // running class is logged as an invalid selection, yet here the line about the state is
    // expected.
    const Operation operations[] = {
        {"SendDataContainer", [](CTeacherController& c) { return c.SendDataContainer({1}, 2, "x", 1); }},
        {"StartSendFileTransfer", [](CTeacherController& c) { return c.StartSendFileTransfer({1}, L"/f", 1); }},
        {"StartReceiveFileTransfer", [](CTeacherController& c) { return c.StartReceiveFileTransfer({1}, L"f", 1); }},
        {"StopFileTransferSend", [](CTeacherController& c) { return c.StopFileTransferSend({1}); }},
        {"StopFileTransferReceive", [](CTeacherController& c) { return c.StopFileTransferReceive({1}); }},
        {"StartCommand", [&](CTeacherController& c) { return c.StartCommand(feature, {}); }},
        {"StopCommand", [&](CTeacherController& c) { return c.StopCommand(feature); }},
        {"SetThumbnailSize", [](CTeacherController& c) { return c.SetThumbnailSize(160, 120); }},
    };
    for (const auto& operation : operations) {
        // Emptied for each row, so the line found below was written by this call.
        m_log.Clear();
        EXPECT_FALSE(operation.call(*m_controller));
        EXPECT_LOGGED(2, std::string("CTeacherController::") + operation.prefix + " - controller is not started.");
    }
    // Start alone leaves the classroom state at Stopped, which is what the second wording reports.
    ASSERT_TRUE(m_controller->Start());
    for (const auto& operation : operations) {
        m_log.Clear();
        EXPECT_FALSE(operation.call(*m_controller));
        EXPECT_LOGGED(2, std::string("CTeacherController::") + operation.prefix +
                             " - classroom is not started [current state is Stopped].");
    }
    StartClass();
    // Of the operations in the table this one needs neither a student nor a feature, so it can
    // succeed in an empty class.
    EXPECT_TRUE(m_controller->SetThumbnailSize(160, 120));
}

TEST_F(TeacherControllerCommandsTest, ADataContainerReachesEachListedStudentOnItsOwnChannel)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    StartClass();
    AddStudent(0xA1);
    AddStudent(0xA2);
    // Two UTF-16 units make the 4 bytes passed as the size below; the terminating zero is left
    // out.
    const char16_t link[] = u"hi";
    ASSERT_TRUE(m_controller->SendDataContainer({m_students[0]->UserId(), m_students[1]->UserId()},
                                                eDataContainerPushLink, link, 4));
    for (auto& student : m_students) {
        const auto packet = NextChannelData(*student);
        ASSERT_TRUE(packet);
        const auto send = ReadChannelSend(packet->body);
        // The channel carries the student's own session id, and nothing had to be joined for it,
        // unlike the channels of the commands.
        EXPECT_EQ(send->channelId, student->UserId());
        // The last two groups follow from the call: the size 4 as a 32-bit number, low byte first,
        // then h and i as 68 00 and 69 00. With no data, further down, the size reads 0 and
        // nothing comes after it.
        EXPECT_EQ(send->data, Hex("39 02 | 02 00 00 00 | 04 00 00 00 | 68 00 69 00"));
    }
    // Nobody listed, or nothing to carry: still the connector's to answer.
    EXPECT_TRUE(m_controller->SendDataContainer({}, eDataContainerPushLink, link, 4));
    EXPECT_TRUE(m_controller->SendDataContainer({m_students[0]->UserId()}, eDataContainerPushLink, nullptr, 0));
    // This read also shows that the empty selection reached nobody: had the link gone to this
    // student, it would be the next packet here and its four bytes would fail the comparison.
    const auto empty = NextChannelData(*m_students[0]);
    ASSERT_TRUE(empty);
    EXPECT_EQ(ReadChannelSend(empty->body)->data, Hex("39 02 | 02 00 00 00 | 00 00 00 00"));
}

TEST_F(TeacherControllerCommandsTest, FileTransfersStartAndStopInTheirOwnDirection)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    StartClass();
    AddStudent(0xB1);
    auto& student = *m_students[0];
    const std::vector<std::uint16_t> ids{student.UserId()};
    // Sending and collecting go through the same steps, so they differ only in this table. The
    // stop takes its users as an argument because it is called with an empty selection first and
    // with the real one after.
    struct Direction {
        std::function<bool()> start;
        std::function<bool(const std::vector<std::uint16_t>&)> stop;
        FileTransferOperation started;
        FileTransferOperation stopped;
        const char* refusal;
    } directions[] = {
        {[&] { return m_controller->StartSendFileTransfer(ids, L"/srv/lesson \u00e9.pdf", 41); },
         [&](const auto& users) { return m_controller->StopFileTransferSend(users); },
         FileTransferOperation::eSendStart, FileTransferOperation::eSendStop,
         "CTeacherController::StopFileTransferSend - invalid selection."},
        {[&] { return m_controller->StartReceiveFileTransfer(ids, L"essay \u00e9.txt", 42); },
         [&](const auto& users) { return m_controller->StopFileTransferReceive(users); },
         FileTransferOperation::eCollectStart, FileTransferOperation::eCollectStop,
         "CTeacherController::StopFileTransferReceive - invalid selection."},
    };
    for (const auto& direction : directions) {
        ASSERT_TRUE(direction.start());
        // Kept for the stop, which arrives on the channel its start was admitted to. The next
        // direction is a new start and brings an admit of its own.
        std::uint16_t channel = 0;
        const auto command = AcceptCommand(student, &channel);
        ASSERT_TRUE(command);
        const auto start = std::dynamic_pointer_cast<COrvelMessageFileTransferStart>(Decode(command->inner));
        ASSERT_TRUE(start);
        EXPECT_EQ(start->m_eOperation, direction.started);
        // A send carries the whole path, a collection only a file name, each in its own field. The
        // accented letter shows that text beyond ASCII survives the encoding, and the different
        // ids 41 and 42 would show one transfer's data turning up in the other.
        if (direction.started == FileTransferOperation::eSendStart) {
            EXPECT_EQ(start->m_strFullPath, L"/srv/lesson \u00e9.pdf");
            EXPECT_EQ(start->m_nTransferId, 41);
        } else {
            EXPECT_EQ(start->m_strFileName, L"essay \u00e9.txt");
            EXPECT_EQ(start->m_nTransferId, 42);
        }

        // An empty selection is an error even while a transfer runs, and the stop with the real
        // ids must still get through after it.
        EXPECT_FALSE(direction.stop({}));
        EXPECT_LOGGED(3, direction.refusal);
        ASSERT_TRUE(direction.stop(ids));
        const auto stop = NextCommand(student, channel);
        ASSERT_TRUE(stop);
        const auto stopMessage = std::dynamic_pointer_cast<COrvelMessageFileTransferStop>(Decode(stop->inner));
        ASSERT_TRUE(stopMessage);
        EXPECT_EQ(stopMessage->m_eOperation, direction.stopped);
    }
}

// Each student of the selection gets the command once; an entry that names
// nobody, a student without a session and a second listing are left out.
TEST_F(TeacherControllerCommandsTest, ACommandGoesOnceToEachStudentWithASession)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    StartClass();
    const auto a = AddStudent(0xC1);
    const auto b = AddStudent(0xC2);
    const auto absent = AddUser(0);
    const auto feature = Feature(eFeatureBlankScreen);
    // Six entries make two commands: the first a and b are served, while the null, the second a,
    // the user without a session and the one without information are each skipped with a line.
    // With b at the end, a skipped entry that ended the walk would leave it without its command.
    ASSERT_TRUE(m_controller->StartCommand(
        feature, {a, nullptr, a, absent, std::make_shared<CUserWithoutInfo>(), b}));
    EXPECT_LOGGED(3, "CTeacherController::StartCommand - invalid user object in selection.");
    EXPECT_LOGGED(3, "CTeacherController::StartCommand - can't get info object.");
    EXPECT_LOGGED(2, "CTeacherController::StartCommand - user without session id skipped.");
    EXPECT_LOGGED(2, "CTeacherController::StartCommand - duplicate session id " +
                         std::to_string(m_students[0]->UserId()) + " skipped.");

    // channels[i] belongs to m_students[i]; the stops at the end are looked for by that pairing.
    std::vector<std::uint16_t> channels;
    for (auto& student : m_students) {
        // Each is admitted once, told of itself alone.
        const auto admit = NextAdEx(*student, kChannelAdmit);
        ASSERT_TRUE(admit);
        EXPECT_EQ(admit->users, std::vector<std::uint16_t>{student->UserId()});
        ASSERT_TRUE(student->JoinChannel(admit->channelId, 1001));
        student->SendData(admit->channelId, Confirmation());
        const auto command = NextCommand(*student, admit->channelId);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->innerType, MessageTypeCode(MessageType::COrvelMessageBlankScreenImage));
        channels.push_back(admit->channelId);
        // A second command caused by the repeated entry would arrive within this wait. The admit
        // is then checked without waiting, since the time has already been given.
        EXPECT_FALSE(NextCommand(*student, admit->channelId, std::chrono::milliseconds(200)));
        EXPECT_FALSE(NextAdEx(*student, kChannelAdmit, std::chrono::milliseconds(0)));
    }

    // The stop goes to the users the feature holds.
    EXPECT_FALSE(m_controller->StopCommand(nullptr));
    // A missing feature is logged at level 3. The same words at level 1 stand for a feature that
    // merely has no users left.
    EXPECT_LOGGED(3, "CTeacherController::StopCommand - invalid selection.");
    // StopCommand is given no selection, so the test enters the students in the feature itself
    // before it stops the run.
    ASSERT_TRUE(feature->AddUsers({a, b}));
    ASSERT_TRUE(m_controller->StopCommand(feature));
    for (std::size_t i = 0; i < m_students.size(); ++i) {
        const auto stop = NextCommand(*m_students[i], channels[i]);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->innerType, MessageTypeCode(MessageType::COrvelMessageBlankScreenStop));
    }
}

// A run outlives its students: the teacher's stop after they all left is an
// ordinary one, and is written as such.
TEST_F(TeacherControllerCommandsTest, StoppingARunWhoseStudentsAllLeftIsNoError)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    StartClass();
    const auto a = AddStudent(0xD4);
    const auto feature = Feature(eFeatureBlankScreen);
    ASSERT_TRUE(feature->AddUsers({a}));
    ASSERT_TRUE(m_controller->StartCommand(feature, {a}));
    ASSERT_TRUE(AcceptCommand(*m_students[0]));
    ASSERT_TRUE(feature->RemoveUser(a));  // the student left

    // Leaves only the lines of the stop for the level check below.
    m_log.Clear();
    // The answer is still false, as there was nobody to send to; what differs from a real error is
    // the level of the line.
    EXPECT_FALSE(m_controller->StopCommand(feature));
    EXPECT_LOGGED(1, "CTeacherController::StopCommand - invalid selection.");
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_LT(level, 3) << text;
}

TEST_F(TeacherControllerCommandsTest, OnlyTheLibrarysFeaturesWithAMessageStartACommand)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    StartClass();
    const auto a = AddStudent(0xD1);
    EXPECT_FALSE(m_controller->StartCommand(std::make_shared<CForeignFeature>(), {a}));
    EXPECT_LOGGED(3, "CTeacherController::StartCommand - invalid feature base object.");
    // The library's own base type passes the check that stopped the foreign feature, but it yields
    // no message to send, so the refusal comes one step later.
    EXPECT_FALSE(m_controller->StartCommand(std::make_shared<COrvelFeatureBase>(nullptr, m_classroom), {a}));
    EXPECT_LOGGED(3, "CTeacherController::StartCommand - invalid command message object.");
    // One wait covers both refusals: neither may have let the student into a channel.
    EXPECT_FALSE(m_students[0]->Received(kChannelAdmit, std::chrono::milliseconds(200)));
}

// A running feature may have nothing to start (a showcase whose presenter
// left) while students keep joining, each join a start: the line is written
// once a minute, with how often it came since.
TEST_F(TeacherControllerCommandsTest, AFeatureWithNothingToStartWritesItsLineOnceAMinute)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    // The test moves this clock with NextMinute, so no real minute has to pass.
    LineLimiterClock clock;
    StartClass();
    const auto a = AddStudent(0xD1);
    const auto empty = std::make_shared<COrvelFeatureBase>(nullptr, m_classroom);
    const std::string line = "CTeacherController::StartCommand - invalid command message object.";
    // Matches by beginning, since a line that reports repeats has the count added at its end.
    const auto written = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : m_log.Lines())
            if (text.rfind(line, 0) == 0)
                found.push_back(text);
        return found;
    };
    // The first call writes the line and the other 999 write nothing. The call after the minute
    // counts itself too, 999 + 1, hence the 1000 in its line. Only the writing is limited: the
    // answer is false each time.
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(m_controller->StartCommand(empty, {a}));
    EXPECT_EQ(written(), std::vector<std::string>{line});
    clock.NextMinute();
    EXPECT_FALSE(m_controller->StartCommand(empty, {a}));
    EXPECT_EQ(written(), (std::vector<std::string>{line, line + " (1000 times since the last line)"}));
}

// Sleeping computers have no session: the students themselves go to the
// connector, whatever their session id.
TEST_F(TeacherControllerCommandsTest, WakeOnLANWakesTheSelectedComputersWithoutSessions)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(9);
    // Bound before the command is sent, so the datagram waits in the socket until recv asks for
    // it. Port 9 is a customary target for wake-on-LAN.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{2, 0};
    // Without a packet recv gives up after 2 seconds and returns -1, which fails the size check
    // instead of hanging the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    StartClass();
    const auto sleeping = AddUser(0);
    // Six different bytes, so a wrong byte order cannot go unnoticed.
    std::dynamic_pointer_cast<IOrvelEntityInfo>(sleeping)->SetMACAddress(0x0000'0A0B'0C0D'0E0Full);
    ASSERT_TRUE(m_controller->StartCommand(Feature(eFeatureWakeOnLAN), {sleeping}));
    std::uint8_t packet[200];
    // A wake-on-LAN packet is 6 bytes of FF and then the address 16 times: 6 + 16 * 6 = 102. The
    // buffer is larger, so a packet that is too long shows its size instead of being cut to fit.
    ASSERT_EQ(recv(fd, packet, sizeof packet, 0), 102);
    EXPECT_EQ(std::count(packet, packet + 6, 0xFF), 6);
    const std::uint8_t mac[6] = {0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A};  // low byte first
    EXPECT_TRUE(std::equal(mac, mac + 6, packet + 6));
    // The session check that leaves such a user out of other commands must not be applied to this
    // feature.
    EXPECT_NOT_LOGGED("CTeacherController::StartCommand - user without session id skipped.");
    close(fd);
}

}  // namespace
