// The online discovery service: records whether it was started and reports
// nothing.
#pragma once

#include <mutex>

#include "command/connector/OrvelDiscoveryService.h"

class COrvelOnlineDiscoveryService final : public COrvelDiscoveryService {
public:
    using COrvelDiscoveryService::COrvelDiscoveryService;

    bool Start() override;
    bool Stop() override;

private:
    std::mutex m_mutex;
    bool m_bStarted = false;
};
