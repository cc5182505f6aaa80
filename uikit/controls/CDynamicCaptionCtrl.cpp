/*
 * Lays out, paints and handles the mouse for a bar that holds a title area, a caption text and
 * several groups of items. Items land in the base class's m_items; the DPI-scaled sizes feed
 * UpdateItemRects, which sets the rectangles that painting, hit testing and the caption's right
 * edge all read. The base class drives the rest: it calls the drawing overrides from its paint
 * path and the mouse overrides with client points, after storing the global cursor position in
 * m_cursorPos for dragging. Adding an item does not lay it out, so RecalcLayout or UpdateControl
 * has to follow.
 */
#include "uikit/controls/CDynamicCaptionCtrl.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Painting.h"
#include "platform/ui/QtText.h"

using orvel::ui::Point;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

// A failed title font, for instance, gives "CDynamicCaptionCtrl::DrawTitle - invalid pTextFormat".
void LogFailure(const std::string& operation, const char* reason)
{
    orvel::log::Write(orvel::log::Error, "CDynamicCaptionCtrl::" + operation + " - " + reason);
}

QRectF ToQRectF(const Rect& r)
{
    return QRectF(r.left, r.top, r.Width(), r.Height());
}

// Logs the first failure of a run of failures.
void LogOnce(bool& logged, const char* operation)
{
    // A font that cannot be made would fail again on each repaint, and without the flag each of
    // them would add a log line. The caller clears its flag after a success, so a later run of
    // failures is reported again.
    if (!logged)
        LogFailure(operation, "invalid pTextFormat");
    logged = true;
}

}  // namespace

CDynamicCaptionCtrl::CDynamicCaptionCtrl(QWidget* parent) : CDynamicD2DCtrl(parent)
{
    orvel::ui::SetWindowClass(this, kWindowClass);
}

CDynamicCaptionCtrl::~CDynamicCaptionCtrl() = default;

// The base call sets the DPI and, through the virtual UpdateDpiAwareData, already fills this
// class's scaled sizes. The title colour is set here on attaching, so a colour of one's own has to
// be given afterwards.
void CDynamicCaptionCtrl::PreSubclassWindow()
{
    CDynamicD2DCtrl::PreSubclassWindow();
    m_clrTitleBrush = orvel::ui::ColorFromRef(0x1A1A1A);
}

// Each scaled value is derived afresh from its 96 DPI original, so rounding does not build up over
// repeated DPI changes. A title font of 22 becomes 33 at 144 DPI. Any change to an original needs
// this call before it shows.
void CDynamicCaptionCtrl::UpdateDpiAwareData()
{
    CDynamicD2DCtrl::UpdateDpiAwareData();
    m_fDpiAwareTitleFontSize = ScaledF(m_fTitleFontSize);
    m_fDpiAwareCaptionFontSize = ScaledF(m_fCaptionFontSize);
    m_nDpiAwareCaptionSpacing = Scaled(m_nCaptionSpacing);
    m_nDpiAwareCaptionRightUnit = Scaled(m_nCaptionRightUnit);
    m_nDpiAwareBackButtonMargin = Scaled(m_nBackButtonMargin);
    m_nDpiAwareWindowButtonRightMargin = Scaled(m_nWindowButtonRightMargin);
    m_nDpiAwareWindowButtonTopMargin = Scaled(m_nWindowButtonTopMargin);
    m_nDpiAwareToolbarRightMargin = Scaled(m_nToolbarRightMargin);
    m_nDpiAwareToolbarBottomMargin = Scaled(m_nToolbarBottomMargin);
}

// Common path of the button adders; operation only names the caller in the log. False means there
// is no window or an image could not be loaded, and then no item is added.
bool CDynamicCaptionCtrl::AddCaptionButton(const char* operation, unsigned id, const Size& gaps, unsigned image96,
                                           unsigned image120, unsigned image144, unsigned imageAbove144,
                                           DynamicMenuItemContext context, bool visible)
{
    if (!HasWindow()) {
        LogFailure(operation, "invalid window");
        return false;
    }
    return AddButton(id, gaps, image96, image120, image144, imageAbove144, context, visible);
}

