// Start and stop of the controller, the state queries, and the start and stop
// of a classroom with its class code.
#include <chrono>
#include <thread>

#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/manager/TeacherController.h"
#include "command/messages/OrvelNetworkConverter.h"
#include "command/network/OrvelNetworkHelpers.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"
#include "command/IOrvelFeatureManager.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::log;

namespace {

// How long a new start waits for the leaving datagram of the previous class
// to go out before it closes the discovery socket itself.
constexpr auto kDiscoveryDrainWait = std::chrono::seconds(1);
constexpr auto kDiscoveryDrainStep = std::chrono::milliseconds(10);

std::string DottedAddress(std::uint32_t networkOrder)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&networkOrder);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

}  // namespace

bool CTeacherController::Start()
{
    try {
        if (m_bStarted.load())
            return true;
        const auto teacherData = m_wpTeacherData.lock();
        if (!teacherData) {
            Write(Error, "CTeacherController::Start - null teacher data.");
            return false;
        }
        m_bStarted.exchange(true);
        // The workers are joined by Stop before the teacher manager releases
        // the controller, so they may call back into it through `this`.
        if (!m_spDiscoveryQueue) {
            m_spDiscoveryQueue = std::make_shared<DiscoveryQueue>(
                [this](const std::shared_ptr<COrvelMessageBase>& message) { ProcessDiscoveryMessage(message); },
                CDiscoveryQueueStore(
                    [this](std::uint32_t source, CDiscoveryQueueStore::Bound bound) {
                        ReportDiscoveryRefusal(source, bound);
                    },
                    kDiscoverySourceBytesBound, kDiscoveryBytesBound));
        }
        // Started here also after a Stop, which stops the queues but keeps them.
        m_spDiscoveryQueue->Start();
        if (!m_spClassroomQueue) {
            m_spClassroomQueue = std::make_shared<ClassroomQueue>(
                [this](const std::shared_ptr<CClassroomItem>& item) { ProcessClassroomMessage(item->spMessage); },
                ClassroomStore({}, kComputerBytesBound, m_spSessionComputers));
        }
        m_spClassroomQueue->Start();
        const auto self = std::static_pointer_cast<IOrvelClassroomEvents>(shared_from_this());
        if (!m_spDiscoveryEngine) {
            m_spDiscoveryEngine = std::make_shared<COrvelTeacherDiscoveryEngine>(teacherData);
            m_spDiscoveryEngine->AddListener(self);
            // A request by the code is invited at its request only, once:
            // the cycle invites none of them, and lets the record of those
            // that asked age. An absent member is invited at its saved
            // address by the engine, and here at each address it announced
            // from lately besides.
            m_spDiscoveryEngine->SetInvitees([pending = m_spPendingAdmissions,
                                              announced = m_spAnnouncedAddresses] {
                pending->Age();
                std::vector<COrvelTeacherDiscoveryEngine::CInvitee> invitees;
                for (const auto& [member, address] : announced->Cycle()) {
                    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(member);
                    if (!info || member->IsConnected() || info->GetIPAddress() == address)
                        continue;
                    invitees.push_back({address, info->GetMachineId(), info->GetMachineName()});
                }
                return invitees;
            });
        }
        if (!m_spClassConnectorManager) {
            m_spClassConnectorManager = std::make_shared<COrvelTeacherClassConnectorManager>(teacherData);
            m_spClassConnectorManager->SetSessionComputers(m_spSessionComputers);
            m_spClassConnectorManager->AddListener(self);
        } else {
            // Stop took the controller off the connector's list; the discovery
            // engine's list still holds it.
            m_spClassConnectorManager->AddListener(self);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::Stop(bool silently)
{
    try {
        if (!m_bStarted.exchange(false))
            return true;
        bool result = true;
        if (m_spClassConnectorManager) {
            result = m_spClassConnectorManager->DisconnectClassroom(silently) && result;
            m_spClassConnectorManager->RemoveListener(this);
        }
        if (m_spDiscoveryEngine)
            result = m_spDiscoveryEngine->Stop(silently) && result;
        if (m_spDiscoveryQueue)
            m_spDiscoveryQueue->Stop();
        if (m_spClassroomQueue)
            m_spClassroomQueue->Stop();
        m_connectionManager.Stop();
        // The class's saves were asked for on its threads, which are still
        // now: what they changed is on the disk when the library stops.
        if (const auto classroomManager = m_wpClassroomManager.lock())
            classroomManager->FlushClassrooms();
        Write(Info, std::string("TeacherController ") + (silently ? "silently " : "") +
                        (result ? "stopped successfully." : "stopped with failure."));
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::IsClassroomStarted()
{
    try {
        if (!m_bStarted.load()) {
            Write(Warning, "CTeacherController::IsClassroomStarted - controller is not started.");
            return false;
        }
        return GetClassroomState() == ClassroomState::Started;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::IsClassroomStartedEx()
{
    try {
        if (!m_bStarted.load()) {
            Write(Warning, "CTeacherController::IsClassroomStartedEx - controller is not started.");
            return false;
        }
        const auto state = GetClassroomState();
        return state == ClassroomState::Started || state == ClassroomState::Starting;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::IsClassroomStopped()
{
    try {
        if (!m_bStarted.load()) {
            Write(Warning, "CTeacherController::IsClassroomStopped - controller is not started.");
            return false;
        }
        return GetClassroomState() == ClassroomState::Stopped;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StartClassroom(const std::string& classroomId,
                                        const std::shared_ptr<IOrvelFeatureManager>& featureManager,
                                        std::shared_ptr<IOrvelEntityClassroom>& classroomOut)
{
    try {
        if (!m_bStarted.load()) {
            Write(Warning, "CTeacherController::StartClassroom - controller is not started.");
            return false;
        }
        const int state = m_nClassroomState.load();
        if (state != static_cast<int>(ClassroomState::Stopped)) {
            Write(Warning,
                  "CTeacherController::StartClassroom - classroom should be in Stopped state" + GetClassroomStateText(state));
            return false;
        }
        SetFeatureManager(featureManager);
        const auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            Write(Error, "CTeacherController::StartClassroom - null classroom manager object.");
            return false;
        }
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!classroomManager->GetClassroom(classroomId, classroom) || !classroom) {
            Write(Error, "CTeacherController::StartClassroom - specified classroom is not started.");
            return false;
        }
        SetStartedClassroom(classroom);

        std::uint32_t address = 0;
        if (GetBestInterfaceIP(address)) {
            Write(Info, "CTeacherController::StartClassroom - best interface IP is " + DottedAddress(address));
            std::string code;
            if (orvel::Base36IPEncode(address, code))
                classroom->SetClassroomCode(code);
        }
        classroom->RemoveNonPersistentUsers();
        m_banManager.SetClassroom(classroomId);
        m_memberAdmission.SetClassroom(classroomId);
        m_memberAdmission.StartLesson();
        m_spPendingAdmissions->Clear();
        m_spAnnouncedAddresses->Clear();
        classroom->SetConnected(true);
        classroomOut = classroom;
        // Held while the class is Starting: the session layer's connected
        // event waits for it, so the class is Started only once discovery
        // runs too, and the event of a start that failed finds it Stopped.
        std::lock_guard bringUp(m_bringUpMutex);
        SetClassroomState(ClassroomState::Starting);
        m_connectionManager.Start(classroom);

        // The session layer comes up before the class is announced: discovery
        // invites the saved members at once, and an invited student connects
        // at once. A class that cannot be found by its students, or whose
        // session layer is not up, is taken down again at once: the classroom
        // is never left Starting, and never Started without discovery.
        bool connected = false;
        if (m_spClassConnectorManager)
            connected = m_spClassConnectorManager->ConnectClassroom();
        else
            Write(Error, "CTeacherController::StartClassroom - no m_spClassConnectorManager for command.");
        bool discovered = false;
        if (!m_spDiscoveryEngine) {
            Write(Error, "CTeacherController::StartClassroom - no m_spDiscoveryEngine.");
        } else if (connected) {
            WaitForDiscoveryDrain();
            discovered = m_spDiscoveryEngine->Start(classroom);
        }
        if (connected && discovered)
            return true;

        Write(Error, "CTeacherController::StartClassroom - the classroom could not be brought up; it is stopped again.");
        // Taken down in the reverse order: no invitation goes out for a
        // session layer that is going away.
        if (m_spDiscoveryEngine && connected)
            m_spDiscoveryEngine->Stop(true);
        if (m_spClassConnectorManager)
            m_spClassConnectorManager->DisconnectClassroom(true);
        m_connectionManager.Stop();
        classroom->SetConnected(false);
        SetFeatureManager(nullptr);
        SetStartedClassroom(nullptr);
        classroomOut.reset();
        SetClassroomState(ClassroomState::Stopped);
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

void CTeacherController::SetDiscoveryAnnouncePeriod(std::uint16_t seconds)
{
    if (m_spDiscoveryEngine)
        m_spDiscoveryEngine->SetAnnouncePeriod(seconds);
}

void CTeacherController::WaitForDiscoveryDrain()
{
    // The previous class's engine may still be sending its leaving datagram;
    // the engine refuses to start while its socket is open.
    const auto deadline = std::chrono::steady_clock::now() + kDiscoveryDrainWait;
    while (m_spDiscoveryEngine->IsSocketOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kDiscoveryDrainStep);
    if (m_spDiscoveryEngine->IsSocketOpen()) {
        Write(Warning, "CTeacherController::StartClassroom - discovery of the previous class still draining; closed now.");
        m_spDiscoveryEngine->Stop(true);
    }
}

bool CTeacherController::StopClassroom()
{
    try {
        if (!m_bStarted.load()) {
            Write(Warning, "CTeacherController::StopClassroom - controller is not started.");
            return false;
        }
        const int state = m_nClassroomState.load();
        if (state != static_cast<int>(ClassroomState::Started)) {
            Write(Warning,
                  "CTeacherController::StopClassroom - classroom should be in Started state" + GetClassroomStateText(state));
            return false;
        }
        SetClassroomState(ClassroomState::Stopping);
        bool result = true;
        if (const auto classroom = GetStartedClassroom()) {
            std::list<std::shared_ptr<IOrvelEntityUser>> users;
            classroom->GetUsers(eUserFilterAll, users);
            for (const auto& user : users)
                result = DismissFromClassroom(classroom, user, 0, 0) && result;
            classroom->SetConnected(false);
        } else {
            Write(Error, "CTeacherController::StopClassroom - classroom is not started.");
        }
        SetFeatureManager(nullptr);
        m_fileMembers.ForgetAll();
        m_memberSessions.ForgetAll();
        if (m_spClassConnectorManager) {
            result = m_spClassConnectorManager->DisconnectClassroom(false) && result;
        } else {
            Write(Error, "CTeacherController::StopClassroom - no m_spClassConnectorManager for command.");
            result = false;
        }
        m_connectionManager.Stop();
        m_spPendingAdmissions->Clear();
        m_spAnnouncedAddresses->Clear();
        if (const auto classroomManager = m_wpClassroomManager.lock())
            classroomManager->FlushClassrooms();
        SetStartedClassroom(nullptr);
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::GetStartedClassroomId(std::string& id)
{
    try {
        if (!m_bStarted.load()) {
            Write(Warning, "CTeacherController::GetStartedClassroomId - controller is not started.");
            return false;
        }
        if (GetClassroomState() != ClassroomState::Started)
            return false;
        const auto classroom = GetStartedClassroom();
        if (!classroom)
            return false;
        id = classroom->GetId();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
