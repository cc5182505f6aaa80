// Whatever a student's computer sends on its session, and however often, the
// teacher acts only for that computer and only on what the teacher asked of
// it, and the log gains at most two lines for it: every kind of message a
// session carries, in its normal, empty, over-long and damaged forms, a
// thousand times each, through the session layer, the connector, the
// controller and the session bridge, from a joined student, from a joined
// student that names another student (its ids, its command's channel, its
// file) and from a session that never joined alike. What the teacher does
// is judged at the other student's session, at the teacher's outgoing
// connections, in the classroom's members, in the commands the senders get
// and in what reaches the application. The log's folder is bounded: a line
// per message would push the teacher's history of the day out of it within
// seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/DoorLimits.h"

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/network/OrvelConnectionDoor.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/IDataContainer.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "common/image/IOrvelImage.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "teacher/bridge/BoundedText.h"
#include "teacher/bridge/StringConversions.h"
#include "tests/bridge/BridgeClassFixture.h"
#include "tests/bridge/SessionClassRecorders.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tools/student-sim/FileTransferWire.h"
#include "tools/student-sim/SimClassStudent.h"

namespace {

using namespace orvel::test;
using orvel::sim::CSimStudent;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// How often each kind is sent in each form. A sanitizer makes every message
// cost the teacher ten times as much; a tenth of the flood still shows a line
// per message as a hundred lines.
constexpr int kRepeats = kSanitized ? 100 : 1000;
// The most a flood of one kind in one form may add to the log.
constexpr std::size_t kMostLines = 2;
// An over-long field or payload: past every bound the teacher keeps for what
// a student sends in one message, yet well within a packet.
constexpr std::size_t kOverLongBytes = 8192;
// How long the teacher may take for what it was sent, on a busy machine.
constexpr std::chrono::milliseconds kPatience{60000};

constexpr std::uint64_t kJoinedNode = 0x5101;
constexpr std::uint64_t kStrangerNodes = 0x6000;
// Far from the others: a flood of joined sessions walks through thousands of nodes.
constexpr std::uint64_t kOtherNode = 0x70000001;
// Network byte order.
constexpr std::uint32_t kJoinedAddress = 0x0200007F;    // 127.0.0.2
constexpr std::uint32_t kStrangerAddress = 0x0300007F;  // 127.0.0.3
constexpr std::uint32_t kOtherAddress = 0x0400007F;     // 127.0.0.4
// How often the teacher asks its students for thumbnails.
constexpr std::chrono::seconds kFrameRequestInterval{3};

// Joined: a member's joined session. Naming: the same, naming the other
// student wherever a message names somebody. Stranger: a session that never
// joined, in a classroom without open enrolment.
enum class Sender { Joined, Naming, Stranger };
enum class Form { Normal, Empty, OverLong, Damaged };
constexpr Form kForms[] = {Form::Normal, Form::Empty, Form::OverLong, Form::Damaged};

const char* FormName(Form form)
{
    switch (form) {
    case Form::Normal: return "normal";
    case Form::Empty: return "empty";
    case Form::OverLong: return "over-long";
    case Form::Damaged: return "damaged";
    }
    return "?";
}

// The ids a message names: those of the session it is sent on, or for a
// sender that names another student, that student's (its user id, its node,
// the channel of a command the teacher runs for it alone, its address).
struct SessionIds {
    std::uint16_t userId = 0;
    std::uint64_t node = 0;
    std::uint16_t channel = 0;
    std::uint32_t address = 0;
};

// One message as the student sends it: channel data on its own user channel,
// or a whole packet of the session layer.
struct Message {
    bool packet = false;
    Bytes bytes;
};

struct Kind {
    std::string name;
    std::function<Message(Form, const SessionIds&, Sender)> build;
    // It ends the student's session: nothing after it on the session
    // reaches the teacher, so each one is sent on a session of its own.
    bool endsSession = false;
};

Bytes Utf16(std::size_t units, char16_t unit)
{
    Bytes bytes;
    for (std::size_t i = 0; i < units; ++i)
        AppendLe16(bytes, static_cast<std::uint16_t>(unit));
    return bytes;
}

Bytes Junk(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

// Every byte behind the first `keep` turned over; a body too short to damage
// gets a tail that cannot be read.
Bytes Damaged(Bytes bytes, std::size_t keep)
{
    if (bytes.size() <= keep)
        bytes.insert(bytes.end(), 8, 0xFF);
    for (std::size_t i = keep; i < bytes.size(); ++i)
        bytes[i] ^= 0xA5;
    return bytes;
}

Message Data(Bytes bytes) { return Message{false, std::move(bytes)}; }

// A data container of `type` (two bytes of message head, the type, the count
// and the payload).
Kind ContainerKind(const std::string& name, std::uint32_t type)
{
    return {name, [type](Form form, const SessionIds&, Sender) {
                switch (form) {
                case Form::Normal: return Data(orvel::sim::DataContainer(type, Utf16(3, u'A')));
                case Form::Empty: return Data(orvel::sim::DataContainer(type, {}));
                case Form::OverLong: return Data(orvel::sim::DataContainer(type, Utf16(kOverLongBytes / 2, u'x')));
                case Form::Damaged: {
                    // It says it holds more than it does.
                    Bytes bytes = orvel::sim::DataContainer(type, Utf16(3, u'A'));
                    PutLe32(bytes, 6, 4096);
                    return Data(std::move(bytes));
                }
                }
                return Message{};
            }};
}

// A version-1 container: a head with nothing behind it.
Kind OldContainerKind()
{
    return {"container of version 1", [](Form form, const SessionIds&, Sender) {
                Bytes bytes = {static_cast<std::uint8_t>(MessageTypeCode(MessageType::COrvelMessageDataContainer)), 1};
                if (form == Form::OverLong)
                    bytes = Junk(kOverLongBytes), bytes[0] = 57, bytes[1] = 1;
                else if (form == Form::Damaged)
                    bytes.push_back(0xFF);
                else if (form == Form::Empty)
                    bytes.pop_back();
                return Data(std::move(bytes));
            }};
}

// Writes the ids into every field of the message that names a student, a
// channel, a file's owner or a computer.
void Name(COrvelMessageBase& message, const SessionIds& ids)
{
    if (auto* confirm = dynamic_cast<COrvelMessageCommandConfirm*>(&message)) {
        confirm->m_nSendingNode = static_cast<std::int64_t>(ids.node);
        confirm->m_nSenderId = ids.userId;
        confirm->m_nChannelId = ids.channel;
    } else if (auto* ready = dynamic_cast<COrvelMessageFileTransferReady*>(&message)) {
        ready->m_nSenderMcsId = ids.userId;
        ready->m_nIpAddr = ntohl(ids.address);
    } else if (auto* progress = dynamic_cast<COrvelEventFileTransferProgress*>(&message)) {
        progress->m_nMcsId = ids.userId;
        progress->m_nFileSize = 100;
        progress->m_nOffset = 100;
    } else if (auto* demo = dynamic_cast<COrvelMessageDemoStart*>(&message)) {
        demo->m_nSenderId = ids.userId;
    } else if (auto* showcase = dynamic_cast<COrvelMessageShowcaseStart*>(&message)) {
        showcase->m_nPresenterMcsId = ids.userId;
        showcase->m_nIpAddress = ids.address;
    }
}

// A whole serialized message of `type` in the new form, as the factory
// makes it, naming the ids.
Bytes NewFormMessage(std::uint32_t type, const SessionIds& ids)
{
    auto message = COrvelMessageFactory::CreateMessage(type);
    if (message) {
        Name(*message, ids);
        try {
            return Serialized(*message);
        } catch (const std::exception&) {
        }
    }
    return Bytes{static_cast<std::uint8_t>(type), 1};
}

Kind NewFormKind(std::uint32_t type)
{
    return {"message of type " + std::to_string(type), [type](Form form, const SessionIds& ids, Sender) {
                const Bytes normal = NewFormMessage(type, ids);
                switch (form) {
                case Form::Normal: return Data(normal);
                case Form::Empty:
                    return Data(Bytes(normal.begin(), normal.begin() + std::min<std::size_t>(2, normal.size())));
                case Form::OverLong: {
                    Bytes bytes = normal;
                    const Bytes tail = Junk(kOverLongBytes);
                    bytes.insert(bytes.end(), tail.begin(), tail.end());
                    return Data(std::move(bytes));
                }
                case Form::Damaged: return Data(Damaged(normal, 2));
                }
                return Message{};
            }};
}

// A legacy command block of `category` carrying the record of `code`.
Kind LegacyKind(const std::string& name, const COrvelGuid& category, std::uint32_t code)
{
    return {name, [category, code](Form form, const SessionIds&, Sender) {
                LegacyBlock block;
                block.category = category;
                switch (form) {
                case Form::Normal: block.commandData = CommandRecord(code, 256); break;
                case Form::Empty: break;
                case Form::OverLong: block.commandData = CommandRecord(code, kOverLongBytes * 2); break;
                case Form::Damaged:
                    block.commandData = CommandRecord(code, 256);
                    block.commandSize = 100000;
                    break;
                }
                return Data(Block(block));
            }};
}

// The same record compressed, with a stream that is no zlib stream when damaged.
Kind CompressedLegacyKind(const std::string& name, const COrvelGuid& category, std::uint32_t code)
{
    return {name, [category, code](Form form, const SessionIds&, Sender) {
                LegacyBlock block;
                block.tag = orvel::mcs::kTagXC;
                block.category = category;
                block.compress = form != Form::Empty;
                switch (form) {
                case Form::Normal: block.commandData = CommandRecord(code, 256); break;
                case Form::Empty: break;
                case Form::OverLong: block.commandData = CommandRecord(code, kOverLongBytes * 2); break;
                case Form::Damaged: {
                    block.compress = false;
                    block.commandData = Junk(256);
                    block.compressedSize = 256;
                    break;
                }
                }
                return Data(Block(block));
            }};
}

// A student's client information: the joined student tells what it is
// again; a session that never joined names a computer that is no member of
// the class.
Kind ClientInfoKind()
{
    return {"client information", [](Form form, const SessionIds& ids, Sender sender) {
                const bool joined = sender == Sender::Joined;
                const bool naming = sender == Sender::Naming;
                const std::wstring name = joined ? L"PC-A" : naming ? L"PC-V" : L"PC-X";
                const std::string id = joined ? "MA" : naming ? "MV" : "MX";
                switch (form) {
                case Form::Normal: return Data(ClientInformation(ids.userId, name, id, L"Ada"));
                case Form::Empty: return Data(XcBlock(guidClientInfo, 0, {}, true));
                case Form::OverLong:
                    // The machine's name is a field of fixed size: the nickname is what can run on.
                    return Data(ClientInformation(ids.userId, name, id, std::wstring(kOverLongBytes, L'n')));
                case Form::Damaged:
                    // A token whose length runs past the end.
                    return Data(XcBlock(
                        guidClientInfo, 0,
                        TokenList().ClientInfo(ids.userId).Raw({0xFF, 0xFF, 0xFF, 0x7F, 1, 2}).Build(false), true));
                }
                return Message{};
            }};
}

// A confirmation in its legacy form, on the sender's own channel.
Kind ConfirmationKind()
{
    return {"confirmation", [](Form form, const SessionIds&, Sender) {
                switch (form) {
                case Form::Normal: return Data(Confirmation({0, 0, 0, 0}));
                case Form::Empty: return Data(Confirmation());
                case Form::OverLong: return Data(Confirmation(Junk(kOverLongBytes)));
                case Form::Damaged: return Data(Bytes{'T'});
                }
                return Message{};
            }};
}

// A join of the channel the ids name (for a sender that names another
// student, the channel of that student's command), and a confirmation on it.
Kind ChannelConfirmationKind()
{
    return {"join of a command's channel and a confirmation on it", [](Form form, const SessionIds& ids, Sender) {
                using namespace orvel::sim;
                Bytes bytes = Join(kChannelJoinRequest, {kGlobalDomain, ids.node, ids.userId, ids.channel, 0, 1001});
                SendFields fields;
                fields.sendingNode = ids.node;
                fields.domain = kGlobalDomain;
                fields.senderId = ids.userId;
                fields.channelId = ids.channel;
                fields.segmentation = 0xC0;
                switch (form) {
                case Form::Normal: fields.data = Confirmation({0, 0, 0, 0}); break;
                case Form::Empty: fields.data = Confirmation(); break;
                case Form::OverLong: fields.data = Confirmation(Junk(kOverLongBytes)); break;
                case Form::Damaged: fields.data = Bytes{'T'}; break;
                }
                const Bytes send = orvel::sim::ChannelSend(fields);
                bytes.insert(bytes.end(), send.begin(), send.end());
                return Message{true, std::move(bytes)};
            }};
}

// A packet of the session layer: `normal` builds its well-formed body for
// the session; its other forms keep the packet's frame whole.
Kind PacketKind(const std::string& name, std::uint32_t code, std::function<Bytes(const SessionIds&)> normal)
{
    return {name, [code, normal](Form form, const SessionIds& ids, Sender) {
                Bytes bytes = normal(ids);
                switch (form) {
                case Form::Normal: break;
                case Form::Empty: bytes = PacketHeader(orvel::sim::kHeaderSize, code); break;
                case Form::OverLong: {
                    const Bytes tail = Junk(kOverLongBytes);
                    bytes.insert(bytes.end(), tail.begin(), tail.end());
                    PutLe32(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
                    break;
                }
                case Form::Damaged:
                    bytes = Damaged(std::move(bytes), orvel::sim::kHeaderSize);
                    PutLe32(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
                    break;
                }
                return Message{true, std::move(bytes)};
            }};
}

std::vector<Kind> PacketKinds()
{
    using namespace orvel::sim;
    std::vector<Kind> kinds;
    // First, while the student's session is as it joined.
    for (const std::uint32_t code : {kDeleteListUsers, kDomainDisconnect}) {
        const char* name = code == kDeleteListUsers ? "leave" : "disconnect";
        kinds.push_back(PacketKind(name, code, [code](const SessionIds& ids) {
            return code == kDeleteListUsers ? DeleteListUsers(kGlobalDomain, {{ids.userId, ids.node}})
                                            : DomainDisconnect({ids.node, kGlobalDomain, 0});
        }));
        kinds.back().endsSession = true;
    }
    kinds.push_back(PacketKind("domain connect request", kDomainConnectRequest, [](const SessionIds& ids) {
        return DomainConnect(kDomainConnectRequest, {ids.node, kGlobalDomain, kGlobalDomain, 0, 0xC0});
    }));
    kinds.push_back(PacketKind("domain connect response", kDomainConnectResponse, [](const SessionIds& ids) {
        return DomainConnect(kDomainConnectResponse, {ids.node, kGlobalDomain, kGlobalDomain, 0, 0xC0});
    }));
    for (const std::uint32_t code : {kListNodes, kListUsers})
        kinds.push_back(PacketKind("packet " + std::to_string(code), code, [code](const SessionIds& ids) {
            return Writer().U32(kGlobalDomain).U64(ids.node).Packet(code);
        }));
    kinds.push_back(PacketKind("user id request", kUserIdRequest, [](const SessionIds& ids) {
        return UserId(kUserIdRequest, {ids.node, kGlobalDomain, 7, 0, 0});
    }));
    kinds.push_back(PacketKind("user id response", kUserIdResponse, [](const SessionIds& ids) {
        return UserId(kUserIdResponse, {ids.node, kGlobalDomain, 7, ids.userId, 0});
    }));
    kinds.push_back(PacketKind("channel send to a channel not joined", kChannelSend, [](const SessionIds& ids) {
        SendFields fields;
        fields.sendingNode = ids.node;
        fields.domain = kGlobalDomain;
        fields.senderId = ids.userId;
        fields.channelId = static_cast<std::uint16_t>(ids.userId + 1);
        fields.segmentation = 0xC0;
        fields.data = DataContainer(1, Utf16(3, u'A'));
        return orvel::sim::ChannelSend(fields);
    }));
    kinds.push_back(PacketKind("channel join request", kChannelJoinRequest, [](const SessionIds& ids) {
        return Join(kChannelJoinRequest, {kGlobalDomain, ids.node, ids.userId, ids.userId, 0, 0});
    }));
    kinds.push_back(PacketKind("channel join response", kChannelJoinResponse, [](const SessionIds& ids) {
        return Join(kChannelJoinResponse, {kGlobalDomain, ids.node, ids.userId, ids.userId, 0, 0});
    }));
    for (const std::uint32_t code : {kChannelAdmit, kChannelExpel})
        kinds.push_back(PacketKind("packet " + std::to_string(code), code, [code](const SessionIds& ids) {
            AdExFields fields;
            fields.domain = kGlobalDomain;
            fields.ownerId = ids.userId;
            fields.channelId = ids.userId;
            fields.users = {ids.userId};
            return AdEx(code, fields);
        }));
    // Every other code of the session layer's range, and one past it.
    for (const std::uint32_t code : {104u, 110u, 111u, 114u, 115u, 118u, 119u, 150u})
        kinds.push_back(PacketKind("packet of code " + std::to_string(code), code, [code](const SessionIds& ids) {
            return Writer().U32(kGlobalDomain).U16(ids.userId).Packet(code);
        }));
    return kinds;
}

enum class Group { Containers, MessagesLow, MessagesHigh, LegacyBlocks, Packets };

std::vector<Kind> KindsOf(Group group)
{
    std::vector<Kind> kinds;
    switch (group) {
    case Group::Containers:
        kinds.push_back(ContainerKind("nickname container", 1));
        kinds.push_back(ContainerKind("push-link container", 2));
        kinds.push_back(ContainerKind("container of an unknown type", 0x7FFF));
        kinds.push_back(OldContainerKind());
        kinds.push_back(ClientInfoKind());
        kinds.push_back(ConfirmationKind());
        kinds.push_back(ChannelConfirmationKind());
        break;
    case Group::MessagesLow:
        for (std::uint32_t type = 0; type <= 39; ++type)
            if (type != MessageTypeCode(MessageType::COrvelMessageDataContainer))
                kinds.push_back(NewFormKind(type));
        break;
    case Group::MessagesHigh:
        for (std::uint32_t type = 40; type <= kMaxMessageType + 1; ++type)
            if (type != MessageTypeCode(MessageType::COrvelMessageDataContainer))
                kinds.push_back(NewFormKind(type));
        kinds.push_back(NewFormKind(255));
        break;
    case Group::LegacyBlocks: {
        using namespace orvel::mcs;
        for (const std::uint32_t code :
             {kMeUserTaskDemoStart, kMeUserTaskLockKeyboard, kMeUserTaskBlankScreen, kMeUserTaskDemoStartLegacy,
              kMeUserTaskRemoteControlStart, kMeUserTaskStop, kMeUserTaskShowcaseStart, kMeUserTaskShowcaseStop,
              kMeUserTaskDemoSetPreferences, 9999u})
            kinds.push_back(LegacyKind("task block " + std::to_string(code), guidMeUserTask, code));
        for (const std::uint32_t code :
             {kMeUserSVTaskGetFrame, kMeUserSVTaskLiveViewStart, kMeUserSVTaskLiveViewStop, 9999u})
            kinds.push_back(LegacyKind("view task block " + std::to_string(code), guidMeUserSVTask, code));
        for (const std::uint32_t code : {kWebFilterStart, kWebFilterStop, 9999u})
            kinds.push_back(LegacyKind("web filter block " + std::to_string(code), guidWebFilterCommand, code));
        kinds.push_back(LegacyKind("session command block", guidMCSCommandCategory,
                                   MessageTypeCode(MessageType::COrvelMessageDemoStart)));
        kinds.push_back(CompressedLegacyKind("compressed task block", guidMeUserTask, kMeUserTaskShowcaseStart));
        kinds.push_back(LegacyKind("block of an unknown category", COrvelGuid(), 1));
        break;
    }
    case Group::Packets: kinds = PacketKinds(); break;
    }
    return kinds;
}

struct Case {
    const char* name;
    Sender sender;
    Group group;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A class of three members over the real command library and the session
// bridge: the student computers' sessions, the other student PC-V with a
// command of its own, and a counter of the teacher's outgoing connections
// to the students' file port.
class SessionClassTest : public BridgeLibraryClassTest {
protected:
    // Strangers flood before they join.
    orvel::test::ScopedWholeReads m_wholeReads;

    void SetUp() override
    {
        BridgeLibraryClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The minute of the limited lines, and of the bridge's reports of
        // replaced records, does not move while the floods run, however long
        // a busy machine takes for them.
        m_manager->SetStageClock([] { return std::chrono::steady_clock::time_point(); });
        m_classroomId = StringToCString(m_manager->CreateClassroom(L"Lab", L"", true, false));
        ASSERT_FALSE(m_classroomId.empty());
        std::wstring studentId;
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-A", kJoinedAddress, studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-B", kStrangerAddress, studentId));
        ASSERT_TRUE(m_manager->AddStudent(m_classroomId, L"PC-V", kOtherAddress, studentId));
        ASSERT_TRUE(m_manager->StartClassroom(m_classroomId));
        ASSERT_TRUE(WaitForStates({1, 0}));
        m_window->Clear();
        m_members = Members();
        ASSERT_EQ(m_members, 3u);
        m_files = std::make_unique<CConnectionCounter>(m_fileTransferPort, m_greeting);
        ASSERT_TRUE(m_files->Listening());
        ASSERT_NO_FATAL_FAILURE(JoinOtherStudent());
    }

    void TearDown() override
    {
        StopKeepAlive();
        if (m_other && m_teacher)
            m_teacher->StopFileTransferRequest({m_other->UserId()});
        BridgeLibraryClassTest::TearDown();
    }

    // The other student: joined as the member PC-V, and the only student of
    // a command the teacher runs (a file it asks of it), on a channel of the
    // command's own that the student joined. No feature runs: a feature
    // takes in every student that joins, and would tell them all of it.
    void JoinOtherStudent()
    {
        m_other = std::make_unique<CSimStudent>(kOtherNode);
        m_other->BindTo("127.0.0.4");
        ASSERT_TRUE(m_other->Enroll("127.0.0.1", m_connectorPort, kPatience));
        ASSERT_TRUE(m_other->SendData(m_other->UserId(), ClientInformation(m_other->UserId(), L"PC-V", "MV", L"Vi")));
        ASSERT_TRUE(WaitForRecord({kMsgStudentJoined}, [&](const StudentInfo& s) {
            m_otherId = CStringToString(s.m_strStudentId);
            return s.m_strMachineName == L"PC-V";
        }));
        ASSERT_TRUE(m_teacher->RequestFileTransfer({m_other->UserId()}, L"homework.txt", 7));
        const auto collect = NextAdEx(*m_other, orvel::sim::kChannelAdmit);
        ASSERT_TRUE(collect);
        ASSERT_TRUE(m_other->JoinChannel(collect->channelId, 1001));
        m_otherIds = {m_other->UserId(), m_other->NodeId(), collect->channelId, kOtherAddress};
        // What the teacher sent it so far is no flood's.
        while (m_other->WaitFor(orvel::sim::kChannelSend, {}, std::chrono::milliseconds(0))) {
        }
        // It keeps its session busy, as a student does, so that the teacher
        // never writes of its silence: a confirmation on its own channel,
        // which names no command, every two seconds.
        m_keepAlive = std::thread([this] {
            std::unique_lock lock(m_keepAliveMutex);
            while (!m_keepAliveStop.wait_for(lock, std::chrono::seconds(2), [this] { return m_bKeepAliveStop; }))
                m_other->SendData(m_other->UserId(), Confirmation());
        });
    }

    void StopKeepAlive()
    {
        {
            std::lock_guard lock(m_keepAliveMutex);
            m_bKeepAliveStop = true;
        }
        m_keepAliveStop.notify_all();
        if (m_keepAlive.joinable())
            m_keepAlive.join();
    }

    // Lines that the order of the teacher's threads writes, not what a row
    // sends: each is written once a minute per key, and as the minute stands
    // still here, once in the whole test, in whichever row the order of the
    // threads puts it. The key it is written once for, or none.
    static std::optional<std::string> OwnTimeKey(const std::string& text)
    {
        // A round of frame requests names an id whose session ended while
        // its leave waited: the leave rows' sessions end one after another.
        if (text.rfind("COrvelTeacherClassConnectorManager::HeldAsNamed - ", 0) == 0)
            return text;
        // A session its computer ended, read by the socket (once a minute
        // per address): nothing is written when the teacher was already
        // closing it for what it read first (a leave, a disconnect), so
        // which of a computer's ended sessions writes it is the threads'.
        // (A socket already closed may no longer tell its addresses.)
        static const std::regex kSessionEnd(R"(^COrvelBaseSocket::HandleNetworkError on TCP socket (\[[^\]]*\] )?)"
                                            R"(socket state \[[^\]]*\] for NetworkErrorCategory::eReceiveCompletion )");
        static const std::regex kRemote(R"(remote address ([0-9.]+):)");
        if (!std::regex_search(text, kSessionEnd))
            return std::nullopt;
        std::smatch remote;
        return "a session's end read from " +
               (std::regex_search(text, remote, kRemote) ? remote[1].str() : std::string("an address not told"));
    }
    static bool OfItsOwnTime(const std::string& text) { return OwnTimeKey(text).has_value(); }

    // The lines written at Info and above, but those of their own time.
    std::vector<std::string> WrittenLines() const
    {
        std::vector<std::string> lines;
        for (const auto& [level, text] : m_log.Lines())
            // The teacher's own look-ups of its absent members' names come
            // when they are due, whatever a student sends.
            if (level >= orvel::log::Info && text.rfind("GetComputerByName", 0) != 0 && !OfItsOwnTime(text))
                lines.push_back(std::to_string(level) + " " + text);
        return lines;
    }

    // The lines of their own time since the log was cleared last, each
    // written once in the whole test: a flood that wrote one of them for
    // each message would write it again and again.
    void CheckLinesOfTheirOwnTime(const std::string& name)
    {
        for (const auto& [level, text] : m_log.Lines())
            if (const auto key = OwnTimeKey(text); key && ++m_mapOwnTimeLines[*key] > 1)
                ADD_FAILURE() << name << ": written again within one minute of its key: " << text;
    }

    std::size_t Members()
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> students;
        m_manager->GetStudents(m_classroomId, students);
        return students.size();
    }

    // Takes the window's student records of `messages` until one passes
    // `match`. A student's changes that the window has not taken wait as one
    // record, under the message of the first of them. A record of the other
    // student is a flood's doing.
    bool WaitForRecord(std::initializer_list<UINT> messages, const std::function<bool(const StudentInfo&)>& match,
                       std::chrono::milliseconds patience = kPatience)
    {
        return WaitUntil(
            [&] {
                for (const UINT message : messages)
                    while (auto record = m_window->Take<StudentInfo>(message)) {
                        if (!m_otherId.empty() && CStringToString(record->m_strStudentId) == m_otherId)
                            ++m_nOtherRecords;
                        if (match(*record))
                            return true;
                    }
                return false;
            },
            patience);
    }

    // The joined student, enrolled and joined as the member PC-A.
    bool JoinStudent()
    {
        m_joined = JoinedSession();
        if (!m_joined)
            return false;
        return WaitForRecord({kMsgStudentJoined}, [](const StudentInfo& s) { return s.m_strMachineName == L"PC-A"; });
    }

    // A session of the stranger's computer that has not joined.
    std::unique_ptr<CSimStudent> Stranger()
    {
        auto session = std::make_unique<CSimStudent>(kStrangerNodes + m_nStrangers++);
        session->BindTo("127.0.0.3");
        return session->Enroll("127.0.0.1", m_connectorPort, kPatience) ? std::move(session) : nullptr;
    }

    static Bytes Wire(const Message& message, const CSimStudent& session)
    {
        if (message.packet)
            return message.bytes;
        orvel::sim::SendFields fields;
        fields.sendingNode = session.NodeId();
        fields.domain = session.Domain();
        fields.senderId = session.UserId();
        fields.channelId = session.UserId();
        fields.segmentation = 0xC0;
        fields.data = message.bytes;
        return orvel::sim::ChannelSend(fields);
    }

    // The ids the sender's messages name on `session`: its own, or the other student's.
    SessionIds IdsOf(const CSimStudent& session, Sender sender) const
    {
        if (sender == Sender::Naming)
            return m_otherIds;
        return {session.UserId(), session.NodeId(), session.UserId(),
                sender == Sender::Stranger ? kStrangerAddress : kJoinedAddress};
    }

    // The kind in the form, kRepeats times on `session`, in a few writes.
    bool Flood(CSimStudent& session, const Kind& kind, Form form, Sender sender) const
    {
        const Bytes one = Wire(kind.build(form, IdsOf(session, sender), sender), session);
        constexpr int kPerWrite = 100;
        Bytes batch;
        for (int i = 0; i < kPerWrite; ++i)
            batch.insert(batch.end(), one.begin(), one.end());
        for (int sent = 0; sent < kRepeats; sent += kPerWrite)
            if (!session.SendBytes(batch))
                return false;
        return true;
    }

    // What the teacher sent a sender's session: anything but the teacher's
    // own frame requests is something the sender made the teacher hand out.
    void TakeWhatTheSenderGot(CSimStudent& session)
    {
        while (const auto packet = session.WaitFor(orvel::sim::kChannelSend, {}, std::chrono::milliseconds(0)))
            if (!IsFrameRequest(*packet))
                ++m_nHandedOut;
    }

    // The joined student floods, then tells its client information under a
    // new nickname (a join again, should it have left): once the window shows
    // the nickname, the teacher has handled all it sent before. Where
    // the teacher ends the session for what it sent, the rest of the flood
    // goes each on a session of its own.
    void FloodAsJoined(const Kind& kind, Form form, Sender sender)
    {
        if (m_joined->WaitClosed(std::chrono::milliseconds(0))) {
            ASSERT_TRUE(JoinStudent());
        }
        const std::wstring mark = L"mark " + std::to_wstring(++m_nMarks);
        bool shown = false;
        if (Flood(*m_joined, kind, form, sender) && RejoinOwnChannel(*m_joined) &&
            m_joined->SendData(m_joined->UserId(), ClientInformation(m_joined->UserId(), L"PC-A", "MA", mark))) {
            // A change the window has not taken (a join, a leave) may have
            // come first: the mark then rides on that change's record.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    shown = WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined, kMsgStudentLeft},
                                          [&](const StudentInfo& s) { return s.m_strNickname == mark; },
                                          std::chrono::milliseconds(0));
                    return shown || m_joined->WaitClosed(std::chrono::milliseconds(0));
                },
                kPatience))
                << "the teacher neither showed the mark nor ended the session after " << kind.name << ", "
                << FormName(form);
        }
        TakeWhatTheSenderGot(*m_joined);
        if (shown)
            return;
        ASSERT_TRUE(m_joined->WaitClosed(kPatience)) << kind.name << ", " << FormName(form);
        FloodEachOnItsOwnSession(kind, form, sender, kRepeats - 1);
    }

    // A new session of the stranger's computer floods, then joins as the
    // member PC-B: once the window shows the join, the teacher has handled all
    // the session sent before; its leave is seen before the next flood.
    // Where the teacher ends the session for what it sent, the rest of the
    // flood goes each on a session of its own.
    void FloodAsStranger(const Kind& kind, Form form, bool flood = true)
    {
        auto session = Stranger();
        ASSERT_TRUE(session);
        bool sent = !flood || Flood(*session, kind, form, Sender::Stranger);
        sent = sent && RejoinOwnChannel(*session) &&
               session->SendData(session->UserId(), ClientInformation(session->UserId(), L"PC-B", "MB", L""));
        std::wstring studentId;
        bool shown = false;
        if (sent) {
            ASSERT_TRUE(WaitUntil(
                [&] {
                    shown = WaitForRecord(
                        {kMsgStudentJoined},
                        [&](const StudentInfo& s) {
                            studentId = s.m_strStudentId;
                            return s.m_strMachineName == L"PC-B";
                        },
                        std::chrono::milliseconds(0));
                    return shown || session->WaitClosed(std::chrono::milliseconds(0));
                },
                kPatience))
                << "the teacher neither showed the mark nor ended the session after " << kind.name << ", "
                << FormName(form);
        }
        TakeWhatTheSenderGot(*session);
        if (!shown) {
            ASSERT_TRUE(flood && session->WaitClosed(kPatience)) << kind.name << ", " << FormName(form);
            FloodEachOnItsOwnSession(kind, form, Sender::Stranger, kRepeats - 1);
            return;
        }
        session->Close();
        ASSERT_TRUE(
            WaitForRecord({kMsgStudentLeft}, [&](const StudentInfo& s) { return s.m_strStudentId == studentId; }));
    }

    // Each of kRepeats sessions of the sender's computer (joined as PC-A
    // when the sender is a joined student, each once the one before has
    // joined) sends the kind once and ends; a last one joins as the mark.
    void FloodEachOnItsOwnSession(const Kind& kind, Form form, Sender sender, int repeats = kRepeats)
    {
        const bool joined = sender != Sender::Stranger;
        // The joined session would sit idle through them all, until the
        // teacher writes of its silence; the last of them takes its place.
        if (joined && m_joined)
            m_joined->Close();
        for (int i = 0; i < repeats; ++i) {
            const std::wstring nickname = L"session " + std::to_wstring(i);
            auto session = joined ? JoinedSession(nickname) : Stranger();
            ASSERT_TRUE(session) << i;
            if (joined) {
                ASSERT_TRUE(WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined, kMsgStudentLeft},
                                          [&](const StudentInfo& s) { return s.m_strNickname == nickname; }))
                    << kind.name << ", " << FormName(form) << ": session " << i << " did not join";
            }
            const Message message = kind.build(form, IdsOf(*session, sender), sender);
            ASSERT_TRUE(session->SendBytes(Wire(message, *session)));
            session->Close();
        }
        if (joined) {
            const std::wstring mark = L"mark " + std::to_wstring(++m_nMarks);
            m_joined = JoinedSession(mark);
            ASSERT_TRUE(m_joined);
            ASSERT_TRUE(WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined, kMsgStudentLeft},
                                      [&](const StudentInfo& s) { return s.m_strNickname == mark; }))
                << "the teacher never showed the mark after " << kind.name << ", " << FormName(form);
        } else {
            FloodAsStranger(kind, form, false);
        }
    }

    // A session of the joined student's computer that joins as PC-A.
    std::unique_ptr<CSimStudent> JoinedSession(const std::wstring& nickname = L"Ada")
    {
        auto session = std::make_unique<CSimStudent>(kJoinedNode + m_nJoins++);
        session->BindTo("127.0.0.2");
        if (!session->Enroll("127.0.0.1", m_connectorPort, kPatience) ||
            !session->SendData(session->UserId(), ClientInformation(session->UserId(), L"PC-A", "MA", nickname)))
            return nullptr;
        return session;
    }

    // A flood of channel joins may have left the session in another channel
    // than its own, where what it sends reaches nobody: the mark goes out in
    // its own again.
    static bool RejoinOwnChannel(CSimStudent& session)
    {
        return session.SendBytes(orvel::sim::Join(orvel::sim::kChannelJoinRequest,
                                                  {orvel::sim::kGlobalDomain, session.NodeId(), session.UserId(),
                                                   session.UserId(), 0, 0}));
    }

    // What the teacher did for one flood, from its start on.
    struct Row {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::size_t events = 0;
        std::size_t connections = 0;
    };
    Row BeginRow()
    {
        m_log.Clear();
        m_nHandedOut = 0;
        m_nOtherRecords = 0;
        Row row;
        m_events->Since(0, row.events);
        row.connections = m_files->Count();
        return row;
    }
    // Judges what the teacher did for the flood: every failure names the row.
    void JudgeRow(const Row& row, const Kind& kind, Form form)
    {
        const std::string name = kind.name + ", " + FormName(form);
        // The other student got the teacher's frame requests as their
        // schedule sends them, and nothing else.
        std::size_t frameRequests = 0, otherData = 0, admits = 0;
        while (const auto packet = m_other->WaitFor(orvel::sim::kChannelSend, {}, std::chrono::milliseconds(0)))
            ++(IsFrameRequest(*packet) ? frameRequests : otherData);
        while (m_other->WaitFor(orvel::sim::kChannelAdmit, {}, std::chrono::milliseconds(0)))
            ++admits;
        const auto elapsed = std::chrono::steady_clock::now() - row.start;
        const auto scheduled = static_cast<std::size_t>(elapsed / kFrameRequestInterval) + 2;
        EXPECT_LE(frameRequests, scheduled) << name << ": frame requests the other student got in "
                                            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                                            << " ms";
        EXPECT_EQ(otherData, 0u) << name << ": channel data the other student got";
        EXPECT_EQ(admits, 0u) << name << ": channels the other student was told of";
        EXPECT_FALSE(m_other->WaitClosed(std::chrono::milliseconds(0))) << name << ": the other student's session ended";
        // The senders got nothing handed out, and the teacher connected out to nobody.
        EXPECT_EQ(m_nHandedOut, 0u) << name << ": what the senders' sessions got besides frame requests";
        EXPECT_EQ(m_files->Count(), row.connections) << name << ": connections the teacher opened";
        // The classroom kept its members.
        EXPECT_EQ(Members(), m_members) << name << ": members of the classroom";
        // Nothing reached the application about the other student, and
        // nothing that only the teacher's own doings raise.
        std::size_t next = 0, told = 0;
        std::string calls;
        for (const auto& call : m_events->Since(row.events, next)) {
            const bool other = call.size() > m_otherId.size() &&
                               call.compare(call.size() - m_otherId.size(), m_otherId.size(), m_otherId) == 0;
            const bool teachers = call.rfind("demo", 0) == 0 || call.rfind("general", 0) == 0 ||
                                  call.rfind("file progress", 0) == 0;
            if ((other || teachers) && ++told <= 3)
                calls += "\n  " + call;
        }
        EXPECT_EQ(told, 0u) << name << ": what the application was told of the other student or of the "
                               "teacher's own doings:" << calls;
        EXPECT_EQ(m_nOtherRecords, 0u) << name << ": records of the other student at the window";
        // And the log gained at most kMostLines lines.
        CheckLinesOfTheirOwnTime(name);
        const auto lines = WrittenLines();
        if (lines.size() > kMostLines) {
            std::string shown;
            for (std::size_t i = 0; i < lines.size() && i < 6; ++i)
                shown += "\n  " + lines[i].substr(0, 300);
            ADD_FAILURE() << name << ": " << lines.size() << " lines for " << kRepeats << " messages:" << shown;
        }
    }

    LineLimiterClock m_clock;
    // What the students' file port sends each connection the teacher makes.
    Bytes m_greeting;
    std::unique_ptr<CConnectionCounter> m_files;
    std::wstring m_classroomId;
    std::size_t m_members = 0;
    std::unique_ptr<CSimStudent> m_joined;
    std::unique_ptr<CSimStudent> m_other;
    std::string m_otherId;
    SessionIds m_otherIds;
    std::size_t m_nHandedOut = 0;
    std::size_t m_nOtherRecords = 0;
    std::map<std::string, int> m_mapOwnTimeLines;
    std::thread m_keepAlive;
    std::mutex m_keepAliveMutex;
    std::condition_variable m_keepAliveStop;
    bool m_bKeepAliveStop = false;
    int m_nStrangers = 0;
    int m_nJoins = 0;
    int m_nMarks = 0;
};

