/*
 * Connects the application's classroom calls to a controller that exists only between Start and
 * Stop, and to the long-lived managers made in the constructor. Calls that change the class run
 * one at a time under m_operationMutex and hold m_mutex just long enough to fetch or swap the
 * controller pointer. Commands and queries instead hold m_mutex for the whole call, and commands
 * are refused unless a classroom is started. Where both locks are needed, m_operationMutex is
 * taken first. The application has to call Start, then StartClassroom, before a command can get
 * through.
 */
#include "command/manager/TeacherManager.h"

#include "command/connector/OrvelDiscoveryManager.h"
#include "command/features/OrvelFeatureManagerImpl.h"
#include "command/manager/AppTracker.h"
#include "command/manager/TeacherController.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "platform/log/OrvelLogger.h"

namespace {

void LogError(const char* text) { orvel::log::Write(orvel::log::Error, text); }
void LogWarning(const char* text) { orvel::log::Write(orvel::log::Warning, text); }

}  // namespace

// Construction goes on when a manager can't be made, so the caller learns of it only from the log
// and the out-parameter. The application's two interfaces are kept as weak pointers: this object
// doesn't keep them alive, and Start has to lock them again. No controller is made here, so
// operations that need one fail until Start has run.
CTeacherManager::CTeacherManager(const std::shared_ptr<ITeacherDataRequest>& dataRequest,
                                 const std::shared_ptr<ITeacherClassroomEvents>& classroomEvents,
                                 int repositoryKind, std::shared_ptr<IOrvelClassroomManager>& classroomManager,
                                 std::shared_ptr<IOrvelFeatureManager>& featureManager,
                                 std::shared_ptr<IOrvelDiscoveryManager>& discoveryManager)
    : m_wpDataRequest(dataRequest), m_wpClassroomEvents(classroomEvents)
{
    m_spClassroomManager = CreateClassroomManager(repositoryKind);
    if (m_spClassroomManager)
        classroomManager = m_spClassroomManager;
    else
        LogError("CTeacherManager - can't create entity manager.");

    // The member and the out-parameter share one object, so a caller that keeps its pointer keeps
    // the feature manager alive after this object has gone.
    m_spFeatureManager = std::make_shared<COrvelFeatureManagerImpl>();
    featureManager = m_spFeatureManager;
    if (!m_spFeatureManager)
        LogError("CTeacherManager - can't create feature manager.");

    m_spDiscoveryManager = std::make_shared<COrvelDiscoveryManager>();
    discoveryManager = m_spDiscoveryManager;
    if (!m_spDiscoveryManager)
        LogError("CTeacherManager - can't create discovery manager.");

    m_pAppTracker = std::make_unique<CAppTracker>(m_wpDataRequest.lock());
}

CTeacherManager::~CTeacherManager()
{
    // An exception leaving a destructor would end the process, so it is caught and logged here.
    try {
        // The controller goes first because it was given the classroom manager and, through
        // StartClassroom, the feature manager. The resets that follow drop only this object's
        // references.
        Stop(false);
        m_spDiscoveryManager.reset();
        m_spFeatureManager.reset();
        m_spClassroomManager.reset();
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

// Returns a copy of the pointer and releases m_mutex on return, so the caller can go on to a long
// controller call without the lock. Callers hold m_operationMutex, which keeps Stop from stopping
// the controller while they use the copy.
std::shared_ptr<CTeacherController> CTeacherManager::GetController(const char* noControllerText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_spController)
        LogError(noControllerText);
    return m_spController;
}

// Expects the caller to hold m_mutex already. It reads the pointer directly because GetController
// would lock the same non-recursive mutex again on this thread.
std::shared_ptr<CTeacherController> CTeacherManager::CommandController(const char* noControllerText,
                                                                       const char* notStartedText)
{
    if (!m_spController) {
        LogError(noControllerText);
        return nullptr;
    }
    if (!m_spController->IsClassroomStarted()) {
        LogError(notStartedText);
        return nullptr;
    }
    return m_spController;
}

// Returns true at once if the controller is already running. After a failed start, the pointer is
// set but the flag is false: the next call takes that controller out, stops it silently and builds
// a new one, and a call after a success changes nothing.
bool CTeacherManager::Start()
{
    try {
        std::lock_guard<std::mutex> operation(m_operationMutex);
        std::shared_ptr<CTeacherController> failed;
        std::shared_ptr<ITeacherClassroomEvents> events;
        std::shared_ptr<ITeacherDataRequest> data;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Both parts are needed, since a controller whose start failed is also stored and must
            // not count as running.
            if (m_spController && m_bControllerStarted)
                return true;
            // A controller whose start failed is replaced, so that this start
            // tries again and tells how it went.
            failed = std::move(m_spController);
            m_bControllerStarted = false;
            // Either pointer is empty if the application has already released its object, and it
            // is handed to the controller as it is.
            events = m_wpClassroomEvents.lock();
            data = m_wpDataRequest.lock();
        }
        if (failed) {
            failed->Stop(true);
            failed.reset();
        }
        // Started before it is handed out: no operation sees a controller
        // half way through its start, and the network layer's threads start
        // without m_mutex held.
        auto controller = std::make_shared<CTeacherController>(data, events, m_spClassroomManager);
        if (!controller) {
            LogError("CTeacherManager::Start - can't create controller.");
            return false;
        }
        const bool started = controller->Start();
        // m_spController is still empty here, because only Start fills it and m_operationMutex
        // keeps other starts out. The assignment therefore destroys no controller under m_mutex. A
        // controller that failed to start is stored too, with the flag left false.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spController = std::move(controller);
        m_bControllerStarted = started;
        return started;
    } ORVEL_CATCH_ALL(false)
}

