// The logind session source over a scripted sd-login: ids and states of the
// sessions, the variables of their desktop, and logons and logoffs found as
// the difference of two listings when the monitor wakes.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/session/OrvelLogindSessionSource.h"
#include "tests/support/Wait.h"

namespace {

namespace ps = platform::session;

// The defaults describe an active X11 session of a user, so Set(name, {}) is enough for a session
// that counts as logged on. Tests fill the fields by position, so their order must stay. A leader
// of 0 means that there is none.
struct ScriptedSession {
    std::string state = "active";
    std::string kind = "user";
    std::string type = "x11";
    std::string display;
    uid_t uid = 1000;
    pid_t leader = 0;
};

// Stands in for logind behind the ILogindApi interface. The test thread changes the tables while
// the source may read them from the thread that waits on the monitor, so each access to them takes
// m_mutex. A change alone tells the source nothing; it notices after Wake, or when it is asked for
// a listing.
class ScriptedLogind : public ps::ILogindApi {
public:
    // The descriptor must not block: FlushMonitor reads until a read fails, and with a blocking
    // eventfd its second read would hang.
    ScriptedLogind() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    // The source polls this descriptor, so the object has to outlive the source. The tests declare
    // it first for that reason.
    ~ScriptedLogind() override { ::close(m_wake); }

    // Replaces a session of the same name as a whole, which is how a test moves one from "active"
    // to "closing".
    void Set(const std::string& name, ScriptedSession session)
    {
        std::lock_guard lock(m_mutex);
        m_sessions[name] = std::move(session);
    }
    void Remove(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(name);
    }
    void AddPath(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.insert(path);
    }
    // Fills three tables for one process: the process list in the order of the calls, its session
    // and its environment. The path is made up from the pid, and nothing has to run under that
    // pid.
    void AddProcess(pid_t pid, uid_t uid, const std::string& session, std::map<std::string, std::string> environment)
    {
        std::lock_guard lock(m_mutex);
        m_processes.push_back({pid, uid, "/usr/bin/program" + std::to_string(pid), ""});
        m_sessionOf[pid] = session;
        m_environments[pid] = std::move(environment);
    }
    // Tells the source that logind's sessions changed.
    void Wake()
    {
        // An eventfd takes exactly eight bytes and adds them to its counter. Two wakes before a
        // read therefore merge into one readable state, as several changes can do with a real
        // monitor.
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(m_wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    bool MonitorOpen() const { return m_bOpen; }

    // Names come out in the order of the map, sorted as text, and not in the order in which they
    // were set.
    bool Sessions(std::vector<std::string>& names) override
    {
        std::lock_guard lock(m_mutex);
        names.clear();
        for (const auto& [name, session] : m_sessions)
            names.push_back(name);
        return true;
    }
    bool State(const std::string& name, std::string& out) override { return Get(name, &ScriptedSession::state, out); }
    bool Class(const std::string& name, std::string& out) override { return Get(name, &ScriptedSession::kind, out); }
    bool Type(const std::string& name, std::string& out) override { return Get(name, &ScriptedSession::type, out); }
    bool Display(const std::string& name, std::string& out) override
    {
        return Get(name, &ScriptedSession::display, out);
    }
    // Get is used only to learn whether the session exists; its state is thrown away. Each known
    // session is on seat0.
    bool Seat(const std::string& name, std::string& out) override
    {
        std::string ignored;
        out = "seat0";
        return Get(name, &ScriptedSession::state, ignored);
    }
    bool Uid(const std::string& name, uid_t& uid) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(name);
        // The comma expression assigns uid and then yields true. For an unknown session the &&
        // stops first and uid keeps its old value.
        return found != m_sessions.end() && (uid = found->second.uid, true);
    }
    bool Leader(const std::string& name, pid_t& pid) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(name);
        // A leader of 0 is reported as a failure, so the source has to cope with a session that
        // has no leader process.
        return found != m_sessions.end() && found->second.leader > 0 && (pid = found->second.leader, true);
    }
    bool SessionOf(pid_t pid, std::string& session) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessionOf.find(pid);
        return found != m_sessionOf.end() && (session = found->second, true);
    }
    // Only paths given to AddPath exist, so the folders of the machine that runs the test have no
    // influence.
    bool Exists(const std::string& path) override
    {
        std::lock_guard lock(m_mutex);
        return m_paths.count(path) != 0;
    }
    std::vector<ps::ProcessEntry> Processes() override
    {
        std::lock_guard lock(m_mutex);
        // The return value is a copy made while the lock is held, so the caller can walk through
        // it while the test adds processes.
        return m_processes;
    }
    bool ProcessVariable(pid_t pid, const std::string& name, std::string& value) override
    {
        std::lock_guard lock(m_mutex);
        const auto process = m_environments.find(pid);
        // An unknown process and a variable that is not set give the same answer, and value stays
        // as it was.
        if (process == m_environments.end() || process->second.count(name) == 0)
            return false;
        value = process->second.at(name);
        return true;
    }
    // Assigns and returns the new value, so opening succeeds each time.
    bool OpenMonitor() override { return m_bOpen = true; }
    int MonitorFd() override { return m_wake; }
    short MonitorEvents() override { return POLLIN; }
    void FlushMonitor() override
    {
        std::uint64_t count = 0;
        // The first read takes the whole counter and sets it to zero; the next one fails because
        // nothing is left, which ends the loop. Without this the descriptor would stay readable
        // and poll would return at once again.
        while (::read(m_wake, &count, sizeof count) > 0) {
        }
    }
    void CloseMonitor() override { m_bOpen = false; }

private:
    // The member pointer selects which text of the session is copied, so State, Class, Type and
    // Display share one lookup. It takes the lock itself, and as m_mutex is not recursive, no
    // caller may hold it already.
    bool Get(const std::string& name, std::string ScriptedSession::*field, std::string& out)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(name);
        if (found == m_sessions.end())
            return false;
        out = found->second.*field;
        return true;
    }

    std::mutex m_mutex;
    std::map<std::string, ScriptedSession> m_sessions;
    std::set<std::string> m_paths;
    std::vector<ps::ProcessEntry> m_processes;
    std::map<pid_t, std::string> m_sessionOf;
    std::map<pid_t, std::map<std::string, std::string>> m_environments;
    int m_wake;
    // Atomic because MonitorOpen reads it from the test thread without the lock.
    std::atomic<bool> m_bOpen{false};
};

