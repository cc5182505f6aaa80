#include "command/connector/OrvelTeacherClassConnectorManager.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <set>
#include <string>
#include <thread>

#include "command/ITeacherDataRequest.h"
#include "command/connector/OrvelUserCommand.h"
#include "command/connector/OrvelUserCommandManager.h"
#include "common/image/Display.h"
#include "command/engines/OrvelFileTransferEngine.h"
#include "command/engines/OrvelThumbnailReceiverEngine.h"
#include "command/mcs/MCSConnectionKey.h"
#include "command/mcs/OrvelMCSNodeController.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventConnectionState.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStop.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelMessageFileTransferRequest.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageFileTransferStop.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelSendDataIndication.h"
#include "command/network/IOrvelSocketEvents.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "command/network/SessionComputers.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/log/OrvelLogText.h"
#include "platform/log/OrvelLogger.h"

#include "command/engines/OrvelDemoEngine.h"

namespace {

using orvel::log::Error;
using orvel::log::Info;
using orvel::log::Warning;

constexpr std::uint32_t kGlobalDomainId = orvel::mcs::kGlobalDomainId;
constexpr std::uint16_t kNoUserId = orvel::mcs::kNoUserId;

// Feature ids of the commands.
constexpr int kCommandDemo = 1;
constexpr int kCommandShowcase = 2;
constexpr int kCommandBlankScreen = 5;
constexpr int kCommandBlockWeb = 6;
constexpr int kCommandFileReceive = 7;
constexpr int kCommandFileSend = 8;
constexpr int kCommandLiveView = 9;
constexpr int kCommandControl = 10;
constexpr int kCommandWakeOnLAN = 11;

// The draws of a student's demo id that may meet ids other students hold.
constexpr int kDemoIdDraws = 64;

// How long an engine's event waits for the connector lock at a time before
// it looks again whether the connector is inside a call into its engine.
constexpr std::chrono::milliseconds kLockPoll{1};
// The longest a wake-on-LAN call waits for its datagrams to leave.
constexpr std::chrono::seconds kWakeOnLANSendWait{2};

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, text);
}

using orvel::log::AddressText;

template <class T> std::shared_ptr<T> Create(MessageType type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

bool Is(const std::shared_ptr<COrvelMessageBase>& message, MessageType type)
{
    return message && message->m_nMsgType == MessageTypeCode(type);
}

// What a student sends the teacher on its session: its client information
// (its join), its confirmation of a command, its data containers and its
// notice that a file a collection asked for is ready. Every other kind is
// the teacher's to send or the teacher's own event: from a student it would
// make the teacher act on what nobody asked (a round of frame requests to
// the whole class, a demonstration window, another student's file record).
bool IsStudentKind(int type)
{
    switch (static_cast<MessageType>(type)) {
    case MessageType::COrvelEventStudentJoin:
    case MessageType::COrvelMessageCommandConfirm:
    case MessageType::COrvelMessageDataContainer:
    case MessageType::COrvelMessageFileTransferReady: return true;
    default: return false;
    }
}

// Counts the wake-on-LAN datagrams until each has left (or failed), so that
// the socket is closed only after the last one.
class CWakeOnLANSends : public IOrvelSocketEvents {
public:
    void Started()
    {
        std::lock_guard lock(m_mutex);
        ++m_nPending;
    }
    bool WaitAll(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_done.wait_for(lock, timeout, [this] { return m_nPending <= 0; });
    }
    void OnConnected(bool&) override {}
    std::uint32_t GetCompletionCondition(std::uint32_t, const COrvelAsioReadBuffer&) override { return 0; }
    bool OnDataReceived(std::uint32_t, const COrvelAsioReadBuffer&, const std::shared_ptr<COrvelBaseSocket>&) override
    {
        return true;
    }
    bool OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>&) override
    {
        Finished();
        return true;
    }
    void OnTimer() override {}
    bool OnNetworkError(NetworkErrorCategory category, ErrorCode, const std::string&) override
    {
        if (category == NetworkErrorCategory::eSend)
            Finished();
        return false;
    }

private:
    void Finished()
    {
        std::lock_guard lock(m_mutex);
        --m_nPending;
        m_done.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_nPending = 0;
};

}  // namespace

// The connector's face towards one engine. The engine holds it weakly as its
// events listener; the connector holds it with the engine.
class COrvelTeacherClassConnectorManager::CEngineEvents : public IOrvelGlobalEvents {
public:
    enum State { eRunning, eStopping, eStopped };

    explicit CEngineEvents(const std::shared_ptr<COrvelTeacherClassConnectorManager>& connector)
        : m_wpConnector(connector)
    {
    }
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        try {
            const auto connector = m_wpConnector.lock();
            if (!connector)
                return true;
            return connector->OnEngineEvent(*this, message);
        }
        ORVEL_CATCH_ALL(false)
    }

    std::atomic<int> m_eState{eRunning};
    // Calls of the connector into the engine in progress; changed under the
    // connector's deferred-events mutex.
    int m_nCalls = 0;

private:
    std::weak_ptr<COrvelTeacherClassConnectorManager> m_wpConnector;
};

// Marks the connector as inside a call into an engine for its scope; events
// of that engine kept meanwhile are handed on when the scope ends.
class COrvelTeacherClassConnectorManager::CEngineCall {
public:
    CEngineCall(COrvelTeacherClassConnectorManager& connector, const std::shared_ptr<CEngineEvents>& events)
        : m_connector(connector), m_spEvents(events)
    {
        if (m_spEvents) {
            std::lock_guard lock(m_connector.m_deferredMutex);
            ++m_spEvents->m_nCalls;
        }
    }
    ~CEngineCall()
    {
        try {
            if (m_spEvents) {
                std::lock_guard lock(m_connector.m_deferredMutex);
                --m_spEvents->m_nCalls;
            }
            m_connector.DrainDeferredEvents();
        } catch (...) {
            orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        }
    }
    CEngineCall(const CEngineCall&) = delete;
    CEngineCall& operator=(const CEngineCall&) = delete;

private:
    COrvelTeacherClassConnectorManager& m_connector;
    std::shared_ptr<CEngineEvents> m_spEvents;
};

COrvelTeacherClassConnectorManager::COrvelTeacherClassConnectorManager(
    const std::shared_ptr<ITeacherDataRequest>& teacherData)
    : m_wpTeacherData(teacherData),
      m_spWakeOnLANSocket(CreateSocket(SocketType::eUDP)),
      m_spSessionComputers(std::make_shared<CSessionComputers>())
{
}

COrvelTeacherClassConnectorManager::~COrvelTeacherClassConnectorManager() = default;

// ---------------------------------------------------------------------------
// Connection

