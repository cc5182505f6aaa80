/*
 * Guards the two-column splitter's operations with checks on its panes before handing them to the
 * base class. Each pane is reached as a plain widget and cast to ITeacherSplitterPane, through
 * which MinPaneWidth gives the base its column limits. A missing pane stops hiding and showing,
 * and a pane of another kind stops a bar drag, while layout only logs it and goes on. Hiding the
 * left pane leaves one column, so the two-pane checks apply only while both are visible.
 */
#include "teacher/ui/CTeacherSplitterWnd.h"

#include <QtGui/QMouseEvent>

#include "platform/log/OrvelLogger.h"

namespace {

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// Casts across from the widget to the interface, which works only when the window's class derives
// from both. A null window gives null as well, so callers need just one check for an empty column
// and for a window of another kind.
const ITeacherSplitterPane* AsPane(const QWidget* window)
{
    return dynamic_cast<const ITeacherSplitterPane*>(window);
}

}  // namespace

CTeacherSplitterWnd::CTeacherSplitterWnd(QWidget* parent) : orvel::ui::Splitter(parent)
{
    SetBarColors(orvel::ui::ColorFromRef(0xF8F8F8), orvel::ui::ColorFromRef(0xAEAEAE));
}

CTeacherSplitterWnd::~CTeacherSplitterWnd() = default;

void CTeacherSplitterWnd::HideLeftPane()
{
    // Hiding twice does nothing; without this return the base would be asked to hide the pane that
    // has moved into column 0.
    if (!IsLeftPaneVisible())
        return;
    if (!GetPane(0)) {
        LogError("CTeacherSplitterWnd::HideLeftPane - invalid pWndLeftPane");
        return;
    }
    if (!GetPane(1)) {
        LogError("CTeacherSplitterWnd::HideLeftPane - invalid pWndRightPane");
        return;
    }
    Splitter::HideLeftPane();
}

void CTeacherSplitterWnd::ShowLeftPane()
{
    if (IsLeftPaneVisible())
        return;
    // While hidden, the left pane is in no column and is found by kHiddenPaneId among the
    // controls. Column 0 then holds the right pane, which is why the next check asks for
    // GetPane(0) and not GetPane(1).
    if (!orvel::ui::FindControl(this, kHiddenPaneId)) {
        LogError("CTeacherSplitterWnd::ShowLeftPane - invalid pWndLeftPane");
        return;
    }
    if (!GetPane(0)) {
        LogError("CTeacherSplitterWnd::ShowLeftPane - invalid pWndRightPane");
        return;
    }
    Splitter::ShowLeftPane();
}

// An empty result means that there is no known minimum, which differs from a minimum of zero. The
// pane is asked afresh on each call, so a width that changed with the DPI counts from the next
// layout; its height is ignored.
std::optional<int> CTeacherSplitterWnd::MinPaneWidth(int column) const
{
    if (column != 0 && column != 1)
        return std::nullopt;
    const auto* pane = AsPane(GetPane(column));
    if (!pane)
        return std::nullopt;
    orvel::ui::Size size;
    pane->GetMinTrackingSize(size);
    return size.cx;
}

void CTeacherSplitterWnd::RecalcLayout()
{
    try {
        if (GetColumnCount() == 2) {
            // Another kind of window keeps the plain layout, without minimum widths.
            if (!AsPane(GetPane(0)))
                LogError("CTeacherSplitterWnd::RecalcLayout - invalid pLeftView");
            else if (!AsPane(GetPane(1)))
                LogError("CTeacherSplitterWnd::RecalcLayout - invalid pRightView");
        }
        // Runs after a failed check too: the checks above only log, as a window without a minimum
        // must still be placed.
        Splitter::RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CTeacherSplitterWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && GetColumnCount() == 2) {
        // The position is relative to this widget and is rounded to whole pixels, so a press at x
        // 199.6 is tested as 200 against the bar.
        const QPoint at = event->position().toPoint();
        if (GetBarRect().Contains(orvel::ui::Point{at.x(), at.y()})) {
            if (!AsPane(GetPane(0))) {
                LogError("CTeacherSplitterWnd::OnLButtonDown - invalid pLeftView");
                // Accepting the event keeps Qt from offering it to the parent, and returning
                // before the base call means no drag starts without both minimum widths.
                event->accept();
                return;
            }
            if (!AsPane(GetPane(1))) {
                LogError("CTeacherSplitterWnd::OnLButtonDown - invalid pRightView");
                event->accept();
                return;
            }
        }
    }
    Splitter::mousePressEvent(event);
}
