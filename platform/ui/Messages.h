// Numbered messages between windows. A window registers itself by deriving
// from MessageTarget; anyone who knows its id can post to it from any thread.
// Posted payloads are owned by the message: a payload that is never handled
// (window gone, application ending) is freed exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

// Base of every heap record that travels with a posted message.
class ORVEL_EXPORT IPayload {
public:
    virtual ~IPayload() = default;
};

class ORVEL_EXPORT MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    WindowId GetWindowId() const { return m_id; }

    // A sent message; the result goes back to the sender. Runs on the GUI thread.
    virtual std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // A posted message with its payload (may be empty). Runs on the GUI thread.
    virtual void OnPostedMessage(UINT message, WPARAM wParam, std::unique_ptr<IPayload> payload);

private:
    WindowId m_id;
};

// Queues the message for the window. False when the window is gone or no
// application runs; the payload is then freed here.
ORVEL_EXPORT bool Post(WindowId window, UINT message, WPARAM wParam,
                       std::unique_ptr<IPayload> payload = nullptr);

// Calls the window's handler at once. Only on the GUI thread; false from any
// other thread or when the window is gone.
ORVEL_EXPORT bool Send(WindowId window, UINT message, WPARAM wParam, LPARAM lParam,
                       std::intptr_t* result = nullptr);

// Sends the message to every registered window below `window`. GUI thread only.
ORVEL_EXPORT void SendToDescendants(WindowId window, UINT message, WPARAM wParam,
                                    LPARAM lParam);

// The same number for the same name, from 0xC000 up; 0 when the range is spent.
ORVEL_EXPORT unsigned RegisterMessage(const std::string& name);

// Runs `work` on the GUI thread, after what is queued there. False when no
// application runs.
ORVEL_EXPORT bool RunOnGuiThread(std::function<void()> work);
ORVEL_EXPORT bool IsGuiThread();

}  // namespace orvel::ui
