/*
 * Holds the list of items and the common behaviour of bars built from them: attaching, DPI
 * scaling, image choice, painting, hit testing, hover and tooltips. Attaching sets the window
 * flag, reads the monitor's DPI and derives the scaled sizes, after which most setters take
 * effect. Changes to items go through UpdateItemRects, which derived classes use to set the
 * rectangles; painting and mouse handling then read those rectangles in the order the items were
 * added. A press reports its item to the parent as a command, and moves prepare the tooltip text
 * that event() later shows.
 */
#include "uikit/controls/CDynamicD2DCtrl.h"

#include <cmath>
#include <vector>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QToolTip>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "uikit/controls/ControlAttach.h"
#include "uikit/controls/ControlMessages.h"

using orvel::ui::Point;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

void LogInvalidWindow(const char* operation)
{
    orvel::log::Write(orvel::log::Error, std::string("CDynamicD2DCtrl::") + operation + " - invalid window");
}

// The program's own images come first, then those of the current resource module.
bool LoadPngResource(unsigned id, QImage& image)
{
    std::vector<std::uint8_t> bytes;
    const auto name = std::to_wstring(id);
    // FindResource returns 0 on success. The second module is tried only if the first lacks the
    // resource; data that is found but does not decode gives false without another attempt.
    if (orvel::ui::FindResource(orvel::ui::ExecutableModule(), L"PNG", name, bytes) != 0) {
        const auto current = orvel::ui::GetResourceHandle();
        if (!current || orvel::ui::FindResource(current, L"PNG", name, bytes) != 0)
            return false;
    }
    image = QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
    return !image.isNull();
}

// Returns the position in the widget's own coordinates and stores the global one in cursor. The
// handlers receive this result as an argument, so m_cursorPos is already current when their bodies
// run.
Point PointOf(const QMouseEvent* event, QPoint& cursor)
{
    cursor = event->globalPosition().toPoint();
    const auto p = event->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

CDynamicD2DCtrl::CDynamicD2DCtrl(QWidget* parent) : orvel::ui::Window(parent)
{
    // Qt no longer clears the background before painting, so DrawBackground has to fill the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and hover, hand cursor and
    // tooltips would not work.
    setMouseTracking(true);
}

CDynamicD2DCtrl::~CDynamicD2DCtrl() = default;

void CDynamicD2DCtrl::SubclassWindow()
{
    try {
        // Set before PreSubclassWindow, because CreateBrushes refuses to work without it.
        m_bHasWindow = true;
        PreSubclassWindow();
    }
    ORVEL_CATCH_ALL()
}

// The DPI must be known before UpdateDpiAwareData, which is virtual and so also fills the sizes of
// a derived class. An override calls this first and then adds its own defaults.
void CDynamicD2DCtrl::PreSubclassWindow()
{
    CreateBrushes();
    m_fDpi = orvel::ui::GetWindowMonitorDpi(this);
    m_strToolText.clear();
    m_toolRect = {};
    UpdateDpiAwareData();
}

bool CDynamicD2DCtrl::CreateBrushes()
{
    if (!m_bHasWindow) {
        LogInvalidWindow("CreateBrushes");
        return false;
    }
    m_clrTextBrush = orvel::ui::ColorFromRef(0xFFFFFF);
    m_clrShadowBrush = orvel::ui::ColorFromRef(0xA0A0A0);
    return true;
}

int CDynamicD2DCtrl::Scaled(int value) const
{
    return orvel::ui::Scale(value, m_fDpi);
}

// Rounds to the nearest whole number, halves upwards: 22 at 120 DPI is 27.5 and becomes 28.
float CDynamicD2DCtrl::ScaledF(float value) const
{
    return std::floor(value * m_fDpi / 96.0f + 0.5f);
}

void CDynamicD2DCtrl::UpdateDpiAwareData()
{
    m_fDpiAwareButtonFontSize = ScaledF(m_fButtonFontSize);
    m_nDpiAwareMenuWidth = Scaled(m_nMenuWidth);
    m_nDpiAwareCollapsedMenuWidth = Scaled(m_nCollapsedMenuWidth);
    m_nDpiAwareCaptionHeight = Scaled(m_nCaptionHeight);
    // Icon sizes go in steps and are not scaled freely: the DPI band picks one of four. The same
    // index picks the slot in m_images, so both must keep the order 96, 120, 144 and above.
    static constexpr int kLargeIconSizes[] = {32, 40, 48, 64};
    m_nDpiAwareLargeIconSize = kLargeIconSizes[int(orvel::ui::BandOf(m_fDpi))];
}

// Null means this band has no image; the other bands are not tried. The pointer leads into the
// item and holds only as long as the item and its image slot stay unchanged.
const QImage* CDynamicD2DCtrl::ImageForDpi(const CDynamicMenuItem& item) const
{
    const auto& image = item.m_images[std::size_t(orvel::ui::BandOf(m_fDpi))];
    return image.isNull() ? nullptr : &image;
}

void CDynamicD2DCtrl::InvalidateIfVisible()
{
    if (isVisible())
        update();
}

void CDynamicD2DCtrl::SetDpi(float dpi)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("SetDpi");
            return;
        }
        m_fDpi = dpi;
        // The height is kept negative: 96 DPI gives floor(0.5 - 12) = -12 and 120 DPI gives -15.
        // The tooltip code turns the sign round to get a pixel size.
        m_nTooltipFontHeight = int(std::floor(0.5f - 12.0f * dpi / 96.0f));
        RecalcLayout();
        UpdateDpiAwareData();
        // This pass has to follow UpdateDpiAwareData, since the layout reads the scaled sizes
        // derived there.
        RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

