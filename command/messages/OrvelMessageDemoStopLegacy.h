// The demo stop that the packet parser makes from a legacy stop block
// (factory key 64). It carries the stop's type 35 and reads nothing: the
// block has been consumed already. It saves and dumps as the stop.
#pragma once

#include "command/messages/OrvelMessageDemoStop.h"

class COrvelMessageDemoStopLegacy : public COrvelMessageDemoStop {
public:
    bool Load(COrvelBaseStorage&) override { return true; }
};
