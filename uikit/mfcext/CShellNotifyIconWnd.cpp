/*
 * Connects a notification-area icon to a target window and a menu. Create has the tray host send
 * the icon's events to this window; OnMessage unpacks them and calls a virtual handler for the
 * context menu or the selection. Menu and target are plain pointers that are not owned here, so
 * they must stay valid or be replaced through the setters.
 */
#include "uikit/mfcext/CShellNotifyIconWnd.h"

#include <QtWidgets/QMenu>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Resources.h"

const unsigned CShellNotifyIconWnd::WM_TRAY_ICON_NOTIFY =
    orvel::ui::RegisterMessage("916368F5-282A-4957-A79F-ED98DDC78B0F");

CShellNotifyIconWnd::CShellNotifyIconWnd() = default;

CShellNotifyIconWnd::~CShellNotifyIconWnd()
{
    DeleteNotifyIcon();
}

bool CShellNotifyIconWnd::Create(const QIcon& icon, QMenu* menu, QWidget* target)
{
    try {
        auto& host = orvel::ui::GetTrayHost();
        if (!host.IsAvailable())
            return false;
        auto trayIcon = host.CreateIcon(GetWindowId(), WM_TRAY_ICON_NOTIFY);
        if (!trayIcon || !trayIcon->Add(icon))
            return false;
        // Members change only after Add has succeeded, so a failed Create leaves an earlier icon,
        // menu and target in place.
        m_pIcon = std::move(trayIcon);
        m_pMenu = menu;
        m_pTarget = target;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CShellNotifyIconWnd::ShowNotifyIcon(bool show)
{
    return m_pIcon && m_pIcon->SetHidden(!show);
}

bool CShellNotifyIconWnd::SetTooltipText(const std::wstring& text)
{
    return m_pIcon && m_pIcon->SetTooltip(text.substr(0, 126));
}

bool CShellNotifyIconWnd::SetTooltipText(unsigned stringId)
{
    const auto text = orvel::ui::LoadResString(stringId);
    // A string that loads empty returns false and leaves the present tip alone.
    return !text.empty() && SetTooltipText(text);
}

bool CShellNotifyIconWnd::ShowInfoBallon(const std::wstring& title, const std::wstring& text)
{
    return m_pIcon && m_pIcon->ShowBalloon(title.substr(0, 62), text.substr(0, 254));
}

// Having no icon counts as success, so the destructor can call this after an explicit delete. The
// icon object is dropped even when Remove reports failure.
bool CShellNotifyIconWnd::DeleteNotifyIcon()
{
    if (!m_pIcon)
        return true;
    const bool removed = m_pIcon->Remove();
    m_pIcon.reset();
    return removed;
}

std::intptr_t CShellNotifyIconWnd::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message != WM_TRAY_ICON_NOTIFY)
            return orvel::ui::Window::OnMessage(message, wParam, lParam);
        // The low word of lParam names the event; wParam carries the anchor, x in the low word and
        // y in the high one.
        switch (orvel::ui::LowWord(std::uintptr_t(lParam))) {
        case orvel::ui::kTrayContextMenu:
            // The 16-bit casts keep the sign, since screen coordinates can be negative: 0xFFF6 is
            // -10, not 65526.
            OnTrayIconContextMenu(orvel::ui::Point{std::int16_t(orvel::ui::LowWord(wParam)),
                                                   std::int16_t(orvel::ui::HighWord(wParam))});
            break;
        case orvel::ui::kTraySelect:
            OnTrayIconSelect();
            break;
        default:
            break;
        }
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

void CShellNotifyIconWnd::OnTrayIconContextMenu(orvel::ui::Point anchor)
{
    if (!m_pTarget || !m_pMenu)
        return;
    m_pTarget->activateWindow();
    // Opens the first submenu found, not the menu itself; a menu without submenus shows nothing.
    for (auto* action : m_pMenu->actions()) {
        if (auto* sub = action->menu()) {
            orvel::ui::PopupMenu(sub, anchor);
            return;
        }
    }
}

void CShellNotifyIconWnd::OnTrayIconSelect()
{
    if (!m_pTarget)
        return;
    // Brings back a hidden or minimised window first, so that there is a visible one to activate.
    m_pTarget->showNormal();
    m_pTarget->activateWindow();
}
