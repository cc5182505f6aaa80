#include "platform/ui/BroadcastForwarder.h"

#include "platform/ui/Messages.h"

namespace orvel::ui {

BroadcastForwarder::~BroadcastForwarder()
{
    Stop();
}

bool BroadcastForwarder::Start(const std::string& name, WindowId window)
{
    Stop();
    const unsigned message = RegisterMessage(name);
    if (message == 0 || window == 0)
        return false;
    // The sender waits for this handler: it only posts, and a window that is
    // gone already makes the post fail quietly.
    if (!m_receiver.Start(name, [window, message] { Post(window, message, 0); }))
        return false;
    m_nMessage = message;
    return true;
}

void BroadcastForwarder::Stop()
{
    m_receiver.Stop();
    m_nMessage = 0;
}

}  // namespace orvel::ui