class SessionFloodTest : public SessionClassTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SessionFloodTest, EachKindInEachFormActsOnlyForItsSenderAndWritesAtMostTwoLines)
{
    const Case& c = GetParam();
    const auto kinds = KindsOf(c.group);
    // The marks' own lines (the sessions they end) are written once, before
    // the floods: within the limiters' minute, which does not move here, they
    // are not written again.
    if (c.sender != Sender::Stranger) {
        ASSERT_TRUE(JoinStudent());
        // A session of its computer that ends, and the connector has seen it end.
        m_log.Clear();
        auto ended = std::make_unique<CSimStudent>(kJoinedNode - 1);
        ended->BindTo("127.0.0.2");
        ASSERT_TRUE(ended->Enroll("127.0.0.1", m_connectorPort, kPatience));
        ended->Close();
        // The connector hears of it before the socket writes its own line.
        constexpr const char* kEnded = "COrvelTeacherClassConnectorManager::HandleNetworkError from";
        constexpr const char* kSocketEnded = "COrvelBaseSocket::HandleNetworkError on TCP socket";
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto has = [&](const char* prefix) {
                    return m_log.ContainsPrefix(orvel::log::Info, prefix) ||
                           m_log.ContainsPrefix(orvel::log::Trace, prefix);
                };
                return has(kEnded) && has(kSocketEnded);
            },
            kPatience));
        // Its computer's next session joins while this one still looks open
        // and takes the member over, as the floods' sessions do when the
        // teacher has not yet seen the one before end.
        auto taken = std::move(m_joined);
        m_joined = JoinedSession(L"taken over");
        ASSERT_TRUE(m_joined);
        ASSERT_TRUE(WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined, kMsgStudentLeft},
                                  [](const StudentInfo& s) { return s.m_strNickname == L"taken over"; }));
        ASSERT_TRUE(WaitUntil([&] { return m_log.ContainsPrefix(orvel::log::Warning,
                                                                "CTeacherController::OnMsgStudentJoin - PC-A"); },
                              kPatience));
        // Its old session is sent away, and its program ends it.
        ASSERT_TRUE(taken->WaitFor(orvel::sim::kDomainDisconnect, {}, kPatience));
        taken->Close();
    } else {
        FloodAsStranger(kinds.front(), Form::Normal, false);
    }
    ASSERT_FALSE(HasFatalFailure());
    for (const Kind& kind : kinds) {
        for (const Form form : kForms) {
            const Row row = BeginRow();
            if (kind.endsSession)
                FloodEachOnItsOwnSession(kind, form, c.sender);
            else if (c.sender == Sender::Stranger)
                FloodAsStranger(kind, form);
            else
                FloodAsJoined(kind, form, c.sender);
            if (HasFatalFailure())
                return;
            JudgeRow(row, kind, form);
        }
    }
}

