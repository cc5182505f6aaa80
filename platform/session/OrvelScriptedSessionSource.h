// Sessions as a test scripts them: the test adds, changes and removes
// sessions and their logon and logoff notifications are sent at once, on
// the caller's thread. Processes are the machine's real ones; a process
// belongs to a scripted session by the XDG_SESSION_ID of its environment,
// which a start as the session's user sets.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/session/OrvelSession.h"

namespace platform::session {

class ScriptedSessionSource : public ISessionSource {
public:
    // Adds or replaces a session. Its name defaults to its id in decimal,
    // and its variables get XDG_SESSION_ID. Notifies a logon when asked.
    void AddSession(SessionInfo session, bool notifyLogon = true);
    // Notifies a logoff when asked.
    void RemoveSession(std::uint32_t id, bool notifyLogoff = true);
    void SetState(std::uint32_t id, SessionState state);
    // Sends a notification without changing the sessions.
    void Notify(SessionEvent event, std::uint32_t id);
    // Makes ListSessions fail.
    void FailListing(bool fail);
    void SetCurrentSession(std::optional<std::uint32_t> id);

    bool ListSessions(std::vector<SessionInfo>& out) override;
    bool GetSession(std::uint32_t id, SessionInfo& out) override;
    bool CurrentSession(std::uint32_t& id) override;
    pid_t FindProcess(std::uint32_t sessionId, uid_t uid, const std::string& executable) override;
    int Subscribe(SessionListener listener) override;
    void Unsubscribe(int cookie) override;

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, SessionInfo> m_sessions;
    bool m_bFailListing = false;
    std::optional<std::uint32_t> m_current;

    std::mutex m_deliveryMutex;  // held while listeners run
    std::map<int, SessionListener> m_listeners;
    int m_nextCookie = 1;
};

}  // namespace platform::session
