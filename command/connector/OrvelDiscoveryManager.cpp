/*
 * Keeps a map from service type to started service and turns the application's start and stop
 * calls into changes of it. StartService and StopService take the mutex, refuse unknown types, and
 * leave the work to AddService and RemoveService, which run wholly under that lock. A service
 * enters the map only once its Start has succeeded, so finding a type there is the test for
 * running.
 */
#include "command/connector/OrvelDiscoveryManager.h"

#include "command/connector/OrvelDiscoveryServiceUnitTest.h"
#include "command/connector/OrvelOnlineDiscoveryService.h"
#include "command/connector/OrvelWindowsDiscoveryService.h"
#include "platform/log/OrvelLogger.h"
#include "platform/netbrowse/OrvelBrowseTree.h"

namespace {

// Types 0 to 2; the test is unsigned, so negative types are refused too.
bool IsValidType(int type)
{
    // For example, -1 converts to the largest unsigned value, far above 2, and fails the same
    // single comparison that refuses 3.
    return static_cast<unsigned>(type) <= static_cast<unsigned>(eDiscoveryPlaceholder);
}

}  // namespace

COrvelDiscoveryManager::COrvelDiscoveryManager(std::shared_ptr<platform::netbrowse::IBrowseTree> tree)
    : m_spTree(std::move(tree))
{
}

COrvelDiscoveryManager::~COrvelDiscoveryManager()
{
    try {
        // Released outside the mutex: a network service joins its sweep.
        std::map<int, std::shared_ptr<COrvelDiscoveryService>> services;
        {
            std::lock_guard lock(m_mutex);
            // The swap leaves the member empty under the lock; the local map is declared outside
            // the inner scope, so its references drop only after the unlock.
            services.swap(m_services);
        }
    } catch (...) {
        // An exception leaving a destructor would end the process, so it is logged and goes no
        // further.
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

bool COrvelDiscoveryManager::StartService(int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events)
{
    try {
        std::lock_guard lock(m_mutex);
        if (!IsValidType(type)) {
            orvel::log::Write(orvel::log::Warning, "COrvelDiscoveryManager::StartService - invalid service type.");
            return false;
        }
        return AddService(type, events);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelDiscoveryManager::StopService(int type)
{
    try {
        // Held until the service's Stop returns. A sink that called back into the manager from the
        // service's thread would wait for this mutex while Stop waits for that thread.
        std::lock_guard lock(m_mutex);
        if (!IsValidType(type)) {
            orvel::log::Write(orvel::log::Warning, "COrvelDiscoveryManager::StopService - invalid service type.");
            return false;
        }
        return RemoveService(type);
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<COrvelDiscoveryService> COrvelDiscoveryManager::CreateService(
    int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events)
{
    switch (type) {
    case eDiscoveryWindowsNetwork:
        return std::make_shared<COrvelWindowsDiscoveryService>(
            events, m_spTree ? m_spTree : platform::netbrowse::GetBrowseTree());
    case eDiscoveryOnline: return std::make_shared<COrvelOnlineDiscoveryService>(events);
    case eDiscoveryPlaceholder: return std::make_shared<COrvelDiscoveryServiceUnitTest>(events);
    default: return {};
    }
}

bool COrvelDiscoveryManager::AddService(int type, const std::shared_ptr<IOrvelDiscoveryEvents>& events)
{
    try {
        if (m_services.count(type)) {
            orvel::log::Write(orvel::log::Trace, "COrvelDiscoveryManager::AddService - service already exist.");
            return true;
        }
        auto service = CreateService(type, events);
        if (!service) {
            orvel::log::Write(orvel::log::Error, "COrvelDiscoveryManager::AddService - NULL discovery service.");
            return false;
        }
        // Started before it is stored: a failed start leaves no entry, and the next StartService
        // tries again with a new object.
        if (!service->Start()) {
            orvel::log::Write(orvel::log::Error, "COrvelDiscoveryManager::AddService - can't start discovery service.");
            return false;
        }
        if (!m_services.emplace(type, service).second) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelDiscoveryManager::AddService - can't add discovery service in the map.");
            // The service already runs but the map does not hold it, so no later StopService could
            // reach it; it is stopped here.
            service->Stop();
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelDiscoveryManager::RemoveService(int type)
{
    try {
        const auto found = m_services.find(type);
        if (found == m_services.end()) {
            orvel::log::Write(orvel::log::Trace, "COrvelDiscoveryManager::RemoveService - service already removed.");
            return true;
        }
        bool result = false;
        if (!found->second)
            orvel::log::Write(orvel::log::Error,
                              "COrvelDiscoveryManager::RemoveService - invalid discovery service in the map.");
        else
            result = found->second->Stop();
        // The entry goes even when Stop returned false: a second StopService then finds nothing
        // and returns true, and StartService builds a fresh service.
        m_services.erase(found);
        return result;
    }
    ORVEL_CATCH_ALL(false)
}
