// The command library's one export. The application calls it once, before it
// initialises the classroom storage and starts the teacher manager.
#pragma once

#include <memory>

#include "command/IOrvelDiscoveryManager.h"
#include "command/IOrvelFeatureManager.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherDataRequest.h"
#include "command/ITeacherManager.h"
#include "command/RepositoryKind.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "platform/base/OrvelExport.h"

// Builds the teacher manager, which keeps `dataRequest` and `classroomEvents`
// only weakly: the caller holds both for as long as the manager runs.
// `repositoryKind` is a RepositoryKind. The three managers are copied into
// the out-parameters; the teacher manager keeps its own references, so a
// caller that wants them to go with the manager keeps them weakly. An empty
// result means failure. The name is kept unmangled so that the application
// binds to it by that plain name.
extern "C" ORVEL_EXPORT std::shared_ptr<ITeacherManager> CreateTeacherManager(
    std::shared_ptr<ITeacherDataRequest> dataRequest, std::shared_ptr<ITeacherClassroomEvents> classroomEvents,
    int repositoryKind, std::shared_ptr<IOrvelClassroomManager>& classroomManager,
    std::shared_ptr<IOrvelFeatureManager>& featureManager, std::shared_ptr<IOrvelDiscoveryManager>& discoveryManager);
