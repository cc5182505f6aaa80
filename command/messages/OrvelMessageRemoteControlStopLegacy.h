// The remote-control stop that the packet parser makes from a legacy stop
// block (factory key 65): type 46, no serialized form at all.
#pragma once

#include "command/messages/OrvelMessageRemoteControlStop.h"

class COrvelMessageRemoteControlStopLegacy : public COrvelMessageRemoteControlStop {
public:
    bool Load(COrvelBaseStorage&) override { return true; }
    bool Save(COrvelBaseStorage&) override { return true; }
};
