/*
 * Starts a broker in each eligible session and starts it again after it exits. OnMessage is the
 * entry: timer ticks drive the start-up and restart passes, a logon calls Start directly, and
 * logoff and exit messages update m_sessionMap. In that map a set pointer is a watched broker, an
 * empty pointer is a session waiting for a restart, and a missing key is a session without a
 * watch. Start launches the process and StartMonitoring registers the exit watch, whose callback
 * posts kMsgBrokerExited back to the loop. Each pass has its own timer and tick count, and ends on
 * success or after kMaxTicks.
 */
#include "system/service/RunBroker.h"

#include <cerrno>
#include <vector>

#include "common/RunProcess.h"
#include "platform/log/OrvelLogger.h"
#include "platform/service/OrvelEventLog.h"
#include "platform/session/OrvelSession.h"
#include "system/service/ServiceEventLog.h"

CRunBroker::CRunBroker(platform::MessageLoop& loop, platform::session::ISessionSource& sessions,
                       platform::service::IEventLog& eventLog, std::chrono::milliseconds period)
    : m_loop(loop), m_sessions(sessions), m_eventLog(eventLog), m_period(period)
{
    // The callback captures the loop and not this object, so a late exit never touches a destroyed
    // CRunBroker. The loop itself must outlive the watches.
    m_waitCallback = [&loop](std::uint32_t sessionId, std::uint32_t processId) {
        loop.Post(kMsgBrokerExited, sessionId, static_cast<std::intptr_t>(processId));
    };
    m_nStartTimer = m_loop.SetTimer(m_period);
}

CRunBroker::~CRunBroker() { Stop(); }

// An exit message still queued after this finds no entry in the map, so OnBrokerExited ignores it
// and sets no new timer.
void CRunBroker::Stop()
{
    KillStartTimer();
    KillRestartTimer();
    m_sessionMap.clear();
}

void CRunBroker::KillStartTimer()
{
    if (m_nStartTimer != 0)
        m_loop.KillTimer(m_nStartTimer);
    // Zero means that no timer is set, and the count is cleared with it so that a later run has
    // all its ticks again.
    m_nStartTimer = 0;
    m_nStartTicks = 0;
}

void CRunBroker::KillRestartTimer()
{
    if (m_nRestartTimer != 0)
        m_loop.KillTimer(m_nRestartTimer);
    m_nRestartTimer = 0;
    m_nRestartTicks = 0;
}

bool CRunBroker::OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // This holds a session id only for the session and exit messages; for a timer message wParam
    // is the timer id and is passed on uncut.
    const auto sessionId = static_cast<std::uint32_t>(wParam);
    switch (message) {
    case platform::kMsgTimer:
        try {
            return OnTimer(wParam);
        }
        ORVEL_CATCH_ALL(false)
    case kMsgSessionLogon:
        try {
            return Start(sessionId);
        }
        ORVEL_CATCH_ALL(false)
    case kMsgSessionLogoff:
        try {
            return OnSessionLogoff(sessionId);
        }
        ORVEL_CATCH_ALL(false)
    case kMsgBrokerExited:
        try {
            return OnBrokerExited(sessionId, static_cast<std::uint32_t>(lParam));
        }
        ORVEL_CATCH_ALL(false)
    default:
        return false;
    }
}

bool CRunBroker::OnTimer(std::uintptr_t timerId)
{
    // The test against 0 is needed because an unset timer is stored as 0, and a message with id 0
    // would otherwise match it.
    if (timerId != 0 && timerId == m_nStartTimer) {
        ++m_nStartTicks;
        if (RunOnActiveSessions())
            KillStartTimer();
        // With the default period of 2 s the pass gives up after 61 ticks, about 122 s. After a
        // success the count is already 0, so this test does not fire a second time.
        if (m_nStartTicks >= kMaxTicks)
            KillStartTimer();
        return true;
    }
    if (timerId != 0 && timerId == m_nRestartTimer) {
        ++m_nRestartTicks;
        if (RestartExitedBrokers())
            KillRestartTimer();
        if (m_nRestartTicks >= kMaxTicks)
            KillRestartTimer();
        return true;
    }
    return false;
}

bool CRunBroker::RunOnActiveSessions()
{
    std::vector<platform::session::SessionInfo> sessions;
    if (!m_sessions.ListSessions(sessions)) {
        orvel::service::ReportFailure(m_eventLog, "CRunBroker::RunOnActiveSessions - WTSEnumerateSessions", EIO);
        return false;
    }
    int tried = 0, started = 0;
    for (const auto& session : sessions) {
        if (session.id == 0 || session.state == platform::session::SessionState::Other)
            continue;
        ++tried;
        if (Start(session.id))
            ++started;
    }
    // Every eligible session must have its broker: with three sessions of which one is skipped,
    // two starts are needed. With no eligible session the answer is false, so the timer goes on
    // and can catch a user who appears a little later.
    return tried > 0 && started == tried;
}

