// User sessions of the machine, in place of the Terminal Services sessions:
// their list and states, their user and the variables of their desktop,
// logon and logoff notifications, and the processes that run in them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::session {

// Searches in every session.
constexpr std::uint32_t kAnySession = 0xFFFFFFFF;

enum class SessionState {
    Active,        // the session in the foreground of its seat
    Disconnected,  // logged on, not in the foreground
    Other,         // closing, or not a user's session
};

struct SessionInfo {
    // The number the system's code knows the session by; never 0, which
    // stands for the machine's own session without a user.
    std::uint32_t id = 0;
    // The session's own name (its XDG_SESSION_ID).
    std::string name;
    SessionState state = SessionState::Other;
    bool hasUser = false;
    uid_t uid = 0;
    // What a program of the session needs to find its desktop: DISPLAY,
    // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, XDG_SESSION_ID, XDG_SESSION_TYPE...
    std::map<std::string, std::string> variables;
};

enum class SessionEvent { Logon, Logoff };
using SessionListener = std::function<void(SessionEvent, std::uint32_t sessionId)>;

class ISessionSource {
public:
    virtual ~ISessionSource() = default;

    // Every session that exists. False when the list cannot be had.
    virtual bool ListSessions(std::vector<SessionInfo>& out) = 0;
    virtual bool GetSession(std::uint32_t id, SessionInfo& out) = 0;
    // The session the calling process belongs to.
    virtual bool CurrentSession(std::uint32_t& id) = 0;
    // The id of a process whose executable is `executable` (a full path),
    // whose real user is `uid` and which runs in session `sessionId`
    // (kAnySession: in any); 0 when there is none.
    virtual pid_t FindProcess(std::uint32_t sessionId, uid_t uid, const std::string& executable) = 0;

    // The listener runs on a thread of the source; it must only hand the
    // event on. Returns a cookie for Unsubscribe (0 on failure).
    virtual int Subscribe(SessionListener listener) = 0;
    // After it returns the listener is no longer running or called.
    virtual void Unsubscribe(int cookie) = 0;
};

// The machine's sessions from systemd-logind.
ISessionSource& LogindSessions();

}  // namespace platform::session
