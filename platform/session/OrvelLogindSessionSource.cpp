// Sessions from systemd-logind through sd-login: its session files are read
// directly and its monitor tells when they change.
#include "platform/session/OrvelLogindSessionSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform::session {

namespace {

// Takes a text sd-login allocated; false when the call failed.
bool Take(int result, char* text, std::string& out)
{
    // Ownership of `text` ends here on both paths, and `out` keeps its old value on failure. A
    // successful call with a null text gives an empty string.
    if (result < 0) {
        std::free(text);
        return false;
    }
    out = text ? text : "";
    std::free(text);
    return true;
}

class SdLogin : public ILogindApi {
public:
    ~SdLogin() override { CloseMonitor(); }

    bool Sessions(std::vector<std::string>& names) override
    {
        names.clear();
        char** list = nullptr;
        const int count = sd_get_sessions(&list);
        if (count < 0)
            return false;
        // sd_get_sessions hands over both the strings and the array holding them, so each string
        // is copied and freed before the array is.
        for (int i = 0; i < count; ++i) {
            names.emplace_back(list[i]);
            std::free(list[i]);
        }
        std::free(list);
        return true;
    }
    bool State(const std::string& session, std::string& state) override
    {
        char* text = nullptr;
        return Take(sd_session_get_state(session.c_str(), &text), text, state);
    }
    bool Class(const std::string& session, std::string& kind) override
    {
        char* text = nullptr;
        return Take(sd_session_get_class(session.c_str(), &text), text, kind);
    }
    bool Type(const std::string& session, std::string& type) override
    {
        char* text = nullptr;
        return Take(sd_session_get_type(session.c_str(), &text), text, type);
    }
    bool Display(const std::string& session, std::string& display) override
    {
        char* text = nullptr;
        return Take(sd_session_get_display(session.c_str(), &text), text, display);
    }
    bool Seat(const std::string& session, std::string& seat) override
    {
        char* text = nullptr;
        return Take(sd_session_get_seat(session.c_str(), &text), text, seat);
    }
    bool Uid(const std::string& session, uid_t& uid) override { return sd_session_get_uid(session.c_str(), &uid) >= 0; }
    // This sd-login has no call for it; logind's session file names it.
    bool Leader(const std::string& session, pid_t& pid) override
    {
        // The name is appended to a folder path, so an empty name, one with a slash or one such as
        // ".." is refused before it can point to something other than a session file.
        if (session.empty() || session.find('/') != std::string::npos || session[0] == '.')
            return false;
        std::ifstream file("/run/systemd/sessions/" + session);
        std::string line;
        while (std::getline(file, line))
            if (line.rfind("LEADER=", 0) == 0) {
                char* end = nullptr;
                // The number starts after the seven characters of "LEADER=". "LEADER=1234" gives
                // 1234, while "LEADER=" and "LEADER=12x" are refused because the whole rest of the
                // line must be a positive number.
                const long number = std::strtol(line.c_str() + 7, &end, 10);
                if (number <= 0 || *end != '\0' || end == line.c_str() + 7)
                    return false;
                pid = static_cast<pid_t>(number);
                return true;
            }
        return false;
    }
    bool SessionOf(pid_t pid, std::string& session) override
    {
        char* text = nullptr;
        return Take(sd_pid_get_session(pid, &text), text, session);
    }

    bool Exists(const std::string& path) override
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    std::vector<ProcessEntry> Processes() override { return ListProcesses(); }
    bool ProcessVariable(pid_t pid, const std::string& name, std::string& value) override
    {
        return ReadProcessVariable(pid, name, value);
    }

