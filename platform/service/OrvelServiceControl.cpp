/*
 * Delivers controls to the service's registered handler and reports its status to systemd.
 * RegisterHandler opens a local socket and a pipe, takes over SIGTERM and SIGINT and starts one
 * thread that waits on both: a signal byte becomes the pre-shutdown control, while a socket
 * request carries a control number and gets a result back. SetStatus stores the accepted controls
 * that Deliver checks, and the stopped state ends delivery through EndDelivery.
 */
#include "platform/service/OrvelServiceControl.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <systemd/sd-daemon.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/ipc/OrvelRuntimeFolder.h"

namespace platform::service {

namespace {

// The signal handler's only way out: one byte into this pipe.
std::atomic<int> g_signalWriteFd{-1};

// A signal may interrupt any code, so this does no more than load an atomic and call write; errno
// is restored for the interrupted code.
void OnSignal(int)
{
    const int saved = errno;
    const int fd = g_signalWriteFd.load();
    if (fd >= 0) {
        const char byte = 'T';
        if (::write(fd, &byte, 1) < 0) {
        }
    }
    errno = saved;
}

// Gathers exactly `size` bytes, since a stream may hand them over in pieces. Each wait lasts at
// most 2000 ms, so a silent peer cannot hold up the dispatch thread for long; a timeout, error or
// early close gives false.
bool ReadAll(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return false;
        const ssize_t got = ::recv(fd, bytes, size, 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

class LinuxServiceControl : public IServiceControl {
public:
    bool RegisterHandler(const std::string& serviceName, HandlerEx handler, void* context, int& error) override
    {
        std::lock_guard lock(m_mutex);
        error = 0;
        // A joinable thread means a handler is already registered; a null handler gets the same
        // error.
        if (m_thread.joinable() || !handler) {
            error = EBUSY;
            return false;
        }
        const std::string path = ControlSocketPath(serviceName);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for its NUL: with the 108 bytes of Linux's sun_path, 107 characters
        // fit. An empty path comes from a refused service name.
        if (path.empty() || path.size() >= sizeof address.sun_path) {
            error = ENAMETOOLONG;
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (!ipc::MakeFolder(path.substr(0, path.rfind('/')), 0755)) {
            error = errno;
            return false;
        }
        int pipeFds[2];
        // Non-blocking, so that a full pipe makes write in the signal handler fail instead of
        // hang.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = errno;
            return false;
        }
        // bind fails when the path exists, so a socket file left by an earlier run is removed
        // first.
        m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        // Makes bind create the socket file for its owner alone; the mask is process-wide, so it
        // is put back at once.
        const mode_t oldMask = ::umask(0077);
        const bool bound = m_listenFd >= 0 && ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::umask(oldMask);
        if (!bound || ::listen(m_listenFd, 8) != 0) {
            error = errno;
            if (m_listenFd >= 0)
                ::close(m_listenFd);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            m_listenFd = -1;
            return false;
        }
        m_path = path;
        m_signalReadFd = pipeFds[0];
        // Set before the signal handlers are installed, so the first signal already finds the
        // pipe; its byte waits there for the thread.
        g_signalWriteFd = pipeFds[1];
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        ::sigaction(SIGINT, &action, &m_oldInt);
        m_handler = handler;
        m_context = context;
        m_accepted = 0;
        m_thread = std::thread([this] { Dispatch(); });
        return true;
    }

    bool SetStatus(const ServiceStatus& status) override
    {
        m_accepted = status.controlsAccepted;
        switch (status.currentState) {
        case kServiceStartPending:
            sd_notify(0, "STATUS=Starting");
            break;
        case kServiceRunning:
            sd_notify(0, "READY=1\nSTATUS=Running");
            break;
        case kServiceStopPending:
            sd_notify(0, "STOPPING=1\nSTATUS=Stopping");
            break;
        case kServiceStopped:
            sd_notify(0, "STATUS=Stopped");
            EndDelivery();
            break;
        default:
            return false;
        }
        return true;
    }

private:
    void EndDelivery()
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return;
        // Signals handled from here on find -1 and leave the pipe alone.
        const int writeFd = g_signalWriteFd.exchange(-1);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        const char stop = 'S';
        if (::write(writeFd, &stop, 1) < 0) {
        }
        // The stopped state may be reported from inside the control handler, which runs on this
        // very thread, and a thread cannot join itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
        ::close(writeFd);
        ::close(m_signalReadFd);
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
        m_signalReadFd = m_listenFd = -1;
    }

    // Stop and pre-shutdown need their bit in the accepted mask, while interrogate and 128 to 255
    // pass regardless; others, such as session change (14), get 1052 without reaching the handler.
    std::uint32_t Deliver(std::uint32_t control)
    {
        const std::uint32_t accepted = m_accepted;
        bool allowed = false;
        if (control == kControlStop)
            allowed = accepted & kAcceptStop;
        else if (control == kControlPreshutdown)
            allowed = accepted & kAcceptPreshutdown;
        else
            allowed = control == kControlInterrogate ||
                      (control >= kFirstUserControl && control <= kLastUserControl);
        if (!allowed)
            return kErrorInvalidServiceControl;
        return m_handler(control, 0, nullptr, m_context);
    }

    // Request and reply are four bytes each, in host byte order. The peer's user id comes from the
    // kernel, not the message; other users get no reply.
    void Serve(int fd)
    {
        ucred peer{};
        socklen_t size = sizeof peer;
        std::uint32_t control = 0;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            (peer.uid != 0 && peer.uid != ::geteuid()) || !ReadAll(fd, &control, sizeof control))
            return;
        // A stop through the socket is an ordinary stop request; only the
        // system's own shutdown (SIGTERM) is the pre-shutdown notice.
        const std::uint32_t result = control == kControlPreshutdown ? kErrorInvalidServiceControl : Deliver(control);
        ::send(fd, &result, sizeof result, MSG_NOSIGNAL);
    }

    void Dispatch()
    {
        while (true) {
            pollfd fds[2] = {{m_signalReadFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                // poll is not restarted after a signal, even with SA_RESTART.
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents != 0) {
                char bytes[16];
                const ssize_t got = ::read(m_signalReadFd, bytes, sizeof bytes);
                for (ssize_t i = 0; i < got; ++i) {
                    if (bytes[i] == 'S')
                        return;
                    Deliver(kControlPreshutdown);
                }
            }
            if (fds[1].revents != 0) {
                const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    Serve(fd);
                    ::close(fd);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<std::uint32_t> m_accepted{0};
    HandlerEx m_handler = nullptr;
    void* m_context = nullptr;
    int m_listenFd = -1;
    int m_signalReadFd = -1;
    std::string m_path;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
};

}  // namespace

IServiceControl& ProcessServiceControl()
{
    static LinuxServiceControl control;
    return control;
}

// Allows only ASCII letters, digits, '-' and '_', so a name cannot lead out of the folder: "a/b"
// gives an empty path.
std::string ControlSocketPath(const std::string& serviceName)
{
    for (char c : serviceName)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'))
            return "";
    return serviceName.empty() ? "" : platform::ipc::MachineRuntimeFolder() + "/" + serviceName + ".control";
}

}  // namespace platform::service
