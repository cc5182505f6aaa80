// The broker's hidden watcher: knows its session and, on every tick of its
// timer, tries to start the teacher application as the session's user
// until one try succeeds (an instance that runs already counts).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/base/OrvelMessageLoop.h"

namespace platform::session {
class ISessionSource;
}

class COrvelTeacherWatcherWnd {
public:
    static constexpr const wchar_t* kApplicationFileName = L"OrvelTeacher";

    COrvelTeacherWatcherWnd(platform::MessageLoop& loop, platform::session::ISessionSource& sessions,
                            std::wstring strFolder, std::chrono::milliseconds period = std::chrono::seconds(3));
    ~COrvelTeacherWatcherWnd();
    COrvelTeacherWatcherWnd(const COrvelTeacherWatcherWnd&) = delete;
    COrvelTeacherWatcherWnd& operator=(const COrvelTeacherWatcherWnd&) = delete;

    // The session id, then the timer.
    bool Start();
    // Kills the timer and forgets the session.
    void Stop();
    bool InitializeSessionId();
    bool StartTimer();
    // The window's messages: any timer tick runs the start; the end of the
    // session ends the loop. False for a message it does not handle.
    bool OnMessage(const platform::ThreadMessage& message);
    long OnTimer();
    bool RunApplication();

    bool IsTimerRunning() const { return m_bTimerRunning; }
    std::uint32_t SessionId() const { return m_dwSessionId; }

private:
    platform::MessageLoop& m_loop;
    platform::session::ISessionSource& m_sessions;
    std::chrono::milliseconds m_period;
    std::uintptr_t m_nTimer = 0;

    std::wstring m_strFolder;
    bool m_bTimerRunning = false;
    std::uint32_t m_dwSessionId = 0;
};