bool COrvelTeacherClassConnectorManager::ConnectClassroom()
{
    try {
        std::lock_guard lock(m_mutex);
        if (!Initialize()) {
            Log(Error, "COrvelTeacherClassConnectorManager::ConnectClassroom - cannot initialize network data.");
            return false;
        }
        if (!InitializeMCSProtocol()) {
            Log(Error, "COrvelTeacherClassConnectorManager::ConnectClassroom - failed to initialize MCS protocol.");
            return false;
        }
        StartThumbnailEngine();
        auto state = Create<COrvelEventConnectionState>(MessageType::COrvelEventConnectionState);
        if (!state)
            return false;
        state->nState = eClassroomConnected;
        return DispatchMessage(state);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::DisconnectClassroom(bool silently)
{
    try {
        std::lock_guard lock(m_mutex);
        bool result = StopThumbnailEngine();
        result = StopDemoEngine() && result;
        result = StopReceivingShowcase() && result;
        result = StopFileTransferReceiveEngine() && result;
        result = StopFileTransferSendEngine() && result;
        result = UninitializeMCSProtocol() && result;
        m_setLostUsers.clear();
        m_setJoinedUsers.clear();
        m_mapSessions.clear();
        m_mapSessionConnections.clear();
        m_spSessionComputers->Clear();
        if (!silently) {
            auto state = Create<COrvelEventConnectionState>(MessageType::COrvelEventConnectionState);
            if (!state)
                return false;
            state->nState = eClassroomDisconnected;
            result = DispatchMessage(state) && result;
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::Initialize()
{
    const auto teacherData = m_wpTeacherData.lock();
    if (!teacherData) {
        Log(Error, "COrvelTeacherClassConnectorManager::Initialize - teacher data interface not found.");
        return false;
    }
    m_nThumbnailInterval = teacherData->GetThumbnailInterval();
    m_nConnectorPort = teacherData->GetConnectorPort();
    m_nThumbnailPort = teacherData->GetThumbnailPort();
    m_nDemoPort = teacherData->GetDemoPort();
    m_nFileTransferPort = teacherData->GetFileTransferPort();
    m_nSocketTimeout = kSocketTimeout;
    return true;
}

bool COrvelTeacherClassConnectorManager::InitializeMCSProtocol()
{
    if (m_spNodeController) {
        Log(Info, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - MCS node controller already initialized.");
        return true;
    }
    m_spNodeController = std::make_shared<COrvelMCSNodeController>(
        std::static_pointer_cast<IOrvelMCSIndicationEvents>(shared_from_this()), true);
    if (!m_spNodeController) {
        Log(Error, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't create MCS node controller.");
        return false;
    }
    if (!m_spNodeController->Initialize(m_nConnectorPort, static_cast<int>(m_nSocketTimeout))) {
        Log(Error, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't initialize MCS node controller.");
        m_spNodeController.reset();
        return false;
    }
    m_nDomainId = kGlobalDomainId;
    m_spNodeController->SetSessionComputers(m_spSessionComputers);
    if (!m_spNodeController->CreateDomain(m_nDomainId)) {
        Log(Error, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't create MCS global domain.");
        m_nDomainId = 0;
        UninitializeMCSProtocol();
        return false;
    }
    if (!m_spNodeController->AttachUser(m_nDomainId, m_nTeacherUserId)) {
        Log(Error, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't attach teacher.");
        UninitializeMCSProtocol();
        return false;
    }
    m_spUserCommandManager = std::make_shared<COrvelUserCommandManager>();
    if (!m_spUserCommandManager) {
        Log(Error, "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't create user command manager.");
        UninitializeMCSProtocol();
        return false;
    }
    if (!m_spUserCommandManager->Initialize(m_spNodeController, m_nDomainId, m_nTeacherUserId,
                                            m_spNodeController->GetNodeId())) {
        Log(Error,
            "COrvelTeacherClassConnectorManager::InitializeMCSProtocol - can't initialize user command manager.");
        UninitializeMCSProtocol();
        return false;
    }
    return true;
}

bool COrvelTeacherClassConnectorManager::UninitializeMCSProtocol()
{
    if (!m_spNodeController) {
        Log(Info,
            "COrvelTeacherClassConnectorManager::UninitializeMCSProtocol - MCS node controller already uninitialized.");
        return true;
    }
    bool result = true;
    if (m_spUserCommandManager) {
        result = m_spUserCommandManager->Uninitialize();
        m_spUserCommandManager.reset();
    }
    if (m_nDomainId != 0) {
        if (m_nTeacherUserId != kNoUserId) {
            result = m_spNodeController->DetachUser(m_nDomainId, m_nTeacherUserId) && result;
            m_nTeacherUserId = kNoUserId;
        }
        result = m_spNodeController->DeleteDomain(m_nDomainId) && result;
    }
    result = m_spNodeController->Uninitialize() && result;
    m_spNodeController.reset();
    return result;
}

// ---------------------------------------------------------------------------
// Engines

template <class E>
std::shared_ptr<COrvelTeacherClassConnectorManager::CEngineEvents> COrvelTeacherClassConnectorManager::Subscribe(
    const std::shared_ptr<E>& engine)
{
    auto events = std::make_shared<CEngineEvents>(shared_from_this());
    engine->AddGlobalEventsListener(std::static_pointer_cast<IOrvelGlobalEvents>(events));
    return events;
}

bool COrvelTeacherClassConnectorManager::StartThumbnailEngine()
{
    if (m_thumbnail.spEngine)
        return false;
    m_thumbnail.spEngine = std::make_shared<COrvelThumbnailReceiverEngine>(m_nTeacherUserId);
    m_thumbnail.spEngine->SetSessionAddressSource(SessionAddressSource());
    m_thumbnail.spEngine->SetSessionComputers(m_spSessionComputers);
    m_thumbnail.spEvents = Subscribe(m_thumbnail.spEngine);
    bool started = false;
    {
        CEngineCall call(*this, m_thumbnail.spEvents);
        started = m_thumbnail.spEngine->Start(m_nThumbnailPort, m_nThumbnailInterval, m_nSocketTimeout);
    }
    if (started)
        return true;
    Log(Error, "COrvelTeacherClassConnectorManager::StartThumbnailEngine - cannot start.");
    m_thumbnail.spEvents->m_eState = CEngineEvents::eStopped;
    m_thumbnail = {};
    return false;
}

template <class E, class Stop>
bool COrvelTeacherClassConnectorManager::StopEngineSlot(EngineSlot<E>& engineSlot, Stop stop)
{
    auto slot = std::move(engineSlot);
    engineSlot = {};
    slot.spEvents->m_eState = CEngineEvents::eStopping;
    bool result = false;
    {
        CEngineCall call(*this, slot.spEvents);
        result = stop(*slot.spEngine);
    }
    slot.spEvents->m_eState = CEngineEvents::eStopped;
    return result;
}

bool COrvelTeacherClassConnectorManager::StopThumbnailEngine()
{
    if (!m_thumbnail.spEngine)
        return true;
    const bool result = StopEngineSlot(m_thumbnail, [](COrvelThumbnailReceiverEngine& engine) { return engine.Stop(); });
    if (!result)
        Log(Error, "COrvelTeacherClassConnectorManager::StopThumbnailEngine - cannot stop.");
    return result;
}

int COrvelTeacherClassConnectorManager::SelectDisplay(const std::vector<int>& displays, std::uint8_t index)
{
    if (index < displays.size())
        return displays[index];
    Log(Warning, "COrvelTeacherClassConnectorManager::StartDemoEngine - display index " + std::to_string(index) +
                     " beyond the " + std::to_string(displays.size()) + " displays; display 0 is shown.");
    return 0;
}

bool COrvelTeacherClassConnectorManager::StartDemoEngine(const std::shared_ptr<COrvelMessageBase>& message)
{
    auto start = std::dynamic_pointer_cast<COrvelMessageDemoStart>(message);
    if (!start) {
        Log(Warning, "COrvelTeacherClassConnectorManager::StartDemoEngine - message is null.");
        return true;
    }
    if (m_demo.spEngine && m_nDemoId == start->m_nDemoId)
        return true;
    StopDemoEngine();
    m_demo.spEngine = std::make_shared<COrvelDemoEngine>(m_nTeacherUserId, start->m_nDemoId);
    m_nDemoId = start->m_nDemoId;
    m_demo.spEngine->SetSessionAddressSource(SessionAddressSource());
    m_demo.spEngine->SetSessionComputers(m_spSessionComputers);
    m_demo.spEvents = Subscribe(m_demo.spEngine);
    CEngineCall call(*this, m_demo.spEvents);
    const bool result = m_demo.spEngine->StartDemo(m_nDemoPort, m_nSocketTimeout);
    Platform::Display display(Platform::Display::kInitCapture);
    m_demo.spEngine->SetDisplays({SelectDisplay(display.GetDisplays(), start->m_nDisplayIndex)});
    return result;
}

bool COrvelTeacherClassConnectorManager::StartDemoCommand(const std::vector<std::uint16_t>& users,
                                                          const std::shared_ptr<COrvelMessageBase>& message)
{
    const auto demo = std::dynamic_pointer_cast<COrvelMessageDemo>(message);
    // A demonstration that another computer sends is watched with that
    // sender's id.
    if (!demo || demo->m_dwDemoSenderIp != 0)
        return m_spUserCommandManager->StartCommand(kCommandDemo, users, message,
                                                    COrvelUserCommandManager::MessageRule::eReplace);
    // Each student is told a demo id of its own, drawn for it alone: a
    // classmate, which is told its own, learns nothing of a student's and
    // has to guess it as a stranger does. No two students of the
    // demonstration hold the same id, so that a classmate's own never names
    // another; that tells it only that one of the 32768 is not the others'.
    // A student keeps its id while the same demonstration names it on the
    // session that holds its id now (a change of display mode reaches a
    // viewer that watches on); one that is new to it, or back on another
    // session, is told a new one.
    COrvelUserCommandManager::CommandPtr running;
    m_spUserCommandManager->FindCommand(kCommandDemo, running);
    const auto runningDemo =
        running ? std::dynamic_pointer_cast<COrvelMessageDemo>(running->GetMessage()) : nullptr;
    const bool same = runningDemo && runningDemo->m_nDemoId == demo->m_nDemoId;
    std::set<std::uint32_t> held;
    if (running) {
        std::vector<std::uint16_t> named;
        running->GetUsers(named);
        for (const auto user : named)
            if (const auto told = std::dynamic_pointer_cast<COrvelMessageDemo>(running->GetUserMessage(user)))
                held.insert(told->m_nDemoId);
    }
    COrvelUserCommandManager::UserMessages own;
    for (const auto user : users) {
        auto told = demo->Copy();
        if (!told)
            return false;
        std::shared_ptr<COrvelMessageDemo> before;
        std::uint64_t node = 0;
        if (same && m_spNodeController && m_spNodeController->GetUserNode(m_nDomainId, user, node) &&
            running->HasUserOnNode(user, node))
            before = std::dynamic_pointer_cast<COrvelMessageDemo>(running->GetUserMessage(user));
        if (before) {
            told->m_nDemoId = before->m_nDemoId;
        } else {
            // A class of more students than ids would draw for ever.
            told->m_nDemoId = COrvelMessageDemo::DrawDemoId();
            for (int draw = 1; held.count(told->m_nDemoId) != 0 && draw < kDemoIdDraws; ++draw)
                told->m_nDemoId = COrvelMessageDemo::DrawDemoId();
        }
        held.insert(told->m_nDemoId);
        own[user] = std::move(told);
    }
    return m_spUserCommandManager->StartCommand(kCommandDemo, users, message, own);
}

void COrvelTeacherClassConnectorManager::SyncDemoViewers()
{
    if (!m_demo.spEngine)
        return;
    // Each student with the demo id it was told.
    COrvelDemoEngine::Viewers viewers;
    std::shared_ptr<COrvelUserCommand> command;
    if (m_spUserCommandManager && m_spUserCommandManager->FindCommand(kCommandDemo, command) && command) {
        std::vector<std::uint16_t> users;
        command->GetUsers(users);
        for (const auto user : users)
            if (const auto told = std::dynamic_pointer_cast<COrvelMessageDemo>(command->GetMessageFor(user)))
                viewers[user] = told->m_nDemoId;
    }
    CEngineCall call(*this, m_demo.spEvents);
    m_demo.spEngine->SetViewers(std::move(viewers));
}

bool COrvelTeacherClassConnectorManager::StopDemoEngine()
{
    if (!m_demo.spEngine)
        return true;
    m_nDemoId = 0;
    const bool result = StopEngineSlot(m_demo, [](COrvelDemoEngine& engine) { return engine.StopDemo(); });
    if (!result)
        Log(Error, "COrvelTeacherClassConnectorManager::StopDemoEngine - cannot stop.");
    return result;
}

std::uint32_t COrvelTeacherClassConnectorManager::PresenterAddress(const std::shared_ptr<COrvelMessageBase>& message)
{
    const auto showcase = std::dynamic_pointer_cast<COrvelMessageShowcaseStart>(message);
    return showcase ? showcase->m_nIpAddress : 0;
}

bool COrvelTeacherClassConnectorManager::StartReceivingShowcase(const std::shared_ptr<COrvelMessageBase>& message)
{
    if (m_demo.spEngine) {
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineDemoRunning, PresenterAddress(message))))
            Log(Warning, "COrvelTeacherClassConnectorManager::StartReceivingShowcase - a demo engine is running." +
                             *count);
        return false;
    }
    auto showcase = std::dynamic_pointer_cast<COrvelMessageShowcaseStart>(message);
    if (!showcase || !Is(message, MessageType::COrvelMessageShowcaseStart)) {
        Log(Error, "COrvelTeacherClassConnectorManager::StartReceivingShowcase - invalid showcase message.");
        return false;
    }
    bool result = true;
    m_demo.spEngine = std::make_shared<COrvelDemoEngine>(m_nTeacherUserId, showcase->m_nDemoId);
    m_nDemoId = showcase->m_nDemoId;
    m_demo.spEvents = Subscribe(m_demo.spEngine);
    {
        CEngineCall call(*this, m_demo.spEvents);
        if (!m_demo.spEngine->StartReceivingShowcase(showcase->m_nIpAddress, showcase->m_nPort, m_nSocketTimeout)) {
            Log(Error, "COrvelTeacherClassConnectorManager::StartReceivingShowcase - cannot connect to the presenter.");
            result = false;
        }
        m_demo.spEngine->ShowLocalCursor(showcase->m_eDisplayOption != 0);
    }
    if (auto started = Create<COrvelMessageDemoStart>(MessageType::COrvelMessageDemoStart)) {
        started->m_eDisplayOption = showcase->m_eDisplayOption;
        DispatchMessage(started);
    }
    return result;
}

bool COrvelTeacherClassConnectorManager::StopReceivingShowcase()
{
    if (!m_demo.spEngine)
        return true;
    m_nDemoId = 0;
    const bool result = StopEngineSlot(m_demo, [](COrvelDemoEngine& engine) { return engine.StopDemo(); });
    if (!result)
        Log(Error, "COrvelTeacherClassConnectorManager::StopReceivingShowcase - cannot stop.");
    if (auto stopped = Create<COrvelMessageDemoStop>(MessageType::COrvelMessageDemoStop))
        DispatchMessage(stopped);
    return result;
}

void COrvelTeacherClassConnectorManager::SetSessionComputers(const std::shared_ptr<CSessionComputers>& computers)
{
    std::lock_guard lock(m_mutex);
    if (computers)
        m_spSessionComputers = computers;
}

std::string COrvelTeacherClassConnectorManager::ComputerOf(std::uint16_t userId) const
{
    return m_spSessionComputers->Of(userId);
}

std::function<bool(std::uint16_t, std::uint32_t&)> COrvelTeacherClassConnectorManager::SessionAddressSource() const
{
    // The engines ask the session layer themselves, without the connector
    // lock: they ask on a network thread, which must never wait for the
    // connector.
    return [node = std::weak_ptr<COrvelMCSNodeController>(m_spNodeController),
            domain = m_nDomainId](std::uint16_t userId, std::uint32_t& address) {
        const auto controller = node.lock();
        address = 0;
        return controller && controller->GetConnectionIPAddress(domain, {0, userId}, address) && address != 0;
    };
}

bool COrvelTeacherClassConnectorManager::MakeFileTransferEngine()
{
    if (m_fileTransfer.spEngine)
        return true;
    m_fileTransfer.spEngine = std::make_shared<COrvelFileTransferEngine>(m_nTeacherUserId);
    m_fileTransfer.spEngine->SetStudentAddressSource(SessionAddressSource());
    m_fileTransfer.spEngine->SetSessionComputers(m_spSessionComputers);
    m_fileTransfer.spEvents = Subscribe(m_fileTransfer.spEngine);
    return true;
}

bool COrvelTeacherClassConnectorManager::StartFileTransferEngine(
    const std::shared_ptr<COrvelMessageFileTransferReady>& ready, const COrvelMessageFileTransferStart& start,
    std::uint32_t computer)
{
    using ReceiveStart = COrvelFileTransferEngine::ReceiveStart;
    MakeFileTransferEngine();
    const auto teacherData = m_wpTeacherData.lock();
    if (!teacherData) {
        Log(Error, "COrvelTeacherClassConnectorManager::StartFileTransferEngine - teacher data interface not found.");
        return false;
    }
    const std::uint16_t peer = ready->m_nSenderMcsId;
    const COrvelFileTransferEngine::AskedFile asked{start.GetFileName(), static_cast<std::uint32_t>(start.m_nTransferId)};
    ReceiveStart answer = ReceiveStart::eFailed;
    {
        CEngineCall call(*this, m_fileTransfer.spEvents);
        // The engine takes the address as sockets do, in network byte order.
        // A notice it keeps comes back through the dispatcher when the
        // student's back-off ends, and is handled as if it came then.
        answer = m_fileTransfer.spEngine->StartReceiving(teacherData->GetFileTransferFolder(), htonl(ready->m_nIpAddr),
                                                         m_nFileTransferPort, peer, asked, m_nSocketTimeout, ready);
    }
    switch (answer) {
    case ReceiveStart::eOpen:
        // The notice may come again and again while its file is on the way.
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineFileReadyAgain, computer)))
            Log(Info, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - a connection to user " +
                          std::to_string(peer) + ComputerOf(peer) +
                          " is already open; the notice waits for its end." + *count);
        return false;
    case ReceiveStart::eFileCame:
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineFileReadyDone, computer)))
            Log(Info, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - the collection has the file "
                      "of user " + std::to_string(peer) + ComputerOf(peer) + "; notice ignored." + *count);
        return false;
    case ReceiveStart::eWaiting: return false;
    // No connection takes the file a request would make the student offer
    // (the engine wrote why).
    case ReceiveStart::eFailed: return false;
    case ReceiveStart::eConnecting: break;
    }
    return true;
}

bool COrvelTeacherClassConnectorManager::StopFileTransferSendEngine()
{
    if (!m_fileTransfer.spEngine)
        return true;
    auto slot = m_fileTransfer;
    bool result = false;
    bool receiving = false;
    {
        CEngineCall call(*this, slot.spEvents);
        result = slot.spEngine->StopSending();
        receiving = slot.spEngine->IsReceiving();
    }
    if (!result)
        Log(Error, "COrvelTeacherClassConnectorManager::StopFileTransferSendEngine - cannot stop.");
    if (!receiving && m_fileTransfer.spEngine == slot.spEngine) {
        slot.spEvents->m_eState = CEngineEvents::eStopped;
        m_fileTransfer = {};
    }
    return result;
}

bool COrvelTeacherClassConnectorManager::StopFileTransferReceiveEngine()
{
    if (!m_fileTransfer.spEngine)
        return true;
    auto slot = m_fileTransfer;
    bool result = false;
    bool sending = false;
    {
        CEngineCall call(*this, slot.spEvents);
        result = slot.spEngine->StopReceiving();
        sending = slot.spEngine->IsSending();
    }
    if (!result)
        Log(Error, "COrvelTeacherClassConnectorManager::StopFileTransferReceiveEngine - cannot stop.");
    if (!sending && m_fileTransfer.spEngine == slot.spEngine) {
        slot.spEvents->m_eState = CEngineEvents::eStopped;
        m_fileTransfer = {};
    }
    return result;
}

// ---------------------------------------------------------------------------
// Commands and confirmations

bool COrvelTeacherClassConnectorManager::StartCommand(int commandId, const std::vector<std::uint16_t>& users,
                                                      const std::shared_ptr<COrvelMessageBase>& message,
                                                      const std::vector<std::uint64_t>& sessions)
{
    try {
        using MessageRule = COrvelUserCommandManager::MessageRule;
        std::lock_guard lock(m_mutex);
        if (!m_spUserCommandManager) {
            Log(Error, "COrvelTeacherClassConnectorManager::StartCommand - command manager not initialized.");
            return false;
        }
        // Only the sessions the teacher named: a file is handed to them alone.
        std::vector<std::uint16_t> held;
        HeldAsNamed(users, sessions, held);
        const auto demoEngine = m_demo.spEngine;
        InitializeUserCommand(message, held);
        if (commandId == kCommandWakeOnLAN)
            return true;
        // Each student of a file command gets the start of its own file: a
        // file sent or asked for again (a student back on a new session)
        // changes what nobody else is sent.
        const MessageRule rule =
            commandId == kCommandFileReceive || commandId == kCommandFileSend ? MessageRule::eOwn
            : commandId == kCommandDemo || commandId == kCommandBlankScreen || commandId == kCommandControl
                ? MessageRule::eReplace
                : MessageRule::eKeep;
        const bool started = commandId == kCommandDemo
                                 ? StartDemoCommand(held, message)
                                 : m_spUserCommandManager->StartCommand(commandId, held, message, rule);
        if (!started && m_demo.spEngine && m_demo.spEngine != demoEngine) {
            // No student will be told of this demonstration: the engine made
            // for it must not stay listening until the next one.
            Log(Warning, "COrvelTeacherClassConnectorManager::StartCommand - the demo command failed; its demo "
                         "engine is stopped.");
            StopDemoEngine();
        }
        if (commandId == kCommandDemo)
            SyncDemoViewers();
        return started;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelTeacherClassConnectorManager::InitializeUserCommand(const std::shared_ptr<COrvelMessageBase>& message,
                                                               const std::vector<std::uint16_t>& users)
{
    if (Is(message, MessageType::COrvelMessageDemoStart)) {
        auto start = std::dynamic_pointer_cast<COrvelMessageDemoStart>(message);
        if (!start)
            return;
        if (start->m_dwDemoSenderIp == 0) {
            start->m_vipIfTeacherPort = m_nDemoPort;
            StartDemoEngine(message);
        }
        start->m_nSenderId = m_nTeacherUserId;
    } else if (Is(message, MessageType::COrvelMessageFileTransferStart)) {
        auto start = std::dynamic_pointer_cast<COrvelMessageFileTransferStart>(message);
        if (!start) {
            Log(Error,
                "COrvelTeacherClassConnectorManager::InitializeUserCommand - expected start FileTransfer command.");
            return;
        }
        start->m_nSenderMcsId = m_nTeacherUserId;
        start->m_nPort = m_nFileTransferPort;
        std::lock_guard lock(m_mutex);
        MakeFileTransferEngine();
        if (start->m_eOperation == FileTransferOperation::eSendStart) {
            CEngineCall call(*this, m_fileTransfer.spEvents);
            m_fileTransfer.spEngine->StartSending(m_nFileTransferPort);
            m_fileTransfer.spEngine->AddOutgoingFile(start->GetFullPath(), users,
                                                     static_cast<std::uint32_t>(start->m_nTransferId));
        }
    }
}

bool COrvelTeacherClassConnectorManager::StopCommand(int commandId, const std::vector<std::uint16_t>& users)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMessageBase> stop;
        switch (commandId) {
        case kCommandDemo: stop = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageDemoStop)); break;
        case kCommandBlankScreen:
            stop = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageBlankScreenStop));
            break;
        case kCommandBlockWeb:
            stop = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageWebFilterStop));
            break;
        case kCommandLiveView:
            stop = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageLiveViewStop));
            break;
        case kCommandFileReceive:
        case kCommandFileSend: {
            auto fileStop = Create<COrvelMessageFileTransferStop>(MessageType::COrvelMessageFileTransferStop);
            if (!fileStop) {
                Log(Error,
                    "COrvelTeacherClassConnectorManager::StopCommand - can't create file transfer stop message.");
                return false;
            }
            fileStop->m_eOperation = commandId == kCommandFileReceive ? FileTransferOperation::eCollectStop
                                                                       : FileTransferOperation::eSendStop;
            stop = fileStop;
            break;
        }
        case kCommandShowcase: return StopShowcaseCommand();
        default: return true;
        }
        return StopUserCommand(commandId, stop, users);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::StopUserCommand(int commandId,
                                                         const std::shared_ptr<COrvelMessageBase>& stopMessage,
                                                         const std::vector<std::uint16_t>& users)
{
    // A command whose students have all left ends with its stop even though
    // there is nobody to tell.
    COrvelUserCommandManager::CommandPtr running;
    const bool nobodyLeft = m_spUserCommandManager && m_spUserCommandManager->FindCommand(commandId, running) &&
                            running->GetUserCount() == 0;
    if (users.empty() && !nobodyLeft) {
        Log(Info, "COrvelTeacherClassConnectorManager::StopUserCommand - stop command called with an empty vector ids.");
        return true;
    }
    if (!stopMessage) {
        Log(Error, "COrvelTeacherClassConnectorManager::StopUserCommand - null stop message.");
        return false;
    }
    if (!m_spUserCommandManager) {
        Log(Error, "COrvelTeacherClassConnectorManager::StopUserCommand - command manager not initialized.");
        return false;
    }
    int remaining = 0;
    bool result = m_spUserCommandManager->StopCommand(commandId, users, stopMessage, remaining);
    if (commandId == kCommandDemo)
        SyncDemoViewers();
    if (remaining == 0) {
        if (commandId == kCommandDemo)
            result = StopDemoEngine() && result;
        else if (commandId == kCommandFileReceive)
            result = StopFileTransferReceiveEngine() && result;
        else if (commandId == kCommandFileSend)
            result = StopFileTransferSendEngine() && result;
    }
    return result;
}

