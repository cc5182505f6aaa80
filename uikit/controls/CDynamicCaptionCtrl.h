// The caption bar across the top of a full-window page: a title area as wide
// as the side menu, a back button, a large caption text, a select button that
// switches the bar into select mode, a toolbar that shows only in select mode
// and the window buttons. Dragging an empty part moves the site window; a
// double click there maximizes or restores it.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointer>

#include "uikit/controls/CDynamicD2DCtrl.h"

class ORVEL_EXPORT CDynamicCaptionCtrl : public CDynamicD2DCtrl {
public:
    static constexpr const char* kWindowClass = "[Orvel] DYNAMIC CAPTION";

    explicit CDynamicCaptionCtrl(QWidget* parent = nullptr);
    ~CDynamicCaptionCtrl() override;

    bool AddBackButton(unsigned id, unsigned image96, unsigned image120, unsigned image144, unsigned imageAbove144);
    bool AddSelectButton(unsigned id, unsigned image96, unsigned image120, unsigned image144, unsigned imageAbove144);
    bool AddToolbarButton(unsigned id, unsigned image96, unsigned image120, unsigned image144, unsigned imageAbove144,
                          bool visible);
    // A text button: the command's string, no images.
    bool AddToolbarButton(unsigned id, bool visible);
    bool AddCloseButton(unsigned id, unsigned image96, unsigned image120, unsigned image144, unsigned imageAbove144);
    bool AddMaximizeButton(unsigned id, unsigned image96, unsigned image120, unsigned image144,
                           unsigned imageAbove144);
    bool AddRestoreButton(unsigned id, unsigned image96, unsigned image120, unsigned image144, unsigned imageAbove144);
    bool AddMinimizeButton(unsigned id, unsigned image96, unsigned image120, unsigned image144,
                           unsigned imageAbove144);
    void AddToolbarSeparator(bool visible);

    void SetTitleText(const std::wstring& text, bool redraw);
    void SetCaptionText(const std::wstring& text, bool redraw);
    void SetTitleFontSize(float size, bool redraw);
    void SetCaptionFontSize(float size, bool redraw);
    void SetTitleBackColor(orvel::ui::Color color, bool redraw);
    void SetSelectMode(bool on);
    bool IsSelectMode() const { return m_bSelectMode; }

    // Null means the program's main window.
    void SetSiteWindow(QWidget* window) { m_pSiteWindow = window; }
    QWidget* GetSiteWindow() const;

    void RecalcLayout() override;

    // The title area and the caption text's box, in client pixels.
    orvel::ui::Rect GetTitleRect() const;
    orvel::ui::Rect GetCaptionTextRect(const orvel::ui::Rect& title) const;

protected:
    void PreSubclassWindow() override;
    void DrawBackground(QPainter* target) override;
    void DrawButton(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item) override;
    void DrawSeparator(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item) override;
    void UpdateItemRects() override;
    void UpdateDpiAwareData() override;

    void OnLButtonDown(const orvel::ui::Point& point) override;
    void OnMouseMove(const orvel::ui::Point& point, bool leftButtonDown) override;
    void OnLButtonUp(const orvel::ui::Point& point) override;
    void OnLButtonDblClk(const orvel::ui::Point& point) override;

private:
    bool AddCaptionButton(const char* operation, unsigned id, const orvel::ui::Size& gaps, unsigned image96,
                          unsigned image120, unsigned image144, unsigned imageAbove144,
                          DynamicMenuItemContext context, bool visible);
    orvel::ui::Size ItemContentSize(const CDynamicMenuItem& item) const;
    void DrawTitle(QPainter* target, const orvel::ui::Rect& title);
    void DrawCaption(QPainter* target, const orvel::ui::Rect& title);

    orvel::ui::Color m_clrTitleBrush = orvel::ui::kInvalidColor;
    std::wstring m_strTitleText;
    std::wstring m_strCaptionText;
    float m_fTitleFontSize = 22.0f;
    float m_fCaptionFontSize = 32.0f;
    QPointer<QWidget> m_pSiteWindow;
    int m_nCaptionSpacing = 20;
    int m_nCaptionRightUnit = 5;
    int m_nBackButtonMargin = 5;
    int m_nWindowButtonRightMargin = 2;
    int m_nWindowButtonTopMargin = 0;
    int m_nToolbarRightMargin = 5;
    int m_nToolbarBottomMargin = 5;
    bool m_bSelectMode = false;

    float m_fDpiAwareTitleFontSize = 0;
    float m_fDpiAwareCaptionFontSize = 0;
    int m_nDpiAwareCaptionSpacing = 0;
    int m_nDpiAwareCaptionRightUnit = 0;
    int m_nDpiAwareBackButtonMargin = 0;
    int m_nDpiAwareWindowButtonRightMargin = 0;
    int m_nDpiAwareWindowButtonTopMargin = 0;
    int m_nDpiAwareToolbarRightMargin = 0;
    int m_nDpiAwareToolbarBottomMargin = 0;

    // A drag starts with a press on an empty part of the bar.
    bool m_bDragArmed = false;
    bool m_bDragging = false;
    QPoint m_dragStartCursor;
    QPoint m_dragStartSite;
    // Each text that cannot be drawn for want of a font is logged once until it can be drawn again.
    bool m_bTitleFormatLogged = false;
    bool m_bCaptionFormatLogged = false;
    bool m_bButtonFormatLogged = false;
};
