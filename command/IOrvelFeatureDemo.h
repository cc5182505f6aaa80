// The demo: the teacher's screen on the students' computers. The application
// reaches this face by a dynamic cast of the IOrvelFeature it was handed.
#pragma once

#include "command/IOrvelFeature.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureDemo : public virtual IOrvelFeature {
public:
    // 0 full screen, 1 window. Sends nothing: the first message after the
    // first call is a demo start, every later one a change of preferences.
    virtual bool SetDisplayOption(int displayOption, bool displayFlag) = 0;
    virtual bool GetDisplayOption(int& displayOption) = 0;
    virtual bool GetDisplayFlag() = 0;
};
