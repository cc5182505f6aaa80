#include "command/manager/TeacherController.h"

// TODO(19): lifecycle
bool CTeacherController::Start() { return false; }
bool CTeacherController::Stop(bool) { return true; }
bool CTeacherController::IsClassroomStarted() { return false; }
bool CTeacherController::IsClassroomStartedEx() { return false; }
bool CTeacherController::IsClassroomStopped() { return false; }
bool CTeacherController::StartClassroom(const std::string&, const std::shared_ptr<IOrvelFeatureManager>&,
                                        std::shared_ptr<IOrvelEntityClassroom>&)
{
    return false;
}
bool CTeacherController::StopClassroom() { return false; }
bool CTeacherController::GetStartedClassroomId(std::string&) { return false; }
