// The command interface of the library: what the application and the
// classroom features ask of the teacher manager. The application calls the
// operations by their position, so their order is fixed.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command/repository/IOrvelEntityUser.h"
#include "platform/base/OrvelExport.h"

class IOrvelFeature;

class ORVEL_EXPORT ITeacherManager {
public:
    virtual ~ITeacherManager() = default;

    virtual bool Start() = 0;
    virtual bool Stop(bool silently) = 0;
    virtual bool IsClassroomStarted() = 0;
    virtual bool IsClassroomStopped() = 0;
    virtual bool StartClassroom(std::string classroomId) = 0;
    virtual bool StopClassroom() = 0;
    virtual bool GetStartedClassroomId(std::string& id) = 0;
    // `reason` is a DismissReason.
    virtual bool Dismiss(std::string classroomId, std::string userId, int reason) = 0;
    // Session-layer user ids; `kind` is a DataContainerKind. The bytes are
    // copied before the call returns.
    virtual bool SendDataContainer(std::vector<std::uint16_t> userIds, std::uint16_t kind, const void* data,
                                   std::uint32_t size) = 0;
    virtual bool StartFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& filePath,
                                   int transferId) = 0;
    virtual bool RequestFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& fileName,
                                     int transferId) = 0;
    virtual bool StopFileTransferSend(const std::vector<std::uint16_t>& userIds) = 0;
    virtual bool StopFileTransferRequest(const std::vector<std::uint16_t>& userIds) = 0;
    // The feature's command for `users`; the teacher manager asks the
    // feature for its message on the calling thread.
    virtual bool StartCommand(std::shared_ptr<IOrvelFeature> feature,
                              std::list<std::shared_ptr<IOrvelEntityUser>> users) = 0;
    // Addressed to the users the feature holds at the time of the call.
    virtual bool StopCommand(std::shared_ptr<IOrvelFeature> feature) = 0;
    virtual void SetThumbnailSize(int width, int height) = 0;
    // Each of `students` (a user id and its DismissReason) as Dismiss does;
    // the classroom is saved once for all of them, and the caller does not
    // wait for the disk. False when one of them failed.
    virtual bool DismissStudents(std::string classroomId, std::vector<std::pair<std::string, int>> students)
    {
        bool result = true;
        for (auto& [userId, reason] : students)
            result = Dismiss(classroomId, std::move(userId), reason) && result;
        return result;
    }
};
