/*
 * Draws a row of text and slider panes and turns mouse input on the sliders into scroll
 * notifications. No pane rectangle is stored: GetPaneRect derives it from the pane widths each
 * time, and painting, hit testing and tooltips all go through it, so they agree. PartsOf splits a
 * slider pane into buttons, track and thumb, and PositionAt converts a mouse position back into a
 * value. Changes that affect size go through Relayout, others just repaint. User input is reported
 * through m_notify and does not itself change a pane's stored position.
 */
#include "platform/ui/StatusBar.h"

#include <algorithm>

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

constexpr int kTextPadding = 6;

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : Window(parent)
{
    // The layout may vary the width but not the height, which Relayout sets.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

StatusBar::~StatusBar() = default;

int StatusBar::AddTextPane(unsigned id, int width)
{
    return InsertTextPane(GetPaneCount(), id, width);
}

int StatusBar::InsertTextPane(int index, unsigned id, int width)
{
    // An index out of range is moved to the nearest end, so the returned index can differ from the
    // one passed: with three panes, 9 becomes 3.
    index = std::clamp(index, 0, GetPaneCount());
    Pane pane;
    pane.id = id;
    pane.width = width;
    m_panes.insert(m_panes.begin() + index, pane);
    Relayout();
    return index;
}

int StatusBar::AddSliderPane(unsigned id, int width)
{
    Pane pane;
    pane.id = id;
    pane.slider = true;
    // A negative width marks a pane as stretching in GetPaneRect. Sliders do not stretch, so
    // theirs is raised to 0 here and in SetPaneWidth.
    pane.width = std::max(0, width);
    m_panes.push_back(pane);
    Relayout();
    return GetPaneCount() - 1;
}

// With duplicate ids the first pane from the left wins; -1 means no pane has the id.
int StatusBar::CommandToIndex(unsigned id) const
{
    for (int i = 0; i < GetPaneCount(); ++i) {
        if (m_panes[i].id == id)
            return i;
    }
    return -1;
}

unsigned StatusBar::GetPaneId(int index) const
{
    return Valid(index) ? m_panes[index].id : 0;
}

// False for an index that is not valid as well, so the mouse handlers can pass on PaneAt's -1
// unchecked.
bool StatusBar::IsSliderPane(int index) const
{
    return Valid(index) && m_panes[index].slider;
}

bool StatusBar::SetPaneText(int index, const std::wstring& text)
{
    if (!Valid(index))
        return false;
    m_panes[index].text = text;
    update();
    return true;
}

std::wstring StatusBar::GetPaneText(int index) const
{
    return Valid(index) ? m_panes[index].text : std::wstring();
}

bool StatusBar::SetPaneWidth(int index, int width)
{
    if (!Valid(index))
        return false;
    m_panes[index].width = m_panes[index].slider ? std::max(0, width) : width;
    Relayout();
    return true;
}

// The text is read when a tooltip is requested, so no repaint is needed.
bool StatusBar::SetPaneTooltip(int index, const std::wstring& text)
{
    if (!Valid(index))
        return false;
    m_panes[index].tooltip = text;
    return true;
}

// paintEvent does not draw the caption, so storing it needs no repaint.
bool StatusBar::SetPaneCaption(int index, const std::wstring& text)
{
    if (!Valid(index))
        return false;
    m_panes[index].caption = text;
    return true;
}

std::wstring StatusBar::GetPaneCaption(int index) const
{
    return Valid(index) ? m_panes[index].caption : std::wstring();
}

Rect StatusBar::GetPaneRect(int index) const
{
    if (!Valid(index))
        return {};
    int fixed = 0, stretching = 0;
    for (const auto& pane : m_panes) {
        if (pane.width < 0)
            ++stretching;
        else
            fixed += pane.width;
    }
    // When the fixed panes alone are wider than the bar, the stretching panes get 0 and the last
    // panes run past the right edge.
    const int spare = std::max(0, width() - fixed);
    int x = 0, seen = 0;
    for (int i = 0; i < GetPaneCount(); ++i) {
        int w = m_panes[i].width;
        if (w < 0) {
            // The stretching panes share the spare width; the last takes the odd pixels.
            ++seen;
            // With 400 spare pixels and three stretching panes, the first two get 133 each and the
            // last 400 - 266 = 134, so the widths add up exactly.
            w = seen == stretching ? spare - spare / stretching * (stretching - 1) : spare / stretching;
        }
        if (i == index)
            return {x, m_nBorder, x + w, std::max(m_nBorder, height())};
        x += w;
    }
    return {};
}

bool StatusBar::SetSliderRange(int index, int minimum, int maximum)
{
    if (!IsSliderPane(index) || maximum < minimum)
        return false;
    auto& pane = m_panes[index];
    pane.minimum = minimum;
    pane.maximum = maximum;
    // A narrower range pulls the position along: 80 in 0 to 100 becomes 50 when the maximum drops
    // to 50. This sends no notification.
    pane.position = std::clamp(pane.position, minimum, maximum);
    update();
    return true;
}

// Does not call m_notify, so a handler can set the position from inside a notification without
// being called again.
bool StatusBar::SetSliderPos(int index, int position)
{
    if (!IsSliderPane(index))
        return false;
    auto& pane = m_panes[index];
    pane.position = std::clamp(position, pane.minimum, pane.maximum);
    update();
    return true;
}

int StatusBar::GetSliderPos(int index) const
{
    return IsSliderPane(index) ? m_panes[index].position : 0;
}

void StatusBar::SetTextFont(const std::wstring& family, int pixelHeight)
{
    setFont(MakeFont(family, pixelHeight));
    Relayout();
}

void StatusBar::SetMinHeight(int height)
{
    m_nMinHeight = std::max(0, height);
    Relayout();
}

void StatusBar::SetColors(Color back, Color text)
{
    m_back = back;
    m_text = text;
    update();
}

void StatusBar::SetTopBorder(Color color, int thickness)
{
    m_border = color;
    m_nBorder = std::max(0, thickness);
    Relayout();
}

QSize StatusBar::sizeHint() const
{
    const int text = fontMetrics().height();
    // The minimum height includes the border: a text height of 15 and a border of 1 give 20 with a
    // minimum of 20, but 16 with a minimum of 10.
    return QSize(200, std::max(m_nMinHeight, text + m_nBorder));
}

// Needed after any change to the panes, font, minimum height or border. The height is fixed to the
// hint, so without this call a larger font would be cut off.
void StatusBar::Relayout()
{
    updateGeometry();
    setFixedHeight(sizeHint().height());
    update();
}

// The index must be a valid pane, as it is used unchecked below; the callers test for a slider
// first.
StatusBar::SliderParts StatusBar::PartsOf(int index) const
{
    SliderParts parts;
    const auto pane = GetPaneRect(index);
    // The buttons are squares, at most a fifth of the pane wide. A pane of 150 by 24 gets buttons
    // of 24, leaving a track of 102, with a thumb 8 wide and 18 high.
    const int side = std::min(pane.Height(), std::max(1, pane.Width() / 5));
    const int top = pane.top + (pane.Height() - side) / 2;
    parts.minus = {pane.left, top, pane.left + side, top + side};
    parts.plus = {pane.right - side, top, pane.right, top + side};
    parts.track = {parts.minus.right, pane.top, parts.plus.left, pane.bottom};
    const auto& p = m_panes[index];
    // During a drag the thumb follows the mouse while the stored position stays as it was.
    const int pos = m_nDragPane == index ? m_nDragPos : p.position;
    const int thumbWidth = std::max(3, side / 3);
    const int thumbHeight = std::max(3, side * 3 / 4);
    const int span = std::max(0, parts.track.Width() - thumbWidth);
    const int range = p.maximum - p.minimum;
    // The thumb's left edge travels over the track less its own width: with a span of 94 and a
    // range of 0 to 100, position 50 lies 47 pixels in. An empty range puts it at the start and
    // avoids dividing by zero.
    const int x = parts.track.left + (range > 0 ? span * (pos - p.minimum) / range : 0);
    const int ty = pane.top + (pane.Height() - thumbHeight) / 2;
    parts.thumb = {x, ty, x + thumbWidth, ty + thumbHeight};
    return parts;
}

// The inverse of the thumb placement in PartsOf; a change to one needs the matching change in the
// other.
int StatusBar::PositionAt(int index, int x) const
{
    const auto parts = PartsOf(index);
    const auto& p = m_panes[index];
    const int span = std::max(1, parts.track.Width() - parts.thumb.Width());
    const int range = p.maximum - p.minimum;
    // Half the thumb is taken off because x is read as the thumb's centre.
    const int offset = x - parts.track.left - parts.thumb.Width() / 2;
    // The nearest position, rounding half away from the track's start.
    const int pos = p.minimum + (offset * range * 2 + span) / (2 * span);
    return std::clamp(pos, p.minimum, p.maximum);
}

// Pane rectangles start below the top border, so a point on the border belongs to no pane.
int StatusBar::PaneAt(Point p) const
{
    for (int i = 0; i < GetPaneCount(); ++i) {
        if (GetPaneRect(i).Contains(p))
            return i;
    }
    return -1;
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(m_back));
    painter.setFont(font());
    const QColor text = ToQColor(m_text);
    for (int i = 0; i < GetPaneCount(); ++i) {
        const auto& pane = m_panes[i];
        const auto r = GetPaneRect(i);
        if (!pane.slider) {
            painter.setPen(text);
            const QRect box = ToQRect(r).adjusted(kTextPadding, 0, -kTextPadding, 0);
            // Text too long for its box is cut and ends in an ellipsis instead of running into the
            // next pane.
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(ToQString(pane.text), Qt::ElideRight, box.width()));
            continue;
        }
        const auto parts = PartsOf(i);
        QPen pen(text);
        pen.setWidth(std::max(1, parts.minus.Height() / 8));
        painter.setPen(pen);
        const auto glyph = [&](const Rect& box, bool plus) {
            const int cx = box.left + box.Width() / 2, cy = box.top + box.Height() / 2;
            const int arm = std::max(2, box.Width() / 4);
            painter.drawLine(cx - arm, cy, cx + arm, cy);
            if (plus)
                painter.drawLine(cx, cy - arm, cx, cy + arm);
        };
        glyph(parts.minus, false);
        glyph(parts.plus, true);
        const int mid = parts.track.top + parts.track.Height() / 2;
        // The track line comes before the thumb, which is drawn over it.
        painter.fillRect(QRect(parts.track.left, mid, parts.track.Width(), 1), text);
        painter.fillRect(ToQRect(parts.thumb), text);
    }
    if (m_border.IsValid() && m_nBorder > 0)
        painter.fillRect(0, 0, width(), m_nBorder, ToQColor(m_border));
}

