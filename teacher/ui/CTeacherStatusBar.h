// The main window's status bar: the frame adds its panes, among them the
// zoom slider (pane 666). The bar sizes itself by the DPI the frame tells it:
// at least 20 pixels high at 96 DPI, 12-pixel text, a slider pane 130 wide,
// and a line across its top, one pixel per 96 DPI, in the branded
// "StatusbarBorder" colour.
#pragma once

#include "platform/ui/StatusBar.h"

class CTeacherStatusBar : public orvel::ui::StatusBar {
public:
    static constexpr unsigned kZoomSliderPane = 666;

    explicit CTeacherStatusBar(QWidget* parent = nullptr);
    ~CTeacherStatusBar() override;

    float GetDpi() const { return m_fDpi; }

    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnDpiChanged(float dpi);
    // The bar's own sizes and line for m_fDpi.
    void ApplyDpiSizes();

    float m_fDpi;
};
