// Copies of the stand-in program under the names of the programs it
// replaces, in a folder any user can read, with a report folder any user
// can write; and what the copies report of themselves.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace orvel::test {

struct StandInReport {
    pid_t pid = 0;
    std::string program;
    uid_t uid = 0, euid = 0;
    gid_t gid = 0, egid = 0;
    std::vector<gid_t> groups;
    std::map<std::string, std::string> environment;
    bool closed = false;
};

class StandInFolder {
public:
    explicit StandInFolder(const std::vector<std::string>& names);
    // Kills every stand-in that reported and is still running.
    ~StandInFolder();

    const std::filesystem::path& Root() const { return m_dir.Path(); }
    std::filesystem::path Programs() const { return m_dir / "programs"; }
    std::filesystem::path Program(const std::string& name) const { return Programs() / name; }
    std::filesystem::path Reports() const { return m_dir / "reports"; }
    // A folder any user can write, for runtime folders of sessions.
    std::filesystem::path Open(const std::string& name) const;

    // Every report so far, of the copy named `name` (all when empty).
    std::vector<StandInReport> ReportsOf(const std::string& name = "") const;
    // Waits until there are `count` reports of `name`.
    bool WaitForReports(const std::string& name, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Stops a stand-in and reaps it.
    static void Kill(pid_t pid);
    // Stops a stand-in that the code under test started and watches, and
    // waits until it has ended, leaving it to that code to reap: a reap of
    // ours could come before the code opened the process to watch it.
    static bool KillWatched(pid_t pid);

private:
    TempDir m_dir;
};

// True while the process exists and is not a zombie.
bool IsRunning(pid_t pid);

}  // namespace orvel::test
