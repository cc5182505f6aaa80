/*
 * Decides whether the process runs in the private test network: the environment marker and the
 * interface names are collected, then compared with what is allowed, and the first mismatch is
 * returned as text.
 */
#include "tests/support/NetworkGuard.h"

#include <algorithm>
#include <cstdlib>

#include <ifaddrs.h>

namespace orvel::test {

std::string CheckPrivateNetwork(const std::vector<std::string>& interfaces, const char* marker)
{
    if (!marker || std::string(marker) != "1")
        return std::string("the ") + kNamespaceMarker + " marker is not set (run the tests through scripts/test)";
    for (const auto& name : interfaces) {
        if (name != "lo" && name != kTestInterface && name != kTestInterfacePeer)
            return "interface " + name + " belongs to a real network";
    }
    // An empty list passes the loop above, so a failed getifaddrs is refused here.
    if (std::find(interfaces.begin(), interfaces.end(), "lo") == interfaces.end())
        return "no loopback interface";
    return {};
}

std::vector<std::string> LocalInterfaces()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    // getifaddrs lists an interface once per address, hence the duplicate check.
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (it->ifa_name && std::find(names.begin(), names.end(), it->ifa_name) == names.end())
            names.emplace_back(it->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

std::string CheckThisProcessNetwork()
{
    return CheckPrivateNetwork(LocalInterfaces(), std::getenv(kNamespaceMarker));
}

}  // namespace orvel::test
