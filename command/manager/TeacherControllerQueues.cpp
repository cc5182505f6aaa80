#include "command/manager/TeacherController.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBase.h"

// TODO(20): queues and admission. Only the connection-state event is handled
// here until the admission handlers land.
bool CTeacherController::OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    return m_spDiscoveryQueue && m_spDiscoveryQueue->Push(message);
}
bool CTeacherController::OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>& message)
{
    return m_spClassroomQueue && m_spClassroomQueue->Push(message);
}
void CTeacherController::ProcessDiscoveryMessage(const std::shared_ptr<COrvelMessageBase>&) {}
void CTeacherController::ProcessClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    if (m_bStarted.load() && message && message->m_nMsgType == static_cast<int>(MessageType::COrvelEventConnectionState))
        OnEventConnectionState(message);
}
bool CTeacherController::OnMsgStudentAnnounce(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgStudentRequestConnection(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgStudentJoin(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgStudentLeave(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnEventGeneral(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDataContainer(const std::shared_ptr<COrvelMessageBase>&) { return false; }