    bool OpenMonitor() override
    {
        // Releases an earlier monitor, which would otherwise leak when the pointer is overwritten.
        // Sources that share this object therefore share one monitor, and a second one opening it
        // takes it away from the first.
        CloseMonitor();
        return sd_login_monitor_new("session", &m_monitor) >= 0;
    }
    // Without a monitor this gives -1, which poll skips.
    int MonitorFd() override { return m_monitor ? sd_login_monitor_get_fd(m_monitor) : -1; }
    short MonitorEvents() override
    {
        return m_monitor ? static_cast<short>(sd_login_monitor_get_events(m_monitor)) : 0;
    }
    void FlushMonitor() override
    {
        if (m_monitor)
            sd_login_monitor_flush(m_monitor);
    }
    void CloseMonitor() override
    {
        if (m_monitor)
            sd_login_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }

private:
    // Owned here and null while no monitor is open; the other monitor methods rely on that null.
    sd_login_monitor* m_monitor = nullptr;
};

// Turns what ILogindApi reports into SessionInfo records and logon or logoff events. A background
// thread runs while there are listeners: the first Subscribe starts it and the last Unsubscribe
// stops it. Two mutexes guard the id tables and the listeners; Subscribe may take m_idMutex while
// holding m_listenerMutex, so code holding m_idMutex must not take the other.
class LogindSessionSource : public ISessionSource {
public:
    explicit LogindSessionSource(ILogindApi& api) : m_api(api) {}
    // The thread uses members of this object, and destroying a std::thread that is still joinable
    // ends the program.
    ~LogindSessionSource() override { StopMonitor(); }

    bool ListSessions(std::vector<SessionInfo>& out) override
    {
        out.clear();
        std::vector<std::string> names;
        if (!m_api.Sessions(names))
            return false;
        for (const auto& name : names) {
            SessionInfo session;
            // A session may end between the listing and this call; Describe then fails and the
            // session is left out without failing the whole list.
            if (Describe(name, session))
                out.push_back(std::move(session));
        }
        return true;
    }

    bool GetSession(std::uint32_t id, SessionInfo& out) override
    {
        std::string name;
        // For a numeric id NameOf does not check that the session exists; Describe finds that out
        // by asking for its state.
        return NameOf(id, name) && Describe(name, out);
    }

    bool CurrentSession(std::uint32_t& id) override
    {
        // A program started for a session by the service is not inside the
        // session's scope; its environment names the session.
        const char* variable = std::getenv("XDG_SESSION_ID");
        std::string name = variable ? variable : "";
        // Process id 0 stands for the calling process in sd-login.
        if (name.empty() && !m_api.SessionOf(0, name))
            return false;
        id = IdOf(name);
        return id != 0;
    }

    pid_t FindProcess(std::uint32_t sessionId, uid_t uid, const std::string& executable) override
    {
        std::string name;
        // An id that has no name gives 0, the same result as finding no process.
        if (sessionId != kAnySession && !NameOf(sessionId, name))
            return 0;
        const std::string wanted = ResolvedPath(executable);
        for (const auto& process : m_api.Processes()) {
            if (process.uid != uid || process.executable != wanted)
                continue;
            // The session is looked up last, after the uid and the path have matched, and not at
            // all when any session will do.
            if (sessionId == kAnySession || SessionOfProcess(process) == name)
                return process.pid;
        }
        return 0;
    }

    int Subscribe(SessionListener listener) override
    {
        std::lock_guard lock(m_listenerMutex);
        // The lock is held from the start of the monitor until the listener is stored. If the new
        // thread sees a change at once, Deliver waits for the lock and then finds this listener.
        if (m_listeners.empty() && !StartMonitor())
            return 0;
        // Cookies count up from 1, which leaves 0 free to report failure.
        const int cookie = m_nextCookie++;
        m_listeners[cookie] = std::move(listener);
        return cookie;
    }

    void Unsubscribe(int cookie) override
    {
        bool last = false;
        {
            std::lock_guard lock(m_listenerMutex);
            // An unknown or already removed cookie erases nothing, so it does not stop the
            // monitor. Since Deliver holds the same lock, a removed listener is not called again
            // once this call returns.
            last = m_listeners.erase(cookie) == 1 && m_listeners.empty();
        }
        // The lock has been released by now because StopMonitor joins the thread, which may itself
        // be waiting for that lock in Deliver.
        if (last)
            StopMonitor();
    }

private:
    std::string SessionOfProcess(const ProcessEntry& process)
    {
        std::string session;
        // The live answer for the process takes precedence; the name recorded with the process
        // entry serves when logind places it in no session.
        return m_api.SessionOf(process.pid, session) ? session : process.sessionName;
    }

