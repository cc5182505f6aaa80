#include "uikit/display/CDisplayFeatureWnd.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "uikit/display/CDisplayFeature.h"
#include "uikit/display/DisplayMessages.h"

CDisplayFeatureWnd::CDisplayFeatureWnd() = default;

CDisplayFeatureWnd::~CDisplayFeatureWnd() = default;

std::intptr_t CDisplayFeatureWnd::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // A system close is swallowed: the feature alone ends its windows.
    if (message == orvel::display::kWmSysCommand && (wParam & 0xFFF0) == orvel::display::kScClose)
        return 0;
    return CDirect2DWnd::OnMessage(message, wParam, lParam);
}

void CDisplayFeatureWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

std::intptr_t CDisplayFeatureWnd::Draw(QPainter& target)
{
    try {
        const auto owner = m_wpOwner.lock();
        if (!owner)
            return 1;
        target.fillRect(rect(), orvel::ui::ToQColor(orvel::display::BackgroundColor()));
        const orvel::ui::Rect client{0, 0, width(), height()};
        return owner->Draw(target, client, m_nMonitorIndex) ? 1 : 0;
    }
    ORVEL_CATCH_ALL(1)
}

void DeleteWindowLater(QWidget* window)
{
    if (!window)
        return;
    // Once the application is going there is no loop left to delete it, and
    // the last reference may be let go by queued GUI work that Qt destroys
    // unrun while it holds its lock on the posted events: posting then (and
    // deleting the window, which removes its posted events) would wait for
    // that lock forever. The process is ending; the window is left to it.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        return;
    // deleteLater may be called from any thread; the window goes on its own
    // thread once control is back in its event loop.
    window->deleteLater();
}

std::shared_ptr<CDisplayFeatureWnd> MakeFeatureWindow()
{
    return std::shared_ptr<CDisplayFeatureWnd>(new CDisplayFeatureWnd, [](CDisplayFeatureWnd* w) { DeleteWindowLater(w); });
}