void StatusBar::mousePressEvent(QMouseEvent* event)
{
    const Point at{int(event->position().x()), int(event->position().y())};
    const int index = PaneAt(at);
    if (event->button() != Qt::LeftButton || !IsSliderPane(index)) {
        Window::mousePressEvent(event);
        return;
    }
    const auto parts = PartsOf(index);
    // Stays -1 when the press starts a drag, which is reported on release. The thumb is tested
    // first, so it wins wherever it overlaps another part.
    int code = -1;
    if (parts.thumb.Contains(at)) {
        m_nDragPane = index;
        m_nDragPos = m_panes[index].position;
    } else if (at.x < parts.minus.right) {
        code = kScrollLineUp;
    } else if (at.x >= parts.plus.left) {
        code = kScrollLineDown;
    } else {
        code = at.x < parts.thumb.left ? kScrollPageUp : kScrollPageDown;
    }
    event->accept();
    if (code >= 0 && m_notify) {
        try {
            // Passes the unchanged position: the handler works out the step and calls
            // SetSliderPos. Exceptions are stopped here because Qt does not support them passing
            // through its event dispatch.
            m_notify(m_panes[index].id, code, m_panes[index].position);
        } catch (...) {
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
    }
}

void StatusBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_nDragPane < 0 || !IsSliderPane(m_nDragPane)) {
        Window::mouseMoveEvent(event);
        return;
    }
    // Only the drawn thumb moves; no notification goes out until the button is released.
    m_nDragPos = PositionAt(m_nDragPane, int(event->position().x()));
    update();
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_nDragPane < 0 || event->button() != Qt::LeftButton) {
        Window::mouseReleaseEvent(event);
        return;
    }
    const int index = m_nDragPane;
    // The drag ends before the handler runs, so a SetSliderPos made there shows at once. Without
    // such a call the thumb returns to its old position.
    m_nDragPane = -1;
    update();
    if (!IsSliderPane(index))
        return;
    // Computed from the release point, not from m_nDragPos, so movement since the last move event
    // counts.
    const int position = PositionAt(index, int(event->position().x()));
    if (m_notify) {
        try {
            m_notify(m_panes[index].id, kScrollThumbPosition, position);
        } catch (...) {
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
    }
}

bool StatusBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = PaneAt({help->pos().x(), help->pos().y()});
        if (Valid(index) && !m_panes[index].tooltip.empty())
            QToolTip::showText(help->globalPos(), LiteralText(ToQString(m_panes[index].tooltip)), this);
        else
            QToolTip::hideText();
        // Reported as handled in both cases, so the base class does not process the tooltip
        // request as well.
        return true;
    }
    return Window::event(event);
}

}  // namespace orvel::ui
