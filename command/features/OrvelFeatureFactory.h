// Makes the feature of a FeatureId with the links it keeps for its life.
#pragma once

#include <memory>

#include "command/IOrvelFeature.h"
#include "command/ITeacherManager.h"
#include "command/repository/IOrvelEntityClassroom.h"

// Empty, without a log line, for an id that has no feature class; either
// link may be empty.
std::shared_ptr<IOrvelFeature> OrvelFeatureFactory(int featureId, const std::shared_ptr<ITeacherManager>& teacherManager,
                                                   const std::shared_ptr<IOrvelEntityClassroom>& classroom);
