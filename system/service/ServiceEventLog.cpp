/*
 * Writes the service's failures to the given event log, all under one source and event id, so that
 * they can be found together.
 */
#include "system/service/ServiceEventLog.h"

#include "platform/service/OrvelEventLog.h"
#include "system/service/ServiceNames.h"

namespace orvel::service {

void ReportFailure(platform::service::IEventLog& log, const std::string& call, int error)
{
    log.ReportError(kServiceName, kEventId, call + " failed with code " + std::to_string(error));
}

void ReportText(platform::service::IEventLog& log, const std::string& text)
{
    log.ReportError(kServiceName, kEventId, text);
}

}  // namespace orvel::service