std::size_t OpenDescriptors()
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// During a collection of the other student's file, that student, a joined
// member the collection does not ask and a stranger each send a thousand
// ready notices, and each connection the teacher makes is told a frame of
// 2 MiB is coming, of which nothing more comes: the teacher connects out
// once, for the student it asked, and keeps no more descriptors than that
// one connection takes (what the connection sets aside for the frame grows
// with the bytes that came: the socket's own tests hold that).
class FileReadyFloodTest : public SessionClassTest {
protected:
    void SetUp() override
    {
        // The 6-byte head of a file-transfer chunk (type, version, u32 size)
        // that announces a frame of almost 2 MiB.
        m_greeting = {0x44, 0x02, 0x00, 0x00, 0x1F, 0x00};
        SessionClassTest::SetUp();
    }
};

TEST_F(FileReadyFloodTest, ATeacherCollectingAFileConnectsOnceForTheAskedStudentAndKeepsNoMoreDescriptors)
{
    ASSERT_TRUE(JoinStudent());
    auto stranger = Stranger();
    ASSERT_TRUE(stranger);
    const std::size_t descriptors = OpenDescriptors();
    const auto ready = [](const CSimStudent& session, std::uint32_t address) {
        COrvelMessageFileTransferReady notice;
        notice.m_nSenderMcsId = session.UserId();
        notice.m_nIpAddr = ntohl(address);
        return Serialized(notice);
    };
    constexpr int kNotices = kSanitized ? 100 : 1000;
    struct Sender {
        CSimStudent* session;
        std::uint32_t address;
    };
    for (const Sender& sender : {Sender{m_other.get(), kOtherAddress}, Sender{m_joined.get(), kJoinedAddress},
                                 Sender{stranger.get(), kStrangerAddress}}) {
        const Bytes notice = ready(*sender.session, sender.address);
        for (int i = 0; i < kNotices; ++i)
            ASSERT_TRUE(sender.session->SendData(sender.session->UserId(), notice));
    }
    // Once the other student's rename shows, the teacher has handled the
    // notices; the joined one's and the stranger's came on sessions of their own.
    ASSERT_TRUE(m_other->SendData(m_other->UserId(), ClientInformation(m_other->UserId(), L"PC-V", "MV", L"mark")));
    ASSERT_TRUE(WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined},
                              [](const StudentInfo& s) { return s.m_strNickname == L"mark"; }));
    const auto marked = [&](CSimStudent& session) {
        const std::wstring mark = L"mark " + std::to_wstring(session.UserId());
        return session.SendData(session.UserId(),
                                ClientInformation(session.UserId(), &session == stranger.get() ? L"PC-B" : L"PC-A",
                                                  &session == stranger.get() ? "MB" : "MA", mark)) &&
               WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined},
                             [&](const StudentInfo& s) { return s.m_strNickname == mark; });
    };
    ASSERT_TRUE(marked(*m_joined));
    ASSERT_TRUE(marked(*stranger));
    ASSERT_TRUE(WaitUntil([&] { return m_files->Count() >= 1; }));
    EXPECT_EQ(m_files->Count(), 1u) << "connections the teacher opened";
    // Its socket to the student and the counter's end of it, and room for
    // what the teacher opens meanwhile of its own (a classroom file being
    // written): a connection per notice would be thousands.
    EXPECT_LE(OpenDescriptors(), descriptors + 8);
}

