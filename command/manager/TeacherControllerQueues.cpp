// What the controller receives: the two listener calls only queue the
// message; the queue workers route it by type to its handler. Discovery
// (announces and connect requests) runs on the discovery queue, everything
// from the class connector on the classroom queue. The classroom queue keeps
// one lane per student and one for the teacher's own traffic and serves them
// in turn, so the application sees each student's joins, leaves, containers
// and media in that student's arrival order, on one thread, and no student
// (nor a presenting one) holds up another or the teacher's frame requests.

#include <string>

#include "command/manager/TeacherController.h"

#include "command/IOrvelFeatureManager.h"
#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/engines/DeferredImage.h"
#include "command/messages/IDataContainer.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/mcs/OrvelMCSUtils.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelStringHelpers.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"
#include "command/repository/RepositoryRecordChecks.h"
#include "common/image/IOrvelImage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"
#include "platform/base/OrvelText.h"

namespace {

using orvel::log::Error;
using orvel::log::Info;
using orvel::log::Warning;

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, text);
}

// Why a request or join by the code from an address is refused once the
// teacher dismissed members it made.
constexpr const char* kAddressClosedText =
    "the teacher dismissed members its address made by the class code; it makes no more until the class is "
    "started again.";

}  // namespace

// The dotted form of an address kept in network byte order.
std::string CTeacherController::AddressText(std::uint32_t address) { return orvel::log::AddressText(address); }

bool CTeacherController::IsClassroomStateStarted() const
{
    return m_nClassroomState == static_cast<int>(ClassroomState::Started);
}

// ---------------------------------------------------------------------------
// Entry

bool CTeacherController::OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!m_bStarted)
            return true;
        if (!message) {
            Log(Warning, "Null spMessage in CTeacherController::OnDiscoveryMessageReceived.");
            return false;
        }
        // Only the students' announces and requests are read: whatever else
        // comes on the discovery port (another teacher's datagrams, or the
        // teacher's own invitations where an address that asked is its own)
        // takes no room in the queue that the students' requests wait in.
        switch (static_cast<MessageType>(message->m_nMsgType)) {
        case MessageType::COrvelMessageStudentAnnounce:
        case MessageType::COrvelMessageStudentConnectRequest: break;
        default: return true;
        }
        const auto queue = m_spDiscoveryQueue;
        if (!m_bDiscoveryWatched)
            return queue && queue->Push(message);
        // Watched, the push and its telling go together, so that the watch
        // hears of the takings in the queue's own order whatever engine
        // thread pushed: between one thread's push and its telling another's
        // could otherwise come in ahead.
        std::lock_guard lock(m_discoveryWatchMutex);
        const bool queued = queue && queue->Push(message);
        if (m_fnDiscoveryWatch)
            m_fnDiscoveryWatch(queued ? DiscoveryStep::eQueued : DiscoveryStep::eRefused, *message);
        return queued;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (m_bStarted && message)
            NoteFileProgress(*message);
    }
    ORVEL_CATCH_ALL(false)
    return PushClassroomMessage(message, CClassroomItem::kNoStudent, "OnClassroomMessageReceived");
}

bool CTeacherController::OnStudentMessageReceived(const std::shared_ptr<COrvelMessageBase>& message,
                                                  std::uint16_t studentId)
{
    return PushClassroomMessage(message, studentId, "OnStudentMessageReceived");
}

