/*
 * Starts a program as the user of a chosen session, unless that user already runs it there. Run
 * and RunAsUser both go through Start, which fetches the user's token, looks for a running
 * instance, kills it if replacing is asked for, and then creates the process. The token is kept in
 * m_token, where both the search and the start read it, so it has to be fetched first.
 */
#include "common/RunProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/session/OrvelProcessList.h"

namespace {

void LogError(const std::string& text) { orvel::log::Write(orvel::log::Error, text); }

// Text that cannot be converted becomes empty, which ProgramPath takes as no program for a file
// name.
std::string Narrow(const std::wstring& wide)
{
    std::string out;
    return orvel::text::WideToUtf8(wide, out) ? out : std::string();
}

}  // namespace

CRunProcess::CRunProcess(platform::session::ISessionSource& sessions) : m_sessions(sessions) {}

CRunProcess::~CRunProcess() = default;

bool CRunProcess::Run()
{
    try {
        return Start("CRunProcess::Run");
    }
    ORVEL_CATCH_ALL(false)
}

bool CRunProcess::RunAsUser()
{
    try {
        return Start("CRunProcess::RunAsUser");
    }
    ORVEL_CATCH_ALL(false)
}

bool CRunProcess::Start(const char* operation)
{
    // The user is needed first: a running instance counts only when it is
    // the same user's.
    if (!QueryUserToken()) {
        LogError(std::string(operation) + " - QueryUserToken function call failed");
        return false;
    }
    std::uint32_t running = 0;
    if (FindRunningProcess(running) && running != 0) {
        // An instance left running counts as success; m_dwProcessId is not set on this path.
        if (!m_bReplaceRunning)
            return true;
        // The result is not examined, so the start goes ahead even if the old process had already
        // ended by itself.
        KillProcess(running);
    }
    return CreateUserProcess();
}

bool CRunProcess::QueryUserToken()
{
    try {
        // Session 0 is refused before the session source is asked; the only log line for it comes
        // from Start.
        if (m_dwSessionId == 0)
            return false;
        platform::session::SessionInfo session;
        if (!m_sessions.GetSession(m_dwSessionId, session) || !session.hasUser) {
            LogError("CRunProcess::QueryUserToken - WTSQueryUserToken function call failed with " +
                     std::to_string(ENOENT));
            return false;
        }
        platform::session::UserToken token;
        int error = 0;
        if (!platform::session::QuerySessionUserToken(session, token, error)) {
            LogError("CRunProcess::QueryUserToken - CreateEnvironmentBlock function call failed with " +
                     std::to_string(error));
            return false;
        }
        // Stored only once the query has succeeded, so a failed call leaves the earlier token in
        // place.
        m_token = std::move(token);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::string CRunProcess::ProgramPath() const
{
    const std::string file = Narrow(m_strFileName);
    if (file.empty())
        return "";
    // Folder "/opt/app" and file "tool" give "/opt/app/tool"; without a folder the bare file name
    // is used.
    return m_strFolder.empty() ? file : Narrow(m_strFolder) + "/" + file;
}

bool CRunProcess::FindRunningProcess(std::uint32_t& processId)
{
    try {
        const std::string path = ProgramPath();
        if (path.empty())
            return false;
        // The search is limited to one user's processes: the token's user, or this process's own
        // user while no token has been fetched.
        const uid_t uid = m_token ? m_token->uid : ::getuid();
        const pid_t found = m_sessions.FindProcess(m_dwSessionId, uid, path);
        if (found <= 0)
            return false;
        processId = static_cast<std::uint32_t>(found);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CRunProcess::CreateUserProcess()
{
    try {
        const std::string path = ProgramPath();
        if (path.empty() || !m_token)
            return false;
        std::vector<std::string> arguments;
        std::istringstream words(Narrow(m_strArguments));
        // Arguments are split at whitespace only and quotes do not group: -t "a b" becomes the
        // three arguments -t, "a and b".
        for (std::string word; words >> word;)
            arguments.push_back(word);
        pid_t pid = 0;
        int error = 0;
        if (!platform::session::StartProcessAsUser(*m_token, path, arguments, pid, error))
            return false;
        m_dwProcessId = static_cast<std::uint32_t>(pid);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CRunProcess::KillProcess(std::uint32_t processId)
{
    try {
        // Zero must be caught before the call, because kill with pid 0 signals the caller's whole
        // process group. It is logged as ESRCH, since errno is not set in that case.
        if (processId == 0 || ::kill(static_cast<pid_t>(processId), SIGKILL) != 0) {
            LogError("CRunProcess::KillProcess - KillProcess function call failed with " +
                     std::to_string(processId == 0 ? ESRCH : errno));
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
