// One item of a strip control: an image or text button, or a separator.
#pragma once

#include <array>
#include <string>

#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "uikit/controls/DynamicMenuItemContext.h"

class ORVEL_EXPORT CDynamicMenuItem {
public:
    // Drawing types: below 2 a button, 2 a separator, anything else is not drawn.
    static constexpr int kButton = 0;
    static constexpr int kSeparator = 2;

    CDynamicMenuItem(unsigned id, std::wstring text, int drawingType, DynamicMenuItemContext context);
    virtual ~CDynamicMenuItem();

    unsigned m_nID;
    std::wstring m_strText;
    // One image per DPI band (96, 120, 144, above 144); a null image is no image.
    std::array<QImage, 4> m_images;
    int m_nDrawingType;
    DynamicMenuItemContext m_context;
    orvel::ui::Rect m_rect;
    bool m_bVisible = true;
    orvel::ui::Size m_gaps;
    bool m_bEnabled = true;
    std::wstring m_strTooltip;
    bool m_bHandCursor = true;

    bool IsButton() const { return m_nDrawingType < kSeparator; }
};
