/*
 * Adds a button to a line edit by reserving a right text margin and painting over that strip after
 * the edit has painted itself. The browse mode decides whether the button exists, and
 * BrowseButtonRect is the one source of its place for painting and for the mouse handlers. A press
 * on it is kept from the edit, and a release on it calls OnBrowse, which a derived class
 * overrides. The cue is shown through the edit's placeholder text, switched as the focus comes and
 * goes.
 */
#include "uikit/controls/CEditBrowseBase.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>

#include "platform/log/OrvelLogger.h"

CEditBrowseBase::CEditBrowseBase(QWidget* parent) : orvel::ui::WindowOf<QLineEdit>(parent)
{
    // Without tracking, Qt reports moves only while a mouse button is held, and the hover state
    // would not follow the cursor.
    setMouseTracking(true);
}

CEditBrowseBase::~CEditBrowseBase() = default;

void CEditBrowseBase::EnableBrowseButton(bool enable)
{
    SetBrowseMode(enable ? kBrowseModeCustom : kBrowseModeNone);
}

void CEditBrowseBase::SetBrowseMode(int mode)
{
    m_nBrowseMode = mode;
    UpdateMargins();
    update();
}

void CEditBrowseBase::SetBrowseButtonWidth(int width)
{
    m_nBrowseButtonWidth = width;
    UpdateMargins();
    update();
}

void CEditBrowseBase::SetBrowseButtonImage(const QImage& image)
{
    m_image = image;
    update();
}

void CEditBrowseBase::UpdateMargins()
{
    // Keeps the text and caret from running under the button; the margin goes back to 0 with the
    // button.
    setTextMargins(0, 0, IsBrowseButtonEnabled() ? m_nBrowseButtonWidth : 0, 0);
}

QRect CEditBrowseBase::BrowseButtonRect() const
{
    // An empty rectangle contains no point, so the mouse handlers need no test of their own for
    // the mode.
    if (!IsBrowseButtonEnabled())
        return {};
    // Inside the frame the style draws (its inner lines included), at the right edge.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const auto inner = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Uses left + width because QRect::right() is one pixel less. With inner starting at 2 and 196
    // wide, a 20 wide button starts at 178 and its last column is 197.
    return QRect(inner.left() + inner.width() - m_nBrowseButtonWidth, inner.top(), m_nBrowseButtonWidth,
                 inner.height());
}

void CEditBrowseBase::OnDrawBrowseButton(QPainter& painter, const QRect& rect, bool, bool)
{
    painter.fillRect(rect, palette().button());
}

void CEditBrowseBase::DrawBrowseImage(QPainter& painter, const QRect& rect, const QColor& back) const
{
    if (m_image.isNull())
        return;
    painter.fillRect(rect, back);
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    // An image larger than the rectangle is not scaled down. For a rectangle at 178, 20 wide, and
    // a 16 wide image, x is (178 + 198) / 2 - 8 = 180, which leaves 2 pixels on each side.
    painter.drawImage(
        QPoint((rect.left() + right) / 2 - m_image.width() / 2, (rect.top() + bottom) / 2 - m_image.height() / 2),
        m_image);
}

void CEditBrowseBase::paintEvent(QPaintEvent* event)
{
    // The edit paints first, as its own background would otherwise cover the button.
    QLineEdit::paintEvent(event);
    try {
        if (!IsBrowseButtonEnabled())
            return;
        QPainter painter(this);
        OnDrawBrowseButton(painter, BrowseButtonRect(), m_bButtonPressed, m_bButtonHot);
        // The frame, inner lines included, is drawn again where the button's fill covered it.
        const QRect button = BrowseButtonRect();
        // The clip limits the second frame to the button's side, leaving the text already painted
        // to its left untouched.
        painter.setClipRect(QRect(button.left(), 0, width() - button.left(), height()));
        QStyleOptionFrame option;
        initStyleOption(&option);
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);
    }
    ORVEL_CATCH_ALL()
}

void CEditBrowseBase::mousePressEvent(QMouseEvent* event)
{
    // The edit never sees this press, so it neither moves the caret nor starts a selection.
    if (event->button() == Qt::LeftButton && BrowseButtonRect().contains(event->position().toPoint())) {
        m_bButtonPressed = true;
        update();
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void CEditBrowseBase::mouseMoveEvent(QMouseEvent* event)
{
    const bool hot = BrowseButtonRect().contains(event->position().toPoint());
    if (hot != m_bButtonHot) {
        m_bButtonHot = hot;
        setCursor(hot ? Qt::ArrowCursor : Qt::IBeamCursor);
        update();
    }
    // While the button is held, moves are kept from the edit too, or dragging off the button could
    // select text.
    if (m_bButtonPressed) {
        event->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

// The button acts when the press and the release are both on it.
void CEditBrowseBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bButtonPressed) {
        // Cleared before OnBrowse runs, and also when the release is elsewhere, which is how a
        // press is called off.
        m_bButtonPressed = false;
        update();
        event->accept();
        try {
            if (BrowseButtonRect().contains(event->position().toPoint()))
                OnBrowse();
        }
        ORVEL_CATCH_ALL()
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CEditBrowseBase::SetCueBanner(const QString& cue, bool showWhenFocused)
{
    m_strCue = cue;
    m_bCueWhenFocused = showWhenFocused;
    ShowCue(hasFocus());
}

void CEditBrowseBase::ShowCue(bool focused)
{
    // Qt shows a placeholder only in an empty edit, so just the focus has to be handled here.
    setPlaceholderText(focused && !m_bCueWhenFocused ? QString() : m_strCue);
}

void CEditBrowseBase::focusInEvent(QFocusEvent* event)
{
    ShowCue(true);
    QLineEdit::focusInEvent(event);
}

void CEditBrowseBase::focusOutEvent(QFocusEvent* event)
{
    ShowCue(false);
    QLineEdit::focusOutEvent(event);
}

void CEditBrowseBase::leaveEvent(QEvent* event)
{
    // No move event arrives once the mouse is outside, so the hover state is dropped here.
    if (m_bButtonHot) {
        m_bButtonHot = false;
        update();
    }
    QLineEdit::leaveEvent(event);
}
