// What the system asks of the machine's IPv4 set-up outside the asynchronous
// network layer: the interface that the default route leaves by, the table of
// local IPv4 addresses, and name resolution.
//
// Addresses are u32 values in network byte order: the four bytes of the dotted
// form in the order they stand in a socket address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

// One local IPv4 address.
struct AddressRow {
    unsigned interfaceIndex = 0;
    std::uint32_t address = 0;
    // The interface's primary address of its subnet, as opposed to an added
    // (secondary) address of the same subnet.
    bool primary = false;
};

// One default route of the main IPv4 table.
struct DefaultRoute {
    std::string interfaceName;
    std::uint32_t metric = 0;
};

class INetworkInfo {
public:
    virtual ~INetworkInfo() = default;

    // Index of the interface by which traffic to an outside address leaves:
    // the lowest-metric default route whose interface is not loopback.
    // 0 on success, otherwise an errno value (ENETUNREACH: no such route).
    virtual int GetBestInterface(unsigned& interfaceIndex) = 0;
    // Every local IPv4 address in the kernel's order. 0 or an errno value.
    virtual int GetAddressTable(std::vector<AddressRow>& rows) = 0;
    // The first IPv4 address the system resolver gives for `name` (stream
    // sockets). 0 or the resolver's (getaddrinfo) error code; `address` is
    // left alone on failure.
    virtual int ResolveIPv4(const std::string& name, std::uint32_t& address) = 0;
};

// The source in force: the machine's own unless a test replaced it.
INetworkInfo& GetNetworkInfo();
// Replaces the source (tests script the machine); returns the previous
// replacement. nullptr restores the machine's own.
INetworkInfo* SetNetworkInfo(INetworkInfo* info);

// The default routes listed in the text of /proc/net/route, in its order.
std::vector<DefaultRoute> ParseDefaultRoutes(const std::string& routeTable);
// The route to use among `routes`: the lowest metric, the earlier one on a
// tie, skipping those whose interface `isLoopback` says is loopback. Null when none.
template <class IsLoopback>
const DefaultRoute* PickDefaultRoute(const std::vector<DefaultRoute>& routes, IsLoopback isLoopback)
{
    const DefaultRoute* best = nullptr;
    for (const auto& route : routes) {
        if (isLoopback(route.interfaceName))
            continue;
        if (!best || route.metric < best->metric)
            best = &route;
    }
    return best;
}

}  // namespace platform::net
