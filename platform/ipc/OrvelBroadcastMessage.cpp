/*
 * Sends a one-byte message over local stream sockets to every receiver found in the folder of a
 * message name, and runs the receiving end on a thread of its own. The sender lists the names
 * ending in .sock, connects to each in turn, writes the message byte and waits for an answer byte,
 * which the receiver sends once its handler has returned. The receiver's thread polls its
 * listening socket together with an eventfd. Stop signals that eventfd and joins the thread before
 * it closes either descriptor.
 */
#include "platform/ipc/OrvelBroadcastMessage.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "platform/ipc/OrvelRuntimeFolder.h"

namespace platform::ipc {

namespace {

constexpr char kMessageByte = 'M';
constexpr char kAnswerByte = 'A';

bool IsToken(const std::string& text)
{
    // The name becomes a folder name, so the accepted characters leave out slash and dot: neither
    // a further path part nor ".." can come from it.
    if (text.empty() || text.size() > 100)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

std::string MessageFolder(const std::string& name)
{
    const std::string runtime = UserRuntimeFolder();
    if (runtime.empty() || !IsToken(name))
        return "";
    return runtime + "/messages/" + name;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero needs a place too: with the 108 bytes Linux gives sun_path, a path of
    // 107 characters fits and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsTrusted(int fd)
{
    // The kernel fills in these credentials, so they do not depend on anything the peer sends.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

// Waits for `events` on `fd` until `deadline`.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        // The remaining time is worked out again on each pass, so a wait interrupted by a signal
        // does not start over with the full timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int count = ::poll(&p, 1, static_cast<int>(left));
        // poll also wakes for errors and hangups that were not asked for; with those alone the
        // wait fails.
        if (count > 0)
            return (p.revents & events) != 0;
        if (count < 0 && errno != EINTR)
            return false;
    }
}

bool SendTo(const std::string& path, std::chrono::milliseconds timeout)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // One deadline covers all the waits below, so connecting and answering share a single timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool handled = false;
    int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (connected != 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
    }
    // The peer's user is checked before anything is sent. MSG_NOSIGNAL turns a receiver that has
    // gone into a failed send instead of a SIGPIPE that could end the process.
    if (connected == 0 && PeerIsTrusted(fd) && ::send(fd, &kMessageByte, 1, MSG_NOSIGNAL) == 1 &&
        WaitFor(fd, POLLIN, deadline)) {
        char answer = 0;
        // recv gives 0 when the receiver closes without answering, which counts as not handled.
        handled = ::recv(fd, &answer, 1, 0) == 1 && answer == kAnswerByte;
    }
    ::close(fd);
    return handled;
}

}  // namespace

int BroadcastMessage(const std::string& name, std::chrono::milliseconds timeout)
{
    const std::string folder = MessageFolder(name);
    if (folder.empty())
        return -1;
    // All paths are collected first, so the folder is not held open while sends wait. A folder
    // that cannot be opened leaves the list empty and the result 0, not -1. The timeout applies
    // per receiver: three silent ones at 500 ms can take 1.5 s.
    std::vector<std::string> receivers;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".sock") == 0)
                receivers.push_back(folder + "/" + file);
        }
        ::closedir(dir);
    }
    int handled = 0;
    for (const auto& path : receivers)
        if (SendTo(path, timeout))
            ++handled;
    return handled;
}

MessageReceiver::~MessageReceiver() { Stop(); }

bool MessageReceiver::Start(const std::string& name, std::function<void()> handler)
{
    Stop();
    const std::string folder = MessageFolder(name);
    // MakeFolder gives its mode to the last folder only, so the parent gets a call of its own to
    // be created with 0700 rather than 0755.
    if (folder.empty() || !MakeFolder(folder.substr(0, folder.rfind('/')), 0700) || !MakeFolder(folder, 0700))
        return false;
    // The socket is bound under a name no sender looks at and takes its
    // own name only once it listens: a sender that finds a receiver can
    // always reach it, however late the receiver's thread gets to run.
    const std::string own = folder + "/" + std::to_string(::getpid());
    // ".bind" and ".sock" are equally long, so a path that fits the address here also fits it when
    // a sender connects to the final name.
    const std::string binding = own + ".bind";
    sockaddr_un address;
    if (!FillAddress(binding, address))
        return false;
    ::unlink(binding.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    const bool listening = m_listenFd >= 0 && m_stopFd >= 0 &&
                           ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(m_listenFd, 8) == 0;
    if (listening)
        m_path = own + ".sock";
    // The rename changes only the directory entry: the socket stays bound and is reached by its
    // new name. It also replaces a .sock file left under the same process id.
    if (!listening || ::rename(binding.c_str(), m_path.c_str()) != 0) {
        ::unlink(binding.c_str());
        Stop();
        return false;
    }
    // The handler is stored before the thread starts, so Serve can read it without a lock.
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void MessageReceiver::Serve()
{
    while (true) {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop signal is looked at before the listening socket, so it wins over connections
        // still queued.
        if (fds[0].revents != 0)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        char message = 0;
        // Connections are served one at a time; a peer that connects and stays silent holds up the
        // others, and Stop, for about a second at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (PeerIsTrusted(fd) && WaitFor(fd, POLLIN, deadline) && ::recv(fd, &message, 1, 0) == 1 &&
            message == kMessageByte) {
            if (m_handler)
                m_handler();
            ::send(fd, &kAnswerByte, 1, MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}

// Must not be called from the handler, which runs on the very thread joined here. A second call
// finds nothing left to close.
void MessageReceiver::Stop()
{
    if (m_thread.joinable()) {
        // An eventfd takes an eight-byte count; adding one makes it readable and wakes the poll in
        // Serve.
        const std::uint64_t one = 1;
        if (::write(m_stopFd, &one, sizeof one) != sizeof one) {
        }
        m_thread.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
    m_path.clear();
}

}  // namespace platform::ipc
