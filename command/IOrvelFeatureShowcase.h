// The showcase: one student's screen on the computers of the class.
#pragma once

#include "command/IOrvelFeature.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureShowcase : public virtual IOrvelFeature {
};
