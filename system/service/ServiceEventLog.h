// The service's error reports: event id 13 of the source "OvTeacher".
#pragma once

#include <string>

namespace platform::service {
class IEventLog;
}

namespace orvel::service {

// "<call> failed with code <error>".
void ReportFailure(platform::service::IEventLog& log, const std::string& call, int error);
// A sentence of the service's own.
void ReportText(platform::service::IEventLog& log, const std::string& text);

}  // namespace orvel::service