bool COrvelTeacherClassConnectorManager::StopShowcaseCommand()
{
    if (!m_spUserCommandManager) {
        Log(Error, "COrvelTeacherClassConnectorManager::StopShowcaseCommand - command manager not initialized.");
        return false;
    }
    auto stop = COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageShowcaseStop));
    if (!stop) {
        Log(Error, "COrvelTeacherClassConnectorManager::StopShowcaseCommand - can't create stop demo message.");
        return false;
    }
    bool result = m_spUserCommandManager->StopShowcaseCommand(stop);
    result = StopReceivingShowcase() && result;
    return result;
}

bool COrvelTeacherClassConnectorManager::SendCommandToNode(const std::shared_ptr<COrvelMessageBase>& message,
                                                           std::int64_t node, std::uint16_t channelId)
{
    const auto wrapper = COrvelUserCommandManager::WrapCommand(message);
    if (!wrapper || !m_spNodeController)
        return false;
    if (m_fnCommandSendWatch)
        m_fnCommandSendWatch(*message);
    return m_spNodeController->SendDataRequest(m_nDomainId, {static_cast<std::uint64_t>(node), kNoUserId},
                                               m_spNodeController->GetNodeId(), m_nTeacherUserId, channelId, wrapper);
}

void COrvelTeacherClassConnectorManager::SetCommandSendWatch(CommandSendWatch watch)
{
    std::lock_guard lock(m_mutex);
    m_fnCommandSendWatch = std::move(watch);
}