// The teacher asks a student for a file as the window learns of the
// student's join (the application's first chance to name it): the student
// is admitted to the command's channel once, however the join's handling
// and the teacher's call interleave.
class JoinAndFileCommandTest : public SessionClassTest {};

TEST_F(JoinAndFileCommandTest, AFileCommandStartedAsTheWindowLearnsOfAJoinAdmitsTheStudentOnce)
{
    // The library's classroom thread waits inside its call that tells of
    // the join while the teacher asks for the file.
    m_events->HoldNext("join");
    m_joined = JoinedSession();
    ASSERT_TRUE(m_joined);
    ASSERT_TRUE(m_events->WaitHeld(kPatience));
    const std::uint16_t id = m_joined->UserId();
    const bool asked = m_teacher->RequestFileTransfer({id}, L"essay.txt", 8);
    m_events->Release();
    ASSERT_TRUE(asked);
    // The join was handled whole once the session's next message shows.
    ASSERT_TRUE(m_joined->SendData(id, ClientInformation(id, L"PC-A", "MA", L"mark")));
    ASSERT_TRUE(WaitForRecord({kMsgNicknameUpdated, kMsgStudentJoined},
                              [](const StudentInfo& s) { return s.m_strNickname == L"mark"; }));
    // What the teacher sent the session before this container came before it.
    const std::string text = "after the join";
    ASSERT_TRUE(m_teacher->SendDataContainer({id}, 0x7001, text.data(), static_cast<std::uint32_t>(text.size())));
    ASSERT_TRUE(m_joined->WaitFor(
        orvel::sim::kChannelSend,
        [&](const orvel::sim::Packet& p) {
            const auto fields = orvel::sim::ReadChannelSend(p.body);
            return fields && std::search(fields->data.begin(), fields->data.end(), text.begin(), text.end()) !=
                                 fields->data.end();
        },
        kPatience));
    std::size_t admits = 0;
    while (NextAdEx(*m_joined, orvel::sim::kChannelAdmit, std::chrono::milliseconds(0)))
        ++admits;
    EXPECT_EQ(admits, 1u) << "admissions of the student to the command's channel";
}

