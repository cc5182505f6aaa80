/*
 * Lays out and paints a vertical menu from the item list kept by the base class. RecalcLayout
 * sizes the window from its parent, then has UpdateItemRects stack the items, and the drawing
 * methods work from the rectangles left in each item. Those rectangles are as fresh as the last
 * layout, so a change of width, gaps or icon size needs a new one before painting. Adding items
 * and laying out both need SubclassWindow to have run; without a window they log an error and
 * change nothing.
 */
#include "uikit/controls/CDynamicMenuCtrl.h"

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Painting.h"
#include "platform/ui/QtText.h"

namespace {

void LogFailure(const char* operation, const char* reason)
{
    orvel::log::Write(orvel::log::Error, std::string("CDynamicMenuCtrl::") + operation + " - " + reason);
}

}  // namespace

CDynamicMenuCtrl::CDynamicMenuCtrl(QWidget* parent) : CDynamicD2DCtrl(parent)
{
    orvel::ui::SetWindowClass(this, kWindowClass);
}

CDynamicMenuCtrl::~CDynamicMenuCtrl() = default;

bool CDynamicMenuCtrl::AddMenuButton(unsigned id, unsigned image96, unsigned image120, unsigned image144,
                                     unsigned imageAbove144)
{
    if (!HasWindow()) {
        LogFailure("AddMenuButton", "invalid window");
        return false;
    }
    // The 12 is used both left of the icon and between icon and text, the 10 above and below the
    // icon. Both are unscaled; layout and drawing scale them.
    return AddButton(id, {12, 10}, image96, image120, image144, imageAbove144, DMIC_MENU_BUTTON, true);
}

void CDynamicMenuCtrl::AddMenuSeparator(bool visible)
{
    if (!HasWindow()) {
        LogFailure("AddMenuSeparator", "invalid window");
        return;
    }
    AddSeparator({12, 17}, DMIC_MENU_SEPARATOR, visible);
}

void CDynamicMenuCtrl::RecalcLayout()
{
    try {
        if (!HasWindow()) {
            LogFailure("RecalcLayout", "invalid window");
            return;
        }
        // Without a parent the window keeps its present size and just the items are laid out
        // again.
        if (auto* parent = parentWidget()) {
            const int width = IsCollapsed() ? GetDpiAwareCollapsedMenuWIdth() : GetDpiAwareMenuWidth();
            const int top = GetDpiAwareCaptionHeight();
            setGeometry(0, top, width, parent->rect().height() - top);
        }
        // Must follow setGeometry, because the item rectangles take their right edge from the new
        // client width.
        UpdateItemRects();
        InvalidateIfVisible();
    }
    ORVEL_CATCH_ALL()
}

void CDynamicMenuCtrl::UpdateItemRects()
{
    if (!HasWindow()) {
        LogFailure("UpdateItemRects", "invalid window");
        return;
    }
    const int right = ClientRect().right;
    int y = 0;
    for (const auto& item : m_items) {
        // A button is as tall as the icon plus both gaps, a separator as its gaps plus 2 for the
        // two lines of its rule. At a scale of 1 a separator with a gap of 17 is 2 * 17 + 2 = 36
        // high.
        const int height = item->IsButton() ? Scaled(2 * item->m_gaps.cy) + GetDpiAwareLargeIconSize()
                                            : Scaled(2 * item->m_gaps.cy + 2);
        item->m_rect = {0, y, right, y + height};
        y += height;
    }
}

void CDynamicMenuCtrl::DrawButton(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item)
{
    const auto& r = item->m_rect;
    const int icon = GetDpiAwareLargeIconSize();
    // Stays 0 for an item without an image, so its text starts one gap from the left edge.
    int imageRight = 0;
    if (const auto* image = ImageForDpi(*item)) {
        const QRectF box(r.left + Scaled(item->m_gaps.cx), r.top + Scaled(item->m_gaps.cy), icon, icon);
        target->save();
        target->setRenderHint(QPainter::SmoothPixmapTransform);
        target->setOpacity(item->m_bEnabled ? 1.0 : 0.5);  // dimmed when disabled, as the caption bar's buttons
        target->drawImage(box, *image);
        target->restore();
        imageRight = int(box.right());
    }
    if (IsCollapsed() || item->m_strText.empty())
        return;
    auto format = orvel::ui::TextFormat::Create(GetFontFamilyName(), GetDpiAwareButtonFontSize());
    if (!format) {
        // One flag serves all the buttons, so a missing font gives one log line instead of one per
        // button and repaint. The icon is already drawn by now.
        if (!m_bButtonFormatLogged)
            LogFailure("DrawButton", "invalid pTextFormat");
        m_bButtonFormatLogged = true;
        return;
    }
    m_bButtonFormatLogged = false;
    format->SetParagraphAlignment(orvel::ui::ParagraphAlignment::Center);
    format->SetTextAlignment(orvel::ui::TextAlignment::Leading);
    // The text takes what is left of the row. At a scale of 1, with a 32 icon and a gap of 12, the
    // icon ends at 44, the text starts at 56 and in a 242 wide menu it gets 186.
    const QRectF box(imageRight + Scaled(item->m_gaps.cx), r.top, r.right - (imageRight + Scaled(item->m_gaps.cx)),
                     r.Height());
    target->save();
    target->setOpacity(item->m_bEnabled ? 1.0 : 0.5);
    orvel::ui::DrawTextInBox(*target, item->m_strText, box, *format, orvel::ui::ToQColor(GetTextBrush()));
    target->restore();
}

void CDynamicMenuCtrl::DrawSeparator(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item)
{
    const auto& r = item->m_rect;
    const float t = ScaledF(1);
    const float y = float(r.top) + float(r.bottom - r.top) * 0.5f - t * 0.5f;
    const float x1 = float(Scaled(item->m_gaps.cx));
    const float x2 = float(ClientRect().right - Scaled(item->m_gaps.cx));
    // An engraved rule: a shadow line with a light line under it, each t wide and centred on its y.
    target->save();
    target->setRenderHint(QPainter::Antialiasing);
    target->fillRect(QRectF(x1, y - t * 0.5f, x2 - x1, t), orvel::ui::ToQColor(GetShadowBrush()));
    target->fillRect(QRectF(x1, y + t - t * 0.5f, x2 - x1, t), orvel::ui::ToQColor(GetTextBrush()));
    target->restore();
}
