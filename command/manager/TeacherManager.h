// The front object of the command library: owns the classroom, feature and
// discovery managers and the usage-analytics tracker, and from Start to Stop
// the teacher controller, to which every classroom operation is handed.
//
// Two locks. m_operationMutex orders the application's operations that
// change the class (Start, Stop, StartClassroom, StopClassroom, Dismiss); it
// is held while the controller starts, stops, joins its threads and takes
// students out of the features, and while the feature manager's context is
// set. Nothing the library calls back (features, queue workers) ever takes
// it. m_mutex guards the controller pointer and serialises the commands and
// queries, which features and the application's callbacks call from any
// thread; it is never held while calling the feature manager, joining a
// thread or stopping the controller, so that a feature holding its own lock,
// or a callback running on a queue worker being joined, can always get it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/IBaseAnalytics.h"
#include "command/IOrvelDiscoveryManager.h"
#include "command/IOrvelFeatureManager.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherDataRequest.h"
#include "command/ITeacherManager.h"
#include "command/repository/IOrvelClassroomManager.h"

class CAppTracker;
class CTeacherController;

class CTeacherManager : public ITeacherManager,
                        public IBaseAnalytics,
                        public std::enable_shared_from_this<CTeacherManager> {
public:
    // Copies each manager it makes into its out-parameter; a repository kind
    // without a repository leaves that out-parameter as it was.
    CTeacherManager(const std::shared_ptr<ITeacherDataRequest>& dataRequest,
                    const std::shared_ptr<ITeacherClassroomEvents>& classroomEvents, int repositoryKind,
                    std::shared_ptr<IOrvelClassroomManager>& classroomManager,
                    std::shared_ptr<IOrvelFeatureManager>& featureManager,
                    std::shared_ptr<IOrvelDiscoveryManager>& discoveryManager);
    ~CTeacherManager() override;

    CTeacherManager(const CTeacherManager&) = delete;
    CTeacherManager& operator=(const CTeacherManager&) = delete;

    // ITeacherManager
    bool Start() override;
    bool Stop(bool silently) override;
    bool IsClassroomStarted() override;
    bool IsClassroomStopped() override;
    bool StartClassroom(std::string classroomId) override;
    bool StopClassroom() override;
    bool GetStartedClassroomId(std::string& id) override;
    bool Dismiss(std::string classroomId, std::string userId, int reason) override;
    bool SendDataContainer(std::vector<std::uint16_t> userIds, std::uint16_t kind, const void* data,
                           std::uint32_t size) override;
    bool StartFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& filePath,
                           int transferId) override;
    bool RequestFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& fileName,
                             int transferId) override;
    bool StopFileTransferSend(const std::vector<std::uint16_t>& userIds) override;
    bool StopFileTransferRequest(const std::vector<std::uint16_t>& userIds) override;
    bool StartCommand(std::shared_ptr<IOrvelFeature> feature,
                      std::list<std::shared_ptr<IOrvelEntityUser>> users) override;
    bool StopCommand(std::shared_ptr<IOrvelFeature> feature) override;
    void SetThumbnailSize(int width, int height) override;
    bool DismissStudents(std::string classroomId, std::vector<std::pair<std::string, int>> students) override;

    // IBaseAnalytics
    bool RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                        int value) override;

private:
    // The controller, or empty after logging `noControllerText`. Takes m_mutex.
    std::shared_ptr<CTeacherController> GetController(const char* noControllerText);
    // Under m_mutex: the controller when its classroom is Started, else
    // empty after logging the matching text.
    std::shared_ptr<CTeacherController> CommandController(const char* noControllerText,
                                                          const char* notStartedText);

    std::mutex m_operationMutex;
    std::mutex m_mutex;
    std::weak_ptr<ITeacherDataRequest> m_wpDataRequest;
    std::weak_ptr<ITeacherClassroomEvents> m_wpClassroomEvents;
    std::shared_ptr<CTeacherController> m_spController;
    // Whether m_spController's Start succeeded; a failed one is replaced by
    // the next Start.
    bool m_bControllerStarted = false;
    std::shared_ptr<IOrvelClassroomManager> m_spClassroomManager;
    std::shared_ptr<IOrvelFeatureManager> m_spFeatureManager;
    std::shared_ptr<IOrvelDiscoveryManager> m_spDiscoveryManager;
    std::unique_ptr<CAppTracker> m_pAppTracker;
};
