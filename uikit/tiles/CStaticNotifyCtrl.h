// A static that tells its parent about clicks (kWmCommand with STN_CLICKED in
// the high word and its control id in the low word) and shows the hand cursor.
// It draws nothing: the grid that owns it draws the picture under it.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "platform/ui/Window.h"

class ORVEL_EXPORT CStaticNotifyCtrl : public orvel::ui::Window {
public:
    explicit CStaticNotifyCtrl(QWidget* parent = nullptr);
    ~CStaticNotifyCtrl() override;

    // Child of `parent` with that id; shown only when `style` has WS_VISIBLE.
    bool Create(const std::wstring& text, unsigned style, const orvel::ui::Rect& rect, QWidget* parent,
                unsigned id);
    const std::wstring& GetText() const { return m_strText; }

    static constexpr unsigned kWsVisible = 0x10000000;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    std::wstring m_strText;
};
