// Application messages of the user-interface libraries, counted from WM_APP.
// One number may mean different things to different receivers.
#pragma once

#include "platform/ui/UiTypes.h"

enum OrvelAppMessages : unsigned {
    WM_ORVEL_TEXT_CLICKED = orvel::ui::kWmApp + 0,      // default message of a clickable text run
    WM_ORVEL_HOVER_ENTER = orvel::ui::kWmApp + 1,       // the mouse entered a hover button
    WM_ORVEL_HOVER_LEAVE = orvel::ui::kWmApp + 2,       // the mouse left a hover button
    WM_ORVEL_PANEL_HIDDEN = orvel::ui::kWmApp + 4,      // wParam 1 after OK, 0 after Cancel
    WM_ORVEL_SEARCH_CHANGED = orvel::ui::kWmApp + 6,    // search text changed
    WM_ORVEL_EDIT_ACCEPTED = orvel::ui::kWmApp + 8,
    WM_ORVEL_EDIT_CANCELLED = orvel::ui::kWmApp + 9,
    WM_ORVEL_DPI_CHANGED = orvel::ui::kWmApp + 35,      // the new DPI in the high word of wParam
};
