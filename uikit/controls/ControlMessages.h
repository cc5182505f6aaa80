// Window messages the controls send besides the application messages.
#pragma once

#include "platform/base/WindowMessages.h"

namespace orvel::controls {

// A command for the parent: the command id in the low word of wParam, 0 in the high word, lParam 0.
using platform::kWmCommand;

}  // namespace orvel::controls
