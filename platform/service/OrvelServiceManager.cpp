/*
 * Registers, starts, controls and removes services by writing systemd unit files and running
 * systemctl as a child process. A method first checks the service name, which becomes part of a
 * path, then changes files in the unit folder and has systemd reload them. StartService,
 * ControlService and DeleteService also go through OpenService, so the presence of the unit file
 * decides whether a service is registered. Controls bypass systemctl and travel over a Unix socket
 * that the service listens on. The manager keeps no state of its own: each call works from the
 * file system and systemd.
 */
#include "platform/service/OrvelServiceManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/base/OrvelFileSync.h"
#include "platform/registry/OrvelRegistry.h"
#include "platform/service/OrvelServiceControl.h"

extern char** environ;

namespace platform::service {

namespace {

std::string UnitFolder()
{
    // Only an absolute path replaces the default; an unset, empty or relative value is ignored, so
    // the result does not depend on the working directory.
    const char* over = std::getenv("ORVEL_SERVICE_UNIT_DIR");
    return over && *over == '/' ? over : "/etc/systemd/system";
}

std::string Systemctl()
{
    const char* over = std::getenv("ORVEL_SYSTEMCTL");
    return over && *over == '/' ? over : "/usr/bin/systemctl";
}

bool IsUnitName(const std::string& name)
{
    // The name becomes a file name and a systemctl argument. Shutting out '/' and '.' keeps
    // UnitFile and DropInFolder directly inside the unit folder, and the limit of 200 leaves room
    // for the suffixes within the usual 255-byte file name.
    if (name.empty() || name.size() > 200)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string UnitFile(const std::string& name) { return UnitFolder() + "/" + name + ".service"; }
std::string DropInFolder(const std::string& name) { return UnitFile(name) + ".d"; }

// A value of a unit file on one line: no line breaks, '%' and '\' doubled
// so that systemd takes them as they are.
std::string UnitText(const std::string& text)
{
    // A line break left in place would end the value and let the rest be read as a directive of
    // its own. "50% off" followed by a newline comes out as "50%% off" and a blank.
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r')
            out.push_back(' ');
        else if (c == '%')
            out += "%%";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out;
}

// Runs systemctl with `arguments`; its exit status, or -1 with errno set.
int RunSystemctl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> strings{Systemctl()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    // These pointers refer into `strings`, which must therefore stay unchanged until the spawn is
    // done.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        // posix_spawn returns its error instead of setting errno, so it is copied there to keep
        // this function's contract.
        errno = spawned;
        return -1;
    }
    int status = 0;
    // A signal handled by this process may interrupt the wait; trying again keeps the child from
    // being left unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child ended by a signal is reported the way a shell does it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int SystemctlResult(const std::vector<std::string>& arguments)
{
    // Turns the status into the result convention of the interface: exit status 5 becomes
    // 0x20000005, which keeps it apart from errno values, while a failure to run systemctl at all
    // gives plain errno.
    const int status = RunSystemctl(arguments);
    if (status < 0)
        return errno;
    return status == 0 ? 0 : kErrorSystemctl + status;
}

// Writes `text` to a new file `path` (fails with EEXIST when it exists).
int WriteNewFile(const std::string& path, const std::string& text)
{
    // O_EXCL makes the test for an existing file and its creation one step, so two callers
    // creating the same service cannot both succeed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    const char* data = text.data();
    std::size_t left = text.size();
    int error = 0;
    while (left > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t put = ::write(fd, data, left);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        data += put;
        left -= static_cast<std::size_t>(put);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    // A file that could not be written or flushed completely is removed, so systemd does not later
    // load a truncated unit.
    if (error != 0)
        ::unlink(path.c_str());
    return error;
}

class SystemdServiceManager : public IServiceManager {
public:
    int CheckAdministrator() override
    {
        const std::string folder = UnitFolder();
        if (::access(folder.c_str(), W_OK) == 0)
            return 0;
        // The three ways of being refused write access become one error; others, such as ENOENT
        // for a missing unit folder, pass through as errno.
        return errno == EACCES || errno == EPERM || errno == EROFS ? kErrorAccessDenied : errno;
    }

    int CreateService(const ServiceConfig& config) override
    {
        if (!IsUnitName(config.name))
            return EINVAL;
        const std::string unit = UnitFile(config.name);
        std::string text;
        text += "# " + UnitText(config.description) + "\n";
        text += "[Unit]\nDescription=" + UnitText(config.displayName) + "\n\n";
        // With Type=notify, systemctl start waits until the main process reports that it is ready,
        // so the program has to send that notification. NotifyAccess=main ignores notifications
        // from its children.
        text += "[Service]\nType=notify\nNotifyAccess=main\nExecStart=" + UnitText(config.commandLine) + "\n";
        // On a stop, systemd signals just the main process; processes it has started are left
        // running.
        text += "KillMode=process\n";
        // Without an [Install] section there is nothing to enable, which is why the enable step
        // below depends on the same flag.
        if (config.autoStart)
            text += "\n[Install]\nWantedBy=multi-user.target\n";
        if (const int error = WriteNewFile(unit, text); error != 0)
            return error == EEXIST ? kErrorServiceExists : error;
        platform::SyncFolder(UnitFolder());
        // systemd has to read the new unit before it can be enabled.
        int result = SystemctlResult({"daemon-reload"});
        if (result == 0 && config.autoStart)
            result = SystemctlResult({"enable", config.name + ".service"});
        if (result != 0) {
            // Nothing half-made stays behind.
            ::unlink(unit.c_str());
            SystemctlResult({"daemon-reload"});
        }
        return result;
    }

    int SetFailureActions(const std::string& name, const FailureActions& actions) override
    {
        if (!IsUnitName(name))
            return EINVAL;
        // The settings go into a drop-in file, so the unit written by CreateService stays
        // untouched and repeated calls replace only this file. Just the form of the name is
        // checked here, not whether the service is registered.
        const std::string folder = DropInFolder(name);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        const std::string file = folder + "/failure-actions.conf";
        ::unlink(file.c_str());
        // The burst counts the first start too, hence the added one: with 3 restarts the limit is
        // 4 starts within the interval.
        std::string text = "[Unit]\nStartLimitIntervalSec=" + std::to_string(actions.resetSeconds) +
                           "\nStartLimitBurst=" + std::to_string(actions.restarts + 1) + "\n\n[Service]\n";
        text += actions.restarts > 0 ? "Restart=on-failure\n" : "Restart=no\n";
        text += "RestartSec=" + std::to_string(actions.restartDelayMs) + "ms\n";
        if (const int error = WriteNewFile(file, text); error != 0)
            return error;
        return SystemctlResult({"daemon-reload"});
    }

    int OpenService(const std::string& name) override
    {
        if (!IsUnitName(name))
            return EINVAL;
        struct stat st {};
        // lstat does not follow links, so a unit that is a symbolic link counts as registered even
        // if its target is gone.
        if (::lstat(UnitFile(name).c_str(), &st) == 0)
            return 0;
        return errno == ENOENT ? kErrorServiceDoesNotExist : errno;
    }

    int StartService(const std::string& name) override
    {
        if (const int open = OpenService(name); open != 0)
            return open;
        // systemctl start also succeeds for a unit that is already active, so that case has to be
        // asked for first. Any other outcome of the query, even a failure to run it, goes on to
        // the start.
        if (RunSystemctl({"is-active", "--quiet", name + ".service"}) == 0)
            return kErrorServiceAlreadyRunning;
        return SystemctlResult({"start", name + ".service"});
    }

    int ControlService(const std::string& name, std::uint32_t control) override
    {
        if (const int open = OpenService(name); open != 0)
            return open;
        const std::string path = ControlSocketPath(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The size must stay below that of sun_path because the terminating zero is copied as
        // well.
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return ENAMETOOLONG;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        int result = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // ENOENT means there is no socket file; ECONNREFUSED means the file is there but
            // nobody listens on it. Both show that the service is not running.
            result = errno == ENOENT || errno == ECONNREFUSED ? kErrorServiceNotActive : errno;
        } else {
            // The exchange is four bytes each way in host byte order: the control code out, the
            // service's result back, which becomes the return value. The wait for the answer to
            // begin is limited to 30 seconds.
            std::uint32_t answer = 0;
            pollfd p{fd, POLLIN, 0};
            if (::send(fd, &control, sizeof control, MSG_NOSIGNAL) != sizeof control)
                result = errno;
            else if (::poll(&p, 1, 30000) <= 0 || ::recv(fd, &answer, sizeof answer, MSG_WAITALL) != sizeof answer)
                result = ETIMEDOUT;
            else
                result = static_cast<int>(answer);
        }
        ::close(fd);
        return result;
    }

    int DeleteService(const std::string& name) override
    {
        if (const int open = OpenService(name); open != 0)
            return open;
        // Disabling comes first because systemctl reads the [Install] section of the unit file
        // that is removed below. A failure here is kept for the return value but does not stop the
        // removal. A running service is not stopped.
        const int disabled = SystemctlResult({"disable", name + ".service"});
        std::error_code ignored;
        std::filesystem::remove_all(DropInFolder(name), ignored);
        // A unit file that has disappeared meanwhile is fine. Any other failure returns before the
        // reload and leaves the registry key in place.
        if (::unlink(UnitFile(name).c_str()) != 0 && errno != ENOENT)
            return errno;
        platform::SyncFolder(UnitFolder());
        const int reloaded = SystemctlResult({"daemon-reload"});
        // The service's own key goes with it, as the registration it belongs to.
        platform::registry::DeleteKeyTree(platform::registry::Hive::Machine,
                                          "SYSTEM\\CurrentControlSet\\Services\\" + name);
        return disabled != 0 ? disabled : reloaded;
    }
};

}  // namespace

IServiceManager& SystemServiceManager()
{
    // Built on first use; the language makes that initialization happen once even with several
    // threads.
    static SystemdServiceManager manager;
    return manager;
}

}  // namespace platform::service
