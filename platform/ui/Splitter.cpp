/*
 * Lays out two panes with a draggable bar between them. The central value is m_nLeftIdeal, the
 * wanted bar position: SetPanes, ShowLeftPane and a finished drag set it, RecalcLayout corrects it
 * to the minimum widths, and BaseLayout turns it into m_nLeftWidth and the pane rectangles. A drag
 * runs from press through move to release and moves only the tracker; StopTracking hands the final
 * position to the layout. With the left pane hidden, the same layout code gives the right pane the
 * whole area.
 */
#include "platform/ui/Splitter.h"

#include <algorithm>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

// The drag's tracker: a halftone bar over the panes, as the bar will stand.
class Tracker final : public QWidget {
public:
    // Mouse events pass through the tracker to the splitter, which handles the drag.
    explicit Tracker(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

}  // namespace

Splitter::Splitter(QWidget* parent) : Window(parent)
{
    m_pTracker = new Tracker(this);
    m_pTracker->hide();
    setMouseTracking(true);  // the bar's cursor
}

Splitter::~Splitter() = default;

void Splitter::SetPanes(QWidget* left, QWidget* right, int leftWidth)
{
    m_pLeft = left;
    m_pRight = right;
    // setParent hides a widget in Qt, which is why both panes are shown explicitly further down.
    for (auto* pane : {left, right}) {
        if (pane && pane->parentWidget() != this)
            pane->setParent(this);
    }
    if (left)
        SetControlId(left, kFirstPaneId);
    if (right)
        SetControlId(right, kFirstPaneId + 1);
    m_bLeftPaneVisible = true;
    m_nLeftIdeal = leftWidth;
    if (left)
        left->show();
    if (right)
        right->show();
    // A newly added child lies above its siblings, so the tracker has to be brought back to the
    // top or the panes would cover it.
    m_pTracker->raise();
}

QWidget* Splitter::GetPane(int column) const
{
    if (!m_bLeftPaneVisible)
        return column == 0 ? m_pRight : nullptr;
    return column == 0 ? m_pLeft : column == 1 ? m_pRight : nullptr;
}

// The layout and the start of a drag ask through this virtual method instead of reading m_nMin, so
// an override governs both.
std::optional<int> Splitter::MinPaneWidth(int column) const
{
    return column == 0 || column == 1 ? std::optional<int>(m_nMin[column]) : std::nullopt;
}

void Splitter::SetMinPaneWidth(int column, int width)
{
    if (column == 0 || column == 1)
        m_nMin[column] = std::max(0, width);
}

void Splitter::HideLeftPane()
{
    if (!m_bLeftPaneVisible)
        return;
    // Ends a running drag without applying it, so a half-finished move does not change the ideal
    // width.
    StopTracking(false);
    if (m_pRight)
        m_pRight->setFocus(Qt::OtherFocusReason);
    if (!m_pLeft)
        return;
    // Saves the width as laid out, which can differ from the ideal. This must come before
    // RecalcLayout, which sets m_nLeftWidth to 0 for a hidden pane.
    m_nHiddenPaneWidth = m_nLeftWidth;
    m_pLeft->setGeometry(m_pLeft->x(), m_pLeft->y(), 0, m_pLeft->height());
    m_pLeft->hide();
    // The ids follow the columns: the hidden pane moves to 0xE902 and the right pane takes over
    // 0xE900, until ShowLeftPane gives them back 0xE900 and 0xE901.
    SetControlId(m_pLeft, kHiddenPaneId);
    if (!m_pRight)
        return;
    SetControlId(m_pRight, kFirstPaneId);
    m_bLeftPaneVisible = false;
    RecalcLayout();
}

void Splitter::ShowLeftPane()
{
    if (m_bLeftPaneVisible || !m_pLeft)
        return;
    m_pLeft->show();
    SetControlId(m_pLeft, kFirstPaneId);
    if (m_pRight)
        SetControlId(m_pRight, kFirstPaneId + 1);
    // Back as wide as it was when it was hidden; the layout then keeps its minimum.
    m_nLeftIdeal = m_nHiddenPaneWidth;
    // Must be set before RecalcLayout, which would otherwise still lay out a single column.
    m_bLeftPaneVisible = true;
    m_pTracker->raise();
    RecalcLayout();
}

void Splitter::BaseLayout()
{
    const int w = width(), h = height();
    if (!m_bLeftPaneVisible) {
        m_nLeftWidth = 0;
        if (m_pRight)
            m_pRight->setGeometry(0, 0, w, h);
        update();
        return;
    }
    // The bar stays inside the splitter: at width 300 with a bar of 7, an ideal of 400 is laid out
    // as 293 and the right pane gets 0. The ideal itself is not changed here.
    m_nLeftWidth = std::clamp(m_nLeftIdeal, 0, std::max(0, w - m_nBarWidth));
    if (m_pLeft)
        m_pLeft->setGeometry(0, 0, m_nLeftWidth, h);
    if (m_pRight)
        m_pRight->setGeometry(m_nLeftWidth + m_nBarWidth, 0, std::max(0, w - m_nLeftWidth - m_nBarWidth), h);
    update();
}

void Splitter::RecalcLayout()
{
    // Runs before the minimums are asked for, so the panes are placed even when a minimum is not
    // known.
    BaseLayout();
    if (!m_bLeftPaneVisible)
        return;
    // The left minimum comes first; only a left column that already has it
    // gives way to the right column's minimum.
    const auto leftMin = MinPaneWidth(0);
    if (!leftMin)
        return;
    if (m_nLeftIdeal < *leftMin) {
        m_nLeftIdeal = *leftMin;
        BaseLayout();
        return;
    }
    const auto rightMin = MinPaneWidth(1);
    if (!rightMin)
        return;
    // The correction overwrites the ideal width, so it lasts. At width 500 with a right minimum of
    // 200, an ideal of 400 becomes 300, and it stays 300 when the splitter grows again. The right
    // column is measured from the bar's left edge.
    if (width() - m_nLeftIdeal < *rightMin) {
        m_nLeftIdeal = width() - *rightMin;
        BaseLayout();
    }
}

void Splitter::SetBarColors(Color fill, Color leftColumn)
{
    m_barFill = fill;
    m_barLeftColumn = leftColumn;
    update();
}

void Splitter::SetBarWidth(int width)
{
    // At least one pixel remains, so there is still a bar to grab.
    m_nBarWidth = std::max(1, width);
    RecalcLayout();
}

Rect Splitter::GetBarRect() const
{
    if (!m_bLeftPaneVisible)
        return {};
    return {m_nLeftWidth, 0, m_nLeftWidth + m_nBarWidth, height()};
}

void Splitter::resizeEvent(QResizeEvent* event)
{
    Window::resizeEvent(event);
    RecalcLayout();
}

void Splitter::paintEvent(QPaintEvent*)
{
    const auto bar = GetBarRect();
    if (bar.IsEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(bar.left, bar.top, bar.Width(), bar.Height(), ToQColor(m_barFill));
    if (m_barLeftColumn.IsValid())
        painter.fillRect(bar.left, bar.top, 1, bar.Height(), ToQColor(m_barLeftColumn));
}

// The upper limit is applied first and the lower one last, so the lower one wins when they cross:
// with left 100 and right 90, every x gives 100. std::clamp would not do here, as crossed limits
// are undefined for it.
Point Splitter::Confine(Point global) const
{
    if (!m_clip)
        return global;
    // A client narrower than both minimums leaves the cursor at the left edge.
    return {std::max(m_clip->left, std::min(global.x, m_clip->right - 1)),
            std::max(m_clip->top, std::min(global.y, m_clip->bottom - 1))};
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    const Point local{int(event->position().x()), int(event->position().y())};
    if (event->button() != Qt::LeftButton || GetColumnCount() < 2 || !GetBarRect().Contains(local)) {
        Window::mousePressEvent(event);
        return;
    }
    const auto leftMin = MinPaneWidth(0);
    const auto rightMin = MinPaneWidth(1);
    if (!leftMin || !rightMin)
        return;
    // The cursor stays where the bar keeps both minimum widths.
    const int half = m_nLastTrackerWidth / 2;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // In screen coordinates, to match the global positions mouseMoveEvent confines. With the
    // origin at x = 100, width 600, minimums 80 and 120 and half 3, the clip runs from 183 to 577.
    m_clip = Rect{origin.x() + half + *leftMin, origin.y(), origin.x() + width() - half - *rightMin,
                  origin.y() + height()};
    m_bTracking = true;
    // Keeps the grabbed point of the bar under the cursor: a press at 203 on a bar at 200 stores
    // 3, and moving to 250 puts the bar at 247.
    m_nGrabOffset = local.x - m_nLeftWidth;
    m_nTrackerLeft = m_nLeftWidth;
    m_nLastTrackerWidth = m_nBarWidth;
    // With a bar of 7 and an inset of 2 the tracker is 3 pixels wide and starts 2 pixels into the
    // bar.
    m_pTracker->setGeometry(m_nTrackerLeft + m_nTrackerInset, 0, std::max(1, m_nBarWidth - 2 * m_nTrackerInset),
                            height());
    m_pTracker->raise();
    m_pTracker->show();
    event->accept();
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bTracking) {
        const Point local{int(event->position().x()), int(event->position().y())};
        setCursor(GetBarRect().Contains(local) ? Qt::SplitHCursor : Qt::ArrowCursor);
        Window::mouseMoveEvent(event);
        return;
    }
    const auto global = event->globalPosition().toPoint();
    const auto confined = Confine({global.x(), global.y()});
    // Confined in screen coordinates first, then mapped back to the splitter. The panes keep their
    // places until the button is released.
    m_nTrackerLeft = mapFromGlobal(QPoint(confined.x, confined.y)).x() - m_nGrabOffset;
    m_pTracker->move(m_nTrackerLeft + m_nTrackerInset, 0);
    event->accept();
}

void Splitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bTracking || event->button() != Qt::LeftButton) {
        Window::mouseReleaseEvent(event);
        return;
    }
    StopTracking(true);
    event->accept();
}

void Splitter::StopTracking(bool apply)
{
    m_clip.reset();
    if (!m_bTracking)
        return;
    m_bTracking = false;
    m_pTracker->hide();
    if (apply) {
        // The position is only a wish at this point; RecalcLayout still enforces the minimums.
        // After a press without a move it equals the laid-out width.
        m_nLeftIdeal = std::max(0, m_nTrackerLeft);
        RecalcLayout();
    }
}

}  // namespace orvel::ui