bool CTeacherController::PushClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message,
                                              std::int32_t student, const char* caller)
{
    try {
        if (!m_bStarted)
            return true;
        if (!message) {
            Log(Warning, std::string("Null spMessage in CTeacherController::") + caller + ".");
            return false;
        }
        const auto queue = m_spClassroomQueue;
        return queue && queue->Push(std::make_shared<CClassroomItem>(CClassroomItem{message, student}));
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------
// Lanes of the classroom queue

namespace {

// The replaceable kinds of a lane: of each, one waits at most.
enum ReplaceableKind : std::uint32_t {
    eKindThumbnail = 1,
    eKindLiveViewFrame = 2,
    eKindClientInformation = 3,
    eKindNickname = 4,
    eKindFrameRequest = 5,
    eKindCursor = 6,
};

// What any message costs while it waits beyond the payload it holds: the
// message, its queue item and their bookkeeping.
constexpr std::size_t kMessageBytes = 256;

std::size_t BufferBytes(const std::shared_ptr<COrvelMemoryBuffer>& buffer)
{
    return buffer ? buffer->GetCapacity() : 0;
}

// What a picture holds while it waits. A frame end's picture makes its
// pixels at its first look (the application's, if any): until then it holds
// the picture object and what it takes to make them later, and weighing it
// must not be that look.
constexpr std::size_t kUnmadePictureBytes = 256;

std::size_t PictureBytes(const IOrvelImage* image)
{
    if (!image)
        return 0;
    if (const auto* deferred = dynamic_cast<const CDeferredImage*>(image)) {
        const std::size_t held = deferred->GetHeldBytes();
        return held ? held : kUnmadePictureBytes;
    }
    return BufferBytes(image->GetBuffer());
}

std::size_t TextBytes(const std::wstring& text)
{
    return text.capacity() * sizeof(wchar_t);
}

// A nickname update as a student sends one (UTF-16LE units, no terminator),
// made for the student with that user id, from the computer at `address`
// (the join's): its lines go by that computer, however many students it is.
std::shared_ptr<IDataContainer> NicknameContainer(const std::string& userId, std::uint16_t mcsId,
                                                  std::uint32_t address, const std::wstring& nickname)
{
    auto container = std::make_shared<COrvelMessageDataContainer>();
    container->m_nType = eDataContainerNickname;
    std::string units;
    orvel::text::AppendUtf16Le(nickname, units);
    container->SetData(static_cast<std::uint32_t>(units.size()), units.data());
    container->SetUserId(userId);
    container->SetSenderMcsId(mcsId);
    container->m_nPeerAddress = address;
    return container;
}

COrvelFairPlacement StudentLane(std::uint16_t student, COrvelFairPlacement::Rule rule, std::uint64_t kind = 0)
{
    return {student, rule, kind};
}

// The group of the sessions that have not joined (or ids no session has):
// whatever they send shares one turn, however many there are.
constexpr std::uint64_t kNotJoinedGroup = std::uint64_t(1) << 32;

// The address a student's join came from (the connector stamps its session
// connection's), or 0 for any other message.
std::uint32_t JoinAddress(const CTeacherController::CClassroomItem& item)
{
    if (!item.spMessage || item.spMessage->m_nMsgType != MessageTypeCode(MessageType::COrvelEventStudentJoin))
        return 0;
    const auto* join = dynamic_cast<const COrvelEventStudentJoin*>(item.spMessage.get());
    return join ? join->m_nIPAddress : 0;
}

// The teacher's lane is a group of its own. A student's join is its
// computer's, whatever its session id still holds of another computer; any
// other message of a student is the computer's its session joined from.
std::uint64_t ComputerGroup(const CTeacherController::CClassroomItem& item, const COrvelFairPlacement& placement,
                            const CTeacherController::ClassroomComputers& computers)
{
    if (placement.nLane > 0xFFFF)
        return COrvelFairPlacement::kOwnGroup;
    if (const std::uint32_t address = JoinAddress(item))
        return address;
    const auto it = computers.find(static_cast<std::uint16_t>(placement.nLane));
    return it == computers.end() ? kNotJoinedGroup : it->second;
}

std::shared_ptr<IOrvelEntityInfo> InfoOf(const std::shared_ptr<IOrvelEntityUser>& user)
{
    return std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
}

// Whether a join tells the student anything the classroom file keeps of it.
bool ChangesWhatIsSaved(const COrvelEventStudentJoin& join, const IOrvelEntityUser& user,
                        const IOrvelEntityInfo& info)
{
    return info.GetMachineName() != join.m_strMachineName || info.GetMachineId() != join.m_strMachineId ||
           info.GetIPAddress() != join.m_nIPAddress || info.GetMACAddress() != join.m_nMACAddress ||
           user.GetNickname() != join.m_strNickname;
}

// What a join tells of the student and its computer, given to the student
// (the computer's part only to one with computer data).
void ApplyJoin(const COrvelEventStudentJoin& join, IOrvelEntityUser& user, IOrvelEntityInfo* info)
{
    if (info) {
        info->SetMachineName(join.m_strMachineName);
        info->SetMachineId(join.m_strMachineId);
        info->SetOSName(join.m_strOSName);
        info->SetAppVersion(join.m_strAppVersion);
        info->SetAppBuild(join.m_nAppBuild);
        info->SetAppType(join.nAppType);
        info->SetIPAddress(join.m_nIPAddress);
        info->SetMACAddress(join.m_nMACAddress);
    }
    user.SetUserName(join.m_strUsername);
    user.SetNickname(join.m_strNickname);
}

// A frame replaces only a frame of the same computer: another computer that
// names the student (and whose connection is closed for it once its frame is
// handled) never pushes the student's own frame out.
std::uint64_t FrameKind(ReplaceableKind kind, std::uint32_t peerAddress)
{
    return static_cast<std::uint64_t>(peerAddress) << 8 | kind;
}

}  // namespace

// A student's lane holds what that student sent: anything that came on its
// session connection (the connector names the connection), and otherwise the
// messages that carry the id the connector or the thumbnail engine stamped
// (the sender of a frame, container or join, the student of a leave). Of a
// student's messages a thumbnail and a live-view frame (of each computer that
// shows a screen under its name) and a nickname update wait at most once each:
// the newest wins and waits behind what came before it, so the student's last
// word is handled last. Its client information (a join) is what its other
// messages need first: the first one waiting stays, and of the later ones the
// newest waits. Its leave is always kept, after whatever came before it; a
// leave that undoes nothing and a leave and join that a newer join supersedes
// wait no more. Anything else of it waits up to kStudentLaneBound and beyond
// that is refused; and what all students of one computer hold waiting is
// bounded by kComputerBytesBound. The teacher's lane holds what this side
// raises (connection states, file progress, network errors): all kept; of its
// frame requests one waits, as one serves every student. The showcase lane
// holds the showcase's starts, stops, preferences and frames: of a presenting
// student's cursor moves the newest waits, and its frames are bounded like a
// student's messages. A change of the class's connection state goes before
// all lanes. The lanes of students on one computer (the address their session
// connections joined from) share one turn, and so do those of sessions that
// have not joined, so that a computer that opens session after session is
// one turn among the others, like any other. The session layer gives an id
// again once its session is gone, perhaps while what that session sent
// still waits: a join is its own computer's and is judged by what that
// computer holds, never by what another computer left under the id; the
// session is that computer's once the queue has taken the join, and no
// longer once it has taken the leave.
COrvelFairPlacement CTeacherController::PlaceClassroomMessage(const CClassroomItem& item,
                                                              const ClassroomComputers& computers)
{
    COrvelFairPlacement placement = PlaceClassroomMessageInLane(item);
    placement.nGroup = ComputerGroup(item, placement, computers);
    placement.nBytes = item.spMessage ? ClassroomMessageBytes(*item.spMessage) : kMessageBytes;
    return placement;
}

void CTeacherController::AdmitClassroomMessage(const CClassroomItem& item, const COrvelFairPlacement& placement,
                                               ClassroomComputers& computers)
{
    if (placement.nLane > 0xFFFF)
        return;
    const auto session = static_cast<std::uint16_t>(placement.nLane);
    if (const std::uint32_t address = JoinAddress(item))
        computers[session] = address;
    else if (item.spMessage &&
             item.spMessage->m_nMsgType == MessageTypeCode(MessageType::COrvelEventStudentLeave))
        computers.erase(session);  // the session layer hands the id to the next session that comes
}

COrvelFairStore<CTeacherController::CClassroomItem> CTeacherController::ClassroomStore(
    COrvelFairStore<CClassroomItem>::NowFn fnNow, std::size_t computerBytes,
    std::shared_ptr<const CSessionComputers> names)
{
    // The store reports a lane after letting its lock go: the table has a
    // lock of its own for that look-up.
    struct Computers {
        std::mutex mutex;
        ClassroomComputers table;
    };
    auto computers = std::make_shared<Computers>();
    // A computer may open any number of sessions, each a lane: the reports
    // of students' lanes are written once a minute per computer (the one a
    // lane's session joined from; sessions that have not joined share one),
    // with how many there were.
    auto lines = std::make_shared<orvel::log::LineLimiter>();
    return COrvelFairStore<CClassroomItem>(
        [computers](const CClassroomItem& item) {
            std::lock_guard lock(computers->mutex);
            return PlaceClassroomMessage(item, computers->table);
        },
        [computers, lines, names](std::uint32_t lane, std::uint64_t replaced, std::uint64_t refused) {
            if (lane > 0xFFFF) {
                ReportClassroomLane(lane, replaced, refused);
                return;
            }
            std::uint32_t computer = 0;
            {
                std::lock_guard lock(computers->mutex);
                const auto it = computers->table.find(static_cast<std::uint16_t>(lane));
                if (it != computers->table.end())
                    computer = it->second;
            }
            if (const auto count = lines->Admit(orvel::log::LineKey(0, computer)))
                ReportClassroomLane(lane, replaced, refused, *count,
                                    names ? names->Of(static_cast<std::uint16_t>(lane)) : std::string());
        },
        kStudentLaneBound, std::move(fnNow), computerBytes,
        [computers](const CClassroomItem& item, const COrvelFairPlacement& placement) {
            std::lock_guard lock(computers->mutex);
            AdmitClassroomMessage(item, placement, computers->table);
        });
}

COrvelFairPlacement CTeacherController::PlaceClassroomMessageInLane(const CClassroomItem& item)
{
    if (!item.spMessage)
        return {kTeacherLane, COrvelFairPlacement::eKeep};
    const COrvelMessageBase& message = *item.spMessage;
    const bool stamped = item.nStudent != CClassroomItem::kNoStudent;
    const auto fromStudent = [&](std::uint16_t typed) {
        return stamped ? static_cast<std::uint16_t>(item.nStudent) : typed;
    };
    switch (static_cast<MessageType>(message.m_nMsgType)) {
    case MessageType::COrvelMessageFrameSend:
        if (const auto* frame = dynamic_cast<const COrvelMessageFrameSend*>(&message))
            return StudentLane(fromStudent(frame->GetSenderMcsId()), COrvelFairPlacement::eReplace,
                               FrameKind(eKindThumbnail, frame->m_nPeerAddress));
        break;
    case MessageType::COrvelMessageLiveViewFrameSend:
        if (const auto* frame = dynamic_cast<const COrvelMessageLiveViewFrameSend*>(&message))
            return StudentLane(fromStudent(frame->GetSenderMcsId()), COrvelFairPlacement::eReplace,
                               FrameKind(eKindLiveViewFrame, frame->m_nPeerAddress));
        break;
    case MessageType::COrvelEventStudentJoin:
        if (const auto* join = dynamic_cast<const COrvelEventStudentJoin*>(&message))
            return StudentLane(fromStudent(join->m_nMCSId), COrvelFairPlacement::eOpen, eKindClientInformation);
        break;
    case MessageType::COrvelMessageDataContainer:
        if (const auto* container = dynamic_cast<const COrvelMessageDataContainer*>(&message)) {
            const auto student = fromStudent(container->GetSenderMcsId());
            if (container->GetType() == eDataContainerNickname)
                return StudentLane(student, COrvelFairPlacement::eReplace, eKindNickname);
            return StudentLane(student, COrvelFairPlacement::eBounded);
        }
        break;
    case MessageType::COrvelEventStudentLeave:
        if (const auto* leave = dynamic_cast<const COrvelEventStudentLeave*>(&message))
            return StudentLane(fromStudent(leave->m_userId), COrvelFairPlacement::eClose);
        break;
    default: break;
    }
    // Anything else a student sent is one of its bounded messages.
    if (stamped)
        return StudentLane(static_cast<std::uint16_t>(item.nStudent), COrvelFairPlacement::eBounded);
    const auto type = static_cast<MessageType>(message.m_nMsgType);
    if (type == MessageType::COrvelMessageGetFrame || type == MessageType::COrvelEventRequestFrame)
        return {kTeacherLane, COrvelFairPlacement::eReplace, eKindFrameRequest};
    switch (type) {
    case MessageType::COrvelMessageDemoMoveCursor:
        return {kShowcaseLane, COrvelFairPlacement::eReplace, eKindCursor};
    case MessageType::COrvelMessageDemoUpdateFrame: return {kShowcaseLane, COrvelFairPlacement::eBounded};
    case MessageType::COrvelMessageDemoStart:
    case MessageType::COrvelMessageDemoStop:
    case MessageType::COrvelMessageDemoSetPreferences:
    case MessageType::COrvelEventGeneral: return {kShowcaseLane, COrvelFairPlacement::eKeep};
    default: break;
    }
    // A join pushed after the class came up must find it up.
    if (type == MessageType::COrvelEventConnectionState)
        return {kTeacherLane, COrvelFairPlacement::eUrgent};
    return {kTeacherLane, COrvelFairPlacement::eKeep};
}

std::size_t CTeacherController::ClassroomMessageBytes(const COrvelMessageBase& message)
{
    switch (static_cast<MessageType>(message.m_nMsgType)) {
    case MessageType::COrvelMessageDataContainer:
        if (const auto* container = dynamic_cast<const COrvelMessageDataContainer*>(&message))
            return kMessageBytes + BufferBytes(container->m_spData);
        break;
    case MessageType::COrvelMessageFrameSend:
        if (const auto* frame = dynamic_cast<const COrvelMessageFrameSend*>(&message))
            return kMessageBytes + BufferBytes(frame->m_spImageData);
        break;
    case MessageType::COrvelMessageLiveViewFrameSend:
        if (const auto* frame = dynamic_cast<const COrvelMessageLiveViewFrameSend*>(&message)) {
            std::size_t bytes = kMessageBytes + frame->m_vChunks.capacity() * sizeof(frame->m_vChunks[0]);
            for (const auto& chunk : frame->m_vChunks)
                bytes += BufferBytes(chunk);
            return bytes;
        }
        break;
    case MessageType::COrvelEventStudentJoin:
        if (const auto* join = dynamic_cast<const COrvelEventStudentJoin*>(&message))
            return kMessageBytes + TextBytes(join->m_strUsername) + TextBytes(join->m_strNickname) +
                   TextBytes(join->m_strClassroomName) + TextBytes(join->m_strMachineName) +
                   TextBytes(join->m_strOSName) + join->m_strMachineId.capacity() + join->m_strAppVersion.capacity();
        break;
    case MessageType::COrvelMessageDemoUpdateFrame:
        if (const auto* frame = dynamic_cast<const COrvelMessageDemoUpdateFrame*>(&message))
            return kMessageBytes + PictureBytes(frame->GetImage());
        break;
    case MessageType::COrvelEventConnectionState:
    case MessageType::COrvelEventNetworkError:
    case MessageType::COrvelMessageGetFrame:
    case MessageType::COrvelEventRequestFrame:
    case MessageType::COrvelMessageDemoStart:
    case MessageType::COrvelMessageDemoStop:
    case MessageType::COrvelMessageDemoSetPreferences:
    case MessageType::COrvelMessageDemoMoveCursor:
    case MessageType::COrvelEventStudentLeave:
    case MessageType::COrvelEventGeneral:
    case MessageType::COrvelEventFileTransferProgress: return kMessageBytes;
    default: break;
    }
    // No handler takes it, and its size is not known without walking it: it
    // counts as the most one session packet brings.
    return kMessageBytes + COrvelMCSUtils::kMaxPacketSize;
}

void CTeacherController::ReportClassroomLane(std::uint32_t lane, std::uint64_t replaced, std::uint64_t refused,
                                             const std::string& since, const std::string& computer)
{
    const std::string whose = lane == kTeacherLane    ? std::string("the teacher's own lane")
                              : lane == kShowcaseLane ? std::string("the showcase lane")
                                                      : "student " + std::to_string(lane) + computer;
    Log(Warning, "CTeacherController - classroom queue, " + whose + ": " + std::to_string(replaced) +
                     " waiting messages replaced by newer ones and " + std::to_string(refused) +
                     " refused over the bound in the last minute." + since);
}

bool CTeacherController::IsClassroomQueueIdle() const
{
    const auto queue = m_spClassroomQueue;
    return !queue || queue->IsIdle();
}

bool CTeacherController::IsDiscoveryQueueIdle() const
{
    const auto queue = m_spDiscoveryQueue;
    return !queue || queue->IsIdle();
}

void CTeacherController::ReportDiscoveryRefusal(std::uint32_t source, CDiscoveryQueueStore::Bound bound)
{
    const bool ofSource = bound == CDiscoveryQueueStore::eSourceBound;
    const auto line = ofSource ? eLineDiscoverySourceBound : eLineDiscoveryAllSourcesBound;
    if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(line, 0)))
        Log(Warning, "CTeacherController - discovery queue: a datagram from " + AddressText(source) +
                         " refused, as what " + (ofSource ? "its source has" : "all sources have") +
                         " waiting is at the bound." + *count);
}

