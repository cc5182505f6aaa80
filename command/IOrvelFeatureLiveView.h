// Live views: the students stream their screens to the teacher.
#pragma once

#include "command/IOrvelFeature.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureLiveView : public virtual IOrvelFeature {
};
