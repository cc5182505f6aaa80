// The sink of a discovery service, implemented by the application. Calls
// come on the service's own thread; they must return promptly and never
// call back into the discovery manager.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelDiscoveryEvents {
public:
    virtual ~IOrvelDiscoveryEvents() = default;

    // One computer found: its name without leading backslashes and its IPv4
    // address in network byte order (for 192.168.1.10 the lowest byte is 192).
    virtual void OnServiceResolved(std::wstring name, std::uint32_t address) = 0;
    // No service raises it.
    virtual void OnServiceNotification(std::wstring text) = 0;
};
