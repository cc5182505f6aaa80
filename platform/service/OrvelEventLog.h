// Where a running service reports its failures, in place of the Windows
// event log: syslog, as the error of the service's own source name.
#pragma once

#include <string>

namespace platform::service {

class IEventLog {
public:
    virtual ~IEventLog() = default;
    // One error report of `source` with its event id.
    virtual void ReportError(const std::string& source, unsigned eventId, const std::string& text) = 0;
};

IEventLog& SystemEventLog();

// The debugger output of installation code: standard error, one line.
void DebugOutput(const std::string& text);

}  // namespace platform::service
