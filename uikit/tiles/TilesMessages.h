// The messages of the tiles grids, counted from WM_APP (see OrvelAppMessages
// for the numbers the other windows use).
#pragma once

#include "platform/ui/UiTypes.h"

namespace orvel::tiles {

constexpr unsigned kWmTilesInit = ui::kWmApp + 3;              // posted to itself: make the child and tooltip
constexpr unsigned kWmTileEditClicked = ui::kWmApp + 10;       // lParam: CTile* under the cursor
constexpr unsigned kWmTileClicked = ui::kWmApp + 11;           // lParam: CTile* clicked, selection off
constexpr unsigned kWmTileSelectionChanged = ui::kWmApp + 12;  // lParam: CTile* whose flag changed
constexpr unsigned kWmTileRemoving = ui::kWmApp + 13;          // lParam: CTile* about to go
constexpr unsigned kWmTilesChanged = ui::kWmApp + 14;          // lParam: 0
constexpr unsigned kWmTilesThumbnailSize = ui::kWmApp + 15;
constexpr unsigned kWmTilesZoomHidden = ui::kWmApp + 16;
constexpr unsigned kWmDpiChanged = ui::kWmApp + 35;            // the DPI in the high word of wParam

// Window messages the grid takes as the desktop sends them.
constexpr unsigned kWmActivate = 0x0006;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kStnClicked = 0;
constexpr unsigned kWaInactive = 0;

// The edit button child of every grid.
constexpr int kEditButtonId = 1234;
// The window styles the grid reads.
constexpr unsigned kWsBorder = 0x00800000;

}  // namespace orvel::tiles