bool COrvelTeacherClassConnectorManager::HandleCommandConfirm(const std::shared_ptr<COrvelMessageBase>& message,
                                                              std::shared_ptr<COrvelMessageBase>& out)
{
    if (!m_spUserCommandManager) {
        if (!m_spNodeController)
            return true;
        Log(Warning, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - command manager not initialized.");
        return false;
    }
    auto confirm = std::dynamic_pointer_cast<COrvelMessageCommandConfirm>(message);
    if (!confirm) {
        Log(Error, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - null message.");
        return false;
    }
    const std::int64_t node = confirm->m_nSendingNode;
    const std::uint16_t channel = confirm->m_nChannelId;
    const std::uint16_t sender = confirm->m_nSenderId;

    COrvelUserCommandManager::CommandPtr command;
    if (m_spUserCommandManager->FindCommandByChannel(channel, command)) {
        // A command goes only to the students it names, on the connection
        // each was named on, and only while that connection still holds the
        // id: a confirmation from any other session, or read before its id
        // went to another, gets nothing and waits for nothing (a showcase's
        // pending viewers).
        if (!command->HasUserOnNode(sender, static_cast<std::uint64_t>(node)) ||
            !IsSessionOnNode(sender, static_cast<std::uint64_t>(node))) {
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(
                    eLineConfirmNotAsked, confirm->m_nPeerAddress ? confirm->m_nPeerAddress : sender)))
                Log(Warning, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - user " +
                                 std::to_string(sender) + ComputerOf(sender) + " confirmed the command of channel " +
                                 std::to_string(channel) + ", which does not name it; ignored." + *count);
            return true;
        }
        // Before the start goes: the student fetches its file once it has the
        // start, and its handshake must find the file confirmed (the file
        // port closes one that names a student whose file is not).
        if (command->GetCommandId() == kCommandFileSend)
            ConfirmFileSend(sender, command->GetMessageFor(sender));
        if (command->GetCommandId() != kCommandShowcase)
            return SendCommandToNode(command->GetMessageFor(sender), node, channel);
        auto showcase = std::dynamic_pointer_cast<COrvelMessageShowcaseStart>(command->GetMessage());
        if (!showcase)
            return false;
        const bool fromPresenter = sender == showcase->m_nPresenterMcsId;
        if (showcase->m_nPresenterConfirmed == 0) {
            if (fromPresenter) {
                showcase->m_nPresenterConfirmed = 1;
                return SendCommandToNode(showcase, node, channel);
            }
            command->AddPendingNode(node, sender);
            return true;
        }
        if (!fromPresenter)
            return SendCommandToNode(showcase, node, channel);
        StartReceivingShowcase(showcase);
        std::vector<std::int64_t> pending;
        command->GetPendingNodes(pending);
        bool result = true;
        for (const auto pendingNode : pending)
            result = SendCommandToNode(showcase, pendingNode, channel);
        return result;
    }
    if (m_spUserCommandManager->FindCommandByChannel(sender, command) &&
        command->GetCommandId() == kCommandShowcase) {
        auto general = Create<COrvelEventGeneral>(MessageType::COrvelEventGeneral);
        if (!general)
            return false;
        general->nType = eGeneralShowcaseReceiving;
        if (StartReceivingShowcase(command->GetMessage())) {
            out = general;
            return true;
        }
        const auto presenter = PresenterAddress(command->GetMessage());
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineShowcaseNotStarted, presenter)))
            Log(Error, "COrvelTeacherClassConnectorManager::HandleCommandConfirm - failed to start receiving "
                       "Showcase." + *count);
        return false;
    }
    return true;
}

