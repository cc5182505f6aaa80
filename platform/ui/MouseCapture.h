// The mouse beyond plain events: capture by one window, the cursor confined
// to a screen rectangle (positions outside it are clamped to it, and the real
// cursor is put back inside), a one-time leave notification, the hand cursor.
// GUI thread only.
#pragma once

#include <optional>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"

class QWidget;

namespace orvel::ui {

class MessageTarget;

// Sent once to a window that asked for it when the cursor leaves it.
constexpr unsigned kWmMouseLeave = 0x02A3;

// Every mouse event goes to `window` until ReleaseCapture; returns the previous holder.
ORVEL_EXPORT QWidget* SetCapture(QWidget* window);
ORVEL_EXPORT void ReleaseCapture();
ORVEL_EXPORT QWidget* GetCapture();

// Confines the cursor to `screenRect` (right and bottom outside); nullopt frees it.
ORVEL_EXPORT void ClipCursor(const std::optional<Rect>& screenRect);
ORVEL_EXPORT std::optional<Rect> GetClipCursor();
// A screen position brought inside the confinement (unchanged when there is
// none); a position that had to move also moves the real cursor there.
ORVEL_EXPORT Point ConfineCursorPos(Point screenPos);

// Asks for one kWmMouseLeave when the cursor next leaves `widget`, which must
// be the widget of `target`. Asking again before it came changes nothing.
ORVEL_EXPORT bool TrackMouseLeave(MessageTarget& target, QWidget* widget);
ORVEL_EXPORT bool IsMouseLeaveTracked(const QWidget* widget);

// The hand cursor on a window (clicking shows a link or button), or the arrow again.
ORVEL_EXPORT void SetHandCursor(QWidget* widget, bool hand = true);

}  // namespace orvel::ui
