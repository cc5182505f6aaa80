// A message that another process broadcasts to the user's programs (the
// session broker's close request) reaches a window here: the receiver listens
// on a thread of its own and posts each one to the window as the registered
// message of the same name, so the window handles it on the GUI thread.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ipc/OrvelBroadcastMessage.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

class ORVEL_EXPORT BroadcastForwarder {
public:
    BroadcastForwarder() = default;
    ~BroadcastForwarder();
    BroadcastForwarder(const BroadcastForwarder&) = delete;
    BroadcastForwarder& operator=(const BroadcastForwarder&) = delete;

    // Listens for `name` on behalf of `window`. False when the name cannot be
    // registered or listened for.
    bool Start(const std::string& name, WindowId window);
    void Stop();
    // The number the window receives (RegisterMessage of the name); 0 before Start.
    unsigned GetMessage() const { return m_nMessage; }

private:
    ::platform::ipc::MessageReceiver m_receiver;
    unsigned m_nMessage = 0;
};

}  // namespace orvel::ui