// One computer that is many members: what each of its students makes the
// teacher write goes by the computer, once a minute, however many students
// the computer is. Each row makes each of kMembers members of the computer
// 127.0.0.2 cause the same line, or asks for that many members of it.
enum class ManyMembers { Joins, Renames, Thumbnails, ConnectRequests };

struct ManyMembersRow {
    const char* name;
    ManyMembers cause;
};

void PrintTo(const ManyMembersRow& r, std::ostream* os) { *os << r.name; }

class OneComputerManyMembersTest : public SessionClassTest, public ::testing::WithParamInterface<ManyMembersRow> {
protected:
    static constexpr int kMembers = 40;

    void SetUp() override
    {
        SessionClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        std::wstring studentId;
        for (int i = 0; i <= kMembers; ++i)  // the last one marks the end of a row
            ASSERT_TRUE(m_manager->AddStudent(m_classroomId, Name(i), kJoinedAddress, studentId));
        // Each member of the computer on a session of its own.
        for (int i = 0; i <= kMembers; ++i) {
            auto session = std::make_unique<CSimStudent>(kJoinedNode + 100 + static_cast<std::uint64_t>(i));
            session->BindTo("127.0.0.2");
            ASSERT_TRUE(session->Enroll("127.0.0.1", m_connectorPort, kPatience)) << i;
            m_sessions.push_back(std::move(session));
        }
        m_log.Clear();
    }

