#include "command/manager/TeacherController.h"

// TODO(20): media relay
bool CTeacherController::OnMsgNetworkError(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgRequestFrame(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgScreenFrameReceived(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgLiveViewFrameReceived(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDemoStart(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDemoStop(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDemoChanged(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDemoUpdateFrame(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgDemoMoveCursor(const std::shared_ptr<COrvelMessageBase>&) { return false; }
bool CTeacherController::OnMsgFileTransferProgress(const std::shared_ptr<COrvelMessageBase>&) { return false; }