bool CDynamicCaptionCtrl::AddBackButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove)
{
    return AddCaptionButton("AddBackButton", id, {12, 10}, i96, i120, i144, iAbove, DMIC_BACK_BUTTON, true);
}

bool CDynamicCaptionCtrl::AddSelectButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove)
{
    return AddCaptionButton("AddSelectButton", id, {5, 5}, i96, i120, i144, iAbove, DMIC_SELECT_BUTTON, true);
}

bool CDynamicCaptionCtrl::AddToolbarButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove,
                                           bool visible)
{
    return AddCaptionButton("AddToolbarButton", id, {5, 5}, i96, i120, i144, iAbove, DMIC_TOOLBAR_BUTTON, visible);
}

// With four zero ids no image slot is filled, so ImageForDpi returns null and the button is
// measured and drawn from the string that AddButton loads under the same id.
bool CDynamicCaptionCtrl::AddToolbarButton(unsigned id, bool visible)
{
    return AddCaptionButton("AddToolbarButton", id, {5, 5}, 0, 0, 0, 0, DMIC_TOOLBAR_BUTTON, visible);
}

bool CDynamicCaptionCtrl::AddCloseButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove)
{
    return AddCaptionButton("AddCloseButton", id, {0, 0}, i96, i120, i144, iAbove, DMIC_CLOSE_BUTTON, true);
}

bool CDynamicCaptionCtrl::AddMaximizeButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove)
{
    return AddCaptionButton("AddMaximizeButton", id, {0, 0}, i96, i120, i144, iAbove, DMIC_MAXIMIZE_BUTTON, true);
}

// Starts hidden because it is laid out on the same place as the maximize button; ShowItem is the
// way to swap the two.
bool CDynamicCaptionCtrl::AddRestoreButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove)
{
    return AddCaptionButton("AddRestoreButton", id, {0, 0}, i96, i120, i144, iAbove, DMIC_RESTORE_BUTTON, false);
}

bool CDynamicCaptionCtrl::AddMinimizeButton(unsigned id, unsigned i96, unsigned i120, unsigned i144, unsigned iAbove)
{
    return AddCaptionButton("AddMinimizeButton", id, {0, 0}, i96, i120, i144, iAbove, DMIC_MINIMIZE_BUTTON, true);
}

void CDynamicCaptionCtrl::AddToolbarSeparator(bool visible)
{
    if (!HasWindow()) {
        LogFailure("AddToolbarSeparator", "invalid window");
        return;
    }
    AddSeparator({10, 10}, DMIC_TOOLBAR_SEPARATOR, visible);
}

// Without a window the text is dropped, not kept for later. With redraw false it is stored and
// appears at the next paint.
void CDynamicCaptionCtrl::SetTitleText(const std::wstring& text, bool redraw)
{
    if (!HasWindow()) {
        LogFailure("SetTitleText", "invalid window");
        return;
    }
    m_strTitleText = text;
    if (redraw)
        update();
}

void CDynamicCaptionCtrl::SetCaptionText(const std::wstring& text, bool redraw)
{
    if (!HasWindow()) {
        LogFailure("SetCaptionText", "invalid window");
        return;
    }
    m_strCaptionText = text;
    if (redraw)
        update();
}

// The size is in 96 DPI units and must go through UpdateDpiAwareData, since DrawTitle reads only
// the scaled copy. Item rectangles do not depend on this font, so a repaint is enough.
void CDynamicCaptionCtrl::SetTitleFontSize(float size, bool redraw)
{
    if (!HasWindow()) {
        LogFailure("SetTitleFontSize", "invalid window");
        return;
    }
    m_fTitleFontSize = size;
    UpdateDpiAwareData();
    if (redraw)
        update();
}

