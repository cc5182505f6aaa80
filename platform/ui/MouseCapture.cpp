/*
 * Keeps a record of the widget holding the mouse and of the rectangle confining the cursor. The
 * rectangle is merely stored by ClipCursor; it takes effect when a caller passes a position
 * through ConfineCursorPos. Leave tracking keeps its state on the widget itself, as a property
 * that TrackMouseLeave sets and a child event filter clears.
 */
#include "platform/ui/MouseCapture.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"

namespace orvel::ui {
namespace {

constexpr const char* kLeaveProperty = "orvelTrackLeave";
constexpr const char* kWatcherName = "orvelLeaveWatcher";

QPointer<QWidget> g_capture;
std::optional<Rect> g_clip;

// Turns the widget's next Leave into one kWmMouseLeave for its window.
class LeaveWatcher : public QObject {
public:
    LeaveWatcher(QWidget* widget, WindowId id) : QObject(widget), m_id(id)
    {
        setObjectName(kWatcherName);
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Leave && watched->property(kLeaveProperty).toBool()) {
            // Cleared before the send, so that a handler asking for tracking again is not undone.
            watched->setProperty(kLeaveProperty, false);
            Send(m_id, kWmMouseLeave, 0, 0);
        }
        // The event is only observed; the widget still gets it.
        return false;
    }

private:
    WindowId m_id;
};

}  // namespace

QWidget* SetCapture(QWidget* window)
{
    QWidget* previous = g_capture;
    if (previous && previous != window)
        previous->releaseMouse();
    g_capture = window;
    // Qt grabs only for a shown window; the record stands either way.
    if (window && window->isVisible())
        window->grabMouse();
    return previous;
}

void ReleaseCapture()
{
    if (g_capture && g_capture->isVisible())
        g_capture->releaseMouse();
    g_capture = nullptr;
}

QWidget* GetCapture()
{
    return g_capture;
}

void ClipCursor(const std::optional<Rect>& screenRect)
{
    g_clip = screenRect;
}

std::optional<Rect> GetClipCursor()
{
    return g_clip;
}

Point ConfineCursorPos(Point screenPos)
{
    // std::clamp needs its low bound no higher than its high one, which an empty rectangle would
    // break.
    if (!g_clip || g_clip->IsEmpty())
        return screenPos;
    // Right and bottom lie outside: with left 10 and right 20, x 25 becomes 19.
    const Point clamped{std::clamp(screenPos.x, g_clip->left, g_clip->right - 1),
                        std::clamp(screenPos.y, g_clip->top, g_clip->bottom - 1)};
    if (clamped != screenPos)
        QCursor::setPos(clamped.x, clamped.y);
    return clamped;
}

bool TrackMouseLeave(MessageTarget& target, QWidget* widget)
{
    try {
        if (!widget)
            return false;
        // One watcher per widget serves later requests too, which then just set the property
        // again.
        if (!widget->findChild<QObject*>(kWatcherName, Qt::FindDirectChildrenOnly))
            new LeaveWatcher(widget, target.GetWindowId());
        widget->setProperty(kLeaveProperty, true);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool IsMouseLeaveTracked(const QWidget* widget)
{
    return widget && widget->property(kLeaveProperty).toBool();
}

void SetHandCursor(QWidget* widget, bool hand)
{
    if (widget)
        widget->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace orvel::ui