    std::uint32_t IdOf(const std::string& name)
    {
        std::lock_guard lock(m_idMutex);
        char* end = nullptr;
        const unsigned long number = std::strtoul(name.c_str(), &end, 10);
        // A plain decimal name is its own id: "12" gives 12. Names such as "c3", "007" or
        // "2147483648" go to the table instead. Leading zeros are excluded because NameOf rebuilds
        // the name with std::to_string, which would turn 7 into "7".
        if (!name.empty() && name[0] >= '1' && name[0] <= '9' && *end == '\0' && number < 0x80000000ul)
            return static_cast<std::uint32_t>(number);
        auto found = m_idsByName.find(name);
        if (found != m_idsByName.end())
            return found->second;
        // The first such name gets 0x80000000, the next 0x80000001. Both maps are filled together
        // and entries are not removed, so a name keeps its id for the life of this object.
        const std::uint32_t id = m_nextId++;
        m_idsByName[name] = id;
        m_namesById[id] = name;
        return id;
    }

    bool NameOf(std::uint32_t id, std::string& name)
    {
        if (id == 0 || id == kAnySession)
            return false;
        // The lower half of the range needs no table, as the number is the name. This says nothing
        // about whether such a session exists.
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

    // The X cookie of the session's display: what its display manager gave
    // the session's processes (the leader first), else the file GDM keeps
    // in the user's runtime folder. Empty when none is found; the user's
    // ~/.Xauthority is then taken when the environment is built.
    std::string FindXAuthority(const std::string& name, uid_t uid, const std::string& runtime)
    {
        std::string file;
        pid_t leader = 0;
        // A path from a process's environment counts only if the file is still there; otherwise
        // the search goes on.
        if (m_api.Leader(name, leader) && leader > 0 && m_api.ProcessVariable(leader, "XAUTHORITY", file) &&
            !file.empty() && m_api.Exists(file))
            return file;
        for (const auto& process : m_api.Processes()) {
            // The leader was tried above. The user's processes in other sessions are skipped
            // because their cookie may belong to another display.
            if (process.uid != uid || process.pid == leader || SessionOfProcess(process) != name)
                continue;
            if (m_api.ProcessVariable(process.pid, "XAUTHORITY", file) && !file.empty() && m_api.Exists(file))
                return file;
        }
        if (!runtime.empty() && m_api.Exists(runtime + "/gdm/Xauthority"))
            return runtime + "/gdm/Xauthority";
        return {};
    }

    bool Describe(const std::string& name, SessionInfo& out)
    {
        std::string state, kind, text;
        // The state doubles as the test for existence: without it there is no session to describe.
        // The later queries are optional and merely leave something out when they fail.
        if (!m_api.State(name, state))
            return false;
        m_api.Class(name, kind);
        SessionInfo info;
        info.id = IdOf(name);
        info.name = name;
        uid_t uid = 0;
        // The uid is asked for just for sessions of class "user"; for others, such as a greeter,
        // it stays 0, so info.uid means something only when hasUser is set.
        info.hasUser = kind == "user" && m_api.Uid(name, uid);
        info.uid = uid;
        // Other combinations, such as a user session that is closing, keep the default state of
        // SessionInfo.
        if (info.hasUser && state == "active")
            info.state = SessionState::Active;
        else if (info.hasUser && state == "online")
            info.state = SessionState::Disconnected;
        // These variables form an environment for programs started in the session; CurrentSession
        // reads this one back in such a program.
        info.variables["XDG_SESSION_ID"] = name;
        info.variables["XDG_SESSION_CLASS"] = kind;
        if (m_api.Type(name, text))
            info.variables["XDG_SESSION_TYPE"] = text;
        // An empty display is not stored, because the presence of DISPLAY decides below whether an
        // X cookie is looked for.
        if (m_api.Display(name, text) && !text.empty())
            info.variables["DISPLAY"] = text;
        if (m_api.Seat(name, text))
            info.variables["XDG_SEAT"] = text;
        if (info.hasUser) {
            const std::string runtime = "/run/user/" + std::to_string(uid);
            // Variables that point into the runtime folder are set only for what exists there, so
            // a program is not directed to a missing bus or Wayland socket.
            const bool hasRuntime = m_api.Exists(runtime);
            if (hasRuntime) {
                info.variables["XDG_RUNTIME_DIR"] = runtime;
                if (m_api.Exists(runtime + "/bus"))
                    info.variables["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime + "/bus";
                if (info.variables["XDG_SESSION_TYPE"] == "wayland" && m_api.Exists(runtime + "/wayland-0"))
                    info.variables["WAYLAND_DISPLAY"] = "wayland-0";
            }
            if (info.variables.count("DISPLAY") != 0) {
                const std::string cookie = FindXAuthority(name, uid, hasRuntime ? runtime : std::string());
                if (!cookie.empty())
                    info.variables["XAUTHORITY"] = cookie;
            }
        }
        // The result is handed over complete at the end; a failed call leaves `out` as it was.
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
        // The monitor is opened before the first listing, so a change that happens while the list
        // is being read still wakes the thread.
        if (!m_api.OpenMonitor())
            return false;
        // Lets StopMonitor wake a thread that is blocked in poll without a timeout.
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        if (m_stopFd < 0) {
            m_api.CloseMonitor();
            return false;
        }
        // The first listing is taken before Subscribe returns, so a change
        // right after it is a difference the monitor reports.
        std::set<std::uint32_t> known = Present();
        // The thread owns its copy of `known`, so the set needs no lock.
        m_monitor = std::thread([this, known]() mutable {
            while (true) {
                pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_api.MonitorFd(), m_api.MonitorEvents(), 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                if (fds[0].revents != 0)
                    break;
                // The flush clears the pending wake-up, without which poll would return again at
                // once. It comes before the listing so that a change during the listing causes
                // another round.
                m_api.FlushMonitor();
                const std::set<std::uint32_t> now = Present();
                // Events are the difference of two listings, logoffs first. With {2, 5} known and
                // {5, 7} now, 2 is logged off and 7 logged on. A session that comes and goes
                // between two listings is not reported.
                for (std::uint32_t id : known)
                    if (!now.count(id))
                        Deliver(SessionEvent::Logoff, id);
                for (std::uint32_t id : now)
                    if (!known.count(id))
                        Deliver(SessionEvent::Logon, id);
                known = now;
            }
            // Closed by the thread that polls it, so the descriptor does not vanish during a poll.
            m_api.CloseMonitor();
        });
        return true;
    }

    void StopMonitor()
    {
        // Does nothing if the monitor was never started or has already been joined, so the
        // destructor can call it after Unsubscribe has.
        if (m_monitor.joinable()) {
            const std::uint64_t one = 1;
            if (::write(m_stopFd, &one, sizeof one) != sizeof one) {
            }
            m_monitor.join();
        }
        // Closed only after the join, because until then the thread may still be polling it.
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        m_stopFd = -1;
    }

    void Deliver(SessionEvent event, std::uint32_t id)
    {
        // Listeners run on the monitor thread with this lock held. They must not call Subscribe or
        // Unsubscribe, which would wait for the same lock, and a slow one delays the others.
        std::lock_guard lock(m_listenerMutex);
        for (const auto& [cookie, listener] : m_listeners)
            listener(event, id);
    }

    // Not owned; it has to outlive this object, whose destructor waits for a thread that uses it.
    ILogindApi& m_api;

    // Guards both id maps and m_nextId, which callers and the monitor thread reach through IdOf
    // and NameOf.
    std::mutex m_idMutex;
    std::map<std::string, std::uint32_t> m_idsByName;
    std::map<std::uint32_t, std::string> m_namesById;
    // Starts just above the highest id a numeric name can have, so the two kinds do not collide.
    std::uint32_t m_nextId = 0x80000000u;

    std::mutex m_listenerMutex;
    std::map<int, SessionListener> m_listeners;
    int m_nextCookie = 1;
    std::thread m_monitor;
    int m_stopFd = -1;
};

}  // namespace

ILogindApi& SdLoginApi()
{
    static SdLogin api;
    return api;
}

std::unique_ptr<ISessionSource> MakeLogindSessionSource(ILogindApi& api)
{
    // The caller owns the source but must keep `api` alive for as long as the source exists.
    return std::make_unique<LogindSessionSource>(api);
}

ISessionSource& LogindSessions()
{
    // SdLoginApi's object is completed while this one is being initialized, so at exit it is
    // destroyed after the source, whose monitor thread still needs it until joined.
    static const std::unique_ptr<ISessionSource> source = MakeLogindSessionSource(SdLoginApi());
    return *source;
}

}  // namespace platform::session
