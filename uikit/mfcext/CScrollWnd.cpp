/*
 * Keeps the scroll position in two child scroll bars and shifts the window's pixels to match. New
 * sizes and window resizes go through UpdateBars, which decides on the bars, sets their ranges and
 * places them. User input takes another path: a bar action becomes a scroll code for OnScroll, the
 * wheel becomes a distance, and both reach OnScrollBy, which clamps the target. Pixel shifts from
 * either path happen in ScrollToDevicePosition.
 */
#include "uikit/mfcext/CScrollWnd.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include "platform/log/OrvelLogger.h"

using orvel::ui::Point;
using orvel::ui::Size;

namespace {

// Multiplies in double, so the product cannot overflow int, and rounds to nearest with halves away
// from zero.
int MulDiv(int number, int numerator, int denominator)
{
    return int(std::llround(double(number) * double(numerator) / double(denominator)));
}

unsigned CodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return CScrollWnd::SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return CScrollWnd::SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return CScrollWnd::SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return CScrollWnd::SB_PAGEDOWN;
    case QAbstractSlider::SliderMove: return CScrollWnd::SB_THUMBTRACK;
    case QAbstractSlider::SliderToMinimum: return CScrollWnd::SB_TOP;
    case QAbstractSlider::SliderToMaximum: return CScrollWnd::SB_BOTTOM;
    default: return CScrollWnd::SB_ENDSCROLL;
    }
}

}  // namespace

CScrollWnd::CScrollWnd(QWidget* parent)
    : orvel::ui::Window(parent), m_barHorz(Qt::Horizontal, this), m_barVert(Qt::Vertical, this)
{
    // The explicit hide matters: bar presence is read from isHidden, which, unlike isVisible, does
    // not depend on whether the window itself is on screen.
    m_barHorz.hide();
    m_barVert.hide();
    // actionTriggered reports user actions, not setValue calls, so positions set by
    // ScrollToDevicePosition do not come back through this handler.
    QObject::connect(&m_barHorz, &QAbstractSlider::actionTriggered, this,
                     [this](int action) { OnBarAction(m_barHorz, action, false); });
    QObject::connect(&m_barVert, &QAbstractSlider::actionTriggered, this,
                     [this](int action) { OnBarAction(m_barVert, action, true); });
}

CScrollWnd::~CScrollWnd() = default;

void CScrollWnd::SetScrollSizes(const Size& total, Size page, Size line)
{
    try {
        m_totalDev = total;
        m_pageDev = page == m_sizeDefault ? Size{total.cx / 10, total.cy / 10} : page;
        // Uses the page size just settled above, so the order matters. A total of 800 x 2000 with
        // both defaults gives a page of 80 x 200 and a line of 8 x 20.
        m_lineDev = line == m_sizeDefault ? Size{m_pageDev.cx / 10, m_pageDev.cy / 10} : line;
        UpdateBars();
        if (isVisible())
            update();
    }
    ORVEL_CATCH_ALL()
}

Point CScrollWnd::GetScrollPosition() const
{
    return Point{m_barHorz.value(), m_barVert.value()};
}

int CScrollWnd::GetScrollLimit(const QScrollBar& bar) const
{
    // A hidden bar has limit 0, which pins its direction to position 0 in the clamps that use
    // this.
    return bar.isHidden() ? 0 : bar.maximum();
}

void CScrollWnd::ScrollToPosition(Point position)
{
    position.x = std::clamp(position.x, 0, std::max(0, GetScrollLimit(m_barHorz)));
    position.y = std::clamp(position.y, 0, std::max(0, GetScrollLimit(m_barVert)));
    ScrollToDevicePosition(position);
}

void CScrollWnd::ScrollToDevicePosition(Point position)
{
    const Point old = GetScrollPosition();
    m_barHorz.setValue(position.x);
    m_barVert.setValue(position.y);
    // Read back because setValue clamps to the range: from 100, a request for 500 with a maximum
    // of 300 ends at 300, and the content shifts by -200. Passing ClientRect to scroll keeps the
    // bars' own pixels in place.
    const Point now = GetScrollPosition();
    if (old != now)
        scroll(old.x - now.x, old.y - now.y, ClientRect());
}

QRect CScrollWnd::ClientRect() const
{
    const auto bars = GetScrollBarSizes();
    return QRect(0, 0, width() - (HasVerticalBar() ? bars.cx : 0), height() - (HasHorizontalBar() ? bars.cy : 0));
}

Size CScrollWnd::GetScrollBarSizes() const
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return Size{extent, extent};
}

// The size with no bar shown; true when there is room for the bars.
bool CScrollWnd::GetTrueClientSize(Size& size, Size& sizeSb) const
{
    size = Size{width(), height()};
    sizeSb = GetScrollBarSizes();
    return sizeSb.cx < size.cx && sizeSb.cy < size.cy;
}