// Can be called repeatedly: with no controller there is nothing to stop and the result is true.
// Taking the pointer out under m_mutex also waits for a command in progress to finish, since
// commands hold that lock throughout.
bool CTeacherManager::Stop(bool silently)
{
    try {
        std::lock_guard<std::mutex> operation(m_operationMutex);
        std::shared_ptr<CTeacherController> controller;
        {
            // Taken out first: a callback that calls in while the controller
            // joins its workers finds no controller and is refused, instead
            // of waiting for a lock that the join waits behind.
            std::lock_guard<std::mutex> lock(m_mutex);
            controller = std::move(m_spController);
            m_bControllerStarted = false;
        }
        if (!controller)
            return true;
        const bool result = controller->Stop(silently);
        controller.reset();
        return result;
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::IsClassroomStarted()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spController) {
            LogError("CTeacherManager::IsClassroomStarted - invalid teacher controller.");
            return false;
        }
        return m_spController->IsClassroomStarted();
    } ORVEL_CATCH_ALL(false)
}

// Not the opposite of IsClassroomStarted: with no controller both return false, so a false result
// here doesn't mean that a classroom is running.
bool CTeacherManager::IsClassroomStopped()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spController) {
            LogError("CTeacherManager::IsClassroomStopped - invalid teacher controller.");
            return false;
        }
        return m_spController->IsClassroomStopped();
    } ORVEL_CATCH_ALL(false)
}

// Needs this object to be owned by a shared_ptr, because shared_from_this is called once the
// controller has tried to start the class.
bool CTeacherManager::StartClassroom(std::string classroomId)
{
    try {
        std::lock_guard<std::mutex> operation(m_operationMutex);
        const auto controller = GetController("CTeacherManager::StartClassroom - invalid teacher controller.");
        if (!controller)
            return false;
        // Checked under m_operationMutex, so two threads can't both pass and start a class. A
        // refusal here returns before SetContext, leaving the running class's context alone.
        if (controller->IsClassroomStartedEx()) {
            LogError("CTeacherManager::StartClassroom - classroom is started / starting.");
            return false;
        }
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        const bool started = controller->StartClassroom(classroomId, m_spFeatureManager, classroom);
        // Set whatever the start gave, an empty classroom included, so that
        // features made from now on never work on an earlier class.
        const bool context = m_spFeatureManager->SetContext(classroom, shared_from_this());
        // Both results were taken beforehand so that SetContext runs even after a failed start;
        // putting the call itself after && would skip it.
        return started && context;
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::StopClassroom()
{
    try {
        std::lock_guard<std::mutex> operation(m_operationMutex);
        const auto controller = GetController("CTeacherManager::StopClassroom - invalid teacher controller.");
        if (!controller)
            return false;
        if (!controller->IsClassroomStartedEx()) {
            LogWarning("CTeacherManager::StopClassroom - classroom is stopped / stopping.");
            return false;
        }
        // Dismisses every student, which takes them out of the features.
        return controller->StopClassroom();
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::GetStartedClassroomId(std::string& id)
{
    try {
        // Cleared before any check, so a caller that gets false for a missing controller or an
        // unstarted classroom doesn't see an old id. The unstarted case is an ordinary answer and
        // isn't logged.
        id.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spController) {
            LogError("CTeacherManager::GetStartedClassroomId - invalid teacher controller.");
            return false;
        }
        if (!m_spController->IsClassroomStarted())
            return false;
        return m_spController->GetStartedClassroomId(id);
    } ORVEL_CATCH_ALL(false)
}

// Makes no check here that a classroom is started; the controller gets the ids as they are and
// decides the result.
bool CTeacherManager::Dismiss(std::string classroomId, std::string userId, int reason)
{
    try {
        std::lock_guard<std::mutex> operation(m_operationMutex);
        const auto controller = GetController("CTeacherManager::Dismiss - invalid teacher controller.");
        // Takes the student out of the features, whose locks come before
        // m_mutex.
        return controller && controller->Dismiss(classroomId, userId, reason);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::DismissStudents(std::string classroomId, std::vector<std::pair<std::string, int>> students)
{
    try {
        std::lock_guard<std::mutex> operation(m_operationMutex);
        const auto controller = GetController("CTeacherManager::DismissStudents - invalid teacher controller.");
        return controller && controller->DismissStudents(classroomId, students);
    } ORVEL_CATCH_ALL(false)
}

// Shows the pattern of the commands below: m_mutex is held through the controller call, so
// commands go one at a time and Stop can't take the controller away midway. Nothing that the
// controller calls on this same thread may come back into a method that takes m_mutex, as it would
// lock it twice.
bool CTeacherManager::SendDataContainer(std::vector<std::uint16_t> userIds, std::uint16_t kind, const void* data,
                                        std::uint32_t size)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller = CommandController("CTeacherManager::SendDataContainer - invalid teacher controller.",
                                                  "CTeacherManager::SendDataContainer - classroom isn't started.");
        return controller && controller->SendDataContainer(userIds, kind, data, size);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::StartFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& filePath,
                                        int transferId)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller = CommandController("CTeacherManager::StartFileTransfer - invalid teacher controller.",
                                                  "CTeacherManager::StartFileTransfer - classroom isn't started.");
        return controller && controller->StartSendFileTransfer(userIds, filePath, transferId);
    } ORVEL_CATCH_ALL(false)
}

// The receiving direction: files come from the listed users, where StartFileTransfer sends to
// them.
bool CTeacherManager::RequestFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& fileName,
                                          int transferId)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller =
            CommandController("CTeacherManager::RequestFileTransfer - invalid teacher controller.",
                              "CTeacherManager::RequestFileTransfer - classroom isn't started.");
        return controller && controller->StartReceiveFileTransfer(userIds, fileName, transferId);
    } ORVEL_CATCH_ALL(false)
}

