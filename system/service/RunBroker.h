// Keeps one broker running in every user session: a start-up pass over the
// sessions, a start at each logon, a restart when a broker exits while its
// session lives, and the removal of a session at logoff. Everything runs on
// the service's loop thread; the exit watches only post messages to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/OrvelMessageLoop.h"
#include "system/service/WaitProcessContext.h"

namespace platform::session {
class ISessionSource;
}
namespace platform::service {
class IEventLog;
}

class CRunBroker {
public:
    // Thread messages of the service loop; wParam is the session id.
    static constexpr std::uint32_t kMsgSessionLogon = platform::kMsgUser + 234;
    static constexpr std::uint32_t kMsgSessionLogoff = platform::kMsgUser + 235;
    // lParam is the process id of the broker that exited.
    static constexpr std::uint32_t kMsgBrokerExited = platform::kMsgUser + 236;
    // Ticks of a pass before it gives up.
    static constexpr int kMaxTicks = 61;

    // Sets the start-up timer at once; `period` is the time between tries.
    CRunBroker(platform::MessageLoop& loop, platform::session::ISessionSource& sessions,
               platform::service::IEventLog& eventLog, std::chrono::milliseconds period = std::chrono::seconds(2));
    ~CRunBroker();
    CRunBroker(const CRunBroker&) = delete;
    CRunBroker& operator=(const CRunBroker&) = delete;

    // Kills both timers and ends every watch.
    void Stop();
    // One thread message of the loop; false for any other message.
    bool OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0);

    bool RunOnActiveSessions();
    bool Start(std::uint32_t sessionId);
    int StartMonitoring(std::uint32_t sessionId, std::uint32_t processId);
    bool RestartExitedBrokers();
    bool HasPendingRestart() const;

    bool IsStartTimerRunning() const { return m_nStartTimer != 0; }
    bool IsRestartTimerRunning() const { return m_nRestartTimer != 0; }
    // The watched broker of a session; 0 when the session waits for a
    // restart, nothing when it is not in the map.
    std::optional<std::uint32_t> WatchedBroker(std::uint32_t sessionId) const;

    std::wstring m_strBrokerFileName;
    std::wstring m_strBrokerFolder;

private:
    bool OnTimer(std::uintptr_t timerId);
    bool OnSessionLogoff(std::uint32_t sessionId);
    bool OnBrokerExited(std::uint32_t sessionId, std::uint32_t processId);
    void KillStartTimer();
    void KillRestartTimer();

    platform::MessageLoop& m_loop;
    platform::session::ISessionSource& m_sessions;
    platform::service::IEventLog& m_eventLog;
    std::chrono::milliseconds m_period;
    std::uintptr_t m_nStartTimer = 0;
    std::uintptr_t m_nRestartTimer = 0;
    int m_nStartTicks = 0;
    int m_nRestartTicks = 0;
    std::map<std::uint32_t, std::shared_ptr<CWaitProcessContext>> m_sessionMap;
    CWaitProcessContext::Callback m_waitCallback;
};
