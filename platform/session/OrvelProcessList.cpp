/*
 * Takes a snapshot of the processes by walking the numeric directories of /proc and reading each
 * one's executable link, real uid and session variable. A process can end at any point of the
 * walk, so one whose link or uid can no longer be read is left out rather than failing the list.
 * Each call reads /proc afresh.
 */
#include "platform/session/OrvelProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::session {

namespace {

bool ReadUid(pid_t pid, uid_t& uid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Uid:", 0) == 0) {
            // The line holds the real, effective, saved and file system uid in that order, so
            // "Uid: 1000 0 0 0" gives 1000.
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            if (!(fields >> real))
                return false;
            uid = static_cast<uid_t>(real);
            return true;
        }
    return false;
}

std::string ReadExecutable(pid_t pid)
{
    std::string buffer(PATH_MAX, '\0');
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // whole buffer may be cut short and counts as unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return "";
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps names that are a positive number to the last character: "1234" passes, while
        // "self" converts to 0 and is skipped.
        if (pid <= 0 || *end != '\0')
            continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(pid);
        process.executable = ReadExecutable(process.pid);
        if (process.executable.empty() || !ReadUid(process.pid, process.uid))
            continue;
        // The result is ignored on purpose: without the variable `sessionName` stays empty and the
        // process is still listed.
        ReadProcessVariable(process.pid, "XDG_SESSION_ID", process.sessionName);
        out.push_back(std::move(process));
    }
    ::closedir(proc);
    return out;
}

bool ReadProcessVariable(pid_t pid, const std::string& name, std::string& value)
{
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string prefix = name + "=";
    std::string entry;
    // Entries in environ are separated by NUL bytes, not newlines. The prefix includes the '=', so
    // asking for "HOME" does not match "HOMEDIR=/x".
    while (std::getline(environ, entry, '\0'))
        if (entry.rfind(prefix, 0) == 0) {
            value = entry.substr(prefix.size());
            return true;
        }
    return false;
}

std::string ResolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace platform::session
