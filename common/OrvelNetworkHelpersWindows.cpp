/*
 * Answers two questions through the platform's network layer: which address this machine uses on
 * its best interface, and which address a computer name has. The platform calls return 0 for
 * success, and other codes are logged and turned into false.
 */
#include "common/OrvelNetworkHelpersWindows.h"

#include <vector>

#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"
#include "platform/net/OrvelNetworkInfo.h"

bool GetBestInterfaceIP_win(std::uint32_t& address)
{
    try {
        // Cleared first, so every false answer leaves 0 here, unlike GetComputerByName_win, which
        // keeps the caller's value.
        address = 0;
        auto& network = platform::net::GetNetworkInfo();
        unsigned interfaceIndex = 0;
        if (const int code = network.GetBestInterface(interfaceIndex)) {
            orvel::log::Write(orvel::log::Error,
                              "GetBestInterfaceIP_win - GetBestInterface failed with error code " + std::to_string(code));
            return false;
        }
        std::vector<platform::net::AddressRow> rows;
        if (const int code = network.GetAddressTable(rows)) {
            orvel::log::Write(orvel::log::Error,
                              "GetBestInterfaceIP_win - getting IpAddrTable failed with error code " + std::to_string(code));
            return false;
        }
        // An interface may carry several addresses; the primary one is the
        // address the machine is known by on that network.
        for (const auto& row : rows) {
            // Both conditions are needed: for interface 2, a primary row of interface 1 and a
            // secondary row of interface 2 are passed over until the primary row of interface 2
            // comes.
            if (row.interfaceIndex == interfaceIndex && row.primary) {
                address = row.address;
                return true;
            }
        }
        // No system call failed here, so a missing primary address is reported without a log line.
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool GetComputerByName_win(const std::string& computerName, std::uint32_t& address)
{
    try {
        // Resolving into a local keeps the caller's address untouched when the name is not found.
        std::uint32_t found = 0;
        const int code = platform::net::GetNetworkInfo().ResolveIPv4(computerName, found);
        if (code != 0) {
            orvel::log::Write(orvel::log::Info, "GetComputerByName_win - getaddrinfo failed with code " +
                                                    std::to_string(code) + " for machine " +
                                                    orvel::log::Escaped(computerName));
            return false;
        }
        address = found;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
