// The notification-area icon. The host is the desktop's tray, or a scripted
// host in tests; events come back as numbered messages to a window.
#pragma once

#include <memory>
#include <string>

#include <QtGui/QIcon>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

class QMenu;

namespace orvel::ui {

// The events, as numbers in the low word of the lParam of the
// message sent to the icon's window; wParam holds the anchor point (x low word, y high word).
constexpr unsigned kTrayContextMenu = 0x007B;
constexpr unsigned kTraySelect = 0x0400;

class ORVEL_EXPORT ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Shows the icon; false when the desktop has no tray.
    virtual bool Add(const QIcon& icon) = 0;
    virtual bool SetHidden(bool hidden) = 0;
    virtual bool SetTooltip(const std::wstring& text) = 0;
    virtual bool ShowBalloon(const std::wstring& title, const std::wstring& text) = 0;
    virtual bool Remove() = 0;
};

class ORVEL_EXPORT ITrayHost {
public:
    virtual ~ITrayHost() = default;
    virtual bool IsAvailable() const = 0;
    // An icon whose events are sent to `window` as `message`.
    virtual std::unique_ptr<ITrayIcon> CreateIcon(WindowId window, unsigned message) = 0;
};

ORVEL_EXPORT ITrayHost& GetTrayHost();
// Replaces the desktop's tray (tests); null restores it.
ORVEL_EXPORT void SetTrayHostForTests(ITrayHost* host);

// Pops `menu` up at a screen point.
ORVEL_EXPORT void PopupMenu(QMenu* menu, Point screenPoint);

}  // namespace orvel::ui
