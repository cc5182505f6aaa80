#include "command/connector/OrvelDiscoveryService.h"

#include "platform/log/OrvelLogger.h"

bool COrvelDiscoveryService::Start()
{
    orvel::log::Write(orvel::log::Error,
                      "COrvelDiscoveryService::Start - this function should be overwritten in derived class");
    return false;
}

bool COrvelDiscoveryService::Stop()
{
    orvel::log::Write(orvel::log::Error,
                      "COrvelDiscoveryService::Stop - this function should be overwritten in derived class");
    return false;
}

void COrvelDiscoveryService::NotifyServiceResolved(const std::wstring& name, std::uint32_t address)
{
    try {
        const auto events = m_wpEvents.lock();
        if (!events) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelDiscoveryService::NotifyServiceResolved - null discovery events handler");
            return;
        }
        events->OnServiceResolved(name, address);
    }
    ORVEL_CATCH_ALL()
}
