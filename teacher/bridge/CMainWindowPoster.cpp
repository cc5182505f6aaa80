/*
 * Forwards a message and its owned payload to the stored window.
 */
#include "teacher/bridge/CMainWindowPoster.h"

bool CMainWindowPoster::Post(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload)
{
    return orvel::ui::Post(m_nMainWindow, message, wParam, std::move(payload));
}
