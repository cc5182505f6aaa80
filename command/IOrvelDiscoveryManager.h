// Lists the computers of the local network for the application: a service
// of a given type runs between StartService and StopService and reports to
// the sink it was started with. The order of the operations is fixed.
#pragma once

#include <memory>

#include "command/IOrvelDiscoveryEvents.h"
#include "platform/base/OrvelExport.h"

// Any other value, negative ones included, is refused.
enum DiscoveryServiceType : int {
    eDiscoveryWindowsNetwork = 0,  // one sweep of the network browse tree per start
    eDiscoveryOnline = 1,          // records only whether it runs
    eDiscoveryPlaceholder = 2,     // does nothing, always succeeds
};

class ORVEL_EXPORT IOrvelDiscoveryManager {
public:
    virtual ~IOrvelDiscoveryManager() = default;

    // True when a service of the type runs afterwards. A type already
    // running keeps its first sink and is not started again.
    virtual bool StartService(int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events) = 0;
    // True when no service of the type runs afterwards and its stop
    // succeeded; returns only after the service's thread has ended.
    virtual bool StopService(int type) = 0;
};