// ---------------------------------------------------------------------------
// Dispatchers

void CTeacherController::ProcessDiscoveryMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // Whatever was still queued when the controller stopped is dropped.
        if (!m_bStarted || !message)
            return;
        switch (static_cast<MessageType>(message->m_nMsgType)) {
        case MessageType::COrvelMessageStudentAnnounce: OnMsgStudentAnnounce(message); break;
        case MessageType::COrvelMessageStudentConnectRequest: OnMsgStudentRequestConnection(message); break;
        default: break;
        }
        WatchDiscovery(DiscoveryStep::eHandled, *message);
    }
    ORVEL_CATCH_ALL()
}

void CTeacherController::SetDiscoveryWatch(DiscoveryWatch watch)
{
    std::lock_guard lock(m_discoveryWatchMutex);
    m_bDiscoveryWatched = static_cast<bool>(watch);
    m_fnDiscoveryWatch = std::move(watch);
}

void CTeacherController::WatchDiscovery(DiscoveryStep step, const COrvelMessageBase& message)
{
    if (!m_bDiscoveryWatched)
        return;
    std::lock_guard lock(m_discoveryWatchMutex);
    if (m_fnDiscoveryWatch)
        m_fnDiscoveryWatch(step, message);
}

void CTeacherController::ProcessClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!m_bStarted || !message)
            return;
        switch (static_cast<MessageType>(message->m_nMsgType)) {
        case MessageType::COrvelEventConnectionState: OnEventConnectionState(message); break;
        case MessageType::COrvelEventNetworkError: OnMsgNetworkError(message); break;
        case MessageType::COrvelMessageGetFrame:
        case MessageType::COrvelEventRequestFrame: OnMsgRequestFrame(message); break;
        case MessageType::COrvelMessageFrameSend: OnMsgScreenFrameReceived(message); break;
        case MessageType::COrvelMessageLiveViewFrameSend: OnMsgLiveViewFrameReceived(message); break;
        case MessageType::COrvelMessageDemoStart: OnMsgDemoStart(message); break;
        case MessageType::COrvelMessageDemoStop: OnMsgDemoStop(message); break;
        case MessageType::COrvelMessageDemoSetPreferences: OnMsgDemoChanged(message); break;
        case MessageType::COrvelMessageDemoUpdateFrame: OnMsgDemoUpdateFrame(message); break;
        case MessageType::COrvelMessageDemoMoveCursor: OnMsgDemoMoveCursor(message); break;
        case MessageType::COrvelEventStudentJoin: OnMsgStudentJoin(message); break;
        case MessageType::COrvelEventStudentLeave: OnMsgStudentLeave(message); break;
        case MessageType::COrvelMessageDataContainer: OnMsgDataContainer(message); break;
        case MessageType::COrvelEventGeneral: OnEventGeneral(message); break;
        case MessageType::COrvelEventFileTransferProgress: OnMsgFileTransferProgress(message); break;
        default: break;
        }
    }
    ORVEL_CATCH_ALL()
}