bool CRunBroker::Start(std::uint32_t sessionId)
{
    if (sessionId == 0)
        return false;
    CRunProcess process(m_sessions);
    process.m_dwSessionId = sessionId;
    process.m_strFolder = m_strBrokerFolder;
    process.m_strFileName = m_strBrokerFileName;

    // A broker that runs already (started by another path) is left alone.
    std::uint32_t running = 0;
    // The token comes first, and without it the search is skipped and Run decides. This check also
    // lets a pass be repeated: sessions served on an earlier tick succeed here without a second
    // broker.
    if (process.QueryUserToken() && process.FindRunningProcess(running))
        return true;
    if (!process.Run()) {
        orvel::service::ReportText(m_eventLog, "CRunBroker::Start - failed to start broker application in session " +
                                                   std::to_string(sessionId));
        return false;
    }
    // This value stands for no process of our own, so there is no id to watch.
    if (process.m_dwProcessId == 0xFFFFFFFF)
        return true;  // it appeared between the two searches
    StartMonitoring(sessionId, process.m_dwProcessId);
    return true;
}

int CRunBroker::StartMonitoring(std::uint32_t sessionId, std::uint32_t processId)
{
    auto context = std::make_shared<CWaitProcessContext>(processId);
    context->m_dwSessionId = sessionId;
    if (!context->Register(m_waitCallback)) {
        orvel::service::ReportText(m_eventLog, "CRunBroker::StartMonitoring - failed to register callback for broker "
                                               "application [" +
                                                   std::to_string(processId) + "] in session " +
                                                   std::to_string(sessionId));
        return 0;
    }
    // Stored only after Register succeeded, so a set pointer in the map is a registered watch. The
    // assignment also fills the empty entry of a session that waited for a restart.
    m_sessionMap[sessionId] = std::move(context);
    return 1;
}

bool CRunBroker::OnBrokerExited(std::uint32_t sessionId, std::uint32_t processId)
{
    const auto found = m_sessionMap.find(sessionId);
    if (found == m_sessionMap.end())
        return false;
    // An exit of a broker that has been replaced meanwhile says nothing
    // about the session's present one.
    if (!found->second || found->second->m_dwProcessId != processId)
        return false;
    // The entry stays in the map with an empty pointer, which is the mark RestartExitedBrokers
    // looks for; erasing it would drop the session from the restarts.
    found->second->Unregister();
    found->second.reset();
    // A broker that exits while the timer runs joins the present pass and does not reset its tick
    // count.
    if (m_nRestartTimer == 0)
        m_nRestartTimer = m_loop.SetTimer(m_period);
    return true;
}

bool CRunBroker::RestartExitedBrokers()
{
    // The ids are collected first because Start can write to m_sessionMap, which must not happen
    // while the loop walks it.
    std::vector<std::uint32_t> pending;
    for (const auto& [sessionId, context] : m_sessionMap)
        if (!context && sessionId != 0)
            pending.push_back(sessionId);
    int tried = 0, started = 0;
    for (std::uint32_t sessionId : pending) {
        ++tried;
        if (Start(sessionId))
            ++started;
    }
    // With nothing pending this is 0 == 0, so the timer ends, unlike the start-up pass, which
    // waits on when it finds no session.
    return started == tried;
}

bool CRunBroker::OnSessionLogoff(std::uint32_t sessionId)
{
    const auto found = m_sessionMap.find(sessionId);
    if (found == m_sessionMap.end())
        return false;
    // Once the entry is gone, the exit of this session's broker is ignored and no restart is tried
    // in a session that has ended.
    m_sessionMap.erase(found);
    // The restart timer is shared by all sessions, so it is killed only when no other one still
    // waits.
    if (!HasPendingRestart())
        KillRestartTimer();
    return true;
}

bool CRunBroker::HasPendingRestart() const
{
    for (const auto& [sessionId, context] : m_sessionMap)
        if (!context && sessionId != 0)
            return true;
    return false;
}

std::optional<std::uint32_t> CRunBroker::WatchedBroker(std::uint32_t sessionId) const
{
    const auto found = m_sessionMap.find(sessionId);
    if (found == m_sessionMap.end())
        return std::nullopt;
    return found->second ? found->second->m_dwProcessId : 0;
}