void COrvelTeacherClassConnectorManager::ConfirmFileSend(std::uint16_t userId,
                                                         const std::shared_ptr<COrvelMessageBase>& message)
{
    const auto start = std::dynamic_pointer_cast<COrvelMessageFileTransferStart>(message);
    if (!start || start->m_eOperation != FileTransferOperation::eSendStart || !m_fileTransfer.spEngine)
        return;
    CEngineCall call(*this, m_fileTransfer.spEvents);
    m_fileTransfer.spEngine->ConfirmOutgoingFile(userId, start->GetFullPath(),
                                                 static_cast<std::uint32_t>(start->m_nTransferId));
}

bool COrvelTeacherClassConnectorManager::HandleFileTransferReady(const std::shared_ptr<COrvelMessageBase>& message)
{
    auto ready = std::dynamic_pointer_cast<COrvelMessageFileTransferReady>(message);
    if (!ready) {
        Log(Error, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - message is null.");
        return false;
    }
    if (!m_spUserCommandManager) {
        Log(Error, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - Command manager is null.");
        return false;
    }
    // The notice's computer is the one its session connection came from as
    // it was read, never one looked up now by an id that may have moved on.
    const std::uint32_t peerAddress = ready->m_nPeerAddress;
    const std::uint32_t computer = peerAddress ? peerAddress : ready->m_nSenderMcsId;
    COrvelUserCommandManager::CommandPtr command;
    if (!m_spUserCommandManager->FindCommand(kCommandFileReceive, command)) {
        // A student can send the notice at will, asked or not.
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineFileReadyUnasked, computer)))
            Log(Error, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - command not found." + *count);
        return false;
    }
    // Only a student the collection asks makes the teacher connect out, and
    // only while the connection the notice came on still holds its id.
    if (!command->HasUserOnNode(ready->m_nSenderMcsId, ready->m_nSendingNode) ||
        !IsSessionOnNode(ready->m_nSenderMcsId, ready->m_nSendingNode)) {
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineFileReadyNotAsked, computer)))
            Log(Warning, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - user " +
                             std::to_string(ready->m_nSenderMcsId) + ComputerOf(ready->m_nSenderMcsId) +
                             " is not asked for a file by the collection; refused." + *count);
        return false;
    }
    // The file the collection asks of that student.
    auto start = std::dynamic_pointer_cast<COrvelMessageFileTransferStart>(command->GetMessageFor(ready->m_nSenderMcsId));
    if (!start)
        return false;
    // The teacher connects out to the address named in the notice: only to
    // the computer whose session connection sent it, never to one it names.
    if (peerAddress == 0 || peerAddress != htonl(ready->m_nIpAddr)) {
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineFileReadyAddress, computer)))
            Log(Error, "COrvelTeacherClassConnectorManager::HandleFileTransferReady - address of user " +
                           std::to_string(ready->m_nSenderMcsId) + ComputerOf(ready->m_nSenderMcsId) +
                           " differs from its session connection; refused." + *count);
        return false;
    }
    // One connection per student at a time, one file per student, and a
    // back-off after a connection that ended without it.
    if (!StartFileTransferEngine(ready, *start, computer))
        return true;
    auto request = Create<COrvelMessageFileTransferRequest>(MessageType::COrvelMessageFileTransferRequest);
    if (!request)
        return false;
    request->m_nSenderMcsId = m_nTeacherUserId;
    request->SetFileName(start->GetFileName());
    request->m_nTransferId = static_cast<std::uint32_t>(start->m_nTransferId);
    const auto wrapper = COrvelUserCommandManager::WrapCommand(request);
    if (!wrapper || !m_spNodeController)
        return false;
    return m_spNodeController->SendDataRequest(m_nDomainId, {0, ready->m_nSenderMcsId},
                                               m_spNodeController->GetNodeId(), m_nTeacherUserId,
                                               ready->m_nSenderMcsId, wrapper);
}

