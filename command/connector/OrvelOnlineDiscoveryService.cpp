#include "command/connector/OrvelOnlineDiscoveryService.h"

#include "platform/log/OrvelLogger.h"

bool COrvelOnlineDiscoveryService::Start()
{
    std::lock_guard lock(m_mutex);
    try {
        if (m_bStarted) {
            orvel::log::Write(orvel::log::Trace, "COrvelOnlineDiscoveryService::Start - service already started");
        } else {
            orvel::log::Write(orvel::log::Trace, "Start Online Service");
            m_bStarted = true;
        }
        return true;
    } catch (...) {
        m_bStarted = false;
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
        return false;
    }
}

bool COrvelOnlineDiscoveryService::Stop()
{
    try {
        std::lock_guard lock(m_mutex);
        if (m_bStarted) {
            orvel::log::Write(orvel::log::Trace, "Stop Online Service");
            m_bStarted = false;
        } else {
            orvel::log::Write(orvel::log::Trace, "COrvelOnlineDiscoveryService::Stop - service already stopped");
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
