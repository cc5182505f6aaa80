// How the session bridge obtains the command library's teacher manager and
// the managers it owns. The application binds the library's export; tests
// may bind a stand-in with the same contract.
#pragma once

#include <functional>
#include <memory>

#include "command/IOrvelDiscoveryManager.h"
#include "command/IOrvelFeatureManager.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherDataRequest.h"
#include "command/ITeacherManager.h"
#include "command/repository/IOrvelClassroomManager.h"

// The teacher manager, empty on failure; a manager the library could not
// make stays empty in its out parameter.
using TeacherManagerFactory = std::function<std::shared_ptr<ITeacherManager>(
    std::shared_ptr<ITeacherDataRequest> data, std::shared_ptr<ITeacherClassroomEvents> events, int repositoryKind,
    std::shared_ptr<IOrvelClassroomManager>& classroomManager, std::shared_ptr<IOrvelFeatureManager>& featureManager,
    std::shared_ptr<IOrvelDiscoveryManager>& discoveryManager)>;

// The command library's own export.
TeacherManagerFactory BindCommandLibrary();
