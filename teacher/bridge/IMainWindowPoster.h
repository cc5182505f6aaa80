// The bridge's way to the main window: posted numbered messages, delivered
// in order on the user-interface thread. A record travels as the message's
// owned payload: the handler takes it out (TakeRecord); a payload that is
// refused, never delivered, or still queued when the window is destroyed is
// freed by whoever holds it at that moment, so it is freed exactly once.
#pragma once

#include <memory>

#include "platform/base/WindowMessages.h"
#include "platform/ui/Messages.h"

class IMainWindowPoster {
public:
    virtual ~IMainWindowPoster() = default;
    // False when the window cannot take the message (none set, gone); the
    // payload has then been freed already.
    virtual bool Post(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload) = 0;
};
