// Base of the discovery services that the discovery manager runs: keeps the
// application's sink weakly and reports resolved computers to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/IOrvelDiscoveryEvents.h"

class COrvelDiscoveryService {
public:
    explicit COrvelDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>& events) : m_wpEvents(events) {}
    virtual ~COrvelDiscoveryService() = default;
    COrvelDiscoveryService(const COrvelDiscoveryService&) = delete;
    COrvelDiscoveryService& operator=(const COrvelDiscoveryService&) = delete;

    // Every service has its own; these only say so.
    virtual bool Start();
    virtual bool Stop();

protected:
    void NotifyServiceResolved(const std::wstring& name, std::uint32_t address);

private:
    std::weak_ptr<IOrvelDiscoveryEvents> m_wpEvents;
};
