/*
 * Watches one process and passes its session and process ids to a callback when it ends. Register
 * checks the id, opens the process and starts the watch; Unregister or the destructor ends it.
 */
#include "system/service/WaitProcessContext.h"

#include <string>

#include "platform/log/OrvelLogger.h"

CWaitProcessContext::CWaitProcessContext(std::uint32_t processId) : m_dwProcessId(processId) {}

CWaitProcessContext::~CWaitProcessContext() { Unregister(); }

bool CWaitProcessContext::Register(Callback callback)
{
    try {
        if (!callback) {
            orvel::log::Write(orvel::log::Error, "CWaitProcessContext::Register - null callback function ");
            return false;
        }
        // The id becomes a signed pid_t below, where 0x80000000 would turn negative; POSIX calls
        // such as kill take zero and negative ids for groups of processes.
        if (m_dwProcessId == 0 || m_dwProcessId > 0x7FFFFFFF) {
            orvel::log::Write(orvel::log::Error, "CWaitProcessContext::Register - invalid process id " +
                                                     std::to_string(m_dwProcessId));
            return false;
        }
        int error = 0;
        if (!m_watch.Open(static_cast<pid_t>(m_dwProcessId), error)) {
            orvel::log::Write(orvel::log::Error, "CWaitProcessContext::Register - OpenProcess failed with error code " +
                                                     std::to_string(error));
            return false;
        }
        // The callback gets copies and does not touch this object, so m_dwSessionId must be set
        // before Register; a later change is not seen.
        const std::uint32_t sessionId = m_dwSessionId, processId = m_dwProcessId;
        if (!m_watch.Start([callback = std::move(callback), sessionId, processId] { callback(sessionId, processId); },
                           error)) {
            orvel::log::Write(orvel::log::Error,
                              "CWaitProcessContext::Register - RegisterWaitForSingleObject failed with error code " +
                                  std::to_string(error));
            m_watch.Stop();
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CWaitProcessContext::Unregister() { m_watch.Stop(); }