void CDynamicCaptionCtrl::SetCaptionFontSize(float size, bool redraw)
{
    if (!HasWindow()) {
        LogFailure("SetCaptionFontSize", "invalid window");
        return;
    }
    m_fCaptionFontSize = size;
    UpdateDpiAwareData();
    if (redraw)
        update();
}

void CDynamicCaptionCtrl::SetTitleBackColor(orvel::ui::Color color, bool redraw)
{
    if (!HasWindow()) {
        LogFailure("SetTitleBackColor", "invalid window");
        return;
    }
    m_clrTitleBrush = color;
    if (redraw)
        update();
}

// Swaps the select button for the whole toolbar, overriding the visibility each of these items was
// added with. No new layout is needed: UpdateItemRects places hidden items too, so their
// rectangles are already right when they appear. Back and window buttons are left alone.
void CDynamicCaptionCtrl::SetSelectMode(bool on)
{
    if (!HasWindow()) {
        LogFailure("SetSelectMode", "invalid window");
        return;
    }
    m_bSelectMode = on;
    for (const auto& item : m_items) {
        if (item->m_context == DMIC_SELECT_BUTTON)
            item->m_bVisible = !on;
        else if (item->m_context == DMIC_TOOLBAR_BUTTON || item->m_context == DMIC_TOOLBAR_SEPARATOR)
            item->m_bVisible = on;
    }
    update();
}

// The QPointer turns null when the chosen window is destroyed, after which the main window is used
// again. Callers still check the result for null.
QWidget* CDynamicCaptionCtrl::GetSiteWindow() const
{
    if (m_pSiteWindow)
        return m_pSiteWindow.data();
    return orvel::ui::GetMainWindow();
}

void CDynamicCaptionCtrl::RecalcLayout()
{
    try {
        if (!HasWindow()) {
            LogFailure("RecalcLayout", "invalid window");
            return;
        }
        // The bar is resized before the items are placed, because UpdateItemRects measures from
        // the client rectangle. A control without a parent keeps its present geometry.
        if (auto* parent = parentWidget())
            setGeometry(0, 0, parent->rect().width(), GetDpiAwareCaptionHeight());
        UpdateItemRects();
        InvalidateIfVisible();
    }
    ORVEL_CATCH_ALL()
}

// Follows the side menu's width, collapsed or not, so it changes with SetCollapsed and
// SetMenuWidth without any state of its own.
Rect CDynamicCaptionCtrl::GetTitleRect() const
{
    const int width = IsCollapsed() ? GetDpiAwareCollapsedMenuWIdth() : GetDpiAwareMenuWidth();
    return {0, 0, width, GetDpiAwareCaptionHeight()};
}

// In select mode the caption text also ends a caption spacing before the
// toolbar, which would otherwise be drawn over it.
Rect CDynamicCaptionCtrl::GetCaptionTextRect(const Rect& title) const
{
    const auto client = ClientRect();
    // At 96 DPI with a 32 pixel icon and a client width of 1000 this gives 1000 - 4 * 5 - 32 =
    // 948.
    int right = client.right - 4 * m_nDpiAwareCaptionRightUnit - GetDpiAwareLargeIconSize();
    if (m_bSelectMode) {
        for (const auto& item : m_items) {
            // Reads rectangles set by UpdateItemRects, so the layout must be current. With the
            // leftmost visible toolbar item at 933 and a spacing of 20, the text ends at 913
            // instead of 948.
            const bool toolbar = item->m_context == DMIC_TOOLBAR_BUTTON || item->m_context == DMIC_TOOLBAR_SEPARATOR;
            if (toolbar && item->m_bVisible)
                right = std::min(right, item->m_rect.left - m_nDpiAwareCaptionSpacing);
        }
    }
    return {title.right + m_nDpiAwareCaptionSpacing, client.top, right, title.bottom};
}

