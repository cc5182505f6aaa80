#include "command/CreateTeacherManager.h"

#include "command/manager/TeacherManager.h"
#include "platform/log/OrvelLogger.h"

std::shared_ptr<ITeacherManager> CreateTeacherManager(std::shared_ptr<ITeacherDataRequest> dataRequest,
                                                      std::shared_ptr<ITeacherClassroomEvents> classroomEvents,
                                                      int repositoryKind,
                                                      std::shared_ptr<IOrvelClassroomManager>& classroomManager,
                                                      std::shared_ptr<IOrvelFeatureManager>& featureManager,
                                                      std::shared_ptr<IOrvelDiscoveryManager>& discoveryManager)
{
    try {
        // A control block of its own rather than make_shared: the manager's
        // memory goes with its last owner, not with the last weak reference
        // that the features keep.
        std::shared_ptr<CTeacherManager> manager(new CTeacherManager(
            dataRequest, classroomEvents, repositoryKind, classroomManager, featureManager, discoveryManager));
        if (!manager) {
            classroomManager.reset();
            featureManager.reset();
            discoveryManager.reset();
            orvel::log::Write(orvel::log::Error, "CreateTeacherManager - failed to create teacher manager.");
        }
        return manager;
    } ORVEL_CATCH_ALL(nullptr)
}