// Takes the client size without bars and works out which bars are needed, how far each direction
// can scroll, and the current position pulled into that range. With insideClient set, a bar takes
// room from the other direction, whose range grows by the bar's thickness.
void CScrollWnd::GetScrollBarState(Size client, bool& needHorz, bool& needVert, Size& range, Point& move,
                                   bool insideClient) const
{
    const Size sizeSb = GetScrollBarSizes();
    range = Size{m_totalDev.cx - client.cx, m_totalDev.cy - client.cy};
    move = GetScrollPosition();

    needHorz = false;
    // The switch is read here, so a change takes effect at the next SetScrollSizes or resize.
    if (!m_bHorzScrollbarEnabled) {
        move.x = 0;
    } else {
        needHorz = range.cx > 0;
        if (!needHorz)
            move.x = 0;
        else if (insideClient)
            range.cy += sizeSb.cy;
    }
    needVert = range.cy > 0;
    if (!needVert)
        move.y = 0;
    else if (insideClient)
        range.cx += sizeSb.cx;

    // The vertical bar may have made the width too small. With 16-pixel bars, a 300 x 200 client
    // and a 290 x 500 total, range.cx goes from -10 to 6, so a horizontal bar is needed too and
    // range.cy goes from 300 to 316.
    if (needVert && !needHorz && range.cx > 0) {
        range.cy += sizeSb.cy;
        needHorz = m_bHorzScrollbarEnabled;
    }
    if (range.cx > 0 && move.x >= range.cx)
        move.x = range.cx;
    if (range.cy > 0 && move.y >= range.cy)
        move.y = range.cy;
}

void CScrollWnd::UpdateBars()
{
    // Changing the bars may cause another resize, which must not start a nested update. An early
    // return added below has to clear the flag, or later updates would do nothing.
    if (m_bInsideUpdate)
        return;
    m_bInsideUpdate = true;

    Size client, sizeSb;
    if (!GetTrueClientSize(client, sizeSb)) {
        // Too small for bars, so both go; a window with no area yet keeps its bars as they are.
        if (client.cx > 0 && client.cy > 0) {
            m_barHorz.hide();
            m_barVert.hide();
        }
        m_bInsideUpdate = false;
        return;
    }
    bool needHorz = false, needVert = false;
    Size range;
    Point move;
    GetScrollBarState(client, needHorz, needVert, range, move, true);
    if (needHorz)
        client.cy -= sizeSb.cy;
    if (needVert)
        client.cx -= sizeSb.cx;

    // The ranges first, so that the position to move to is within them.
    auto setBar = [](QScrollBar& bar, bool needed, int total, int page) {
        bar.setHidden(!needed);
        if (needed) {
            // The last position puts the content's end at the client's edge: a total of 1000 with
            // a page of 300 scrolls from 0 to 700.
            bar.setRange(0, std::max(0, total - page));
            bar.setPageStep(std::max(1, page));
        } else {
            bar.setRange(0, 0);
        }
    };
    const Point old = GetScrollPosition();
    {
        // setRange can change the value and emit valueChanged. Signals stay blocked until both
        // bars have their new ranges and the old position, as far as it still fits.
        const QSignalBlocker blockHorz(m_barHorz), blockVert(m_barVert);
        setBar(m_barHorz, needHorz, m_totalDev.cx, client.cx);
        setBar(m_barVert, needVert, m_totalDev.cy, client.cy);
        m_barHorz.setSingleStep(std::max(1, m_lineDev.cx));
        m_barVert.setSingleStep(std::max(1, m_lineDev.cy));
        m_barHorz.setValue(old.x);
        m_barVert.setValue(old.y);
    }
    ScrollToDevicePosition(move);
    // Needs the final hidden states, since each bar is shortened only when the other is shown.
    PlaceBars();
    m_bInsideUpdate = false;
}

void CScrollWnd::PlaceBars()
{
    const auto sizeSb = GetScrollBarSizes();
    const bool horz = HasHorizontalBar(), vert = HasVerticalBar();
    // With both bars the corner stays free: in a 400 x 300 window with 16-pixel bars, the vertical
    // one is 284 high and the horizontal one 384 wide.
    m_barVert.setGeometry(width() - sizeSb.cx, 0, sizeSb.cx, height() - (horz ? sizeSb.cy : 0));
    m_barHorz.setGeometry(0, height() - sizeSb.cy, width() - (vert ? sizeSb.cx : 0), sizeSb.cy);
}