// ---------------------------------------------------------------------------
// Incoming events

bool COrvelTeacherClassConnectorManager::OnIndicationEvent(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!message) {
            Log(Warning, "COrvelTeacherClassConnectorManager::OnIndicationEvent - message is null.");
            return false;
        }
        DrainDeferredEvents();
        if (Is(message, MessageType::COrvelSendDataIndication))
            return OnIndicationSendData(message);
        return DispatchMessage(message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!message) {
            Log(Warning, "COrvelTeacherClassConnectorManager::OnGlobalEventReceived - message is null.");
            return false;
        }
        DrainDeferredEvents();
        return DispatchMessage(message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::OnEngineEvent(CEngineEvents& events,
                                                       const std::shared_ptr<COrvelMessageBase>& message)
{
    // A thumbnail or live-view frame needs nothing of the connector: it goes
    // to the listeners at once, never waiting for the connector lock behind
    // what another student's session sends, and is never kept.
    if (Is(message, MessageType::COrvelMessageFrameSend) || Is(message, MessageType::COrvelMessageLiveViewFrameSend)) {
        if (events.m_eState.load() != CEngineEvents::eRunning)
            return true;
        return DispatchClassroomMessage(message);
    }
    std::unique_lock lock(m_mutex, std::defer_lock);
    // Polled rather than a timed try: the timed lock of this C++ library is
    // not seen by the thread sanitizer, which then reports every unlock.
    while (!lock.try_lock()) {
        // The connector cannot be waited for now: it may be stopping this
        // engine, or be inside a call that waits for this very thread.
        if (events.m_eState.load() != CEngineEvents::eRunning)
            return true;
        {
            std::lock_guard deferred(m_deferredMutex);
            if (events.m_nCalls > 0) {
                if (message)
                    m_vecDeferred.push_back(message);
                return true;
            }
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    // With the lock, a stopping engine is being stopped on this very thread:
    // what its stop raises is its outcome. A stopped one is done with.
    if (events.m_eState.load() == CEngineEvents::eStopped)
        return true;
    // Handled with the lock this thread already holds: letting it go and
    // waiting for it again would block an engine thread, which may hold its
    // engine's lock, on the connector while the connector calls that engine.
    return OnGlobalEventReceived(message);
}

void COrvelTeacherClassConnectorManager::DrainDeferredEvents()
{
    std::lock_guard lock(m_mutex);
    for (;;) {
        std::vector<std::shared_ptr<COrvelMessageBase>> deferred;
        {
            std::lock_guard guard(m_deferredMutex);
            deferred.swap(m_vecDeferred);
        }
        if (deferred.empty())
            return;
        for (const auto& message : deferred)
            DispatchMessage(message);
    }
}

bool COrvelTeacherClassConnectorManager::OnIndicationSendData(const std::shared_ptr<COrvelMessageBase>& message)
{
    auto indication = std::dynamic_pointer_cast<COrvelSendDataIndication>(message);
    if (!indication) {
        Log(Error, "COrvelTeacherClassConnectorManager::OnIndicationSendData - null message.");
        return false;
    }
    auto inner = indication->GetMessage();
    if (!inner)
        return true;
    // A student acts only as itself: whatever ids it wrote, the ids of the
    // session connection the data came on are the ones acted upon.
    const std::uint16_t sender = indication->m_nSenderId;
    const std::uint32_t address = indication->m_nPeerAddress;
    // This is where every message a student sends on its session enters the
    // teacher: only the kinds a student sends go further.
    if (!IsStudentKind(inner->m_nMsgType)) {
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineTeacherKind, address ? address : sender)))
            Log(Warning, "COrvelTeacherClassConnectorManager::OnIndicationSendData - user " + std::to_string(sender) +
                             ComputerOf(sender) +
                             " sent a message of type " + std::to_string(inner->m_nMsgType) +
                             ", which only the teacher sends; dropped." + *count);
        return true;
    }
    if (auto container = std::dynamic_pointer_cast<COrvelMessageDataContainer>(inner)) {
        // A nickname or client information read from a session that has
        // ended since, its id gone to another, would speak for the next one.
        std::uint32_t current = 0;
        if (!IsSessionOnNode(sender, static_cast<std::uint64_t>(indication->m_nSendingNode)) ||
            (address != 0 && (!GetStudentAddress(sender, current) || current != address))) {
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineContainerOfEndedSession, address ? address : sender)))
                Log(Info, "COrvelTeacherClassConnectorManager::OnIndicationSendData - data container of user " +
                              std::to_string(sender) + ComputerOf(sender) + " came after its session ended; dropped." +
                              *count);
            return true;
        }
        container->SetSenderMcsId(sender);
        container->m_nPeerAddress = address;
    } else if (auto confirm = std::dynamic_pointer_cast<COrvelMessageCommandConfirm>(inner)) {
        confirm->m_nSendingNode = indication->m_nSendingNode;
        confirm->m_nSenderId = sender;
        confirm->m_nPeerAddress = address;
    } else if (auto ready = std::dynamic_pointer_cast<COrvelMessageFileTransferReady>(inner)) {
        ready->m_nSenderMcsId = sender;
        ready->m_nPeerAddress = address;
        ready->m_nSendingNode = static_cast<std::uint64_t>(indication->m_nSendingNode);
    } else if (auto join = std::dynamic_pointer_cast<COrvelEventStudentJoin>(inner)) {
        // Bans go by address: the TCP peer's, not the one the student reports,
        // and the peer of the connection the join came on. A look-up by
        // session id now would miss a session that has ended since, or find
        // the computer whose session has the id now.
        join->m_nMCSId = sender;
        if (address == 0) {
            // Its connection had no address as its data was read (it had
            // closed): the join stands for a session that is gone, and its
            // member would be kept at no address. All such joins share one
            // line.
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineNoPeerAddress, 0)))
                Log(Warning, "COrvelTeacherClassConnectorManager::OnIndicationSendData - no peer address for user " +
                                 std::to_string(sender) + ComputerOf(sender) + "; join dropped." + *count);
            return true;
        }
        // A join that comes once its session has ended, or once its id went to
        // another connection, joins nobody: the student it would make stands
        // for a session that is gone, and would take a live one's place. A
        // node that connected again from its computer holds the id on a new
        // connection, of the same node and address: what its old one sent
        // is known by the connection's number.
        const std::uint64_t connection = indication->m_nConnection;
        std::uint32_t current = 0;
        if (!GetStudentAddress(sender, current) || current != address ||
            !IsSessionOnNode(sender, static_cast<std::uint64_t>(indication->m_nSendingNode)) ||
            !IsSessionOnConnection(sender, connection)) {
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineJoinOfEndedSession, address)))
                Log(Info, "COrvelTeacherClassConnectorManager::OnIndicationSendData - join of user " +
                              std::to_string(sender) + ComputerOf(sender) + " from " + AddressText(address) +
                              " came after its session ended; dropped." + *count);
            return true;
        }
        // The id kept on the node's new connection is a new session all the
        // same: nothing kept for the old one is the new one's, and the
        // teacher takes the member over onto it at this join.
        const auto joined = m_mapSessionConnections.find(sender);
        if (joined != m_mapSessionConnections.end() && joined->second != connection) {
            m_mapSessions[sender] = ++m_nLastSession;
            ForgetSession(sender);
        }
        m_mapSessionConnections[sender] = connection;
        join->m_nIPAddress = address;
        join->m_nSession = SessionOf(sender);
        m_setLostUsers.erase(sender);
        m_setJoinedUsers.insert(sender);
        // The door keeps it while the teacher answers its join; a session
        // the teacher does not take as a student is closed there. Only the
        // connection the join came on: the id may have gone on since.
        m_spNodeController->MarkAtDoor(m_nDomainId, sender, DoorMark::eJoining, connection);
    }
    // Whatever it is, it is that student's.
    return DispatchMessage(inner, sender);
}

bool COrvelTeacherClassConnectorManager::GetStudentAddress(std::uint16_t userId, std::uint32_t& address)
{
    address = 0;
    return m_spNodeController && m_spNodeController->GetConnectionIPAddress(m_nDomainId, {0, userId}, address) &&
           address != 0;
}

bool COrvelTeacherClassConnectorManager::IsSessionOnNode(std::uint16_t userId, std::uint64_t node)
{
    std::uint64_t holder = 0;
    return m_spNodeController && node != 0 && m_spNodeController->GetUserNode(m_nDomainId, userId, holder) &&
           holder == node;
}

