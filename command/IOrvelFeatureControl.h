// A control command sent once to the students; it never runs on.
#pragma once

#include "command/IOrvelFeature.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureControl : public virtual IOrvelFeature {
public:
    virtual void SetControlCommand(int command) = 0;
    virtual int GetControlCommand() = 0;
};
