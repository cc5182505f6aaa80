/*
 * Sends failure reports to syslog under the caller's source name, opening and closing the log for
 * each one, and writes debug lines to standard error.
 */
#include "platform/service/OrvelEventLog.h"

#include <syslog.h>
#include <unistd.h>

#include <mutex>

namespace platform::service {

namespace {

class SyslogEventLog : public IEventLog {
public:
    void ReportError(const std::string& source, unsigned eventId, const std::string& text) override
    {
        // The connection openlog sets up belongs to the whole process, so reports take turns.
        std::lock_guard lock(m_mutex);
        m_source = source;  // openlog keeps the pointer
        ::openlog(m_source.c_str(), LOG_PID, LOG_DAEMON);
        ::syslog(LOG_ERR, "[%u] %s", eventId, text.c_str());
        ::closelog();
    }

private:
    std::mutex m_mutex;
    std::string m_source;
};

}  // namespace

IEventLog& SystemEventLog()
{
    static SyslogEventLog log;
    return log;
}

void DebugOutput(const std::string& text)
{
    std::string line = text;
    line.push_back('\n');
    const char* data = line.data();
    std::size_t left = line.size();
    // write may take only part of the line; an error drops the rest.
    while (left > 0) {
        const ssize_t put = ::write(STDERR_FILENO, data, left);
        if (put <= 0)
            return;
        data += put;
        left -= static_cast<std::size_t>(put);
    }
}

}  // namespace platform::service
