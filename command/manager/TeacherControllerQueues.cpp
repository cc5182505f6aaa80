#include "command/manager/TeacherController.h"

// TODO(20): queues and admission
bool CTeacherController::OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>&) { return false; }
void CTeacherController::ProcessDiscoveryMessage(const std::shared_ptr<COrvelMessageBase>&) {}
void CTeacherController::ProcessClassroomMessage(const std::shared_ptr<COrvelMessageBase>&) {}
bool CTeacherController::OnMsgStudentAnnounce(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgStudentRequestConnection(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgStudentJoin(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgStudentLeave(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnEventGeneral(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDataContainer(const std::shared_ptr<COrvelMessageBase>&) { return false; }
