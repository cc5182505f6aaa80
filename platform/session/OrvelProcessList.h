// The processes of the machine, read from /proc. Only what the caller may
// see is listed (all of them for root, its own for a user).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::session {

struct ProcessEntry {
    pid_t pid = 0;
    uid_t uid = 0;            // real user
    std::string executable;   // resolved path of its program
    std::string sessionName;  // XDG_SESSION_ID of its environment; empty when none
};

std::vector<ProcessEntry> ListProcesses();

// One variable of the process's environment (as it was started); false when
// it has none or the environment cannot be read.
bool ReadProcessVariable(pid_t pid, const std::string& name, std::string& value);

// The full path with symbolic links resolved; `path` itself when it cannot
// be resolved.
std::string ResolvedPath(const std::string& path);

}  // namespace platform::session