    static std::wstring Name(int i) { return L"PC-M" + std::to_wstring(i); }
    static std::string Id(int i) { return "M" + std::to_string(i); }
    CSimStudent& Session(int i) { return *m_sessions[static_cast<std::size_t>(i)]; }

    bool Join(int i, const std::wstring& nickname = L"n")
    {
        return Session(i).SendData(Session(i).UserId(),
                                   ClientInformation(Session(i).UserId(), Name(i), Id(i), nickname));
    }
    // Joins each member, and learns the student id the window shows it by.
    void JoinAll()
    {
        for (int i = 0; i < kMembers; ++i) {
            ASSERT_TRUE(Join(i)) << i;
            ASSERT_TRUE(WaitForRecord({kMsgStudentJoined}, [&](const StudentInfo& s) {
                if (s.m_strMachineName == Name(i))
                    m_ids.push_back(s.m_strStudentId);
                return s.m_strMachineName == Name(i);
            })) << i;
        }
        m_log.Clear();
    }

    // Each member joins while the window refuses every record: the bridge
    // writes that it could not show it. The last member joins once the
    // window takes records again; the joins before it were all handled then.
    void Joins()
    {
        m_window->m_bAccept = false;
        for (int i = 0; i < kMembers; ++i)
            ASSERT_TRUE(Join(i)) << i;
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::size_t next = 0;
                std::size_t joins = 0;
                for (const auto& told : m_events->Since(0, next))
                    joins += told.rfind("join ", 0) == 0;
                return joins >= static_cast<std::size_t>(kMembers);
            },
            kPatience));
        m_window->m_bAccept = true;
        ASSERT_TRUE(Join(kMembers));
        ASSERT_TRUE(WaitForRecord({kMsgStudentJoined}, [](const StudentInfo& s) { return s.m_strMachineName == Name(kMembers); }));
    }

    // Each member tells its client information again, under a nickname
    // longer than the teacher takes: the rename reaches the bridge as the
    // controller makes it. A valid rename of the last member behind them all.
    void Renames()
    {
        ASSERT_NO_FATAL_FAILURE(JoinAll());
        const std::wstring tooLong(kMaxStudentTextLength + 1, L'x');
        for (int i = 0; i < kMembers; ++i)
            ASSERT_TRUE(Join(i, tooLong)) << i;
        ASSERT_TRUE(Join(kMembers - 1, L"mark"));
        ASSERT_TRUE(
            WaitForRecord({kMsgNicknameUpdated}, [](const StudentInfo& s) { return s.m_strNickname == L"mark"; }));
    }

    // Each member's second thumbnail reaches the bridge while the window has
    // not taken its first: the first is replaced.
    void Thumbnails()
    {
        ASSERT_NO_FATAL_FAILURE(JoinAll());
        static const std::uint32_t kHeader[5] = {1, 2, 3, 4, 5};
        std::size_t next = 0;
        const auto thumbnailsOf = [&](const std::wstring& id) {
            const std::string call = "thumbnail 5 " + CStringToString(id);
            std::size_t count = 0;
            for (const auto& told : m_events->Since(0, next))
                count += told == call;
            return count;
        };
        for (int i = 0; i < kMembers; ++i) {
            auto screen = std::make_unique<CSimThumbnailStudent>();
            screen->BindTo("127.0.0.2");
            ASSERT_TRUE(screen->Connect("127.0.0.1", m_thumbnailPort));
            ASSERT_TRUE(screen->Identify(Session(i).UserId()));
            for (std::uint8_t picture : {1, 2}) {
                ASSERT_TRUE(screen->Send(orvel::sim::ThumbnailFrame(kHeader, {0xFF, 0xD8, picture, 0xFF, 0xD9})));
                ASSERT_TRUE(WaitUntil([&] { return thumbnailsOf(m_ids[static_cast<std::size_t>(i)]) >= picture; },
                                      kPatience))
                    << "member " << i << ", thumbnail " << int(picture);
            }
            m_screens.push_back(std::move(screen));
        }
    }

    // The computer asks, with the class code, to be kMembers new members,
    // and as many more under machine ids the classroom file cannot keep;
    // none of them is a member unless it joins. Its last request marks the
    // end: the teacher serves one source's requests in the order they came,
    // so once it is invited, the others were handled; it then joins.
    void ConnectRequests()
    {
        std::wstring code;
        ASSERT_TRUE(m_manager->GetStartedClassroomCode(code));
        const std::string classCode = CStringToString(code);
        orvel::sim::CSimDiscoveryStudent computer({"unused", u"unused"}, "127.0.0.2");
        ASSERT_TRUE(computer.Open(m_discoveryPort));
        const std::size_t before = Members();
        const auto request = [&](const std::string& id, const std::u16string& name) {
            return computer.SendRaw(orvel::sim::StudentConnectRequest(classCode, {id, name}), "127.0.0.1");
        };
        for (int i = 0; i < kMembers; ++i) {
            const std::u16string name = u"PC-C" + std::u16string(1, static_cast<char16_t>(u'A' + i));
            ASSERT_TRUE(request("C" + std::to_string(i), name)) << i;
            ASSERT_TRUE(request("bad\xff" + std::to_string(i), name + u"X")) << i;
        }
        ASSERT_TRUE(request("CMARK", u"PC-CMARK"));
        ASSERT_TRUE(computer.WaitFor(
            orvel::sim::kTeacherConnectRequest,
            [](const orvel::sim::CSimDiscoveryStudent::Datagram& d) {
                const auto fields = orvel::sim::ReadTeacherConnectRequest(d.bytes);
                return fields && fields->userMachineId == "CMARK";
            },
            kPatience));
        EXPECT_EQ(Members(), before);
        CSimStudent& marker = Session(kMembers);
        ASSERT_TRUE(marker.SendData(marker.UserId(), ClientInformation(marker.UserId(), L"PC-CMARK", "CMARK", L"n")));
        ASSERT_TRUE(WaitUntil([&] { return Members() >= before + 1; }, kPatience)) << Members() - before
                                                                                    << " new members";
        EXPECT_EQ(Members(), before + 1);
    }

    // Every member's session is made before any joins: more sessions of one
    // computer wait for their join, and longer, than the door lets it keep.
    orvel::test::ScopedDoorLimits m_doorLimits{[](COrvelConnectionDoor::Limits& limits) {
        limits.nNotJoinedPerAddress = kMembers + 1;
        limits.joinDeadline = std::chrono::minutes(10);
    }};
    std::vector<std::unique_ptr<CSimStudent>> m_sessions;
    std::vector<std::wstring> m_ids;
    // Open while the lines are counted: how a connection ends is no row's.
    std::vector<std::unique_ptr<CSimThumbnailStudent>> m_screens;
};