// Turns the two packed codes into a target per direction and hands the difference to OnScrollBy.
// With doScroll false nothing moves, and the result tells whether it would. `position` counts only
// for SB_THUMBTRACK; codes without a case, 0xFF among them, leave their direction alone.
bool CScrollWnd::OnScroll(unsigned scrollCode, unsigned position, bool doScroll)
{
    try {
        const Point current = GetScrollPosition();
        auto next = [&](unsigned code, int value, int line, int page) {
            switch (code) {
            case SB_TOP: return 0;
            // Deliberately beyond the end; OnScrollBy cuts it to the bar's limit.
            case SB_BOTTOM: return INT_MAX;
            case SB_LINEUP: return value - line;
            case SB_LINEDOWN: return value + line;
            case SB_PAGEUP: return value - page;
            case SB_PAGEDOWN: return value + page;
            case SB_THUMBTRACK: return int(position);
            default: return value;
            }
        };
        const int x = next(scrollCode & 0xFF, current.x, m_lineDev.cx, m_pageDev.cx);
        const int y = next(scrollCode >> 8 & 0xFF, current.y, m_lineDev.cy, m_pageDev.cy);
        const bool result = OnScrollBy(Size{x - current.x, y - current.y}, doScroll);
        if (result && doScroll)
            update();
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool CScrollWnd::OnScrollBy(Size scroll, bool doScroll)
{
    try {
        const Point current = GetScrollPosition();
        // A direction without a bar does not move.
        if (!HasVerticalBar() || !m_barVert.isEnabled())
            scroll.cy = 0;
        if (!HasHorizontalBar() || !m_barHorz.isEnabled())
            scroll.cx = 0;
        const auto clampTo = [](long long value, int limit) { return int(std::clamp<long long>(value, 0, std::max(0, limit))); };
        // The sum is taken in long long, as a large distance added to the current position could
        // overflow int.
        const Point target{clampTo((long long)current.x + scroll.cx, GetScrollLimit(m_barHorz)),
                           clampTo((long long)current.y + scroll.cy, GetScrollLimit(m_barVert))};
        // At the end of the range this is false, which lets DoMouseWheel report that nothing
        // moved.
        if (target == current)
            return false;
        if (doScroll)
            ScrollToDevicePosition(target);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

unsigned CScrollWnd::GetWheelScrollLines() const
{
    const int lines = QApplication::wheelScrollLines();
    // A positive int cannot equal kWheelPageScroll, so page scrolling happens only when an
    // override returns that value.
    return lines > 0 ? unsigned(lines) : 3u;
}

bool CScrollWnd::DoMouseWheel(int delta)
{
    const bool vert = HasVerticalBar(), horz = HasHorizontalBar();
    if (!vert && !horz)
        return false;
    const unsigned lines = GetWheelScrollLines();
    const bool pageScroll = lines == kWheelPageScroll;
    // A positive delta scrolls towards the top. One notch of 120 at 3 lines gives -3, which with a
    // 20-pixel line is -60 pixels; -120 gives 60 down.
    const int displacement = pageScroll ? 0 : MulDiv(-delta, int(lines), 120);
    Size amount;
    // The wheel moves the horizontal direction only when there is no vertical bar.
    if (vert) {
        amount.cy = pageScroll ? (delta > 0 ? -m_pageDev.cy : m_pageDev.cy)
                               : std::min(displacement * m_lineDev.cy, m_pageDev.cy);
    } else {
        amount.cx = pageScroll ? (delta > 0 ? -m_pageDev.cx : m_pageDev.cx)
                               : std::min(displacement * m_lineDev.cx, m_pageDev.cx);
    }
    const bool scrolled = OnScrollBy(amount, true);
    if (scrolled)
        update();
    return scrolled;
}

void CScrollWnd::wheelEvent(QWheelEvent* event)
{
    try {
        // Shift and Ctrl with the wheel belong to someone else (zoom, for one).
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        // An ignored wheel event goes on to the parent widget, so an outer scroller can take over
        // once this one is at its end.
        if (DoMouseWheel(event->angleDelta().y()))
            event->accept();
        else
            event->ignore();
    }
    ORVEL_CATCH_ALL()
}

void CScrollWnd::resizeEvent(QResizeEvent* event)
{
    orvel::ui::Window::resizeEvent(event);
    try {
        UpdateBars();
    }
    ORVEL_CATCH_ALL()
}

void CScrollWnd::OnBarAction(QScrollBar& bar, int action, bool vertical)
{
    try {
        // The bar has moved its slider by its own rule; ours replaces it.
        const int requested = bar.sliderPosition();
        // The requested position is saved above, before this puts the slider back to the value
        // still in force.
        bar.setSliderPosition(bar.value());
        const unsigned code = CodeOf(action);
        // The other direction's byte is 0xFF: line down on the vertical bar gives 0x01FF, a thumb
        // drag on the horizontal one 0xFF05.
        OnScroll(vertical ? (0xFFu | code << 8) : (code | 0xFF00u), unsigned(requested), true);
        // Qt copies the slider position into the value after this signal, so the two must agree or
        // the bar would leave the position chosen here.
        bar.setSliderPosition(bar.value());
    }
    ORVEL_CATCH_ALL()
}
