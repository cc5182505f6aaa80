#include "command/manager/TeacherController.h"

// TODO(22): commands
bool CTeacherController::SendDataContainer(const std::vector<std::uint16_t>&, std::uint16_t, const void*, std::uint32_t)
{
    return false;
}
bool CTeacherController::StartSendFileTransfer(const std::vector<std::uint16_t>&, const std::wstring&, int) { return false; }
bool CTeacherController::StartReceiveFileTransfer(const std::vector<std::uint16_t>&, const std::wstring&, int)
{
    return false;
}
bool CTeacherController::StopFileTransferSend(const std::vector<std::uint16_t>&) { return false; }
bool CTeacherController::StopFileTransferReceive(const std::vector<std::uint16_t>&) { return false; }
bool CTeacherController::StartCommand(const std::shared_ptr<IOrvelFeature>&, std::list<std::shared_ptr<IOrvelEntityUser>>)
{
    return false;
}
bool CTeacherController::StopCommand(const std::shared_ptr<IOrvelFeature>&) { return false; }
bool CTeacherController::SetThumbnailSize(int, int) { return false; }
