// The placeholder discovery service: starts and stops, and does nothing else.
#pragma once

#include "command/connector/OrvelDiscoveryService.h"

class COrvelDiscoveryServiceUnitTest final : public COrvelDiscoveryService {
public:
    using COrvelDiscoveryService::COrvelDiscoveryService;

    bool Start() override { return true; }
    bool Stop() override { return true; }
};
