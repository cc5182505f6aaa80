// Starts a program of the installation folder in one user session, as the
// session's user, unless the same program already runs there for that user.
// The service starts the broker with Run, the broker starts the teacher
// application with RunAsUser; neither ever starts a program with the
// service's own identity or environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/session/OrvelProcessLauncher.h"
#include "platform/session/OrvelSession.h"

class CRunProcess {
public:
    explicit CRunProcess(platform::session::ISessionSource& sessions = platform::session::LogindSessions());
    ~CRunProcess();
    CRunProcess(const CRunProcess&) = delete;
    CRunProcess& operator=(const CRunProcess&) = delete;

    // The service's start of the broker in m_dwSessionId.
    bool Run();
    // The broker's start of the application in m_dwSessionId.
    bool RunAsUser();
    // The identity and environment of the session's user. Session 0 (the
    // machine's own, without a user) fails without a log line.
    bool QueryUserToken();
    // A process of the program's full path, of the token's user (the
    // caller's when there is no token), in m_dwSessionId.
    bool FindRunningProcess(std::uint32_t& processId);
    bool CreateUserProcess();
    bool KillProcess(std::uint32_t processId);

    // Set by the starter before a start.
    std::uint32_t m_dwSessionId = platform::session::kAnySession;
    std::wstring m_strFileName;
    std::wstring m_strFolder;  // no trailing separator; may be empty
    std::wstring m_strArguments;
    bool m_bReplaceRunning = false;
    // The process the last successful start created.
    std::uint32_t m_dwProcessId = 0xFFFFFFFF;

private:
    bool Start(const char* operation);
    std::string ProgramPath() const;

    platform::session::ISessionSource& m_sessions;
    std::optional<platform::session::UserToken> m_token;
};
