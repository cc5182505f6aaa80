#include "command/manager/TeacherController.h"

// TODO(19): dismissal and look-ups
int CompareIgnoreCase(std::string, std::string) { return 1; }
int CompareIgnoreCase(std::wstring, std::wstring) { return 1; }
bool CTeacherController::Dismiss(const std::string&, const std::string&, int) { return false; }
bool CTeacherController::DismissFromClassroom(const std::shared_ptr<IOrvelEntityClassroom>&,
                                              const std::shared_ptr<IOrvelEntityUser>&, int, std::uint16_t)
{
    return false;
}
bool CTeacherController::DismissFromNetwork(std::uint16_t, int) { return false; }
bool CTeacherController::DisconnectUserFromStartedClassroom(std::uint16_t) { return false; }
bool CTeacherController::RemoveUserFromStartedClassroom(const std::shared_ptr<IOrvelEntityUser>&) { return false; }
bool CTeacherController::RemoveUserFromFeatures(const std::shared_ptr<IOrvelEntityUser>&) { return false; }
bool CTeacherController::GetClassroomMCSIds(std::vector<std::uint16_t>&) { return false; }
bool CTeacherController::GetClassroomUser(std::uint16_t, std::shared_ptr<IOrvelEntityUser>&) { return false; }
bool CTeacherController::IsClassroomStarted(const std::shared_ptr<IOrvelEntityClassroom>&) { return false; }
std::shared_ptr<IOrvelEntityUser> CTeacherController::GetStudent(const std::string&, const std::wstring&) { return {}; }
