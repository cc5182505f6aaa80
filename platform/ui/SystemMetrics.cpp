/*
 * Reads the drag distance and the scroll bar extent from Qt on each call, keeping no copy, and
 * uses 4 and 17 should Qt return null; the border is a constant 1, an unlisted value gives 0.
 */
#include "platform/ui/SystemMetrics.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

namespace orvel::ui {

int GetSystemMetric(SystemMetric metric)
{
    switch (metric) {
    case SystemMetric::CxDrag:
    case SystemMetric::CyDrag:
        return QGuiApplication::styleHints() ? QGuiApplication::styleHints()->startDragDistance() : 4;
    case SystemMetric::CxVScroll:
    case SystemMetric::CyHScroll:
        // The same extent CScrollWnd gives its bars.
        return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
    case SystemMetric::CyBorder:
        return 1;
    }
    return 0;
}

}  // namespace orvel::ui