// ---------------------------------------------------------------------------
// Discovery and admission

bool CTeacherController::OnMsgStudentAnnounce(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto announce = std::dynamic_pointer_cast<COrvelMessageStudentAnnounce>(message);
        if (!announce) {
            Log(Error, "CTeacherController::OnMsgStudentAnnounce - invalid input parameter.");
            return false;
        }
        const std::uint32_t address = announce->m_nSenderIpAddress;
        if (address == 0) {
            if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(eLineAnnounceNoAddress, 0)))
                Log(Error, "CTeacherController::OnMsgStudentAnnounce - invalid IP address." + *count);
            return false;
        }
        const auto classroom = GetStartedClassroom();
        if (!classroom) {
            Log(Error, "CTeacherController::OnMsgStudentAnnounce - null classroom object.");
            return false;
        }
        // The source of an announce is anybody's, and so is a member's
        // machine id: the announce moves no address and saves nothing. The
        // saved address follows the look-up by name and the member's joins;
        // an absent member found by its id is also invited where it announced
        // from lately (see CAnnouncedAddresses), so a member whose computer
        // moved is found there, and its join moves the saved address. A
        // member known only by its name is found only from its saved address,
        // where it is invited already.
        const auto student = GetStudent(announce->m_strMachineId, announce->m_strMachineName, address);
        // A connected student's address is its session connection's.
        if (!student || student->IsConnected())
            return true;
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(student);
        if (info && info->GetIPAddress() != address)
            m_spAnnouncedAddresses->Note(student, address);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgStudentRequestConnection(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto request = std::dynamic_pointer_cast<COrvelMessageStudentConnectRequest>(message);
        if (!request) {
            Log(Error, "CTeacherController::OnMsgStudentRequestConnection - invalid input parameter.");
            return false;
        }
        const std::uint32_t address = request->m_nSenderIpAddress;
        if (address == 0) {
            if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(eLineRequestNoAddress, 0)))
                Log(Error, "CTeacherController::OnMsgStudentRequestConnection - invalid IP address." + *count);
            return false;
        }
        const auto classroom = GetStartedClassroom();
        if (!classroom) {
            Log(Error, "CTeacherController::OnMsgStudentRequestConnection - invalid classroom object.");
            return false;
        }
        if (classroom->IsOpenEnrollment()) {
            if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(eLineRequestOpenEnrollment, 0)))
                Log(Info, "CTeacherController::OnMsgStudentRequestConnection - can't connect to an open enrollment "
                          "classroom, request from " +
                              orvel::log::Escaped(orvel::WideToNarrow(request->m_strMachineName)) + "[" +
                              AddressText(address) + "]" + *count);
            return false;
        }
        if (CompareIgnoreCase(request->m_strClassroomCode, classroom->GetClassroomCode()) != 0) {
            if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(eLineRequestCode, 0)))
                Log(Info, "CTeacherController::OnMsgStudentRequestConnection - received wrong classroom code " +
                              orvel::log::Escaped(request->m_strClassroomCode) + " from " +
                              orvel::log::Escaped(orvel::WideToNarrow(request->m_strMachineName)) + "[" +
                              AddressText(address) + "]" + *count);
            return false;
        }
        // A known member: its address is kept current by name look-ups and
        // its join. The request changes nothing of it, so its
        // name counts from any address: a computer with the code that reports
        // the name of a member known only by it does not wait to be a second
        // member of that name, which neither the look-up by name nor a join
        // could tell from the first; it joins as that member from the address
        // kept for it.
        if (const auto member = GetStudent(request->m_strMachineId, request->m_strMachineName, std::nullopt)) {
            ReportRequestAsConnectedMember(*request, *member);
            return true;
        }
        if (!AdmitRequest(*request, *classroom))
            return false;
        // Nothing is saved, shown or counted until the computer joins. The
        // invitation goes out at once, when the budget of what goes to the
        // addresses that asked allows (see CPendingAdmissions); a computer
        // that was not invited asks again.
        const auto invitation = m_spPendingAdmissions->Note(address, request->m_strMachineId);
        if (invitation == CPendingAdmissions::Invitation::eWithheld) {
            if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(eLineRequestWithheld, 0)))
                Log(Warning, "CTeacherController::OnMsgStudentRequestConnection - withheld the invitation of " +
                                 orvel::log::Escaped(orvel::WideToNarrow(request->m_strMachineName)) + "[" +
                                 AddressText(address) + "]: as many invitations went to its address, or to all, "
                                 "as may go; a computer that asked before is invited when it asks again." +
                                 *count);
            return true;
        }
        if (const auto engine = m_spDiscoveryEngine; invitation == CPendingAdmissions::Invitation::eNow && engine) {
            engine->InviteNow({address, request->m_strMachineId, request->m_strMachineName});
            WatchDiscovery(DiscoveryStep::eInvited, *request);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CTeacherController::ReportRequestAsConnectedMember(const COrvelMessageStudentConnectRequest& request,
                                                        const IOrvelEntityUser& member)
{
    // Computers made from one disk image report one machine id: while the
    // member of that id is connected from another address, the others are
    // never invited and ask on. The teacher sees why such a seat never
    // joins, once a minute per address that asks.
    if (!member.IsConnected())
        return;
    const auto* info = dynamic_cast<const IOrvelEntityInfo*>(&member);
    const std::uint32_t memberAddress = info ? info->GetIPAddress() : 0;
    const std::uint32_t address = request.m_nSenderIpAddress;
    if (memberAddress == address)
        return;
    if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(eLineRequestAsConnectedMember, address)))
        Log(Warning, "CTeacherController::OnMsgStudentRequestConnection - no invitation to " +
                         orvel::log::Escaped(orvel::WideToNarrow(request.m_strMachineName)) + "[" +
                         AddressText(address) + "]: the member it reports to be, " +
                         orvel::log::Escaped(orvel::WideToNarrow(info ? info->GetMachineName() : std::wstring())) +
                         "[" + AddressText(memberAddress) + "], is connected from another address." + *count);
}