// The window's DPI, as the layer tells every window: sizes, fonts and layout follow it.
std::intptr_t CDynamicD2DCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != orvel::ui::kWmDpiChanged)
        return orvel::ui::Window::OnMessage(message, wParam, lParam);
    // Before attaching the message is taken but has no effect; PreSubclassWindow reads the DPI
    // itself.
    if (m_bHasWindow)
        SetDpi(orvel::ui::DpiFromWParam(wParam));
    return 0;
}

void CDynamicD2DCtrl::SetBackColor(orvel::ui::Color color, bool redraw)
{
    if (!m_bHasWindow) {
        LogInvalidWindow("SetBackColor");
        return;
    }
    m_clrBack = color;
    if (redraw)
        update();
}

void CDynamicD2DCtrl::SetTextColor(orvel::ui::Color color, bool redraw)
{
    if (!m_bHasWindow) {
        LogInvalidWindow("SetTextColor");
        return;
    }
    // A text colour can only replace one that CreateBrushes has set.
    if (m_clrTextBrush == orvel::ui::kInvalidColor)
        return;
    m_clrTextBrush = color;
    if (redraw)
        update();
}

// Both widths are kept scaled side by side, so switching needs a new layout but no new scaling.
void CDynamicD2DCtrl::SetCollapsed(bool collapsed)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("SetCollapsed");
            return;
        }
        m_bCollapsed = collapsed;
        RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

// The width is in 96 DPI units. It is scaled before the layout runs, which reads only the scaled
// copy.
void CDynamicD2DCtrl::SetMenuWidth(int width)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("SetMenuWidth");
            return;
        }
        m_nMenuWidth = width;
        UpdateDpiAwareData();
        RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::SetCollapsedMenuWidth(int width)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("SetCollapsedMenuWidth");
            return;
        }
        m_nCollapsedMenuWidth = width;
        UpdateDpiAwareData();
        RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

// Text buttons are as wide as their text in this font, so the rectangles are computed again before
// the repaint. It also works before attaching, when the size is stored and scaled again by
// PreSubclassWindow.
void CDynamicD2DCtrl::SetButtonFontSize(float size)
{
    try {
        m_fButtonFontSize = size;
        UpdateDpiAwareData();
        UpdateItemRects();
        InvalidateIfVisible();
    }
    ORVEL_CATCH_ALL()
}

// Returns the first match in the order of adding, so of two items with the same id the later one
// cannot be reached. Separators carry id 0. On a miss, item is left as it was.
bool CDynamicD2DCtrl::FindItem(unsigned id, std::shared_ptr<CDynamicMenuItem>& item) const
{
    for (const auto& candidate : m_items) {
        if (candidate->m_nID == id) {
            item = candidate;
            return true;
        }
    }
    return false;
}

// Passing false for update lets a caller change several items and refresh the layout once with the
// last. Until then a text button keeps the rectangle of its old text.
void CDynamicD2DCtrl::SetItemText(unsigned id, const std::wstring& text, bool update)
{
    try {
        std::shared_ptr<CDynamicMenuItem> item;
        if (!FindItem(id, item))
            return;
        item->m_strText = text;
        if (update)
            UpdateControl();
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::ShowItem(unsigned id, bool show, bool update)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("ShowItem");
            return;
        }
        std::shared_ptr<CDynamicMenuItem> item;
        if (!FindItem(id, item))
            return;
        item->m_bVisible = show;
        if (update)
            UpdateControl();
    }
    ORVEL_CATCH_ALL()
}

// A disabled item still takes part in hit testing, so it covers its place, but it sends no command
// and shows no hand cursor.
void CDynamicD2DCtrl::EnableItem(unsigned id, bool enable, bool update)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("EnableItem");
            return;
        }
        std::shared_ptr<CDynamicMenuItem> item;
        if (!FindItem(id, item))
            return;
        item->m_bEnabled = enable;
        if (update)
            UpdateControl();
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::SetItemGapsSize(unsigned id, const Size& gaps, bool update)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("SetItemGapsSize");
            return;
        }
        std::shared_ptr<CDynamicMenuItem> item;
        if (!FindItem(id, item))
            return;
        item->m_gaps = gaps;
        if (update)
            UpdateControl();
    }
    ORVEL_CATCH_ALL()
}