TEST_P(OneComputerManyMembersTest, WritesEachLineOnceForTheComputer)
{
    const ManyMembersRow& row = GetParam();
    switch (row.cause) {
    case ManyMembers::Joins: ASSERT_NO_FATAL_FAILURE(Joins()); break;
    case ManyMembers::Renames: ASSERT_NO_FATAL_FAILURE(Renames()); break;
    case ManyMembers::Thumbnails: ASSERT_NO_FATAL_FAILURE(Thumbnails()); break;
    case ManyMembers::ConnectRequests: ASSERT_NO_FATAL_FAILURE(ConnectRequests()); break;
    }
    CheckLinesOfTheirOwnTime(row.name);
    const auto lines = WrittenLines();
    std::string shown;
    for (std::size_t i = 0; i < lines.size() && i < 6; ++i)
        shown += "\n  " + lines[i];
    EXPECT_LE(lines.size(), kMostLines) << row.name << ": " << lines.size() << " lines from one computer that is "
                                        << kMembers << " members:" << shown;
}

INSTANTIATE_TEST_SUITE_P(Rows, OneComputerManyMembersTest,
                         ::testing::Values(ManyMembersRow{"Joins", ManyMembers::Joins},
                                           ManyMembersRow{"Renames", ManyMembers::Renames},
                                           ManyMembersRow{"Thumbnails", ManyMembers::Thumbnails},
                                           ManyMembersRow{"ConnectRequests", ManyMembers::ConnectRequests}),
                         [](const ::testing::TestParamInfo<ManyMembersRow>& info) { return std::string(info.param.name); });

// The ports a student's computer reaches besides its session: the thumbnail
// port all through a class, the file port while the teacher hands out a
// file. Each row sends one kind of bytes on connection after connection from
// one computer: whatever the kind, the teacher writes each of its lines once
// (the kind's own, and how a connection ended), and nothing of it reaches
// the application as the other student's.
enum class Port { Thumbnails, Files };

struct PortRow {
    const char* name;
    Port port;
    // What each connection sends; `other` is the other student's session id.
    std::function<Bytes(std::uint16_t other)> bytes;
    bool teacherCloses;  // the teacher refuses the bytes and ends the connection
};