// A text button is as wide as its text (at least an icon wide) and an icon high.
orvel::ui::Size CDynamicCaptionCtrl::ItemContentSize(const CDynamicMenuItem& item) const
{
    const int icon = GetDpiAwareLargeIconSize();
    // An image wins over text and counts in its own pixels, unscaled, since each DPI band has its
    // own image.
    if (const auto* image = ImageForDpi(item))
        return {image->width(), image->height()};
    if (item.IsButton() && !item.m_strText.empty()) {
        if (auto format = orvel::ui::TextFormat::Create(GetFontFamilyName(), GetDpiAwareButtonFontSize())) {
            // Measured with the same font that DrawButton uses; a different one would make the
            // rectangle too narrow or too wide for the text. Rounding up keeps the last fraction
            // of a pixel: 70.2 becomes 71.
            const auto width = QFontMetricsF(format->Font()).horizontalAdvance(orvel::ui::ToQString(item.m_strText));
            return {std::max(icon, int(std::ceil(width))), icon};
        }
    }
    // Separators, buttons with neither image nor text, and a font that cannot be made all count as
    // one square icon.
    return {icon, icon};
}

// Places items by context. Only toolbar items depend on the order of m_items: rt moves left past
// each of them, so the first one added stands rightmost. Visibility is not looked at, so a hidden
// toolbar item keeps its place.
void CDynamicCaptionCtrl::UpdateItemRects()
{
    const auto c = ClientRect();
    const int rw = c.right - m_nDpiAwareWindowButtonRightMargin;
    const int tw = c.top + m_nDpiAwareWindowButtonTopMargin;
    const int bt = c.bottom - m_nDpiAwareToolbarBottomMargin;
    int rt = c.right - m_nDpiAwareToolbarRightMargin;
    for (const auto& item : m_items) {
        const auto content = ItemContentSize(*item);
        const int w = content.cx, h = content.cy;
        const auto gaps = item->m_gaps;
        auto& r = item->m_rect;
        switch (item->m_context) {
        case DMIC_BACK_BUTTON:
            r.left = c.left;
            r.right = c.left + w + 2 * Scaled(gaps.cy);
            // Centres the content vertically and then widens it by the margin on both sides. With
            // a client height of 80, an image 32 high and a margin of 5, top is 40 - 16 - 5 = 19
            // and bottom is 19 + 32 + 10 = 61.
            r.top = c.top + (c.Height() / 2 - h / 2) - m_nDpiAwareBackButtonMargin;
            r.bottom = r.top + h + 2 * m_nDpiAwareBackButtonMargin;
            break;
        case DMIC_SELECT_BUTTON:
            // The select button takes the first toolbar place; the two never show together.
            r = {c.right - m_nDpiAwareToolbarRightMargin - 2 * gaps.cx - w, bt - 2 * gaps.cy - h,
                 c.right - m_nDpiAwareToolbarRightMargin, bt};
            break;
        case DMIC_TOOLBAR_BUTTON:
            // With a client width of 1000 and a right margin of 5, rt starts at 995. A 32 pixel
            // image with gaps of 5 gets 953 to 995, and the next item ends at 953.
            r = {rt - 2 * gaps.cx - w, bt - 2 * gaps.cy - h, rt, bt};
            rt = r.left;
            break;
        case DMIC_TOOLBAR_SEPARATOR:
            // A separator has no content width, only its two gaps: after the button above it takes
            // 933 to 953.
            r = {rt - 2 * gaps.cx, bt - 2 * gaps.cy - h, rt, bt};
            rt = r.left;
            break;
        case DMIC_CLOSE_BUTTON:
            // The window buttons stand in fixed places counted in multiples of their own width, so
            // they meet edge to edge only when their images are equally wide. With rw at 998 and a
            // width of 32, close takes 966 to 998, maximize or restore 934 to 966, and minimize
            // 902 to 934.
            r = {rw - w, tw, rw, tw + h};
            break;
        case DMIC_MAXIMIZE_BUTTON:
        case DMIC_RESTORE_BUTTON:
            r = {rw - 2 * w, tw, rw - w, tw + h};
            break;
        case DMIC_MINIMIZE_BUTTON:
            r = {rw - 3 * w, tw, rw - 2 * w, tw + h};
            break;
        default:
            break;
        }
    }
}

