#include "command/manager/TeacherBanManager.h"

// TODO(19)
CTeacherBanManager::CTeacherBanManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager)
    : m_wpClassroomManager(classroomManager)
{
}
void CTeacherBanManager::SetClassroom(const std::string&) {}
std::int64_t CTeacherBanManager::Ban(std::uint32_t, std::uint32_t) { return 0; }
bool CTeacherBanManager::IsStudentBanned(std::uint32_t) { return false; }
