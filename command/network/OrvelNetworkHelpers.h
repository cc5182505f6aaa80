// The teacher computer's own IPv4 address and the addresses of computers by
// name; see common/OrvelNetworkHelpersWindows.h for the forms.
#pragma once

#include <cstdint>

#include "common/OrvelNetworkHelpersWindows.h"

// The address the class code is made from: GetBestInterfaceIP_win.
bool GetBestInterfaceIP(std::uint32_t& address);