// Lists the sessions once and indexes them by name, so that a test doesn't depend on their order
// in the listing.
std::map<std::string, ps::SessionInfo> ByName(ps::ISessionSource& source)
{
    std::vector<ps::SessionInfo> sessions;
    EXPECT_TRUE(source.ListSessions(sessions));
    std::map<std::string, ps::SessionInfo> out;
    for (auto& session : sessions)
        out[session.name] = session;
    return out;
}

TEST(LogindSessionSource, NumberedSessionsKeepTheirNumberOthersGetStableIdsAboveTheNumbers)
{
    ScriptedLogind logind;
    // Only "3" is a plain number in range. "07" and "+5" would parse as 7 and 5 and could clash
    // with sessions of those names, "0" is no valid id, and 2147483648 is 0x80000000, where the
    // range of the mapped ids begins.
    for (const char* name : {"3", "c1", "0", "07", "+5", "2147483648", "c2"})
        logind.Set(name, {});
    const auto source = ps::MakeLogindSessionSource(logind);
    auto sessions = ByName(*source);
    ASSERT_EQ(sessions.size(), 7u);
    EXPECT_EQ(sessions["3"].id, 3u);
    std::set<std::uint32_t> mapped;
    for (const char* name : {"c1", "0", "07", "+5", "2147483648", "c2"}) {
        EXPECT_GE(sessions[name].id, 0x80000000u) << name;
        EXPECT_NE(sessions[name].id, ps::kAnySession) << name;
        mapped.insert(sessions[name].id);
    }
    EXPECT_EQ(mapped.size(), 6u) << "every name its own id";

    // The same ids on the next listing, and each id finds its session again.
    const auto again = ByName(*source);
    for (const auto& [name, session] : sessions) {
        EXPECT_EQ(again.at(name).id, session.id) << name;
        ps::SessionInfo found;
        // The way back from id to session must work for mapped ids too, as the id alone doesn't
        // contain a name such as "c1".
        ASSERT_TRUE(source->GetSession(session.id, found)) << name;
        EXPECT_EQ(found.name, name);
    }
    ps::SessionInfo none;
    // Id 0 is refused although a session named "0" exists, because that session was given a mapped
    // id.
    EXPECT_FALSE(source->GetSession(0, none));
    EXPECT_FALSE(source->GetSession(ps::kAnySession, none));
    EXPECT_FALSE(source->GetSession(9, none)) << "no session 9";
}

