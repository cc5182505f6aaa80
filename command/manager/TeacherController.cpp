#include "command/manager/TeacherController.h"

#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/repository/IOrvelClassroomManager.h"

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

void CTeacherController::SetClassroomState(ClassroomState) {}  // TODO(19)
void CTeacherController::OnEventConnectionState(const std::shared_ptr<COrvelMessageBase>&) {}  // TODO(19)
std::string CTeacherController::GetClassroomStateText(int) { return {}; }  // TODO(19)

std::shared_ptr<IOrvelEntityClassroom> CTeacherController::GetStartedClassroom() const
{
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    return m_spClassroom;
}

void CTeacherController::SetStartedClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    std::shared_ptr<IOrvelEntityClassroom> previous;  // released after the lock
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    previous = std::move(m_spClassroom);
    m_spClassroom = classroom;
}

std::shared_ptr<IOrvelFeatureManager> CTeacherController::GetFeatureManager() const
{
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    return m_wpFeatureManager.lock();
}

void CTeacherController::SetFeatureManager(const std::shared_ptr<IOrvelFeatureManager>& featureManager)
{
    std::lock_guard<std::mutex> lock(m_classroomMutex);
    m_wpFeatureManager = featureManager;
}