// Runs before the items are drawn, so buttons lie on top of the title colour and both texts.
void CDynamicCaptionCtrl::DrawBackground(QPainter* target)
{
    if (!target || !HasWindow())
        return;
    CDynamicD2DCtrl::DrawBackground(target);
    const auto title = GetTitleRect();
    // The invalid colour means no separate title fill, and the bar's back colour shows through.
    if (m_clrTitleBrush != orvel::ui::kInvalidColor)
        target->fillRect(ToQRectF(title), orvel::ui::ToQColor(m_clrTitleBrush));
    DrawCaption(target, title);
    // A collapsed title area is left without its text, while the caption text is drawn either way.
    if (!IsCollapsed())
        DrawTitle(target, title);
}

void CDynamicCaptionCtrl::DrawTitle(QPainter* target, const Rect& title)
{
    auto box = title;
    // Leaves room on the left for the back button: at 96 DPI the text starts at 32 + 2 * 20 = 72,
    // while a back button with a 32 pixel image ends at 32 + 2 * 10 = 52.
    box.left += GetDpiAwareLargeIconSize() + 2 * m_nDpiAwareCaptionSpacing;
    auto format = orvel::ui::TextFormat::Create(GetFontFamilyName(), m_fDpiAwareTitleFontSize);
    if (!format) {
        LogOnce(m_bTitleFormatLogged, "DrawTitle");
        return;
    }
    m_bTitleFormatLogged = false;
    format->SetParagraphAlignment(orvel::ui::ParagraphAlignment::Center);
    format->SetTextAlignment(orvel::ui::TextAlignment::Leading);
    orvel::ui::DrawTextInBox(*target, m_strTitleText, ToQRectF(box), *format, orvel::ui::ToQColor(GetTextBrush()));
}

void CDynamicCaptionCtrl::DrawCaption(QPainter* target, const Rect& title)
{
    const auto box = GetCaptionTextRect(title);
    auto format = orvel::ui::TextFormat::Create(GetFontFamilyName(), m_fDpiAwareCaptionFontSize);
    if (!format) {
        LogOnce(m_bCaptionFormatLogged, "DrawCaption");
        return;
    }
    m_bCaptionFormatLogged = false;
    // Together with NoWrap this keeps a long caption on one line and cuts it between characters at
    // the right edge of its box.
    format->SetTrimming({orvel::ui::TrimmingGranularity::Character, 0, 0});
    format->SetParagraphAlignment(orvel::ui::ParagraphAlignment::Center);
    format->SetWordWrapping(orvel::ui::WordWrapping::NoWrap);
    orvel::ui::DrawTextInBox(*target, m_strCaptionText, ToQRectF(box), *format, orvel::ui::ToQColor(GetTextBrush()));
}

void CDynamicCaptionCtrl::DrawButton(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item)
{
    const auto& r = item->m_rect;
    if (const auto* image = ImageForDpi(*item)) {
        // Centred in its rectangle, which holds the gaps around it (scaled or not, by the item's row).
        target->save();
        target->setRenderHint(QPainter::SmoothPixmapTransform);
        // Disabled items are drawn at half opacity. The save and restore around this keep the
        // opacity and render hint from reaching the items drawn next.
        target->setOpacity(item->m_bEnabled ? 1.0 : 0.5);
        target->drawImage(QPointF(r.left + (r.Width() - image->width()) / 2, r.top + (r.Height() - image->height()) / 2),
                          *image);
        target->restore();
        return;
    }
    if (item->m_strText.empty())
        return;
    auto format = orvel::ui::TextFormat::Create(GetFontFamilyName(), GetDpiAwareButtonFontSize());
    if (!format) {
        LogOnce(m_bButtonFormatLogged, "DrawButton");
        return;
    }
    m_bButtonFormatLogged = false;
    format->SetParagraphAlignment(orvel::ui::ParagraphAlignment::Center);
    format->SetTextAlignment(orvel::ui::TextAlignment::Center);
    format->SetWordWrapping(orvel::ui::WordWrapping::NoWrap);
    target->save();
    target->setOpacity(item->m_bEnabled ? 1.0 : 0.5);
    orvel::ui::DrawTextInBox(*target, item->m_strText, ToQRectF(r), *format, orvel::ui::ToQColor(GetTextBrush()));
    target->restore();
}

