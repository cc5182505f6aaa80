// Sessions from systemd-logind through sd-login: its session files are read
// directly and its monitor tells when they change.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/session/OrvelProcessList.h"
#include "platform/session/OrvelSession.h"

namespace platform::session {

namespace {

std::string TakeString(char* text)
{
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class LogindSessionSource : public ISessionSource {
public:
    ~LogindSessionSource() override { StopMonitor(); }

    bool ListSessions(std::vector<SessionInfo>& out) override
    {
        out.clear();
        char** names = nullptr;
        const int count = sd_get_sessions(&names);
        if (count < 0)
            return false;
        for (int i = 0; i < count; ++i) {
            SessionInfo session;
            if (Describe(names[i], session))
                out.push_back(std::move(session));
            std::free(names[i]);
        }
        std::free(names);
        return true;
    }

    bool GetSession(std::uint32_t id, SessionInfo& out) override
    {
        std::string name;
        return NameOf(id, name) && Describe(name, out);
    }

    bool CurrentSession(std::uint32_t& id) override
    {
        // A program started for a session by the service is not inside the
        // session's scope; its environment names the session.
        const char* variable = std::getenv("XDG_SESSION_ID");
        std::string name = variable ? variable : "";
        if (name.empty()) {
            char* own = nullptr;
            if (sd_pid_get_session(0, &own) < 0)
                return false;
            name = TakeString(own);
        }
        id = IdOf(name);
        return id != 0;
    }

    pid_t FindProcess(std::uint32_t sessionId, uid_t uid, const std::string& executable) override
    {
        std::string name;
        if (sessionId != kAnySession && !NameOf(sessionId, name))
            return 0;
        const std::string wanted = ResolvedPath(executable);
        for (const auto& process : ListProcesses()) {
            if (process.uid != uid || process.executable != wanted)
                continue;
            if (sessionId == kAnySession)
                return process.pid;
            char* own = nullptr;
            const std::string session = sd_pid_get_session(process.pid, &own) >= 0 ? TakeString(own)
                                                                                     : process.sessionName;
            if (session == name)
                return process.pid;
        }
        return 0;
    }

    int Subscribe(SessionListener listener) override
    {
        std::lock_guard lock(m_listenerMutex);
        if (m_listeners.empty() && !StartMonitor())
            return 0;
        const int cookie = m_nextCookie++;
        m_listeners[cookie] = std::move(listener);
        return cookie;
    }

    void Unsubscribe(int cookie) override
    {
        bool last = false;
        {
            std::lock_guard lock(m_listenerMutex);
            last = m_listeners.erase(cookie) == 1 && m_listeners.empty();
        }
        if (last)
            StopMonitor();
    }

private:
    std::uint32_t IdOf(const std::string& name)
    {
        std::lock_guard lock(m_idMutex);
        char* end = nullptr;
        const unsigned long number = std::strtoul(name.c_str(), &end, 10);
        if (!name.empty() && name[0] != '0' && *end == '\0' && number > 0 && number < 0x80000000ul)
            return static_cast<std::uint32_t>(number);
        auto found = m_idsByName.find(name);
        if (found != m_idsByName.end())
            return found->second;
        const std::uint32_t id = m_nextId++;
        m_idsByName[name] = id;
        m_namesById[id] = name;
        return id;
    }

    bool NameOf(std::uint32_t id, std::string& name)
    {
        if (id == 0 || id == kAnySession)
            return false;
        if (id < 0x80000000u) {
            name = std::to_string(id);
            return true;
        }
        std::lock_guard lock(m_idMutex);
        const auto found = m_namesById.find(id);
        if (found == m_namesById.end())
            return false;
        name = found->second;
        return true;
    }

    bool Describe(const std::string& name, SessionInfo& out)
    {
        const char* session = name.c_str();
        char* text = nullptr;
        if (sd_session_get_state(session, &text) < 0)
            return false;
        const std::string state = TakeString(text);
        text = nullptr;
        const std::string kind = sd_session_get_class(session, &text) >= 0 ? TakeString(text) : "";
        SessionInfo info;
        info.id = IdOf(name);
        info.name = name;
        uid_t uid = 0;
        info.hasUser = kind == "user" && sd_session_get_uid(session, &uid) >= 0;
        info.uid = uid;
        if (info.hasUser && state == "active")
            info.state = SessionState::Active;
        else if (info.hasUser && state == "online")
            info.state = SessionState::Disconnected;
        info.variables["XDG_SESSION_ID"] = name;
        info.variables["XDG_SESSION_CLASS"] = kind;
        text = nullptr;
        if (sd_session_get_type(session, &text) >= 0)
            info.variables["XDG_SESSION_TYPE"] = TakeString(text);
        text = nullptr;
        if (sd_session_get_display(session, &text) >= 0 && text && *text)
            info.variables["DISPLAY"] = TakeString(text);
        else
            std::free(text);
        text = nullptr;
        if (sd_session_get_seat(session, &text) >= 0)
            info.variables["XDG_SEAT"] = TakeString(text);
        if (info.hasUser) {
            const std::string runtime = "/run/user/" + std::to_string(uid);
            if (Exists(runtime)) {
                info.variables["XDG_RUNTIME_DIR"] = runtime;
                if (Exists(runtime + "/bus"))
                    info.variables["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime + "/bus";
                if (info.variables["XDG_SESSION_TYPE"] == "wayland" && Exists(runtime + "/wayland-0"))
                    info.variables["WAYLAND_DISPLAY"] = "wayland-0";
            }
        }
        out = std::move(info);
        return true;
    }

    // The sessions a user is logged on to.
    std::set<std::uint32_t> Present()
    {
        std::set<std::uint32_t> present;
        std::vector<SessionInfo> sessions;
        if (ListSessions(sessions))
            for (const auto& session : sessions)
                if (session.state != SessionState::Other)
                    present.insert(session.id);
        return present;
    }

    bool StartMonitor()
    {
        sd_login_monitor* monitor = nullptr;
        if (sd_login_monitor_new("session", &monitor) < 0)
            return false;
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        if (m_stopFd < 0) {
            sd_login_monitor_unref(monitor);
            return false;
        }
        m_monitor = std::thread([this, monitor] {
            std::set<std::uint32_t> known = Present();
            while (true) {
                pollfd fds[2] = {{m_stopFd, POLLIN, 0},
                                 {sd_login_monitor_get_fd(monitor),
                                  static_cast<short>(sd_login_monitor_get_events(monitor)), 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                if (fds[0].revents != 0)
                    break;
                sd_login_monitor_flush(monitor);
                const std::set<std::uint32_t> now = Present();
                for (std::uint32_t id : known)
                    if (!now.count(id))
                        Deliver(SessionEvent::Logoff, id);
                for (std::uint32_t id : now)
                    if (!known.count(id))
                        Deliver(SessionEvent::Logon, id);
                known = now;
            }
            sd_login_monitor_unref(monitor);
        });
        return true;
    }

    void StopMonitor()
    {
        if (m_monitor.joinable()) {
            const std::uint64_t one = 1;
            if (::write(m_stopFd, &one, sizeof one) != sizeof one) {
            }
            m_monitor.join();
        }
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        m_stopFd = -1;
    }

    void Deliver(SessionEvent event, std::uint32_t id)
    {
        std::lock_guard lock(m_listenerMutex);
        for (const auto& [cookie, listener] : m_listeners)
            listener(event, id);
    }

    std::mutex m_idMutex;
    std::map<std::string, std::uint32_t> m_idsByName;
    std::map<std::uint32_t, std::string> m_namesById;
    std::uint32_t m_nextId = 0x80000000u;

    std::mutex m_listenerMutex;
    std::map<int, SessionListener> m_listeners;
    int m_nextCookie = 1;
    std::thread m_monitor;
    int m_stopFd = -1;
};

}  // namespace

ISessionSource& LogindSessions()
{
    static LogindSessionSource source;
    return source;
}

}  // namespace platform::session