bool CTeacherController::AdmitRequest(const COrvelMessageStudentConnectRequest& request,
                                      const IOrvelEntityClassroom& classroom)
{
    const auto refuse = [&](DatagramLine line, const std::string& why) {
        if (const auto count = m_datagramLines.Admit(orvel::log::LineKey(line, 0)))
            Log(Warning, "CTeacherController::OnMsgStudentRequestConnection - refused the request of " +
                             orvel::log::Escaped(orvel::WideToNarrow(request.m_strMachineName)) + "[" +
                             AddressText(request.m_nSenderIpAddress) + "]: " + why + *count);
        return false;
    };
    // The teacher dismissed members its address made by the code: nothing
    // new comes from it this lesson, so it is not invited. Only such an
    // address has this line, so a line a minute for each is no flood.
    if (m_memberAdmission.IsClosed(request.m_nSenderIpAddress)) {
        if (const auto count = m_datagramLines.Admit(
                orvel::log::LineKey(eLineRequestAddressClosed, request.m_nSenderIpAddress)))
            Log(Warning, "CTeacherController::OnMsgStudentRequestConnection - refused the request of " +
                             orvel::log::Escaped(orvel::WideToNarrow(request.m_strMachineName)) + "[" +
                             AddressText(request.m_nSenderIpAddress) + "]: " + kAddressClosedText + *count);
        return false;
    }
    // The member is saved in the classroom file, which keeps text only: an
    // id or name it cannot keep would be saved empty, and the computer, no
    // longer found by it, would come back as a member of its own again.
    if (!orvel::repository::IsStorableText(request.m_strMachineId) ||
        !orvel::repository::IsStorableText(request.m_strMachineName))
        return refuse(eLineRequestUnstorable, "its machine id or computer name cannot be stored as it stands.");
    // A full classroom invites none whose join it would refuse.
    if (!CMemberAdmission::HasRoom(classroom.GetUserCount()))
        return refuse(eLineRequestClassroomFull, "the classroom has " + std::to_string(CMemberAdmission::kMaxMembers) +
                                                     " members, as many as it may have.");
    return true;
}