void CDynamicCaptionCtrl::DrawSeparator(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item)
{
    const auto& r = item->m_rect;
    const float t = ScaledF(1);
    const float g = ScaledF(float(item->m_gaps.cy));
    // With a rectangle from 933 to 953 and t = 1, x is 942.5 and the fill covers 942 to 943. The
    // right edge falls on the centre, so the line stays on whole pixels when the centre does.
    const float x = float(r.left) + float(r.right - r.left) * 0.5f - t * 0.5f;
    // A line of width t centred on x, as a stroke would lie.
    target->save();
    target->setRenderHint(QPainter::Antialiasing);
    target->fillRect(QRectF(x - t * 0.5f, r.top + 2 * g, t, (r.bottom - g) - (r.top + 2 * g)),
                     orvel::ui::ToQColor(GetTextBrush()));
    target->restore();
}

// The base call comes first and sends the command of an item under the cursor. Only a press that
// hits no visible item arms a drag, so the places of hidden items can be dragged too.
void CDynamicCaptionCtrl::OnLButtonDown(const Point& point)
{
    CDynamicD2DCtrl::OnLButtonDown(point);
    m_bDragArmed = !HitTest(point);
    m_bDragging = false;
    if (auto* site = GetSiteWindow()) {
        // Both start points are outside this widget's own coordinates, which shift under the
        // cursor as soon as the site window moves.
        m_dragStartCursor = m_cursorPos;
        m_dragStartSite = site->pos();
    }
}

void CDynamicCaptionCtrl::OnMouseMove(const Point& point, bool leftButtonDown)
{
    CDynamicD2DCtrl::OnMouseMove(point, leftButtonDown);
    // The base call above has already updated cursor and hover. Moves with the button held count
    // only if the press itself was on an empty part.
    if (!leftButtonDown || !m_bDragArmed || HitTest(point))
        return;
    auto* site = GetSiteWindow();
    if (!site) {
        LogFailure("OnMouseMove", "invalid window");
        return;
    }
    // A drag starts once the cursor leaves the drag rectangle around the press.
    if (!m_bDragging &&
        (m_cursorPos - m_dragStartCursor).manhattanLength() < QApplication::startDragDistance())
        return;
    // Once set, the distance is no longer tested, so the window also follows the cursor back to
    // where it started.
    m_bDragging = true;
    // Computed from the start points and not step by step, so missed moves add no error. A press
    // at (500, 20) with the site at (100, 100) and the cursor now at (530, 25) moves the site to
    // (130, 105).
    site->move(m_dragStartSite + (m_cursorPos - m_dragStartCursor));
}

void CDynamicCaptionCtrl::OnLButtonUp(const Point& point)
{
    m_bDragArmed = false;
    m_bDragging = false;
    std::shared_ptr<CDynamicMenuItem> item;
    // The mode changes on release, while the button's command already went to the parent on the
    // press. It changes before the base call, so that the cursor shape is chosen from the items
    // now visible.
    if (HitTest(point, item) && item->m_context == DMIC_SELECT_BUTTON)
        SetSelectMode(true);
    CDynamicD2DCtrl::OnLButtonUp(point);
}

// The first click's release has already disarmed the drag and the second press does not arm it, so
// moving with the button still down leaves the window where it is.
void CDynamicCaptionCtrl::OnLButtonDblClk(const Point& point)
{
    if (HitTest(point))
        return;
    auto* site = GetSiteWindow();
    if (!site) {
        LogFailure("OnLButtonDblClk", "invalid window");
        return;
    }
    if (site->isMaximized())
        site->showNormal();
    else
        site->showMaximized();
}