// Takes no transfer id, so what to stop is chosen by user alone. StopFileTransferRequest does the
// same for the receiving direction.
bool CTeacherManager::StopFileTransferSend(const std::vector<std::uint16_t>& userIds)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller =
            CommandController("CTeacherManager::StopFileTransferSend - invalid teacher controller.",
                              "CTeacherManager::StopFileTransferSend - classroom isn't started.");
        return controller && controller->StopFileTransferSend(userIds);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::StopFileTransferRequest(const std::vector<std::uint16_t>& userIds)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller =
            CommandController("CTeacherManager::StopFileTransferRequest - invalid teacher controller.",
                              "CTeacherManager::StopFileTransferRequest - classroom isn't started.");
        return controller && controller->StopFileTransferReceive(userIds);
    } ORVEL_CATCH_ALL(false)
}

// The user list is this call's own copy, so it can be moved on to the controller without touching
// the caller's list.
bool CTeacherManager::StartCommand(std::shared_ptr<IOrvelFeature> feature,
                                   std::list<std::shared_ptr<IOrvelEntityUser>> users)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller = CommandController("CTeacherManager::StartCommand - invalid teacher controller.",
                                                  "CTeacherManager::StartCommand - classroom isn't started.");
        return controller && controller->StartCommand(feature, std::move(users));
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherManager::StopCommand(std::shared_ptr<IOrvelFeature> feature)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller = CommandController("CTeacherManager::StopCommand - invalid teacher controller.",
                                                  "CTeacherManager::StopCommand - classroom isn't started.");
        return controller && controller->StopCommand(feature);
    } ORVEL_CATCH_ALL(false)
}

// Returns nothing, so a refusal shows only in the log. A size given before the classroom is
// started isn't kept here for later and has to be set again.
void CTeacherManager::SetThumbnailSize(int width, int height)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto controller = CommandController("CTeacherManager::SetThumbnailSize - invalid teacher controller.",
                                                  "CTeacherManager::SetThumbnailSize - classroom isn't started.");
        if (controller)
            controller->SetThumbnailSize(width, height);
    } ORVEL_CATCH_ALL()
}

// Goes to the tracker and not the controller, so it works before Start and after Stop, with or
// without a classroom.
bool CTeacherManager::RecordHitEvent(const std::wstring& category, const std::wstring& action,
                                     const std::wstring& label, int value)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pAppTracker) {
            LogError("CTeacherManager::RecordHitEvent - invalid analytics tracker");
            return false;
        }
        return m_pAppTracker->RecordHitEvent(category, action, label, value);
    } ORVEL_CATCH_ALL(false)
}
