// The base of the strip controls (caption bar, side menu): an ordered list of
// buttons and separators drawn by the derived control, DPI-aware sizes, one
// tooltip that follows the hovered item, and a command (kWmCommand) sent to
// the parent when an enabled item is pressed.
//
// The owner makes the control and then calls SubclassWindow(); until then the
// control has no window and the operations that need one log and do nothing.
#pragma once

#include <list>
#include <memory>
#include <string>

#include <QtCore/QPoint>
#include <QtGui/QFont>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "platform/ui/Window.h"
#include "uikit/controls/CDynamicMenuItem.h"

class QPainter;

class ORVEL_EXPORT CDynamicD2DCtrl : public orvel::ui::Window {
public:
    ~CDynamicD2DCtrl() override;

    // Sets up drawing, brushes, the tooltip and the DPI; the items can be added from then on.
    void SubclassWindow();
    bool HasWindow() const { return m_bHasWindow; }

    float GetDpi() const { return m_fDpi; }
    orvel::ui::Color GetBackColor() const { return m_clrBack; }
    bool IsCollapsed() const { return m_bCollapsed; }
    // The brushes' colours; kInvalidColor until the window is subclassed.
    orvel::ui::Color GetTextBrush() const { return m_clrTextBrush; }
    orvel::ui::Color GetShadowBrush() const { return m_clrShadowBrush; }
    std::wstring GetFontFamilyName() const { return m_strFontFamilyName; }
    float GetDpiAwareButtonFontSize() const { return m_fDpiAwareButtonFontSize; }
    int GetDpiAwareMenuWidth() const { return m_nDpiAwareMenuWidth; }
    int GetDpiAwareCollapsedMenuWIdth() const { return m_nDpiAwareCollapsedMenuWidth; }
    int GetDpiAwareCaptionHeight() const { return m_nDpiAwareCaptionHeight; }
    int GetDpiAwareLargeIconSize() const { return m_nDpiAwareLargeIconSize; }

    void SetDpi(float dpi);
    void SetBackColor(orvel::ui::Color color, bool redraw);
    void SetTextColor(orvel::ui::Color color, bool redraw);
    void SetCollapsed(bool collapsed);
    void SetMenuWidth(int width);
    void SetCollapsedMenuWidth(int width);
    void SetButtonFontSize(float size);
    void SetCaptionHeight(int height) { m_nCaptionHeight = height; }
    void SetFontFamilyName(const std::wstring& name) { m_strFontFamilyName = name; }

    bool FindItem(unsigned id, std::shared_ptr<CDynamicMenuItem>& item) const;
    void SetItemText(unsigned id, const std::wstring& text, bool update);
    void ShowItem(unsigned id, bool show, bool update);
    void EnableItem(unsigned id, bool enable, bool update);
    void SetItemGapsSize(unsigned id, const orvel::ui::Size& gaps, bool update);
    void SetItemTooltip(unsigned id, const std::wstring& text);
    void SetItemHandCursor(unsigned id, bool hand);

    // The one tooltip tool: its text and rectangle follow the hovered item.
    const std::wstring& GetToolText() const { return m_strToolText; }
    const orvel::ui::Rect& GetToolRect() const { return m_toolRect; }
    unsigned GetHoveredItemId() const { return m_nHoveredItemId; }
    // The tooltip font's height (negative: a character height), 0 before SetDpi.
    int GetTooltipFontHeight() const { return m_nTooltipFontHeight; }

    std::intptr_t OnAfxDraw2D(QPainter* target);
    // WM_APP + 35 sets the DPI (SetDpi) of a subclassed control.
    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    explicit CDynamicD2DCtrl(QWidget* parent);

    virtual void PreSubclassWindow();
    virtual void DrawBackground(QPainter* target);
    virtual void DrawItems(QPainter* target);
    virtual void DrawButton(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item) = 0;
    virtual void DrawSeparator(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item) = 0;
    virtual void RecalcLayout() = 0;
    virtual void UpdateItemRects() = 0;
    virtual void UpdateDpiAwareData();

    bool AddButton(unsigned id, const orvel::ui::Size& gaps, unsigned image96, unsigned image120, unsigned image144,
                   unsigned imageAbove144, DynamicMenuItemContext context, bool visible);
    void AddSeparator(const orvel::ui::Size& gaps, DynamicMenuItemContext context, bool visible);
    void AddItem(const std::shared_ptr<CDynamicMenuItem>& item);
    bool LoadItemImages(std::shared_ptr<CDynamicMenuItem>& item, unsigned image96, unsigned image120,
                        unsigned image144, unsigned imageAbove144);
    void UpdateControl();
    bool HitTest(const orvel::ui::Point& point);
    bool HitTest(const orvel::ui::Point& point, std::shared_ptr<CDynamicMenuItem>& item);

    virtual void OnLButtonDown(const orvel::ui::Point& point);
    virtual void OnMouseMove(const orvel::ui::Point& point, bool leftButtonDown);
    virtual void OnLButtonUp(const orvel::ui::Point& point);
    virtual void OnLButtonDblClk(const orvel::ui::Point&) {}

    // The item's image for the control's DPI; null when it has none for that band.
    const QImage* ImageForDpi(const CDynamicMenuItem& item) const;
    int Scaled(int value) const;
    float ScaledF(float value) const;
    void SetCursorFor(const orvel::ui::Point& point);
    void InvalidateIfVisible();
    orvel::ui::Rect ClientRect() const { return {0, 0, width(), height()}; }

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

    std::list<std::shared_ptr<CDynamicMenuItem>> m_items;
    float m_fDpi = 96.0f;
    orvel::ui::Color m_clrBack = orvel::ui::ColorFromRef(0xFF0000);
    bool m_bCollapsed = false;
    orvel::ui::Color m_clrTextBrush = orvel::ui::kInvalidColor;
    orvel::ui::Color m_clrShadowBrush = orvel::ui::kInvalidColor;
    int m_nMenuWidth = 242;
    int m_nCollapsedMenuWidth = 60;
    std::wstring m_strFontFamilyName = L"Segoe UI";
    float m_fButtonFontSize = 17.5f;
    int m_nCaptionHeight = 80;
    float m_fDpiAwareButtonFontSize = 0;
    int m_nDpiAwareMenuWidth = 0;
    int m_nDpiAwareCollapsedMenuWidth = 0;
    int m_nDpiAwareCaptionHeight = 0;
    int m_nDpiAwareLargeIconSize = 0;
    unsigned m_nHoveredItemId = 0;
    // Where the cursor was, in screen pixels, at the mouse event being handled.
    QPoint m_cursorPos;

private:
    bool CreateBrushes();

    bool m_bHasWindow = false;
    std::wstring m_strToolText;
    orvel::ui::Rect m_toolRect;
    int m_nTooltipFontHeight = 0;
};