bool COrvelTeacherClassConnectorManager::IsSessionOnConnection(std::uint16_t userId, std::uint64_t connection)
{
    std::uint64_t holder = 0;
    return m_spNodeController && connection != 0 &&
           m_spNodeController->GetUserConnection(m_nDomainId, userId, holder) && holder == connection;
}

std::uint64_t COrvelTeacherClassConnectorManager::SessionOf(std::uint16_t userId) const
{
    const auto found = m_mapSessions.find(userId);
    return found == m_mapSessions.end() ? 0 : found->second;
}

void COrvelTeacherClassConnectorManager::HeldAsNamed(const std::vector<std::uint16_t>& users,
                                                     const std::vector<std::uint64_t>& sessions,
                                                     std::vector<std::uint16_t>& held)
{
    for (std::size_t i = 0; i < users.size(); ++i) {
        const std::uint64_t named = i < sessions.size() ? sessions[i] : 0;
        if (named != 0 && SessionOf(users[i]) != named) {
            // Every round of frame requests names the id until the leave is
            // handled: once a minute for each id.
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineNotTheNamedSession, users[i])))
                Log(Info, "COrvelTeacherClassConnectorManager::HeldAsNamed - user " + std::to_string(users[i]) +
                              ComputerOf(users[i]) +
                              " is no longer on the session it was named on; left out." + *count);
            continue;
        }
        held.push_back(users[i]);
    }
}

bool COrvelTeacherClassConnectorManager::IsSessionOpen(std::uint16_t userId)
{
    return m_spNodeController && m_spNodeController->IsUserConnected(m_nDomainId, userId);
}

bool COrvelTeacherClassConnectorManager::DispatchMessage(const std::shared_ptr<COrvelMessageBase>& message,
                                                         std::int32_t student)
{
    if (!message)
        return true;
    std::shared_ptr<COrvelMessageBase> out;
    bool result = true;
    switch (static_cast<MessageType>(message->m_nMsgType)) {
    case MessageType::COrvelEventNetworkError: result = HandleNetworkError(message, out); break;
    case MessageType::COrvelMessageCommandConfirm: result = HandleCommandConfirm(message, out); break;
    case MessageType::COrvelEventStudentLeave: result = HandleStudentLeave(message, out); break;
    case MessageType::COrvelMessageFileTransferReady: result = HandleFileTransferReady(message); break;
    default: out = message; break;
    }
    if (!out)
        return result;
    // What the connector made of it in answer (a showcase start) is its own.
    const bool passed = DispatchClassroomMessage(out, out == message ? student : kFromTeacher);
    return result && passed;
}

bool COrvelTeacherClassConnectorManager::DispatchClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message,
                                                                  std::int32_t student)
{
    if (!message)
        return false;
    std::vector<std::shared_ptr<IOrvelClassroomEvents>> listeners;
    GetListeners(listeners);
    bool result = true;
    for (const auto& listener : listeners)
        result = (student == kFromTeacher
                      ? listener->OnClassroomMessageReceived(message)
                      : listener->OnStudentMessageReceived(message, static_cast<std::uint16_t>(student))) &&
                 result;
    return result;
}

bool COrvelTeacherClassConnectorManager::HandleNetworkError(const std::shared_ptr<COrvelMessageBase>& message,
                                                            std::shared_ptr<COrvelMessageBase>& out)
{
    auto error = std::dynamic_pointer_cast<COrvelEventNetworkError>(message);
    if (!error) {
        Log(Error, "COrvelTeacherClassConnectorManager::HandleNetworkError - message is null.");
        return false;
    }
    const auto source = error->m_eErrorSource;
    // Every connection a peer opens and drops ends in an error: a computer
    // that keeps doing it is written once a minute for each source.
    const std::uint32_t peer = error->m_nPeerAddress != 0 ? error->m_nPeerAddress : error->m_nGeneratorUserId;
    if (const auto count = m_peerLines.Admit(
            orvel::log::LineKey(eLineNetworkError | (static_cast<std::uint32_t>(source) << 8), peer)))
        Log(Info, "COrvelTeacherClassConnectorManager::HandleNetworkError from " + error->GetErrorSourceText() +
                      " and " + error->GetErrorCategoryText() + " error [" + error->GetErrorDescription() + "]" +
                      *count);
    if (source != NetworkErrorSource::eThumbnailsEngine && source != NetworkErrorSource::eMCSConnection)
        return true;
    const std::uint16_t userId = error->m_nGeneratorUserId;
    // An error that names no student loses nobody.
    if (userId == 0)
        return true;
    // A thumbnail connection names its student itself, and any computer may
    // reach the port: while the student's session connection lives, the
    // session speaks for the student, and a failing thumbnail connection
    // only loses itself. The engine has closed it already; the student's
    // other thumbnail connections, even from the same computer, stay. A
    // student that leaves closes its thumbnail connection before its
    // session: an orderly end of that connection is no failure to warn of.
    if (source == NetworkErrorSource::eThumbnailsEngine && IsSessionOpen(userId)) {
        if (error->m_nErrorCode == static_cast<std::int32_t>(ErrorCode::eEOF))
            return true;
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineThumbnailFailed, error->m_nPeerAddress)))
            Log(Warning, "COrvelTeacherClassConnectorManager::HandleNetworkError - thumbnail connection of user " +
                             std::to_string(userId) + ComputerOf(userId) + " from " +
                             AddressText(error->m_nPeerAddress) +
                             " failed while the student's session lives; only that connection is closed." + *count);
        return true;
    }
    switch (error->m_eErrorCategory) {
    case NetworkErrorCategory::eSend:
    case NetworkErrorCategory::eReceive:
    case NetworkErrorCategory::eReceiveCompletion:
    case NetworkErrorCategory::eConnect:
    case NetworkErrorCategory::eSendTimedOut: break;
    case NetworkErrorCategory::eReceiveTimedOut:
        if (source == NetworkErrorSource::eMCSConnection && IsSessionOpen(userId))
            return true;
        break;
    default: return true;
    }
    auto leave = Create<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
    if (!leave)
        return false;
    leave->m_userId = userId;
    leave->m_nodeId = static_cast<std::int64_t>(error->m_nGeneratorNodeId);
    return HandleStudentLeave(leave, out);
}

bool COrvelTeacherClassConnectorManager::HandleStudentLeave(const std::shared_ptr<COrvelMessageBase>& message,
                                                            std::shared_ptr<COrvelMessageBase>& out)
{
    auto leave = std::dynamic_pointer_cast<COrvelEventStudentLeave>(message);
    if (!leave) {
        Log(Error, "COrvelTeacherClassConnectorManager::HandleStudentLeave - message is null.");
        return false;
    }
    const std::uint16_t userId = leave->m_userId;
    if (leave->m_bIdHandedOn) {
        // The id belongs to a new session from now on: whatever still names
        // it names the session that held it before, gone whether or not its
        // own leave came. The new session's own end is reported anew, and
        // the listeners let go of a member still on the id.
        m_mapSessions[userId] = ++m_nLastSession;
        m_mapSessionConnections.erase(userId);
        const bool result = ForgetSession(userId);
        m_setLostUsers.erase(userId);
        if (m_setJoinedUsers.erase(userId) != 0)
            out = message;
        return result;
    }
    // A leave of a connection whose id another connection holds by now: all
    // kept for that id was let go when it was handed on, and what is kept
    // now is the new session's.
    std::uint64_t holder = 0;
    if (leave->m_nodeId != 0 && m_spNodeController &&
        m_spNodeController->GetUserNode(m_nDomainId, userId, holder) &&
        holder != static_cast<std::uint64_t>(leave->m_nodeId))
        return true;
    // One closed connection is reported more than once (its receive and its
    // send fail, or the student said goodbye first): one leave is enough.
    if (!m_setLostUsers.insert(userId).second)
        return true;
    m_setJoinedUsers.erase(userId);
    const bool result = ForgetSession(userId);
    out = message;
    return result;
}

bool COrvelTeacherClassConnectorManager::ForgetSession(std::uint16_t userId)
{
    bool result = StopEnginesForStudent(userId);
    if (m_spUserCommandManager && !m_spUserCommandManager->ForgetUser(userId)) {
        result = false;
        Log(Error, "COrvelTeacherClassConnectorManager::ForgetSession - cannot take user " + std::to_string(userId) +
                       ComputerOf(userId) + " out of the commands.");
    }
    m_spSessionComputers->Forget(userId);
    // Its viewer of the demonstration, if any, is closed.
    SyncDemoViewers();
    return result;
}

