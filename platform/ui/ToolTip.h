// A tooltip for one window with one tool: a text shown while the cursor
// rests inside the tool's rectangle, wrapped at a maximum width, in a font of
// its own (a character height in pixels, negative as the design gives it).
#pragma once

#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"

class QWidget;

namespace orvel::ui {

class ORVEL_EXPORT ToolTip {
public:
    ToolTip();
    ~ToolTip();
    ToolTip(const ToolTip&) = delete;
    ToolTip& operator=(const ToolTip&) = delete;

    // Attaches to `owner` (GUI thread); false without an owner or when already made.
    bool Create(QWidget* owner);
    bool IsCreated() const;

    void SetMaxTipWidth(int pixels);
    int GetMaxTipWidth() const { return m_nMaxWidth; }
    void SetToolText(const std::wstring& text);
    void SetToolRect(const Rect& rect);
    const std::wstring& GetToolText() const { return m_strText; }
    const Rect& GetToolRect() const { return m_rect; }
    // The font's character height: -12 makes 12-pixel characters. 0: the desktop's tooltip font.
    void SetFontHeight(int height);
    int GetFontHeight() const { return m_nFontHeight; }
    void Activate(bool active);
    bool IsActive() const { return m_bActive; }

    // The text as shown: broken into lines no wider than the maximum width.
    std::wstring WrappedText() const;

private:
    class Filter;
    friend class Filter;
    void Show(const Point& local, const Point& global);

    std::unique_ptr<Filter> m_filter;
    std::wstring m_strText;
    Rect m_rect;
    int m_nMaxWidth = -1;
    int m_nFontHeight = 0;
    bool m_bActive = false;
};

}  // namespace orvel::ui
