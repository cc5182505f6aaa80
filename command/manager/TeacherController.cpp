/*
 * Moves the class between its states and passes each change to the application's event handler. A
 * connection message turns Starting into Started, and a disconnection turns Stopping into Stopped
 * after the discovery engine was told to stop; in other states these messages change nothing. The
 * current classroom and the feature manager sit behind m_classroomMutex, and their getters return
 * shared pointers, so callers use them without holding it.
 */
#include "command/manager/TeacherController.h"

#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/messages/OrvelEventConnectionState.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::log;

CTeacherController::CTeacherController(const std::shared_ptr<ITeacherDataRequest>& teacherData,
                                       const std::shared_ptr<ITeacherClassroomEvents>& classroomEvents,
                                       const std::shared_ptr<IOrvelClassroomManager>& classroomManager)
    : m_wpTeacherData(teacherData),
      m_wpClassroomEvents(classroomEvents),
      m_wpClassroomManager(classroomManager),
      m_banManager(classroomManager),
      m_connectionManager(classroomManager)
{
}

CTeacherController::~CTeacherController() = default;

std::string CTeacherController::GetClassroomStateText(int state)
{
    static const char* const names[] = {"Started", "Starting", "Stopped", "Stopping"};
    // The state is an index into `names`, so their order must follow the numbers of the states; -1
    // or 4 gives "unknown".
    const char* name = state >= 0 && state < 4 ? names[state] : "unknown";
    return std::string(" [current state is ") + name + "].";
}

void CTeacherController::SetClassroomState(ClassroomState state)
{
    try {
        if (!m_bStarted.load())
            return;
        // Stored before the handler is looked up, so the state changes even when no handler is
        // left to tell.
        m_nClassroomState.exchange(static_cast<int>(state));
        const auto events = m_wpClassroomEvents.lock();
        if (!events) {
            Write(Error, "CTeacherController::SetClassroomState - null classroom events handler.");
            return;
        }
        events->OnClassroomStateChanged(static_cast<int>(state));
    }
    ORVEL_CATCH_ALL()
}

void CTeacherController::OnEventConnectionState(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // The cast gives null for a null message and for one of another type, so both end in the
        // error below.
        const auto event = std::dynamic_pointer_cast<COrvelEventConnectionState>(message);
        if (!event) {
            Write(Error, "CTeacherController::OnEventConnectionState - invalid input parameter.");
            return;
        }
        if (event->nState == eClassroomConnected) {
            bool up = false;
            {
                // A start that is still bringing the class up holds the lock.
                // The state is reported after it is let go: the application's
                // handler may call the teacher manager, whose caller may be a
                // start waiting for this lock.
                std::lock_guard bringUp(m_bringUpMutex);
                // Only Starting may become Started: a late connection message must not revive a
                // class that is already stopping.
                up = GetClassroomState() == ClassroomState::Starting;
            }
            if (up)
                SetClassroomState(ClassroomState::Started);
            return;
        }
        const auto state = GetClassroomState();
        if (event->nState == eClassroomDisconnected) {
            // A disconnection outside a stop under way leaves both the state and the discovery
            // engine alone here.
            if (state != ClassroomState::Stopping)
                return;
            // The leaving datagram goes out before the application learns
            // that the class has stopped.
            if (m_spDiscoveryEngine)
                m_spDiscoveryEngine->Stop(false);
            else
                Write(Error, "CTeacherController::OnMsgClassroomDisconnected - no m_spDiscoveryEngine.");
            SetClassroomState(ClassroomState::Stopped);
        }
    }
    ORVEL_CATCH_ALL()
}

std::shared_ptr<IOrvelEntityClassroom> CTeacherController::GetStartedClassroom() const
{
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    return m_spClassroom;
}

void CTeacherController::SetStartedClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    // Locals are destroyed in reverse order, so this one, declared before the lock, outlives it.
    // If it holds the last reference, the classroom's destructor runs with the mutex free and
    // cannot block on it.
    std::shared_ptr<IOrvelEntityClassroom> previous;  // released after the lock
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    previous = std::move(m_spClassroom);
    m_spClassroom = classroom;
}

std::shared_ptr<IOrvelFeatureManager> CTeacherController::GetFeatureManager() const
{
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    // Null once the manager is gone; otherwise the returned pointer keeps it alive while the
    // caller uses it.
    return m_wpFeatureManager.lock();
}

void CTeacherController::SetFeatureManager(const std::shared_ptr<IOrvelFeatureManager>& featureManager)
{
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    // Held weakly, so the controller does not prolong the manager's life.
    m_wpFeatureManager = featureManager;
}
