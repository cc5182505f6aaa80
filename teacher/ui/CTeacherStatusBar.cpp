/*
 * Keeps the status bar's measures in step with the DPI of its monitor. The constructor takes the
 * DPI from the parent and sizes the bar; later WM_ORVEL_DPI_CHANGED brings a new value, which is
 * stored, applied to the bar and then to the slider pane.
 */
#include "teacher/ui/CTeacherStatusBar.h"

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Screens.h"
#include "teacher/ui/TeacherApp.h"
#include "uikit/mfcext/OrvelAppMessages.h"

CTeacherStatusBar::CTeacherStatusBar(QWidget* parent)
    : orvel::ui::StatusBar(parent), m_fDpi(orvel::ui::GetWindowMonitorDpi(parent))
{
    // Needs m_fDpi, set just above. The slider's width is left out because the bar has no panes
    // yet.
    ApplyDpiSizes();
}

CTeacherStatusBar::~CTeacherStatusBar() = default;

std::intptr_t CTeacherStatusBar::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ORVEL_DPI_CHANGED) {
        OnDpiChanged(orvel::ui::DpiFromWParam(wParam));
        return 0;
    }
    return orvel::ui::StatusBar::OnMessage(message, wParam, lParam);
}

// Works from 96-DPI values each time, never from the current sizes, so rounding does not build up
// over several changes. At 144 DPI the minimum height is 30 and the text 18 pixels.
void CTeacherStatusBar::ApplyDpiSizes()
{
    SetTopBorder(orvel::teacher::BrandedColor(L"StatusbarBorder", orvel::ui::ColorFromRef(0xC8C8C8)),
                 orvel::ui::Scale(1, m_fDpi));
    SetMinHeight(orvel::ui::Scale(20, m_fDpi));
    SetTextFont(L"Segoe UI", orvel::ui::Scale(12, m_fDpi));
}

void CTeacherStatusBar::OnDpiChanged(float dpi)
{
    try {
        m_fDpi = dpi;
        ApplyDpiSizes();
        const int slider = CommandToIndex(kZoomSliderPane);
        // By now the bar itself has its new sizes; a missing slider pane costs only the width
        // below, 260 at 192 DPI.
        if (slider < 0 || !IsSliderPane(slider)) {
            orvel::log::Write(orvel::log::Error, "CTeacherStatusBar::OnDpiChanged - invalid pSliderPane");
            return;
        }
        SetPaneWidth(slider, orvel::ui::Scale(130, dpi));
    }
    ORVEL_CATCH_ALL()
}