bool CTeacherController::OnMsgStudentJoin(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto join = std::dynamic_pointer_cast<COrvelEventStudentJoin>(message);
        const auto classroom = GetStartedClassroom();
        const auto classroomManager = m_wpClassroomManager.lock();
        const auto events = m_wpClassroomEvents.lock();
        if (!join || !classroom || !classroomManager || !events) {
            Log(Error, "CTeacherController::OnMsgStudentJoin - invalid internal state.");
            if (join)
                DismissFromNetwork(join->m_nMCSId, 0, join->m_nSession);
            return false;
        }
        // The address is the session connection's own (the connector stamps
        // it), so a ban cannot be dodged by reporting another.
        if (std::uint32_t secondsLeft = 0; m_banManager.IsStudentBanned(join->m_nIPAddress, &secondsLeft)) {
            DismissFromNetwork(join->m_nMCSId, 4, join->m_nSession);
            // Every computer behind the address is sent away until the ban
            // ends, an open enrolment's newcomer too: the teacher sees why.
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineJoinBanned, join->m_nIPAddress)))
                Log(Warning, "CTeacherController::OnMsgStudentJoin - refused the join of " +
                                 orvel::log::Escaped(orvel::WideToNarrow(join->m_strMachineName)) + "[" +
                                 AddressText(join->m_nIPAddress) + "]: its address is banned for " +
                                 std::to_string(secondsLeft) + " s more." + *count);
            return false;
        }
        if (UpdateJoinedStudent(*join, classroom, *classroomManager, *events))
            return true;
        auto user = GetStudent(join->m_strMachineId, join->m_strMachineName, join->m_nIPAddress);
        if (RefuseJoinAsSecondMember(*join, user.get()))
            return false;
        const bool member = user != nullptr;
        if (RefuseJoinOfStranger(*join, *classroom, member))
            return false;
        if (member && RefuseJoinAsConnectedMember(*join, *user, InfoOf(user).get()))
            return false;
        const bool sameId = member && TakeOver(*join, user);
        bool admitted = false;
        if (!member) {
            user = AddJoiningStudent(*join, *classroom, *classroomManager, admitted);
            if (!user)
                return false;
        }
        // A member that joins as what the file already keeps of it (a
        // computer that comes back, or reconnects again and again) costs no
        // write of the file.
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        const bool saved = !info || ChangesWhatIsSaved(*join, *user, *info);
        {
            // From the moment the member is on its new session until its file
            // commands are resumed there, the teacher starts no file command:
            // one it starts as the student joins is resumed here or started
            // by the teacher on the new session, never both.
            std::lock_guard files(m_fileCommandMutex);
            if (info)
                info->SetMCSId(join->m_nMCSId);
            else
                Log(Error, "CTeacherController::OnMsgStudentJoin - can't update student info properties.");
            // What the teacher sends this member goes to this session alone.
            m_memberSessions.Note(join->m_nMCSId, join->m_nSession);
            // Only now does its connection count as joined at the door: a join
            // refused above leaves it there, to be closed.
            if (const auto connector = m_spClassConnectorManager)
                connector->TakenAsStudent(join->m_nMCSId, join->m_nSession, join->m_strMachineName,
                                          join->m_nIPAddress);
            ApplyJoin(*join, *user, info.get());
            user->SetConnected(true);
            ResumeFileCommands(*user, join->m_nMCSId);
        }
        // A student that is no member stays out of the saved classroom.
        if ((member && saved) || admitted)
            classroomManager->SaveClassroomLater(classroom);
        // Taken over on its own id, the member is to the application what it
        // was, a repeated join: the features, which let it go, take it again
        // here, on its new session.
        if (sameId)
            if (const auto features = GetFeatureManager())
                features->AddUser(user);
        // Told last: what the application starts for the student once it
        // knows of it is started on its session, and resumed by nobody.
        events->OnStudentJoin(user);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::RefuseJoinOfStranger(const COrvelEventStudentJoin& join,
                                              const IOrvelEntityClassroom& classroom, bool member)
{
    // Only a classroom of open enrolment takes a computer in at its join;
    // any other is joined by its code, by the teacher or by a saved member.
    if (member || classroom.IsOpenEnrollment() || m_spPendingAdmissions->Holds(join.m_nIPAddress, join.m_strMachineId))
        return false;
    ExpelStranger(join);
    return true;
}

