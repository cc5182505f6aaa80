// Wakes the students' computers, once per run.
#pragma once

#include "command/IOrvelFeature.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureWakeOnLAN : public virtual IOrvelFeature {
};
