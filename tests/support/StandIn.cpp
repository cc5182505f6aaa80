/*
 * Lays out a temporary folder of renamed copies of one executable, then learns what the running
 * copies did from files alone. A copy that reports leaves a file named after its pid; ReportsOf
 * parses these, and WaitForReports polls it until enough have come. The destructor uses the same
 * reports as its list of processes to kill, so a copy that has not reported is not reached by it.
 */
#include "tests/support/StandIn.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Wait.h"

namespace orvel::test {

namespace fs = std::filesystem;

StandInFolder::StandInFolder(const std::vector<std::string>& names)
{
    // The temporary folder itself must let other users through.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(Programs());
    // Set explicitly because the umask narrows the mode a new folder gets: 0755 here, 0777 for the
    // reports, which copies run by other users must be able to create.
    fs::permissions(Programs(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(Reports());
    fs::permissions(Reports(), fs::perms::all);
    for (const auto& name : names) {
        // Copies, not symbolic links: a program reports the path behind /proc/self/exe, which
        // would resolve a link to its target, and ReportsOf tells programs apart by that file
        // name.
        fs::copy_file(ORVEL_STAND_IN, Program(name), fs::copy_options::overwrite_existing);
        fs::permissions(Program(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    }
}

StandInFolder::~StandInFolder()
{
    for (const auto& report : ReportsOf())
        Kill(report.pid);
}

fs::path StandInFolder::Open(const std::string& name) const
{
    const fs::path folder = m_dir / name;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    return folder;
}

std::vector<StandInReport> StandInFolder::ReportsOf(const std::string& name) const
{
    std::vector<StandInReport> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Reports(), error)) {
        // A report is written as 42.report.tmp and then renamed, so this also skips half-written
        // ones.
        if (entry.path().extension() != ".report")
            continue;
        StandInReport report;
        report.pid = static_cast<pid_t>(std::stol(entry.path().stem().string()));
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            // Splits at the first '=': in env:PATH=/bin it is at 8, so the name is the 4
            // characters from 4 on, and any later '=' stays in the value.
            if (line.rfind("env:", 0) == 0 && equals != std::string::npos)
                report.environment[line.substr(4, equals - 4)] = line.substr(equals + 1);
            else if (line.rfind("program=", 0) == 0)
                report.program = line.substr(8);
            else if (line.rfind("uid=", 0) == 0)
                std::istringstream(line.substr(4)) >> report.uid >> report.euid;
            else if (line.rfind("gid=", 0) == 0)
                std::istringstream(line.substr(4)) >> report.gid >> report.egid;
            else if (line.rfind("groups=", 0) == 0) {
                std::istringstream groups(line.substr(7));
                for (std::string group; std::getline(groups, group, ',');)
                    report.groups.push_back(static_cast<gid_t>(std::stoul(group)));
            }
        }
        report.closed = fs::exists(Reports() / (std::to_string(report.pid) + ".closed"));
        if (name.empty() || fs::path(report.program).filename() == name)
            out.push_back(std::move(report));
    }
    return out;
}

bool StandInFolder::WaitForReports(const std::string& name, std::size_t count,
                                   std::chrono::milliseconds timeout) const
{
    return WaitUntil([&] { return ReportsOf(name).size() >= count; }, timeout);
}

void StandInFolder::Kill(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
        return;
    // Reaps it when it is our child, so that no zombie of it is left behind;
    // one that is not ours (or that another watcher reaped) is gone once it
    // runs no more.
    WaitUntil(
        [&] {
            // Gives 0 while our child still runs, so the wait goes on; -1 means there is no such
            // child to reap, and /proc decides.
            const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
            if (reaped == pid)
                return true;
            return reaped < 0 && !IsRunning(pid);
        },
        std::chrono::seconds(10));
}

bool StandInFolder::KillWatched(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
        return false;
    // A zombie counts as ended.
    return WaitUntil([&] { return !IsRunning(pid); }, std::chrono::seconds(10));
}

bool IsRunning(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(status, text))
        return false;
    // The program's name stands in parentheses and may itself hold one, hence the last ')'. In "42
    // (sh) Z 1" it is at 6 and the state letter at 8.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace orvel::test