void CTeacherController::ExpelStranger(const COrvelEventStudentJoin& join)
{
    DismissFromNetwork(join.m_nMCSId, 0, join.m_nSession);
    if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineJoinRefused, join.m_nIPAddress)))
        Log(Warning, "CTeacherController::OnMsgStudentJoin - refused the join of " +
                         orvel::log::Escaped(orvel::WideToNarrow(join.m_strMachineName)) + "[" +
                         AddressText(join.m_nIPAddress) +
                         "]: not a member of the classroom, which has no open enrollment." + *count);
}

std::shared_ptr<IOrvelEntityUser> CTeacherController::AddJoiningStudent(const COrvelEventStudentJoin& join,
                                                                        IOrvelEntityClassroom& classroom,
                                                                        IOrvelClassroomManager& classroomManager,
                                                                        bool& admitted)
{
    const auto refuse = [&](const std::string& why,
                            PeerLine line = eLineJoinOverBound) -> std::shared_ptr<IOrvelEntityUser> {
        DismissFromNetwork(join.m_nMCSId, 0, join.m_nSession);
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(line, join.m_nIPAddress)))
            Log(Warning, "CTeacherController::OnMsgStudentJoin - refused the join of " +
                             orvel::log::Escaped(orvel::WideToNarrow(join.m_strMachineName)) + "[" +
                             AddressText(join.m_nIPAddress) + "]: " + why + *count);
        return nullptr;
    };
    const bool byCode = !classroom.IsOpenEnrollment();
    if (byCode) {
        // The session's address is its connection's own: the request came
        // from this computer, and it now becomes a member.
        if (!m_spPendingAdmissions->Holds(join.m_nIPAddress, join.m_strMachineId)) {
            ExpelStranger(join);
            return nullptr;
        }
        if (!orvel::repository::IsStorableText(join.m_strMachineName))
            return refuse("its computer name cannot be stored as it stands.");
        switch (m_memberAdmission.Admit(classroom.GetUserCount(), join.m_nIPAddress, join.m_strMachineId)) {
        case CMemberAdmission::eAdmitted: break;
        case CMemberAdmission::eClassroomFull:
            return refuse("the classroom has " + std::to_string(CMemberAdmission::kMaxMembers) +
                          " members, as many as it may have.");
        case CMemberAdmission::eTooManyNew:
            return refuse(std::to_string(CMemberAdmission::kNewPerMinute) +
                          " new members came in the last minute, as many as one may bring.");
        case CMemberAdmission::eTooManyOfAddress:
            return refuse("its address made " + std::to_string(CMemberAdmission::kNewPerAddress) +
                          " new members of late, as many as one may make.");
        case CMemberAdmission::eAddressClosed: return refuse(kAddressClosedText, eLineJoinAddressClosed);
        }
    }
    std::shared_ptr<IOrvelEntityUser> user;
    if (!classroomManager.CreateUser(user) || !user) {
        Log(Error, "CTeacherController::OnMsgStudentJoin - failed to create student object.");
        DismissFromNetwork(join.m_nMCSId, 0, join.m_nSession);
        return nullptr;
    }
    // A member by the code is saved, a guest of an open enrolment class is
    // not; what the computer tells of itself the join gives it.
    user->SetPersistent(byCode);
    // The teacher may have dismissed a member of its address since it was
    // admitted: checked again before the member comes into the classroom.
    if (byCode && !m_memberAdmission.Made(user->GetId(), join.m_nIPAddress))
        return refuse(kAddressClosedText, eLineJoinAddressClosed);
    if (!classroom.AddUser(user)) {
        Log(Error, "CTeacherController::OnMsgStudentJoin - failed to add student in classroom.");
        DismissFromNetwork(join.m_nMCSId, 0, join.m_nSession);
        return nullptr;
    }
    admitted = byCode;
    return user;
}

bool CTeacherController::RefuseJoinAsConnectedMember(const COrvelEventStudentJoin& join,
                                                    const IOrvelEntityUser& member, const IOrvelEntityInfo* info)
{
    // A student that restarts comes back from its computer before its old
    // session is seen to end, and takes the member over. What a computer
    // reports of itself proves nothing, so from any other address the member
    // keeps its session, its tile and its commands until that session ends.
    if (!member.IsConnected())
        return false;
    const std::uint32_t memberAddress = info ? info->GetIPAddress() : 0;
    if (join.m_nIPAddress != 0 && join.m_nIPAddress == memberAddress)
        return false;
    DismissFromNetwork(join.m_nMCSId, 0, join.m_nSession);
    if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineJoinAsConnectedMember, join.m_nIPAddress)))
        Log(Warning, "CTeacherController::OnMsgStudentJoin - refused the join of " +
                         orvel::log::Escaped(orvel::WideToNarrow(join.m_strMachineName)) + "[" +
                         AddressText(join.m_nIPAddress) + "]: the member it reports to be is connected from " +
                         AddressText(memberAddress) + "." + *count);
    return true;
}

