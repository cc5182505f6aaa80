// Message numbers and their parameter types, one set for the thread queues
// and the windows. Numbers keep the values the system's tables give them:
// application messages count from 0x8000, registered messages from 0xC000.
#pragma once

#include <cstdint>

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

namespace orvel::platform {

constexpr UINT kWmQuit = 0x0012;
// A command for a parent window: the command id in the low word of wParam.
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kWmUser = 0x0400;
constexpr UINT kWmApp = 0x8000;
constexpr UINT kFirstRegisteredMessage = 0xC000;

}  // namespace orvel::platform
