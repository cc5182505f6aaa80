// The discovery manager handed to the application: at most one running
// discovery service per type, created with the sink of its start.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "command/IOrvelDiscoveryManager.h"

class COrvelDiscoveryService;

namespace platform::netbrowse {
class IBrowseTree;
}

class COrvelDiscoveryManager final : public IOrvelDiscoveryManager {
public:
    // Network sweeps browse the process's browse tree in force at their start.
    COrvelDiscoveryManager() = default;
    // Network sweeps browse `tree`.
    explicit COrvelDiscoveryManager(std::shared_ptr<platform::netbrowse::IBrowseTree> tree);
    ~COrvelDiscoveryManager() override;

    bool StartService(int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events) override;
    bool StopService(int type) override;

private:
    // Under the manager mutex.
    bool AddService(int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events);
    bool RemoveService(int type);
    std::shared_ptr<COrvelDiscoveryService> CreateService(int type,
                                                          const std::shared_ptr<IOrvelDiscoveryEvents>& events);

    std::mutex m_mutex;
    std::map<int, std::shared_ptr<COrvelDiscoveryService>> m_services;
    std::shared_ptr<platform::netbrowse::IBrowseTree> m_spTree;
};
