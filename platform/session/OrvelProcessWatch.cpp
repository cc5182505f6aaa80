/*
 * Waits for a process to end on a thread of its own, which polls two descriptors: the pidfd, and
 * an eventfd that Stop writes to. Open comes first, then Start; Stop closes both descriptors, so
 * another Start needs another Open.
 */
#include "platform/session/OrvelProcessWatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::session {

ProcessWatch::~ProcessWatch() { Stop(); }

bool ProcessWatch::Open(pid_t pid, int& error)
{
    Stop();
    error = 0;
    if (pid <= 0) {
        error = EINVAL;
        return false;
    }
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidFd < 0) {
        error = errno;
        return false;
    }
    m_pid = pid;
    return true;
}

bool ProcessWatch::Start(std::function<void()> onExit, int& error)
{
    error = 0;
    // The thread stays joinable after its callback has run, so a second Start is refused until
    // Stop has cleaned up.
    if (m_pidFd < 0 || m_thread.joinable() || !onExit) {
        error = EINVAL;
        return false;
    }
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        error = errno;
        return false;
    }
    // The thread works on copies and never touches the object, which may be destroyed from inside
    // the callback.
    const int pidFd = m_pidFd, stopFd = m_stopFd;
    const pid_t pid = m_pid;
    m_thread = std::thread([pidFd, stopFd, pid, onExit = std::move(onExit)] {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0)
            if (errno != EINTR)
                return;
        // A stop request wins when both descriptors are ready, and the callback is then not run.
        if (fds[0].revents != 0 || fds[1].revents == 0)
            return;
        // Reaps the process when it is our child; any other is reaped by its parent.
        ::waitpid(pid, nullptr, WNOHANG);
        onExit();
    });
    return true;
}

void ProcessWatch::Stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        if (::write(m_stopFd, &one, sizeof one) != sizeof one) {
        }
        // Inside the callback this is the watch's own thread, and joining itself would deadlock.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    // Closed only now, because until the join the thread may still be polling these descriptors.
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_stopFd = m_pidFd = -1;
    m_pid = 0;
}

}  // namespace platform::session
