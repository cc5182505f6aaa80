// A hidden window that owns one notification-area icon with tooltip, balloon
// and context menu. The icon's events reach the window as the registered
// message WM_TRAY_ICON_NOTIFY.
#pragma once

#include <memory>
#include <string>

#include <QtGui/QIcon>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Tray.h"
#include "platform/ui/Window.h"

class QMenu;

class ORVEL_EXPORT CShellNotifyIconWnd : public orvel::ui::Window {
public:
    static constexpr unsigned m_nID = 1;
    static const unsigned WM_TRAY_ICON_NOTIFY;

    CShellNotifyIconWnd();
    ~CShellNotifyIconWnd() override;

    // False where the desktop has no notification area.
    bool Create(const QIcon& icon, QMenu* menu, QWidget* target);
    void SetCmdTargetWindow(QWidget* target) { m_pTarget = target; }
    void SetContextMenu(QMenu* menu) { m_pMenu = menu; }

    bool ShowNotifyIcon(bool show);
    // The tip is cut to 126 characters.
    bool SetTooltipText(const std::wstring& text);
    bool SetTooltipText(unsigned stringId);
    // The title is cut to 62 characters, the text to 254.
    bool ShowInfoBallon(const std::wstring& title, const std::wstring& text);
    bool DeleteNotifyIcon();

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    virtual void OnTrayIconContextMenu(orvel::ui::Point anchor);
    virtual void OnTrayIconSelect();

private:
    std::unique_ptr<orvel::ui::ITrayIcon> m_pIcon;
    QWidget* m_pTarget = nullptr;
    QMenu* m_pMenu = nullptr;
};