bool COrvelTeacherClassConnectorManager::StopEnginesForStudent(std::uint16_t userId)
{
    bool result = true;
    if (m_thumbnail.spEngine) {
        CEngineCall call(*this, m_thumbnail.spEvents);
        if (!m_thumbnail.spEngine->DisconnectStudent(userId)) {
            result = false;
            Log(Error, "COrvelTeacherClassConnectorManager::StopEnginesForStudent - cannot stop ThumbnailEngine for "
                       "user id." + std::to_string(userId) + ComputerOf(userId));
        }
    }
    if (m_fileTransfer.spEngine) {
        CEngineCall call(*this, m_fileTransfer.spEvents);
        // Both ways: the files on their way to the student, and the one
        // coming from it, with its back-off and what it brought.
        if (!m_fileTransfer.spEngine->ForgetStudent(userId)) {
            result = false;
            Log(Error, "COrvelTeacherClassConnectorManager::StopEnginesForStudent - cannot stop TransferEngine for "
                       "user id." + std::to_string(userId) + ComputerOf(userId));
        }
    }
    COrvelUserCommandManager::CommandPtr command;
    if (m_spUserCommandManager && m_spUserCommandManager->FindCommand(kCommandShowcase, command)) {
        auto showcase = std::dynamic_pointer_cast<COrvelMessageShowcaseStart>(command->GetMessage());
        if (showcase && showcase->m_nPresenterMcsId == userId)
            StopShowcaseCommand();
    }
    return result;
}

// ---------------------------------------------------------------------------
// Dismissal, data requests, thumbnails and wake-on-LAN

std::uint32_t COrvelTeacherClassConnectorManager::DismissReasonCode(int reason)
{
    switch (reason) {
    case 1: return 0xC065007F;
    case 2: return 0xC065007B;
    case 3: return 0xC0650078;
    case 4: return 0xC065007E;
    default: return 0xC065006C;
    }
}

bool COrvelTeacherClassConnectorManager::DismissStudent(std::uint16_t userId, int reason, std::uint64_t session)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!m_spNodeController) {
            Log(Error, "COrvelTeacherClassConnectorManager::DismissStudent - invalid node controller.");
            return false;
        }
        // The session the teacher sends away has ended already: the id's
        // next holder is nobody the teacher meant.
        if (session != 0 && SessionOf(userId) != session)
            return true;
        // Left to close itself, as the session layer does; closed at the door
        // after a grace if it does not.
        m_spNodeController->MarkAtDoor(m_nDomainId, userId, DoorMark::eSentAway);
        const bool stopped = ForgetSession(userId);
        const bool disconnected =
            m_spNodeController->DisconnectUser(m_nDomainId, userId, static_cast<int>(DismissReasonCode(reason)));
        return disconnected && stopped;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::TakenAsStudent(std::uint16_t userId, std::uint64_t session,
                                                        const std::wstring& computerName, std::uint32_t address)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!m_spNodeController || session == 0 || SessionOf(userId) != session)
            return false;
        // Told under the connector lock, as the session's end is forgotten
        // under it: a session that ended is never noted.
        m_spSessionComputers->Note(userId, computerName, address);
        // The connection the session joined from, if it still holds the id.
        const auto joined = m_mapSessionConnections.find(userId);
        if (joined == m_mapSessionConnections.end())
            return false;
        return m_spNodeController->MarkAtDoor(m_nDomainId, userId, DoorMark::eJoined, joined->second);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::SendDataRequest(const std::vector<std::uint16_t>& users,
                                                         const std::shared_ptr<COrvelMessageBase>& message,
                                                         const std::vector<std::uint64_t>& sessions)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!m_spNodeController) {
            Log(Error, "COrvelTeacherClassConnectorManager::SendDataRequest - invalid node controller.");
            return false;
        }
        if (!message) {
            Log(Error, "COrvelTeacherClassConnectorManager::SendDataRequest - null message.");
            return false;
        }
        std::shared_ptr<COrvelMessageBase> outgoing = message;
        if (!Is(message, MessageType::COrvelMessageDataContainer))
            outgoing = COrvelUserCommandManager::WrapCommand(message);
        if (!outgoing)
            return false;
        std::vector<std::uint16_t> held;
        HeldAsNamed(users, sessions, held);
        bool result = true;
        const auto node = m_spNodeController->GetNodeId();
        for (const auto user : held)
            result = m_spNodeController->SendDataRequest(m_nDomainId, {0, user}, node, m_nTeacherUserId, user,
                                                         outgoing) &&
                     result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::OnFrameRequestRound()
{
    try {
        std::lock_guard lock(m_mutex);
        if (!m_thumbnail.spEngine)
            return false;
        CEngineCall call(*this, m_thumbnail.spEvents);
        m_thumbnail.spEngine->OnFrameRequestRound();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::SetThumbnailSize(int width, int height)
{
    try {
        if (!m_thumbnail.spEngine) {
            Log(Error, "COrvelTeacherClassConnectorManager::SetThumbnailSize - no thumbnail engine.");
            return false;
        }
        m_thumbnail.spEngine->SetThumbnailSize(width, height);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::CloseThumbnailConnection(std::uint16_t userId, std::uint32_t address)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!m_thumbnail.spEngine)
            return false;
        CEngineCall call(*this, m_thumbnail.spEvents);
        return m_thumbnail.spEngine->DisconnectStudentAt(userId, address);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherClassConnectorManager::WakeOnLAN(const std::list<std::shared_ptr<IOrvelEntityUser>>& users)
{
    try {
        // The close of the previous call completes on a network thread; a
        // call that comes before it did takes a fresh socket rather than fail.
        const auto open = [this] { return m_spWakeOnLANSocket && m_spWakeOnLANSocket->Connect(0, kWakeOnLANPort); };
        if (!open()) {
            m_spWakeOnLANSocket = CreateSocket(SocketType::eUDP);
            if (!open()) {
                Log(Warning, "COrvelTeacherClassConnectorManager::WakeOnLAN - failed to initialize socket.");
                return false;
            }
        }
        const auto sends = std::make_shared<CWakeOnLANSends>();
        m_spWakeOnLANSocket->SetEvents(std::static_pointer_cast<IOrvelSocketEvents>(sends));
        for (const auto& user : users) {
            auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
            if (!info) {
                Log(Warning, "COrvelTeacherClassConnectorManager::WakeOnLAN - can't get info object.");
                continue;
            }
            const std::uint64_t mac = info->GetMACAddress();
            auto storage = std::make_shared<COrvelMemStorage>();
            storage->Grow(102);
            for (int i = 0; i < 6; ++i)
                storage->WriteUInt8(0xFF);
            for (int repeat = 0; repeat < 16; ++repeat)
                for (int byte = 0; byte < 6; ++byte)
                    storage->WriteUInt8(static_cast<std::uint8_t>(mac >> (8 * byte)));
            sends->Started();
            if (!m_spWakeOnLANSocket->Send(storage))
                sends->OnNetworkError(NetworkErrorCategory::eSend, ErrorCode{}, {});
        }
        // A datagram not yet handed to the system would be lost with the
        // socket: close only once every one has left.
        if (!sends->WaitAll(kWakeOnLANSendWait))
            Log(Warning, "COrvelTeacherClassConnectorManager::WakeOnLAN - not every packet was sent in time.");
        m_spWakeOnLANSocket->ResetEvents();
        return m_spWakeOnLANSocket->Close();
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------

bool COrvelTeacherClassConnectorManager::IsConnected()
{
    std::lock_guard lock(m_mutex);
    return m_spNodeController != nullptr;
}

std::uint16_t COrvelTeacherClassConnectorManager::GetTeacherUserId()
{
    std::lock_guard lock(m_mutex);
    return m_nTeacherUserId;
}

std::uint64_t COrvelTeacherClassConnectorManager::GetNodeId()
{
    std::lock_guard lock(m_mutex);
    return m_spNodeController ? m_spNodeController->GetNodeId() : 0;
}

std::uint64_t COrvelTeacherClassConnectorManager::GetSessionConnection(std::uint16_t userId)
{
    try {
        std::lock_guard lock(m_mutex);
        std::uint64_t holder = 0;
        return m_spNodeController && m_spNodeController->GetUserConnection(m_nDomainId, userId, holder) ? holder : 0;
    }
    ORVEL_CATCH_ALL(0)
}