// The text is copied when the cursor enters the item. If it is already there, the new text shows
// only after the cursor has left and come back.
void CDynamicD2DCtrl::SetItemTooltip(unsigned id, const std::wstring& text)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("SetItemTooltip");
            return;
        }
        std::shared_ptr<CDynamicMenuItem> item;
        if (FindItem(id, item))
            item->m_strTooltip = text;
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::SetItemHandCursor(unsigned id, bool hand)
{
    if (!m_bHasWindow) {
        LogInvalidWindow("SetItemHandCursor");
        return;
    }
    std::shared_ptr<CDynamicMenuItem> item;
    if (FindItem(id, item))
        item->m_bHandCursor = hand;
}

bool CDynamicD2DCtrl::AddButton(unsigned id, const Size& gaps, unsigned image96, unsigned image120, unsigned image144,
                                unsigned imageAbove144, DynamicMenuItemContext context, bool visible)
{
    try {
        // One id serves as both the command and the number of the string resource that gives the
        // text.
        auto item = std::make_shared<CDynamicMenuItem>(id, orvel::ui::LoadResString(id), CDynamicMenuItem::kButton,
                                                       context);
        // The item joins the list only after its images have loaded, so a failure leaves the list
        // as it was.
        if (!LoadItemImages(item, image96, image120, image144, imageAbove144))
            return false;
        item->m_bVisible = visible;
        item->m_gaps = gaps;
        AddItem(item);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CDynamicD2DCtrl::AddSeparator(const Size& gaps, DynamicMenuItemContext context, bool visible)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("AddSeparator");
            return;
        }
        // Id 0 marks an item without a command: a press on it sends nothing and the hover code
        // passes over it.
        auto item = std::make_shared<CDynamicMenuItem>(0, std::wstring(), CDynamicMenuItem::kSeparator, context);
        item->m_bVisible = visible;
        item->m_gaps = gaps;
        AddItem(item);
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::AddItem(const std::shared_ptr<CDynamicMenuItem>& item)
{
    m_items.push_back(item);
}

bool CDynamicD2DCtrl::LoadItemImages(std::shared_ptr<CDynamicMenuItem>& item, unsigned image96, unsigned image120,
                                     unsigned image144, unsigned imageAbove144)
{
    try {
        if (!m_bHasWindow) {
            LogInvalidWindow("LoadItemImages");
            return false;
        }
        const unsigned ids[] = {image96, image120, image144, imageAbove144};
        for (std::size_t slot = 0; slot < 4; ++slot) {
            // Zero means no image for this band and leaves the slot alone. Four zeros therefore
            // succeed and make a text button.
            if (ids[slot] == 0)
                continue;
            item->m_images[slot] = QImage();
            // Stops at the first image that fails; slots before it have already been replaced.
            if (!LoadPngResource(ids[slot], item->m_images[slot]))
                return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// The rectangles come first, so that the repaint does not show the items at their old places.
void CDynamicD2DCtrl::UpdateControl()
{
    UpdateItemRects();
    InvalidateIfVisible();
}

bool CDynamicD2DCtrl::HitTest(const Point& point)
{
    std::shared_ptr<CDynamicMenuItem> item;
    return HitTest(point, item);
}

// Where rectangles overlap, the visible item added first wins. Rectangles must be current, since
// nothing is laid out here. On a miss, item is not written.
bool CDynamicD2DCtrl::HitTest(const Point& point, std::shared_ptr<CDynamicMenuItem>& item)
{
    for (const auto& candidate : m_items) {
        if (candidate->m_bVisible && candidate->m_rect.Contains(point)) {
            item = candidate;
            return true;
        }
    }
    return false;
}

// Paints the background first and the items over it. Returns 1 when drawn and 0 when an exception
// ended the painting.
std::intptr_t CDynamicD2DCtrl::OnAfxDraw2D(QPainter* target)
{
    try {
        DrawBackground(target);
        DrawItems(target);
        return 1;
    }
    ORVEL_CATCH_ALL(0)
}

void CDynamicD2DCtrl::DrawBackground(QPainter* target)
{
    if (!target || !m_bHasWindow)
        return;
    target->fillRect(rect(), orvel::ui::ToQColor(m_clrBack));
}

void CDynamicD2DCtrl::DrawItems(QPainter* target)
{
    if (!target || !m_bHasWindow)
        return;
    for (const auto& item : m_items) {
        if (!item->m_bVisible)
            continue;
        // Drawing types below kSeparator are drawn as buttons; a type above it is not drawn at
        // all.
        if (item->m_nDrawingType < CDynamicMenuItem::kSeparator)
            DrawButton(target, item);
        else if (item->m_nDrawingType == CDynamicMenuItem::kSeparator)
            DrawSeparator(target, item);
    }
}

void CDynamicD2DCtrl::SetCursorFor(const Point& point)
{
    std::shared_ptr<CDynamicMenuItem> item;
    const bool hand = HitTest(point, item) && item->IsButton() && item->m_bEnabled && item->m_bHandCursor;
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CDynamicD2DCtrl::OnLButtonDown(const Point& point)
{
    setCursor(Qt::ArrowCursor);
    std::shared_ptr<CDynamicMenuItem> item;
    // The command goes out on the press, not on the release. Only the low 16 bits of the id are
    // sent, so ids must stay below 65536: 70000 would arrive as 4464.
    if (HitTest(point, item) && item->m_bEnabled && item->m_nID != 0)
        orvel::ui::SendToParent(this, orvel::controls::kWmCommand, orvel::ui::MakeWord32(std::uint16_t(item->m_nID), 0),
                                0);
}

void CDynamicD2DCtrl::OnMouseMove(const Point& point, bool)
{
    SetCursorFor(point);
    std::shared_ptr<CDynamicMenuItem> item;
    if (!HitTest(point, item)) {
        // Forgetting the id lets a return to the same item take up its tooltip again. The old text
        // may stay, because event() also checks that the cursor is inside m_toolRect.
        m_nHoveredItemId = 0;
        return;
    }
    // The tooltip is taken over once on entering an item, not on each move within it.
    if (item->m_nID == 0 || item->m_nID == m_nHoveredItemId)
        return;
    m_nHoveredItemId = item->m_nID;
    if (!item->m_strTooltip.empty()) {
        m_strToolText = item->m_strTooltip;
        m_toolRect = item->m_rect;
    }
}

// Brings back the hand cursor that the press replaced with the arrow.
void CDynamicD2DCtrl::OnLButtonUp(const Point& point)
{
    SetCursorFor(point);
}

void CDynamicD2DCtrl::showEvent(QShowEvent* event)
{
    // Attaching comes before the base handler, so the DPI and scaled sizes are there before the
    // first paint.
    orvel::controls::EnsureAttachedWhenShown(m_bHasWindow, [this] { SubclassWindow(); });
    orvel::ui::Window::showEvent(event);
}

void CDynamicD2DCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnAfxDraw2D(&painter);
}

void CDynamicD2DCtrl::mousePressEvent(QMouseEvent* event)
{
    try {
        // The event is not passed on and stays accepted, so the parent does not see the press
        // itself and learns of it through the command.
        if (event->button() == Qt::LeftButton)
            OnLButtonDown(PointOf(event, m_cursorPos));
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::mouseMoveEvent(QMouseEvent* event)
{
    try {
        // For a move, Qt reports held buttons in buttons(), while button() is empty.
        OnMouseMove(PointOf(event, m_cursorPos), event->buttons().testFlag(Qt::LeftButton));
    }
    ORVEL_CATCH_ALL()
}

void CDynamicD2DCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        if (event->button() == Qt::LeftButton)
            OnLButtonUp(PointOf(event, m_cursorPos));
    }
    ORVEL_CATCH_ALL()
}

// The second press of a double click is a double click only, never another press.
void CDynamicD2DCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget's own handler would call mousePressEvent here and so send the item's command a
    // second time.
    try {
        if (event->button() == Qt::LeftButton)
            OnLButtonDblClk(PointOf(event, m_cursorPos));
    }
    ORVEL_CATCH_ALL()
}

bool CDynamicD2DCtrl::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return orvel::ui::Window::event(event);
    try {
        const auto* help = static_cast<QHelpEvent*>(event);
        const Point point{help->pos().x(), help->pos().y()};
        // Text and rectangle were stored by the last hover. Outside that rectangle a tooltip still
        // on screen is taken away.
        if (m_strToolText.empty() || !m_toolRect.Contains(point)) {
            QToolTip::hideText();
        } else {
            if (m_nTooltipFontHeight != 0) {
                QFont font = QToolTip::font();
                font.setPixelSize(-m_nTooltipFontHeight);
                // Qt keeps one tooltip font for the whole application, so this also affects
                // tooltips of other widgets. A height of 0 leaves it untouched.
                QToolTip::setFont(font);
            }
            // Qt hides the tooltip once the cursor leaves this area, which ties it to the item and
            // not to the whole bar.
            const QRect area(m_toolRect.left, m_toolRect.top, m_toolRect.Width(), m_toolRect.Height());
            // Shown as it is written: a tooltip may hold a name, never markup.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(orvel::ui::ToQString(m_strToolText)),
                               this, area);
        }
    }
    ORVEL_CATCH_ALL(true)
    return true;
}
