/*
 * Paints a push button entirely from stored colours and reports the mouse coming and going to its
 * parent. The setters only store colours and mark a state as having its own; paintEvent then picks
 * one set from the hover flag, isDown() and isEnabled(). OnMouseMove and OnMouseLeave change that
 * flag, message the parent and ask for a repaint. A colour set later shows at the next repaint.
 */
#include "uikit/mfcext/CHoverButton.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using orvel::ui::Color;
using orvel::ui::ToQColor;

namespace {

// Every other pixel around the rectangle, starting at its top-left corner.
QPolygon DottedFrame(const QRect& r)
{
    QPolygon points;
    if (r.width() < 1 || r.height() < 1)
        return points;
    int n = 0;
    auto add = [&](int x, int y) {
        // For a 3 by 3 rectangle the walk visits 8 pixels and keeps those numbered 0, 2, 4 and 6,
        // which are the four corners.
        if (n++ % 2 == 0)
            points << QPoint(x, y);
    };
    for (int x = r.left(); x <= r.right(); ++x)
        add(x, r.top());
    for (int y = r.top() + 1; y <= r.bottom(); ++y)
        add(r.right(), y);
    // On a rectangle one pixel high the bottom row is the top row, so the extra test keeps it from
    // being walked twice; the next loop does the same for width.
    for (int x = r.right() - 1; x >= r.left() && r.bottom() > r.top(); --x)
        add(x, r.bottom());
    for (int y = r.bottom() - 1; y > r.top() && r.right() > r.left(); --y)
        add(r.left(), y);
    return points;
}

}  // namespace

// A button is a dialog's default only when its owner says so: taking the
// focus does not make it one, so Enter where no control takes it stays the
// dialog's OK.
CHoverButton::CHoverButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
}

CHoverButton::~CHoverButton() = default;

void CHoverButton::SetColors(Color fill, Color border, Color text)
{
    m_normal = {fill, border, text};
}

void CHoverButton::SetColorsHover(Color fill, Color border, Color text)
{
    m_hover = {fill, border, text};
    m_bHoverSet = true;
}

void CHoverButton::SetColorsPushed(Color fill, Color border, Color text)
{
    m_pushed = {fill, border, text};
    m_bPushedSet = true;
}

void CHoverButton::SetColorsDisabled(Color fill, Color border, Color text)
{
    m_disabled = {fill, border, text};
    m_bDisabledSet = true;
}

void CHoverButton::SetColorsFocus(Color normal, Color hover, Color pushed)
{
    m_focusNormal = normal;
    m_focusHover = hover;
    m_focusPushed = pushed;
    m_bFocusSet = true;
}

void CHoverButton::paintEvent(QPaintEvent*)
{
    try {
        // First match wins; a state without colours of its own falls through.
        ColorSet colors = m_normal;
        Color focus = m_focusNormal;
        // Pushed colours need the mouse over the button too: held down with the space bar while
        // the mouse is elsewhere, it keeps its normal colours.
        if (m_bHovering && isDown() && m_bPushedSet) {
            colors = m_pushed;
            focus = m_focusPushed;
        } else if (!isEnabled() && m_bDisabledSet) {
            colors = m_disabled;
            focus = Color();
        } else if (m_bHovering && m_bHoverSet) {
            colors = m_hover;
            focus = m_focusHover;
        }

        QPainter painter(this);
        const QRect item = rect();
        painter.setBrush(ToQColor(colors.fill));
        painter.setPen(QPen(ToQColor(colors.border), 1));
        // A one-pixel pen draws one pixel past the given width and height, so an 80 by 24 button
        // passes 79 by 23 to keep its right and bottom borders visible.
        painter.drawRect(item.adjusted(0, 0, -1, -1));

        if (hasFocus() && m_bFocusSet) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(ToQColor(focus));
            painter.drawPoints(DottedFrame(item.adjusted(2, 2, -2, -2)));
        }

        painter.setPen(ToQColor(colors.text));
        painter.drawText(item, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    }
    ORVEL_CATCH_ALL()
}

void CHoverButton::OnMouseMove()
{
    // Both enter and move events come here; the flag lets only the first one through, so the
    // parent gets one enter message per visit.
    if (m_bHovering)
        return;
    // Set before the message goes out, so that a parent asking IsHovering() in its handler already
    // gets true.
    m_bHovering = true;
    orvel::ui::SendToParent(this, WM_ORVEL_HOVER_ENTER, 0, 0);
    update();
}

void CHoverButton::OnMouseLeave()
{
    if (!m_bHovering)
        return;
    m_bHovering = false;
    orvel::ui::SendToParent(this, WM_ORVEL_HOVER_LEAVE, 0, 0);
    update();
}

void CHoverButton::enterEvent(QEnterEvent* event)
{
    try {
        OnMouseMove();
    }
    ORVEL_CATCH_ALL()
    QPushButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event)
{
    try {
        OnMouseLeave();
    }
    ORVEL_CATCH_ALL()
    QPushButton::leaveEvent(event);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event)
{
    try {
        OnMouseMove();
    }
    ORVEL_CATCH_ALL()
    QPushButton::mouseMoveEvent(event);
}

// Enter clicks the focused button itself; the dialog's default button does not see it.
void CHoverButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
