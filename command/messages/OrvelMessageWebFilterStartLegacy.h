// The web-filter start as older student programs send it: a legacy
// web-filter block that the session-layer parser recognises by its code.
// It carries nothing, so Load and Save neither read nor write.
#pragma once

#include "command/messages/OrvelMessageWebFilterStart.h"

class COrvelMessageWebFilterStartLegacy : public COrvelMessageWebFilterStart {
public:
    bool Load(COrvelBaseStorage&) override { return true; }
    bool Save(COrvelBaseStorage&) override { return true; }
};
