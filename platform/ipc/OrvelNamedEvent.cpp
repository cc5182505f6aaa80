/*
 * Keeps an event as a one-byte file that its creator writes and others read, with an inotify watch
 * that tells waiters when to look again. Create and Open both drop what the object held, turn the
 * name into a path and finish in Watch, which closes the object again if it fails. Errors are kept
 * in m_error, which Close leaves alone.
 */
#include "platform/ipc/OrvelNamedEvent.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/OrvelRuntimeFolder.h"

namespace platform::ipc {

namespace {

constexpr const char* kGlobalPrefix = "Global\\";

bool IsToken(const std::string& text)
{
    if (text.empty() || text.size() > 100)
        return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                        c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

NamedEvent::~NamedEvent() { Close(); }

std::string NamedEvent::PathOf(const std::string& name)
{
    const bool global = name.rfind(kGlobalPrefix, 0) == 0;
    // The prefix has to come off before the check, as a backslash is no token character:
    // "Global\abc" leaves "abc" in the machine folder, while any other prefix with a backslash is
    // refused.
    const std::string token = global ? name.substr(std::char_traits<char>::length(kGlobalPrefix)) : name;
    if (!IsToken(token))
        return "";
    const std::string folder = global ? MachineRuntimeFolder() : UserRuntimeFolder();
    return folder.empty() ? "" : folder + "/events/" + token;
}

bool NamedEvent::Create(const std::string& name)
{
    Close();
    const std::string path = PathOf(name);
    if (path.empty()) {
        m_error = EINVAL;
        return false;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeFolder(folder.substr(0, folder.rfind('/')), 0755) || !MakeFolder(folder, 0755)) {
        m_error = errno;
        return false;
    }
    // A fresh file each time: a waiter that still holds the old one keeps
    // its own state.
    ::unlink(path.c_str());
    // O_EXCL makes this fail if another process has taken the name since the unlink, instead of
    // sharing that process's file.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // The umask can narrow the mode given to open, for example 0644 to 0600 under 077; fchmod
    // restores read access for other users.
    if (m_fd < 0 || ::fchmod(m_fd, 0644) != 0 || ::pwrite(m_fd, "0", 1, 0) != 1) {
        // Saved before Close, whose own system calls may change errno.
        m_error = errno;
        Close();
        return false;
    }
    m_path = path;
    // From here on Close also removes the name.
    m_bCreator = true;
    return Watch();
}

bool NamedEvent::Open(const std::string& name)
{
    Close();
    const std::string path = PathOf(name);
    if (path.empty()) {
        m_error = EINVAL;
        return false;
    }
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    m_path = path;
    return Watch();
}

bool NamedEvent::Watch()
{
    // Non-blocking, so that the loop in Drain ends once the queue is empty.
    m_watchFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_watchFd < 0 || ::inotify_add_watch(m_watchFd, m_path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        m_error = errno;
        Close();
        return false;
    }
    // The name may have been given to a new file between open and watch.
    struct stat opened {}, named {};
    // The watch goes by path but m_fd by the file already opened. If they differ, the watch would
    // report on one file while IsSet read another, so device and inode must both match.
    if (::fstat(m_fd, &opened) != 0 || ::stat(m_path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        m_error = ESTALE;
        Close();
        return false;
    }
    return true;
}

void NamedEvent::Close()
{
    if (m_bCreator && !m_path.empty())
        ::unlink(m_path.c_str());
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = m_watchFd = -1;
    m_bCreator = false;
    m_path.clear();
}

bool NamedEvent::Set()
{
    if (m_fd < 0 || !m_bCreator) {
        m_error = EBADF;
        return false;
    }
    // Overwrites the byte in place, which raises IN_MODIFY for the watchers. Nothing here writes
    // '0' back, so a set event stays set until a new one is created.
    if (::pwrite(m_fd, "1", 1, 0) != 1) {
        m_error = errno;
        return false;
    }
    return true;
}

bool NamedEvent::IsSet() const
{
    // A file that is still empty, just before its creator's first write, gives no byte and reads
    // as not set.
    char state = 0;
    return m_fd >= 0 && ::pread(m_fd, &state, 1, 0) == 1 && state == '1';
}

void NamedEvent::Drain() const
{
    char buffer[4096];
    while (m_watchFd >= 0 && ::read(m_watchFd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace platform::ipc
