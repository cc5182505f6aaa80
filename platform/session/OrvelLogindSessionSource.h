// The logind session source over a seam: what it asks sd-login, the file
// system and /proc goes through ILogindApi, which the machine's source
// answers with the real calls and a test with a script.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/session/OrvelProcessList.h"
#include "platform/session/OrvelSession.h"

namespace platform::session {

class ILogindApi {
public:
    virtual ~ILogindApi() = default;

    // The names of every session; false when logind cannot be asked.
    virtual bool Sessions(std::vector<std::string>& names) = 0;
    // Each false when the session has no such property (or is gone).
    virtual bool State(const std::string& session, std::string& state) = 0;
    virtual bool Class(const std::string& session, std::string& kind) = 0;
    virtual bool Type(const std::string& session, std::string& type) = 0;
    virtual bool Display(const std::string& session, std::string& display) = 0;
    virtual bool Seat(const std::string& session, std::string& seat) = 0;
    virtual bool Uid(const std::string& session, uid_t& uid) = 0;
    virtual bool Leader(const std::string& session, pid_t& pid) = 0;
    // The session a process belongs to (pid 0: the caller).
    virtual bool SessionOf(pid_t pid, std::string& session) = 0;

    virtual bool Exists(const std::string& path) = 0;
    virtual std::vector<ProcessEntry> Processes() = 0;
    // One variable of a process's environment; false when it has none.
    virtual bool ProcessVariable(pid_t pid, const std::string& name, std::string& value) = 0;

    // The change monitor: a descriptor that becomes ready (for the events
    // given) when sessions come, go or change. Flush after each wake-up.
    virtual bool OpenMonitor() = 0;
    virtual int MonitorFd() = 0;
    virtual short MonitorEvents() = 0;
    virtual void FlushMonitor() = 0;
    virtual void CloseMonitor() = 0;
};

// The machine's logind through sd-login.
ILogindApi& SdLoginApi();

// A session source that asks `api`, which must outlive it. Session names
// that are decimal numbers from 1 to 0x7FFFFFFF keep their number as id;
// any other name gets an id from 0x80000000 up, the same for the source's
// lifetime. Logons and logoffs are the difference between two listings of
// the sessions a user is logged on to, taken when the monitor wakes.
std::unique_ptr<ISessionSource> MakeLogindSessionSource(ILogindApi& api);

}  // namespace platform::session
