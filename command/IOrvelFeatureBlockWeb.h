// Blocked web access on the students' computers.
#pragma once

#include "command/IOrvelFeature.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureBlockWeb : public virtual IOrvelFeature {
};
