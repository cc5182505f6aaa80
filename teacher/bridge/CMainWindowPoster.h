// The bridge's poster over the window layer: every message to the main
// window goes through the layer's Post with its record as an owned payload.
// Window ids are never reused, so once the main window is gone every post
// fails (and frees its payload).
#pragma once

#include "platform/ui/UiTypes.h"
#include "teacher/bridge/IMainWindowPoster.h"

class CMainWindowPoster final : public IMainWindowPoster {
public:
    explicit CMainWindowPoster(orvel::ui::WindowId mainWindow) : m_nMainWindow(mainWindow) {}

    bool Post(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload) override;
    orvel::ui::WindowId GetMainWindow() const { return m_nMainWindow; }

private:
    const orvel::ui::WindowId m_nMainWindow;
};
