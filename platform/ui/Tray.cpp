/*
 * Puts an icon in the desktop's tray through QSystemTrayIcon and turns its activations into
 * numbered messages. GetTrayHost chooses the host, whose CreateIcon ties a window and a message
 * number to the new icon; from then on each context or trigger activation goes to that window
 * through Send. The icon stays out of sight until Add is called.
 */
#include "platform/ui/Tray.h"

#include <atomic>

#include <QtGui/QCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

class QtTrayIcon final : public ITrayIcon {
public:
    QtTrayIcon(WindowId window, unsigned message)
    {
        // With m_icon as the context object too, the connection ends together with the icon.
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [window, message](QSystemTrayIcon::ActivationReason reason) {
                             unsigned event = 0;
                             if (reason == QSystemTrayIcon::Context)
                                 event = kTrayContextMenu;
                             else if (reason == QSystemTrayIcon::Trigger)
                                 event = kTraySelect;
                             // Other activations, such as a double or middle click, have no event
                             // number and are dropped.
                             if (!event)
                                 return;
                             const auto at = QCursor::pos();
                             // The narrowing through int16 keeps negative coordinates of screens
                             // left of or above the primary one: x = -5 is packed as 0xFFFB, and
                             // the receiver must read each word as signed to get -5 back.
                             Send(window, message,
                                  MakeWord32(std::uint16_t(std::int16_t(at.x())), std::uint16_t(std::int16_t(at.y()))),
                                  std::intptr_t(event));
                         });
    }

    bool Add(const QIcon& icon) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        // The icon image is set before show(), as Qt has nothing to display without one.
        m_icon.setIcon(icon);
        m_icon.show();
        return m_icon.isVisible();
    }
    bool SetHidden(bool hidden) override
    {
        m_icon.setVisible(!hidden);
        return true;
    }
    bool SetTooltip(const std::wstring& text) override
    {
        m_icon.setToolTip(ToQString(text));
        return true;
    }
    bool ShowBalloon(const std::wstring& title, const std::wstring& text) override
    {
        if (!QSystemTrayIcon::supportsMessages())
            return false;
        m_icon.showMessage(ToQString(title), ToQString(text), QSystemTrayIcon::Information);
        return true;
    }
    bool Remove() override
    {
        m_icon.hide();
        return true;
    }

private:
    QSystemTrayIcon m_icon;
};

class QtTrayHost final : public ITrayHost {
public:
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    std::unique_ptr<ITrayIcon> CreateIcon(WindowId window, unsigned message) override
    {
        return std::make_unique<QtTrayIcon>(window, message);
    }
};

std::atomic<ITrayHost*> g_testHost{nullptr};

}  // namespace

ITrayHost& GetTrayHost()
{
    // The test host is not owned: it must live until it is replaced or cleared. The desktop host
    // is built on the first call that finds no test host.
    if (auto* host = g_testHost.load())
        return *host;
    static QtTrayHost host;
    return host;
}

void SetTrayHostForTests(ITrayHost* host)
{
    g_testHost.store(host);
}

void PopupMenu(QMenu* menu, Point screenPoint)
{
    if (menu)
        menu->popup(QPoint(screenPoint.x, screenPoint.y));
}

}  // namespace orvel::ui
