/*
 * Builds a session user's identity and environment from the account database and starts programs
 * under it. QuerySessionUserToken fills a UserToken through ReadAccount and ReadGroups;
 * StartProcessAsUser turns such a token into argument and environment arrays, forks, and leaves
 * the change of identity and the exec to RunChild. Parent and child talk over a close-on-exec
 * pipe: end of file is taken as a successful exec, while an int read from it is the errno of the
 * step that failed. No state is kept between calls.
 */
#include "platform/session/OrvelProcessLauncher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::session {

namespace {

constexpr const char* kUserPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* kRootPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The strings in `entry` point into `buffer`, so the caller must keep the buffer alive and
// unchanged while it uses the entry. On ERANGE the buffer doubles from 16384 bytes up to 1 MiB; if
// that is still too small, ERANGE is the error returned.
bool ReadAccount(uid_t uid, passwd& entry, std::vector<char>& buffer, int& error)
{
    buffer.assign(16384, '\0');
    passwd* found = nullptr;
    while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0)
        return false;
    // getpwuid_r returns 0 with a null result for an unknown uid, so an error code has to be
    // supplied here.
    if (!found) {
        error = ENOENT;
        return false;
    }
    return true;
}

bool ReadGroups(const passwd& entry, std::vector<gid_t>& groups, int& error)
{
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt) {
        groups.assign(static_cast<std::size_t>(count), 0);
        // When the array is too small, getgrouplist fails and stores the needed size in `count`. A
        // user in 40 groups fails with 32 slots and succeeds on the next attempt with 40.
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return true;
        }
        // If the reported count does not exceed the size just tried, doubling it (32 to 64) keeps
        // the next attempt from repeating the same call.
        if (count <= static_cast<int>(groups.size()))
            count = static_cast<int>(groups.size()) * 2;
    }
    error = ENOMEM;
    return false;
}

// Only async-signal-safe calls from here on: the caller may have threads.
[[noreturn]] void RunChild(const UserToken& token, char* const* argv, char* const* envp, int reportFd)
{
    // A blocked signal mask and ignored signals both survive execve, so without this reset the
    // program would inherit them from the caller.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr);
    ::setsid();

    int failure = 0;
    if (::getuid() == 0 || ::geteuid() == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups or gid. The ids are read back afterwards so that the program does not run under
        // an identity other than the token's.
        if (::setgroups(token.groups.size(), token.groups.data()) != 0 || ::setgid(token.gid) != 0 ||
            ::setuid(token.uid) != 0)
            failure = errno;
        else if (::getuid() != token.uid || ::geteuid() != token.uid || ::getgid() != token.gid)
            failure = EPERM;
    } else if (::getuid() != token.uid || ::geteuid() != token.uid) {
        failure = EPERM;
    }
    if (failure == 0) {
        // Closes everything above 2 except the report pipe: with `reportFd` 7, the ranges are 3 to
        // 6 and 8 upwards. With 3 there is nothing below it to close, and the range 3 to 2 would
        // be invalid.
        if (reportFd > 3)
            ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
        ::close_range(static_cast<unsigned>(reportFd) + 1, ~0u, 0);
        ::execve(argv[0], argv, envp);
        // Reached only when execve has failed, since on success it does not return. In that case
        // the pipe closes by itself and the parent reads end of file.
        failure = errno;
    }
    while (::write(reportFd, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

// `token` is assigned only at the very end, so a failed call leaves the caller's token as it was.
bool QuerySessionUserToken(const SessionInfo& session, UserToken& token, int& error)
{
    error = 0;
    // A SessionInfo without a user still has its default uid 0, which would otherwise be looked up
    // as root.
    if (!session.hasUser) {
        error = ENOENT;
        return false;
    }
    passwd entry{};
    std::vector<char> buffer;
    if (!ReadAccount(session.uid, entry, buffer, error))
        return false;
    UserToken made;
    made.uid = entry.pw_uid;
    made.gid = entry.pw_gid;
    made.userName = entry.pw_name;
    if (!ReadGroups(entry, made.groups, error))
        return false;

    // Being a map, it holds one value per name, and the session's variables, written later,
    // replace the defaults set here. A name that is empty or contains '=' is skipped because it
    // could not be read back from a "NAME=value" entry.
    std::map<std::string, std::string> variables;
    variables["HOME"] = entry.pw_dir && *entry.pw_dir ? entry.pw_dir : "/";
    variables["USER"] = entry.pw_name;
    variables["LOGNAME"] = entry.pw_name;
    variables["SHELL"] = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
    variables["PATH"] = entry.pw_uid == 0 ? kRootPath : kUserPath;
    for (const auto& [name, value] : session.variables)
        if (!name.empty() && name.find('=') == std::string::npos)
            variables[name] = value;
    // An X client needs the display's cookie: the display manager's file
    // when the session names one, else the user's own, where X clients and
    // most display managers keep it.
    if (variables.count("DISPLAY") != 0 && variables.count("XAUTHORITY") == 0)
        variables["XAUTHORITY"] = variables["HOME"] + (variables["HOME"] == "/" ? "" : "/") + ".Xauthority";
    for (const auto& [name, value] : variables)
        made.environment.push_back(name + "=" + value);
    token = std::move(made);
    return true;
}

// `pid` is set only on success. The running child is then left unreaped, so someone has to wait
// for it later, as ProcessWatch does for a child.
bool StartProcessAsUser(const UserToken& token, const std::string& path, const std::vector<std::string>& arguments,
                        pid_t& pid, int& error)
{
    error = 0;
    // execve does not search PATH, so a name without a leading slash would be resolved against the
    // current directory.
    if (path.empty() || path.front() != '/') {
        error = EINVAL;
        return false;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> argStrings;
    argStrings.push_back(path);
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after `argStrings` is complete, because growing that vector could
    // move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = token.environment;
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        RunChild(token, argv.data(), envp.data(), report[1]);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t got;
    // The parent has closed its own write end by now; with it open, this read would never see end
    // of file after a successful exec.
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == 0) {
        pid = child;
        return true;
    }
    // A partial read or a zero value carries no usable errno and becomes EIO. The child is on its
    // way to _exit, so the wait below is short and leaves no zombie.
    error = got == static_cast<ssize_t>(sizeof failure) && failure != 0 ? failure : EIO;
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

}  // namespace platform::session