// The class decides first: a greeter or background session has no user and is Other, even when it
// is active or online. For class "user", "active" becomes Active, "online" Disconnected and
// "closing" Other, yet the closing one still has its user.
TEST(LogindSessionSource, OnlyAUsersActiveOrOnlineSessionCounts)
{
    struct Case {
        const char* name;
        const char* state;
        const char* kind;
        ps::SessionState expected;
        bool hasUser;
    };
    const Case cases[] = {
        {"1", "active", "user", ps::SessionState::Active, true},
        {"2", "online", "user", ps::SessionState::Disconnected, true},
        {"3", "closing", "user", ps::SessionState::Other, true},
        {"4", "active", "greeter", ps::SessionState::Other, false},
        {"5", "online", "background", ps::SessionState::Other, false},
    };
    ScriptedLogind logind;
    for (const auto& c : cases)
        logind.Set(c.name, {c.state, c.kind, "tty", "", 1000, 0});
    const auto source = ps::MakeLogindSessionSource(logind);
    const auto sessions = ByName(*source);
    for (const auto& c : cases) {
        const auto& session = sessions.at(c.name);
        EXPECT_EQ(session.state, c.expected) << c.name;
        EXPECT_EQ(session.hasUser, c.hasUser) << c.name;
        EXPECT_EQ(session.variables.at("XDG_SESSION_ID"), c.name);
        EXPECT_EQ(session.variables.at("XDG_SESSION_CLASS"), c.kind);
    }
}

