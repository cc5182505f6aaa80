// Window messages the controls send besides the application messages.
#pragma once

namespace orvel::controls {

// A command for the parent: the command id in the low word of wParam, 0 in the high word, lParam 0.
constexpr unsigned kWmCommand = 0x0111;

}  // namespace orvel::controls
