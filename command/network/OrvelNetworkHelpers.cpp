/*
 * Forwards to the Windows helper; an exception ends as false.
 */
#include "command/network/OrvelNetworkHelpers.h"

#include "platform/log/OrvelLogger.h"

bool GetBestInterfaceIP(std::uint32_t& address)
{
    try {
        return GetBestInterfaceIP_win(address);
    }
    ORVEL_CATCH_ALL(false)
}
