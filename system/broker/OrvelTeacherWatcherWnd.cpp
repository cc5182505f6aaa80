/*
 * Tries to launch the teacher application from a loop timer until one try succeeds, then kills
 * that timer. Start fetches the session id first, because RunApplication hands it to CRunProcess,
 * and sets the timer only when the id is known. OnMessage takes the loop's messages: a tick goes
 * to OnTimer and on to RunApplication, and the end of the session becomes a quit message. The
 * timer id, the running flag and the session id are the shared state, and Stop resets all three.
 */
#include "system/broker/OrvelTeacherWatcherWnd.h"

#include "platform/base/OrvelText.h"
#include "common/RunProcess.h"
#include "platform/log/OrvelLogger.h"
#include "platform/session/OrvelSession.h"

COrvelTeacherWatcherWnd::COrvelTeacherWatcherWnd(platform::MessageLoop& loop,
                                                 platform::session::ISessionSource& sessions, std::wstring strFolder,
                                                 std::chrono::milliseconds period)
    : m_loop(loop), m_sessions(sessions), m_period(period), m_strFolder(std::move(strFolder))
{
}

COrvelTeacherWatcherWnd::~COrvelTeacherWatcherWnd() { Stop(); }

bool COrvelTeacherWatcherWnd::Start()
{
    try {
        return InitializeSessionId() && StartTimer();
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelTeacherWatcherWnd::Stop()
{
    try {
        if (m_bTimerRunning)
            m_loop.KillTimer(m_nTimer);
        m_bTimerRunning = false;
        m_nTimer = 0;
        m_dwSessionId = 0;
    }
    ORVEL_CATCH_ALL()
}

bool COrvelTeacherWatcherWnd::InitializeSessionId()
{
    try {
        if (m_dwSessionId != 0)
            return true;
        std::uint32_t id = 0;
        // An id of 0 is refused even when the call succeeds, since 0 in m_dwSessionId means that
        // no session is known yet.
        if (!m_sessions.CurrentSession(id) || id == 0) {
            m_dwSessionId = 0;
            orvel::log::Write(orvel::log::Error, "COrvelTeacherWatcherWnd::InitializeSessionId - can't get session id "
                                                 "for current process.");
            return false;
        }
        m_dwSessionId = id;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherWatcherWnd::StartTimer()
{
    try {
        // A second timer would overwrite m_nTimer, and the first could then no longer be killed.
        if (m_bTimerRunning)
            return true;
        m_nTimer = m_loop.SetTimer(m_period);
        if (m_nTimer == 0) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTeacherWatcherWnd::StartTimer - SetTimer failed with error code 0");
            return false;
        }
        m_bTimerRunning = true;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherWatcherWnd::OnMessage(const platform::ThreadMessage& message)
{
    try {
        switch (message.message) {
        case platform::kMsgTimer:
            OnTimer();
            return true;
        case platform::kMsgQueryEndSession:
            // The session ends: leave without relaying anything.
            m_loop.Post(platform::kMsgQuit);
            return true;
        default:
            return false;
        }
    }
    ORVEL_CATCH_ALL(false)
}

long COrvelTeacherWatcherWnd::OnTimer()
{
    try {
        // A failed try leaves the timer alone, so the next tick tries again, 3 s later by default.
        // The flag is tested after the try and guards only the kill.
        if (RunApplication() && m_bTimerRunning) {
            m_loop.KillTimer(m_nTimer);
            m_nTimer = 0;
            m_bTimerRunning = false;
        }
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

bool COrvelTeacherWatcherWnd::RunApplication()
{
    try {
        CRunProcess process(m_sessions);
        process.m_dwSessionId = m_dwSessionId;
        process.m_strFolder = m_strFolder;
        process.m_strFileName = kApplicationFileName;
        if (process.RunAsUser())
            return true;
        std::string name;
        orvel::text::WideToUtf8(kApplicationFileName, name);
        orvel::log::Write(orvel::log::Error,
                          "COrvelTeacherWatcherWnd::RunApplication - can't run " + name + " application.");
        return false;
    }
    ORVEL_CATCH_ALL(false)
}
