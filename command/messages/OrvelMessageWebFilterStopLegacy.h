// The web-filter stop as older student programs send it: a legacy
// web-filter block that the session-layer parser recognises by its code.
// It carries nothing, so Load and Save neither read nor write.
#pragma once

#include "command/messages/OrvelMessageWebFilterStop.h"

class COrvelMessageWebFilterStopLegacy : public COrvelMessageWebFilterStop {
public:
    bool Load(COrvelBaseStorage&) override { return true; }
    bool Save(COrvelBaseStorage&) override { return true; }
};