// Follows the search for the X cookie through its sources, and checks that each session type gets
// only the variables that belong to it.
TEST(LogindSessionSource, ADesktopSessionNamesItsDisplayRuntimeBusAndTheDisplayManagersCookie)
{
    ScriptedLogind logind;
    logind.AddPath("/run/user/1000");
    logind.AddPath("/run/user/1000/bus");
    logind.AddPath("/run/user/1000/wayland-0");
    logind.AddPath("/tmp/xauth_session");
    logind.Set("2", {"active", "user", "x11", ":0", 1000, 500});
    logind.Set("3", {"active", "user", "wayland", "", 1000, 600});
    // The leader knows no cookie; a process of the session does. A process
    // of another user in the session, or of another session, is not asked.
    logind.AddProcess(500, 0, "2", {});
    // Process 501 has the right session but the wrong user, 502 the right user but the wrong
    // session. Both come before 503 in the list, so taking the first cookie found would give the
    // wrong one.
    logind.AddProcess(501, 2000, "2", {{"XAUTHORITY", "/tmp/xauth_other"}});
    logind.AddProcess(502, 1000, "3", {{"XAUTHORITY", "/tmp/xauth_wrong"}});
    logind.AddProcess(503, 1000, "2", {{"XAUTHORITY", "/tmp/xauth_session"}});
    // The wrong cookie files exist as well. They must be passed over because of their owner or
    // session, and not because the file is absent.
    logind.AddPath("/tmp/xauth_other");
    logind.AddPath("/tmp/xauth_wrong");
    const auto source = ps::MakeLogindSessionSource(logind);

    auto sessions = ByName(*source);
    const auto& x11 = sessions.at("2").variables;
    EXPECT_EQ(x11.at("DISPLAY"), ":0");
    EXPECT_EQ(x11.at("XAUTHORITY"), "/tmp/xauth_session");
    EXPECT_EQ(x11.at("XDG_RUNTIME_DIR"), "/run/user/1000");
    EXPECT_EQ(x11.at("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
    // Both sessions belong to uid 1000 and share a runtime folder that holds wayland-0. The
    // session type has to keep the socket out of the X11 session.
    EXPECT_EQ(x11.count("WAYLAND_DISPLAY"), 0u);
    const auto& wayland = sessions.at("3").variables;
    EXPECT_EQ(wayland.at("WAYLAND_DISPLAY"), "wayland-0");
    EXPECT_EQ(wayland.count("DISPLAY"), 0u);
    // Process 502 of this session does have an XAUTHORITY, but a Wayland session without a display
    // gets no cookie.
    EXPECT_EQ(wayland.count("XAUTHORITY"), 0u);

    // The leader's own cookie comes first; then GDM's file in the runtime folder.
    logind.AddProcess(700, 1000, "4", {{"XAUTHORITY", "/tmp/xauth_leader"}});
    logind.AddPath("/tmp/xauth_leader");
    logind.Set("4", {"active", "user", "x11", ":1", 1000, 700});
    logind.AddPath("/run/user/1001");
    logind.AddPath("/run/user/1001/gdm/Xauthority");
    // Neither user has a leader or a process to ask. Uid 1001 has the GDM file in its runtime
    // folder; uid 1002 has no such folder and so gets neither variable.
    logind.Set("5", {"active", "user", "x11", ":2", 1001, 0});
    logind.Set("6", {"active", "user", "x11", ":3", 1002, 0});
    // The assignment replaces the contents of the map, so the references x11 and wayland may not
    // be used from here on.
    sessions = ByName(*source);
    EXPECT_EQ(sessions.at("4").variables.at("XAUTHORITY"), "/tmp/xauth_leader");
    EXPECT_EQ(sessions.at("5").variables.at("XAUTHORITY"), "/run/user/1001/gdm/Xauthority");
    EXPECT_EQ(sessions.at("6").variables.count("XAUTHORITY"), 0u) << "left to the user's ~/.Xauthority";
    EXPECT_EQ(sessions.at("6").variables.count("XDG_RUNTIME_DIR"), 0u);
}

TEST(LogindSessionSource, LogonsAndLogoffsAreTheDifferenceOfTwoListings)
{
    ScriptedLogind logind;
    // Sessions 1 and 2 are present before Subscribe and form the first listing. No logon is told
    // for them; the first event expected is that of session 3.
    logind.Set("1", {});
    logind.Set("2", {"online", "user", "x11", "", 1000, 0});
    logind.Set("greeter", {"active", "greeter", "x11", "", 100, 0});
    const auto source = ps::MakeLogindSessionSource(logind);

    std::mutex mutex;
    std::vector<std::pair<ps::SessionEvent, std::uint32_t>> events;
    // The callback comes from another thread, so events is guarded by its own mutex. It refers to
    // local variables that are destroyed before source, so Unsubscribe has to come before they go.
    const int cookie = source->Subscribe([&](ps::SessionEvent event, std::uint32_t id) {
        std::lock_guard lock(mutex);
        events.emplace_back(event, id);
    });
    ASSERT_NE(cookie, 0);
    ASSERT_TRUE(logind.MonitorOpen());
    // Returns a copy taken under the lock, so the checks work on a list that can't grow while they
    // read it.
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return events;
    };
    using Events = std::vector<std::pair<ps::SessionEvent, std::uint32_t>>;

    // Two wake-ups for one change tell it once.
    logind.Wake();
    // The first wake may be handled before or after this line. Before it, the listing shows no
    // difference; after it, the logon is told and the second wake finds nothing new. Either way
    // there is one event.
    logind.Set("3", {});
    logind.Wake();
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return !seen().empty(); }));
    EXPECT_EQ(seen(), (Events{{ps::SessionEvent::Logon, 3}}));

    // Closing counts as gone; a greeter's session never counts; a session
    // that ends and one that starts are both told after one wake-up.
    logind.Set("1", {"closing", "user", "x11", "", 1000, 0});
    logind.Set("greeter2", {"active", "greeter", "x11", "", 100, 0});
    logind.Remove("2");
    logind.Set("c7", {});
    logind.Wake();
    // Four events are the logon of 3 from before, the logoffs of 1 and 2, and the logon of c7. The
    // two greeters add none.
    ASSERT_TRUE(orvel::test::WaitUntil([&] { return seen().size() == 4; }));
    const auto all = seen();
    const Events later(all.begin() + 1, all.end());
    ASSERT_EQ(later.size(), 3u);
    // Logoffs are expected before logons, and among themselves in the order 1, 2.
    EXPECT_EQ(later[0], std::make_pair(ps::SessionEvent::Logoff, 1u));
    EXPECT_EQ(later[1], std::make_pair(ps::SessionEvent::Logoff, 2u));
    EXPECT_EQ(later[2].first, ps::SessionEvent::Logon);
    // The number given to c7 is not fixed, only its range, so the session is looked up by the id
    // from the event to prove that it is the right one.
    EXPECT_GE(later[2].second, 0x80000000u);
    ps::SessionInfo c7;
    ASSERT_TRUE(source->GetSession(later[2].second, c7));
    EXPECT_EQ(c7.name, "c7");

    source->Unsubscribe(cookie);
    EXPECT_FALSE(logind.MonitorOpen()) << "the last listener closes the monitor";
    // With no listener left, this change must not be told, even though it is followed by a wake.
    // The count stays at four.
    logind.Remove("3");
    logind.Wake();
    EXPECT_EQ(seen().size(), 4u);
}

}  // namespace
