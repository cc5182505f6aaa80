#include "teacher/ui/CTeacherSplitterWnd.h"

#include <QtGui/QMouseEvent>

#include "platform/log/OrvelLogger.h"
#include "teacher/ui/CComputersFormView.h"
#include "teacher/ui/CStudentThumbnailsView.h"

namespace {

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

CTeacherSplitterWnd::CTeacherSplitterWnd(QWidget* parent) : orvel::ui::Splitter(parent)
{
    SetBarColors(orvel::ui::ColorFromRef(0xF8F8F8), orvel::ui::ColorFromRef(0xAEAEAE));
}

CTeacherSplitterWnd::~CTeacherSplitterWnd() = default;

void CTeacherSplitterWnd::HideLeftPane()
{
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

std::optional<int> CTeacherSplitterWnd::MinPaneWidth(int column) const
{
    orvel::ui::Size size;
    if (column == 0) {
        const auto* left = dynamic_cast<const CComputersFormView*>(GetPane(0));
        if (!left)
            return std::nullopt;
        left->GetMinTrackingSize(size);
        return size.cx;
    }
    if (column == 1) {
        const auto* right = dynamic_cast<const CStudentThumbnailsView*>(GetPane(1));
        if (!right)
            return std::nullopt;
        right->GetMinTrackingSize(size);
        return size.cx;
    }
    return std::nullopt;
}

void CTeacherSplitterWnd::RecalcLayout()
{
    try {
        if (GetColumnCount() == 2) {
            // Another kind of window keeps the plain layout, without minimum widths.
            if (!dynamic_cast<CComputersFormView*>(GetPane(0)))
                LogError("CTeacherSplitterWnd::RecalcLayout - invalid pLeftView");
            else if (!dynamic_cast<CStudentThumbnailsView*>(GetPane(1)))
                LogError("CTeacherSplitterWnd::RecalcLayout - invalid pRightView");
        }
        Splitter::RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CTeacherSplitterWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && GetColumnCount() == 2) {
        const QPoint at = event->position().toPoint();
        if (GetBarRect().Contains(orvel::ui::Point{at.x(), at.y()})) {
            if (!dynamic_cast<CComputersFormView*>(GetPane(0))) {
                LogError("CTeacherSplitterWnd::OnLButtonDown - invalid pLeftView");
                event->accept();
                return;
            }
            if (!dynamic_cast<CStudentThumbnailsView*>(GetPane(1))) {
                LogError("CTeacherSplitterWnd::OnLButtonDown - invalid pRightView");
                event->accept();
                return;
            }
        }
    }
    Splitter::mousePressEvent(event);
}
