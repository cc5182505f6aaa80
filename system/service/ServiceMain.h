// The running service: registers its control handler, owns the global stop
// event and runs the session runner on its loop until a stop control.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/service/OrvelServiceControl.h"

namespace platform::session {
class ISessionSource;
}
namespace platform::service {
class IEventLog;
}

namespace orvel::service {

// What the service runs against; SvcMain gives the machine's own.
struct ServiceEnvironment {
    platform::service::IServiceControl& control;
    platform::session::ISessionSource& sessions;
    platform::service::IEventLog& eventLog;
    // Between two tries of a start-up or restart pass.
    std::chrono::milliseconds retryPeriod = std::chrono::seconds(2);
    // Where the broker program is; empty: beside the service library.
    std::wstring brokerFolder;
};

// Runs the service on the calling thread until it stops.
void RunService(const ServiceEnvironment& environment);

// The control handler: stop, pre-shutdown and the removal control set the
// stop event and end the loop; logons and logoffs of user sessions go to
// the session runner. Always returns 0.
std::uint32_t SvcCtrlHandlerEx(std::uint32_t control, std::uint32_t eventType, void* eventData, void* context);

}  // namespace orvel::service
