// Application messages of the user-interface libraries, counted from WM_APP.
// One number may mean different things to different receivers.
#pragma once

#include "platform/ui/Dpi.h"
#include "platform/ui/UiTypes.h"

enum OrvelAppMessages : unsigned {
    WM_ORVEL_TEXT_CLICKED = orvel::ui::kWmApp + 0,      // default message of a clickable text run
    WM_ORVEL_HOVER_ENTER = orvel::ui::kWmApp + 1,       // the mouse entered a hover button
    WM_ORVEL_HOVER_LEAVE = orvel::ui::kWmApp + 2,       // the mouse left a hover button
    WM_ORVEL_PANEL_HIDDEN = orvel::ui::kWmApp + 4,      // wParam 1 after OK, 0 after Cancel
    WM_ORVEL_SEARCH_CHANGED = orvel::ui::kWmApp + 6,    // search text changed
    WM_ORVEL_EDIT_ACCEPTED = orvel::ui::kWmApp + 8,
    WM_ORVEL_EDIT_CANCELLED = orvel::ui::kWmApp + 9,
    WM_ORVEL_CLASSROOM_STATE = orvel::ui::kWmApp + 26,  // wParam: the new classroom state
    WM_ORVEL_COMPUTER_FOUND = orvel::ui::kWmApp + 27,   // payload: a computer found
    WM_ORVEL_THUMBNAIL = orvel::ui::kWmApp + 30,        // payload: a student's thumbnail
    WM_ORVEL_LIVE_VIEW_FRAME = orvel::ui::kWmApp + 31,  // thread message of the live-view display
    WM_ORVEL_STUDENT_JOINED = orvel::ui::kWmApp + 33,   // payload: the student
    WM_ORVEL_STUDENT_LEFT = orvel::ui::kWmApp + 34,     // payload: the student
    WM_ORVEL_DPI_CHANGED = orvel::ui::kWmDpiChanged,     // the DPI in both 16-bit halves of wParam
    WM_ORVEL_NICKNAME_UPDATED = orvel::ui::kWmApp + 38, // payload: the student with the new nickname
};
