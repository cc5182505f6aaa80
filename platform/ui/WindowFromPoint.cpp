/*
 * Picks the top-level window under a screen point by kind and activation, not by true stacking
 * order, then descends to the child there.
 */
#include "platform/ui/WindowFromPoint.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace orvel::ui {

namespace {

bool Floats(const QWidget* window)
{
    // The type is one value and is compared whole; stay-on-top is a separate flag that an ordinary
    // window may carry.
    const Qt::WindowType type = window->windowType();
    return type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
           window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace

QWidget* WindowFromPoint(Point screenPoint)
{
    if (!qApp)
        return nullptr;
    const QPoint global(screenPoint.x, screenPoint.y);
    QWidget* below = nullptr;
    QWidget* above = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized() || !window->frameGeometry().contains(global))
            continue;
        if (window->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        if (Floats(window)) {
            if (!above)
                above = window;
        } else if (!below || window->isActiveWindow()) {
            // The first match is only provisional: where two ordinary windows overlap, the active
            // one replaces it.
            below = window;
        }
    }
    QWidget* window = above ? above : below;
    if (!window)
        return nullptr;
    // childAt passes over children that let the mouse through.
    QWidget* child = window->childAt(window->mapFromGlobal(global));
    // A point on the title bar or frame, or on bare background, has no child, so the window itself
    // is the answer.
    return child ? child : window;
}

}  // namespace orvel::ui
