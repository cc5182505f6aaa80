// The side menu: a column below the caption bar with image buttons (and their
// texts unless collapsed) stacked from the top, and separators between them.
#pragma once

#include "uikit/controls/CDynamicD2DCtrl.h"

class ORVEL_EXPORT CDynamicMenuCtrl : public CDynamicD2DCtrl {
public:
    static constexpr const char* kWindowClass = "[Orvel] DYNAMIC MENU";

    explicit CDynamicMenuCtrl(QWidget* parent = nullptr);
    ~CDynamicMenuCtrl() override;

    bool AddMenuButton(unsigned id, unsigned image96, unsigned image120, unsigned image144, unsigned imageAbove144);
    void AddMenuSeparator(bool visible);

    void RecalcLayout() override;

protected:
    void DrawButton(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item) override;
    void DrawSeparator(QPainter* target, const std::shared_ptr<CDynamicMenuItem>& item) override;
    void UpdateItemRects() override;

private:
    // A button text that cannot be drawn for want of a font is logged once until one can be drawn again.
    bool m_bButtonFormatLogged = false;
};
