/*
 * Paints a window through one virtual call: paintEvent opens a painter on the widget, and
 * OnAfxDraw2D passes it to the derived class's Draw once the window is shown and the painter
 * active.
 */
#include "uikit/mfcext/CDirect2DWnd.h"

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"

CDirect2DWnd::CDirect2DWnd(QWidget* parent) : orvel::ui::Window(parent)
{
    // Every pixel is painted by Draw; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDirect2DWnd::~CDirect2DWnd() = default;

std::intptr_t CDirect2DWnd::OnAfxDraw2D(QPainter* target)
{
    try {
        if (!isVisible() || window()->isMinimized())
            return 1;
        if (!target || !target->isActive())
            return 0;
        return Draw(*target);
    }
    ORVEL_CATCH_ALL(0)
}

void CDirect2DWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnAfxDraw2D(&painter);
}
