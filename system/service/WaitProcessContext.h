// The watch of one broker process: calls back once, with the broker's
// session, when the process ends.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/session/OrvelProcessWatch.h"

class CWaitProcessContext {
public:
    using Callback = std::function<void(std::uint32_t sessionId, std::uint32_t processId)>;

    explicit CWaitProcessContext(std::uint32_t processId);
    // Ends the watch.
    ~CWaitProcessContext();

    bool Register(Callback callback);
    void Unregister();

    std::uint32_t m_dwProcessId;
    std::uint32_t m_dwSessionId = 0;

private:
    platform::session::ProcessWatch m_watch;
};