bool CTeacherController::TakeOver(const COrvelEventStudentJoin& join, const std::shared_ptr<IOrvelEntityUser>& user)
{
    const auto info = InfoOf(user);
    if (!info || !user->IsConnected())
        return false;
    const std::uint16_t old = info->GetMCSId();
    if (old == 0)
        return false;
    // A node that connects again from its computer keeps its id on a new
    // session, whose old connection the session layer has closed already.
    const std::uint64_t oldSession = m_memberSessions.SessionOf(old);
    const bool sameId = old == join.m_nMCSId;
    if (sameId && (oldSession == 0 || join.m_nSession <= oldSession))
        return false;
    // The features, the commands and the engines keep the member by its old
    // session: they let it go here, and take it again at its join on the
    // new one, which then gets what runs for it. Its old program is told.
    m_memberSessions.Forget(old);
    RemoveUserFromFeatures(user);
    info->SetMCSId(0);
    DismissFromNetwork(old, 0, oldSession);
    if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineTakenOver, join.m_nIPAddress)))
        Log(Warning, "CTeacherController::OnMsgStudentJoin - " +
                         orvel::log::Escaped(orvel::WideToNarrow(join.m_strMachineName)) + "[" +
                         AddressText(join.m_nIPAddress) + "] joined again on session " +
                         std::to_string(join.m_nMCSId) +
                         (sameId ? std::string("; its node connected again on a new connection.")
                                 : "; its session " + std::to_string(old) + " was sent away.") +
                         *count);
    return sameId;
}

bool CTeacherController::RefuseJoinAsSecondMember(const COrvelEventStudentJoin& join,
                                                  const IOrvelEntityUser* joining)
{
    // Taking the join while another member is connected on its session
    // would leave that member on an id the session layer hands to the next
    // session once this one ends.
    std::shared_ptr<IOrvelEntityUser> carried;
    if (!GetClassroomUser(join.m_nMCSId, carried) || !carried || carried.get() == joining || !carried->IsConnected())
        return false;
    DismissFromNetwork(join.m_nMCSId, 0, join.m_nSession);
    if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineJoinSecondMember, join.m_nIPAddress)))
        Log(Warning, "CTeacherController::OnMsgStudentJoin - refused the join of " +
                         orvel::log::Escaped(orvel::WideToNarrow(join.m_strMachineName)) + "[" +
                         AddressText(join.m_nIPAddress) + "]: its session already carries another member." + *count);
    return true;
}

bool CTeacherController::UpdateJoinedStudent(const COrvelEventStudentJoin& join,
                                             const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                                             IOrvelClassroomManager& classroomManager, ITeacherClassroomEvents& events)
{
    const auto user = GetStudent(join.m_strMachineId, join.m_strMachineName, join.m_nIPAddress);
    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    if (!user || !info || !user->IsConnected() || info->GetMCSId() != join.m_nMCSId)
        return false;
    // The connector numbers the sessions of an id in the order they join. A
    // later one (its node connected again on a new connection, keeping its
    // id) takes the member over; one read from an earlier session, handled
    // after the member went on, changes nothing.
    const std::uint64_t session = m_memberSessions.SessionOf(join.m_nMCSId);
    if (session != 0 && join.m_nSession > session)
        return false;
    if (session != 0 && join.m_nSession < session)
        return true;
    // The member stays on this session: it counts as joined at the door.
    if (const auto connector = m_spClassConnectorManager)
        connector->TakenAsStudent(join.m_nMCSId, join.m_nSession, join.m_strMachineName, join.m_nIPAddress);
    const bool saved = ChangesWhatIsSaved(join, *user, *info);
    // The application learns a new nickname the way a student's nickname
    // update tells it, while the student still has its old one: it takes a
    // nickname the student already has for no change, and would neither
    // show nor keep it.
    if (user->GetNickname() != join.m_strNickname)
        events.OnDataContainer(NicknameContainer(user->GetId(), join.m_nMCSId, join.m_nIPAddress, join.m_strNickname));
    ApplyJoin(join, *user, info.get());
    if (saved)
        classroomManager.SaveClassroomLater(classroom);
    return true;
}

bool CTeacherController::OnMsgStudentLeave(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto leave = std::dynamic_pointer_cast<COrvelEventStudentLeave>(message);
        if (!leave) {
            Log(Error, "CTeacherController::OnMsgStudentLeave - null spEventStudentLeave.");
            return false;
        }
        return DisconnectUserFromStartedClassroom(leave->m_userId);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnEventGeneral(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto event = std::dynamic_pointer_cast<COrvelEventGeneral>(message);
        if (!event) {
            Log(Error, "CTeacherController::OnEventGeneral - null event general object.");
            return false;
        }
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnEventGeneral - null classroom events handler.");
            return false;
        }
        if (event->nType != eGeneralShowcaseReceiving) {
            Log(Info, "CController::OnEventGeneral - unhandled event.");
            return false;
        }
        events->OnGeneralEvent();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::OnMsgDataContainer(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsClassroomStateStarted())
            return false;
        const auto container = std::dynamic_pointer_cast<COrvelMessageDataContainer>(message);
        if (!container) {
            Log(Error, "CTeacherController::OnMsgDataContainer - not a DataContainer object.");
            return false;
        }
        // The sender is the session connection the container came on (the
        // connector stamps it), never an id the student wrote itself. One
        // computer may open any number of sessions: the line goes by its
        // address.
        std::shared_ptr<IOrvelEntityUser> user;
        if (!GetClassroomUser(container->GetSenderMcsId(), user) || !user) {
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineContainerSender, container->m_nPeerAddress)))
                Log(Error, "CTeacherController::OnMsgDataContainer - cannot get the users in class." + *count);
            return false;
        }
        container->SetUserId(user->GetId());
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Log(Error, "CTeacherController::OnMsgDataContainer - null classroom events handler.");
            return false;
        }
        events->OnDataContainer(std::static_pointer_cast<IDataContainer>(container));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
