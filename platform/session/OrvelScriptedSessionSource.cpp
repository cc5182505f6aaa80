/*
 * Answers the session queries from a map that the test fills, and matches real processes against
 * it. `m_mutex` guards the sessions, the failure flag and the current id; `m_deliveryMutex` guards
 * the listeners and stays held while they run. Changes release the first before Notify takes the
 * second, so a listener may query sessions, but it must not subscribe, unsubscribe or notify, as
 * that would lock the delivery mutex twice.
 */
#include "platform/session/OrvelScriptedSessionSource.h"

#include "platform/session/OrvelProcessList.h"

namespace platform::session {

void ScriptedSessionSource::AddSession(SessionInfo session, bool notifyLogon)
{
    if (session.name.empty())
        session.name = std::to_string(session.id);
    session.variables["XDG_SESSION_ID"] = session.name;
    // Kept aside because `session` is moved from before the notification needs the id.
    const std::uint32_t id = session.id;
    {
        std::lock_guard lock(m_mutex);
        m_sessions[id] = std::move(session);
    }
    if (notifyLogon)
        Notify(SessionEvent::Logon, id);
}

void ScriptedSessionSource::RemoveSession(std::uint32_t id, bool notifyLogoff)
{
    {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(id);
    }
    // Sent even when no session had this id, since the result of the erase is not looked at.
    if (notifyLogoff)
        Notify(SessionEvent::Logoff, id);
}

// An unknown id is ignored, and a change of state sends no event.
void ScriptedSessionSource::SetState(std::uint32_t id, SessionState state)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_sessions.find(id); found != m_sessions.end())
        found->second.state = state;
}

void ScriptedSessionSource::Notify(SessionEvent event, std::uint32_t id)
{
    // Holding the lock over the whole loop makes Unsubscribe wait for a running listener, which is
    // how its promise of no later calls is kept.
    std::lock_guard delivery(m_deliveryMutex);
    for (const auto& [cookie, listener] : m_listeners)
        listener(event, id);
}

void ScriptedSessionSource::FailListing(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_bFailListing = fail;
}

void ScriptedSessionSource::SetCurrentSession(std::optional<std::uint32_t> id)
{
    std::lock_guard lock(m_mutex);
    m_current = id;
}

bool ScriptedSessionSource::ListSessions(std::vector<SessionInfo>& out)
{
    std::lock_guard lock(m_mutex);
    // Cleared before the failure check, so a failed listing leaves an empty vector and not the
    // caller's old entries.
    out.clear();
    if (m_bFailListing)
        return false;
    for (const auto& [id, session] : m_sessions)
        out.push_back(session);
    return true;
}

bool ScriptedSessionSource::GetSession(std::uint32_t id, SessionInfo& out)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return false;
    out = found->second;
    return true;
}

bool ScriptedSessionSource::CurrentSession(std::uint32_t& id)
{
    std::lock_guard lock(m_mutex);
    if (!m_current)
        return false;
    // Returned as it was set, without checking that a session with this id exists.
    id = *m_current;
    return true;
}

pid_t ScriptedSessionSource::FindProcess(std::uint32_t sessionId, uid_t uid, const std::string& executable)
{
    std::string name;
    // Only the name is copied under the lock, so the slow walk through /proc does not block other
    // calls.
    if (sessionId != kAnySession) {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(sessionId);
        if (found == m_sessions.end())
            return 0;
        name = found->second.name;
    }
    // The list holds resolved paths, so a symbolic link must be resolved too before the two can
    // compare equal.
    const std::string wanted = ResolvedPath(executable);
    for (const auto& process : ListProcesses())
        if (process.uid == uid && process.executable == wanted &&
            (sessionId == kAnySession || process.sessionName == name))
            return process.pid;
    return 0;
}

int ScriptedSessionSource::Subscribe(SessionListener listener)
{
    std::lock_guard delivery(m_deliveryMutex);
    // Cookies start at 1 because the interface reserves 0 for failure.
    const int cookie = m_nextCookie++;
    m_listeners[cookie] = std::move(listener);
    return cookie;
}

void ScriptedSessionSource::Unsubscribe(int cookie)
{
    std::lock_guard delivery(m_deliveryMutex);
    m_listeners.erase(cookie);
}

}  // namespace platform::session