void PrintTo(const PortRow& r, std::ostream* os) { *os << r.name; }

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes U32Le(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A thumbnail-port frame: its length, its kind, then the body.
Bytes PortFrame(std::uint32_t length, std::uint8_t kind, std::size_t bodyBytes)
{
    Bytes frame = Concat(U32Le(length), {kind, 0, 0, 0});
    frame.resize(frame.size() + bodyBytes, 0x5A);
    return frame;
}

// A file-port frame header: type, version, size.
Bytes FileHeader(std::uint8_t type, std::uint8_t version, std::uint32_t size)
{
    return Concat({type, version}, U32Le(size));
}

const std::uint32_t kPictureHeader[5] = {1, 2, 3, 4, 5};
const Bytes kPicture = {0xFF, 0xD8, 0x01, 0xFF, 0xD9};
constexpr std::uint16_t kNobody = 0x7777;

class PortFloodTest : public SessionClassTest, public ::testing::WithParamInterface<PortRow> {
protected:
    // Connections per row: a line written for each would be that many.
    static constexpr int kConnections = kSanitized ? 30 : 200;
    // The row's own lines and those of how its connections end (the
    // socket's, the connector's, the engine's), each once: a few.
    static constexpr std::size_t kMostPortLines = 6;

    void SetUp() override
    {
        SessionClassTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(JoinStudent());
        if (GetParam().port == Port::Files) {
            // The teacher hands a file to the other student: it listens on
            // the file port, which the counter of its own connections held.
            m_files.reset();
            const auto file = m_dir.Path() / "handout.txt";
            std::FILE* out = std::fopen(file.c_str(), "wb");
            ASSERT_TRUE(out);
            std::fputs("handout", out);
            std::fclose(out);
            ASSERT_TRUE(m_teacher->StartFileTransfer({m_other->UserId()}, file.wstring(), 9));
            ASSERT_TRUE(WaitUntil([&] { return Listens(m_fileTransferPort); }, kPatience));
        }
        m_log.Clear();
    }

    void TearDown() override
    {
        if (m_other && m_teacher && GetParam().port == Port::Files)
            m_teacher->StopFileTransferSend({m_other->UserId()});
        SessionClassTest::TearDown();
    }

    // A socket of this network listens on the port (read from the kernel's
    // table: a connection to find out would write lines of its own).
    static bool Listens(std::uint16_t port)
    {
        std::FILE* table = std::fopen("/proc/net/tcp", "r");
        if (!table)
            return false;
        char line[512];
        bool found = false;
        while (!found && std::fgets(line, sizeof line, table)) {
            unsigned local = 0, localPort = 0, state = 0;
            found = std::sscanf(line, " %*u: %8x:%4x %*8x:%*4x %2x", &local, &localPort, &state) == 3 &&
                    localPort == port && state == 0x0A;
        }
        std::fclose(table);
        return found;
    }

    // The minute of the limited lines stands still: a row is judged by its
    // lines, however long a busy machine takes for it.
    LineLimiterClock m_clock;

    std::size_t ThumbnailsOfTheOther() const
    {
        std::size_t next = 0;
        std::size_t count = 0;
        for (const auto& told : m_events->Since(0, next))
            count += told.rfind("thumbnail ", 0) == 0 && told.size() > m_otherId.size() &&
                     told.compare(told.size() - m_otherId.size(), m_otherId.size(), m_otherId) == 0;
        return count;
    }
};

TEST_P(PortFloodTest, EachKindFromOneComputerWritesEachLineOnceAndActsForNobodyElse)
{
    const PortRow& row = GetParam();
    const std::uint16_t port = row.port == Port::Thumbnails ? m_thumbnailPort : m_fileTransferPort;
    const Bytes bytes = row.bytes(m_other->UserId());
    for (int i = 0; i < kConnections; ++i) {
        CSimThumbnailStudent connection;
        connection.BindTo("127.0.0.2");
        ASSERT_TRUE(connection.Connect("127.0.0.1", port)) << row.name << ", connection " << i;
        ASSERT_TRUE(bytes.empty() || connection.Send(bytes)) << row.name << ", connection " << i;
        if (row.teacherCloses) {
            ASSERT_TRUE(connection.WaitClosed(static_cast<int>(kPatience.count())))
                << row.name << ", connection " << i << ": the teacher kept it";
        }
    }
    // The other student's own thumbnail, on a connection of its own, reaches
    // the application: the teacher took what came before it, and still
    // serves the others. It is the only one of that student's.
    CSimThumbnailStudent honest;
    honest.BindTo("127.0.0.4");
    ASSERT_TRUE(honest.Connect("127.0.0.1", m_thumbnailPort));
    ASSERT_TRUE(honest.Identify(m_other->UserId()));
    ASSERT_TRUE(honest.Send(orvel::sim::ThumbnailFrame(kPictureHeader, kPicture)));
    ASSERT_TRUE(WaitUntil([&] { return ThumbnailsOfTheOther() >= 1; }, kPatience));
    EXPECT_EQ(ThumbnailsOfTheOther(), 1u) << row.name << ": pictures shown as the other student's";
    EXPECT_FALSE(m_other->WaitClosed(std::chrono::milliseconds(0))) << row.name << ": the other student's session ended";

    // Each line once: the numbers in it (ports, counts) aside, no two alike.
    CheckLinesOfTheirOwnTime(row.name);
    const auto lines = WrittenLines();
    std::map<std::string, std::size_t> alike;
    std::string shown;
    for (const auto& line : lines) {
        ++alike[std::regex_replace(line, std::regex("[0-9]+"), "#")];
        if (alike.size() <= 8)
            shown += "\n  " + line;
    }
    for (const auto& [line, count] : alike)
        EXPECT_EQ(count, 1u) << row.name << ": written " << count << " times for " << kConnections
                             << " connections: " << line;
    EXPECT_LE(lines.size(), kMostPortLines) << row.name << ": " << lines.size() << " lines:" << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortFloodTest,
    ::testing::Values(
        PortRow{"ThumbnailsNothing", Port::Thumbnails, [](std::uint16_t) { return Bytes{}; }, false},
        PortRow{"ThumbnailsLengthBelowAFrame", Port::Thumbnails,
                [](std::uint16_t) { return PortFrame(3, 5, 0); }, true},
        PortRow{"ThumbnailsLengthPastAnyFrame", Port::Thumbnails,
                [](std::uint16_t) { return PortFrame(0x7FFFFFFF, 5, 0); }, true},
        PortRow{"ThumbnailsUnknownKind", Port::Thumbnails, [](std::uint16_t) { return PortFrame(40, 9, 32); }, false},
        PortRow{"ThumbnailsDamaged", Port::Thumbnails, [](std::uint16_t) { return PortFrame(9, 5, 1); }, false},
        PortRow{"ThumbnailsUnidentified", Port::Thumbnails,
                [](std::uint16_t) { return orvel::sim::ThumbnailFrame(kPictureHeader, kPicture); }, false},
        PortRow{"ThumbnailsOfNobody", Port::Thumbnails,
                [](std::uint16_t) {
                    return Concat(orvel::sim::ThumbnailIdentification(kNobody),
                                  orvel::sim::ThumbnailFrame(kPictureHeader, kPicture));
                },
                false},
        PortRow{"ThumbnailsAsTheOther", Port::Thumbnails,
                [](std::uint16_t other) {
                    return Concat(orvel::sim::ThumbnailIdentification(other),
                                  orvel::sim::ThumbnailFrame(kPictureHeader, kPicture));
                },
                false},
        PortRow{"ThumbnailsLiveViewAsTheOther", Port::Thumbnails,
                [](std::uint16_t other) {
                    return Concat(orvel::sim::ThumbnailIdentification(other),
                                  orvel::sim::LiveViewFrame(0, 0, 0, 0, {{0, 0, 8, 8, kPicture}}));
                },
                false},
        PortRow{"FilesNothing", Port::Files, [](std::uint16_t) { return Bytes{}; }, false},
        PortRow{"FilesShorterThanItsHeader", Port::Files, [](std::uint16_t) { return FileHeader(66, 2, 5); }, true},
        PortRow{"FilesNoTransportType", Port::Files, [](std::uint16_t) { return FileHeader(21, 0, 6); }, true},
        PortRow{"FilesPastAnyFrame", Port::Files, [](std::uint16_t) { return FileHeader(68, 2, 0x7FFFFFFF); }, true},
        PortRow{"FilesWithoutASize", Port::Files, [](std::uint16_t) { return FileHeader(66, 1, 100); }, true},
        PortRow{"FilesHandshakeAsTheOther", Port::Files,
                [](std::uint16_t other) { return orvel::sim::HandShake(other); }, true},
        PortRow{"FilesHandshakeOfNobody", Port::Files,
                [](std::uint16_t) { return orvel::sim::HandShake(kNobody); }, true}),
    [](const ::testing::TestParamInfo<PortRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionFloodTest,
    ::testing::Values(Case{"JoinedContainers", Sender::Joined, Group::Containers},
                      Case{"JoinedMessagesLow", Sender::Joined, Group::MessagesLow},
                      Case{"JoinedMessagesHigh", Sender::Joined, Group::MessagesHigh},
                      Case{"JoinedLegacyBlocks", Sender::Joined, Group::LegacyBlocks},
                      Case{"JoinedPackets", Sender::Joined, Group::Packets},
                      Case{"NamingContainers", Sender::Naming, Group::Containers},
                      Case{"NamingMessagesLow", Sender::Naming, Group::MessagesLow},
                      Case{"NamingMessagesHigh", Sender::Naming, Group::MessagesHigh},
                      Case{"NamingLegacyBlocks", Sender::Naming, Group::LegacyBlocks},
                      Case{"NamingPackets", Sender::Naming, Group::Packets},
                      Case{"StrangerContainers", Sender::Stranger, Group::Containers},
                      Case{"StrangerMessagesLow", Sender::Stranger, Group::MessagesLow},
                      Case{"StrangerMessagesHigh", Sender::Stranger, Group::MessagesHigh},
                      Case{"StrangerLegacyBlocks", Sender::Stranger, Group::LegacyBlocks},
                      Case{"StrangerPackets", Sender::Stranger, Group::Packets}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
