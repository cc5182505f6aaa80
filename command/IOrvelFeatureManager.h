// The features of one teacher manager, at most one per FeatureId. The
// application calls the operations by their position, so their order is
// fixed.
#pragma once

#include <memory>
#include <string>

#include "command/IOrvelFeature.h"
#include "command/ITeacherManager.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureManager {
public:
    virtual ~IOrvelFeatureManager() = default;

    // The stored feature of that id, in whatever state, or a new one made
    // with the current context.
    virtual bool CreateFeature(int featureId, std::shared_ptr<IOrvelFeature>& feature) = 0;
    // Stops the feature, empties its users and forgets it.
    virtual bool Stop(int featureId) = 0;
    virtual bool StopAll() = 0;
    // `feature` is left alone when there is no feature of that id.
    virtual bool GetFeature(int featureId, std::shared_ptr<IOrvelFeature>& feature) = 0;
    // The started classroom and the teacher manager for features made
    // later; both held weakly.
    virtual bool SetContext(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                            const std::shared_ptr<ITeacherManager>& teacherManager) = 0;
    // A student who joined, for every stored feature.
    virtual bool AddUser(const std::shared_ptr<IOrvelEntityUser>& user) = 0;
    // A student who left, for every stored feature.
    virtual bool RemoveUser(const std::string& userId) = 0;
    virtual bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) = 0;
};
