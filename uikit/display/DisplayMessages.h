// Message numbers, colours and sizes shared by the display features.
#pragma once

#include "platform/thread/OrvelThreadQueue.h"
#include "platform/ui/UiTypes.h"

namespace orvel::display {

// Thread message of a display feature: the input desktop was switched.
constexpr UINT kMsgDesktopSwitch = orvel::platform::kWmApp + 4;
// Thread message to the live view: lParam a heap LiveViewImageInfo, which
// the feature owns once the post succeeded. Also the window message by which
// the feature thread hands a record to a live-view window.
constexpr UINT kMsgLiveViewFrame = orvel::platform::kWmApp + 31;
// Posted to the application's main window when the last live-view window closed.
constexpr UINT kMsgLiveViewClosed = orvel::platform::kWmApp + 32;

constexpr UINT kWmSysCommand = 0x0112;
constexpr UINT kScClose = 0xF060;

// Every feature window clears to this before anything is drawn.
inline constexpr orvel::ui::Color BackgroundColor() { return orvel::ui::ColorFromRef(0x352A20); }

}  // namespace orvel::display
