/*
 * Opens web links, finds per-user folders and keeps a program to one running instance per name.
 * CheckPrevInstance ties most of it together: it takes a lock file in RuntimeFolder, and the
 * outcome of the lock decides the role. The holder listens on a local socket beside the lock file
 * and raises its window on request; a later process connects, sends a window class and turns the
 * reply into a PrevInstance. OpenUrl stands apart and shares only the replaceable opener, guarded
 * by a mutex, with SetUrlOpenerForTests.
 */
#include "platform/ui/Services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"

namespace orvel::ui {
namespace {

// Guards g_opener. It is held only while the function is copied or replaced, not while it runs.
std::mutex g_openerMutex;
std::function<bool(const std::string&)> g_opener;

// Only an absolute path counts: a relative value such as "data" gives an empty string, the same as
// an unset variable, and the callers go on to their fallback.
std::string FromEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value == '/' ? std::string(value) : std::string();
}

// Folder names from a caller's name: letters, digits and a few marks only.
std::string SafeFileName(const std::string& name)
{
    std::string out;
    // The cast matters because passing a negative char to isalnum is undefined. A slash becomes an
    // underscore, so a name cannot add a folder level: "a/b c" gives "a_b_c".
    for (const char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '{' || c == '}') ? c : '_';
    return out;
}

bool RaiseWindow(const std::string& windowClass)
{
    auto* window = FindTopLevelWindow(windowClass);
    if (!window)
        return false;
    // show() alone would leave a minimised window minimised, so that case needs showNormal().
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// Answers later instances: one line with a window class in, "1" or "0" out.
void StartAnswering(const QString& socketPath)
{
    // The application object owns the server, which therefore lives as long as it does. Requests
    // are answered only while that thread's event loop runs.
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A process that ended abruptly can leave its socket file behind, and listen() would then
    // fail. The caller already holds the lock, so the file removed here does not belong to another
    // lock holder.
    QLocalServer::removeServer(socketPath);
    // On failure the lock stays held but nobody answers, so later callers run into their timeout
    // and get WindowNotFound.
    if (!server->listen(socketPath)) {
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (auto* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // A request may arrive in pieces. Without a full line the handler waits for the
                // next readyRead, and drops a peer that has sent more than 1024 bytes without a
                // newline.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 1024)
                        socket->abort();
                    return;
                }
                const auto line = socket->readLine(1024).trimmed().toStdString();
                socket->write(RaiseWindow(line) ? "1\n" : "0\n");
                socket->flush();
                // Qt closes the connection only after the pending reply is written; the
                // disconnected signal then deletes the socket.
                socket->disconnectFromServer();
            });
        }
    });
}

PrevInstance AskFirstInstance(const QString& socketPath, const std::string& windowClass, int timeoutMs)
{
    // One deadline covers connecting, writing, reading and all retries: with 500 ms allowed and
    // 120 ms spent, the next wait gets at most 380. The result is held at 0 or more because Qt
    // takes -1 as a wait without limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remaining = [&] {
        return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now()).count()));
    };
    // The first instance may hold the lock a moment before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(remaining())) {
            socket.write(QByteArray::fromStdString(windowClass) + "\n");
            socket.waitForBytesWritten(remaining());
            while (!socket.canReadLine() && socket.waitForReadyRead(remaining())) {
            }
            // A "0", a timeout and a connection closed early all end as WindowNotFound.
            const bool raised = socket.canReadLine() && socket.readLine(16).trimmed() == "1";
            return raised ? PrevInstance::Raised : PrevInstance::WindowNotFound;
        }
        if (remaining() == 0)
            return PrevInstance::WindowNotFound;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool OpenUrl(const std::wstring& address)
{
    try {
        const QUrl url(ToQString(address), QUrl::StrictMode);
        const auto scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
            log::Write(log::Warning, "OpenUrl - refused a link that is no http or https address");
            return false;
        }
        const auto text = url.toString(QUrl::FullyEncoded).toStdString();
        std::function<bool(const std::string&)> opener;
        {
            std::lock_guard lock(g_openerMutex);
            opener = g_opener;
        }
        // The copy is called after the lock is released, so an opener may itself call
        // SetUrlOpenerForTests without a deadlock.
        return opener ? opener(text) : QDesktopServices::openUrl(url);
    }
    ORVEL_CATCH_ALL(false)
}

void SetUrlOpenerForTests(std::function<bool(const std::string&)> opener)
{
    std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

std::string LocalDataFolder()
{
    auto folder = FromEnv("XDG_DATA_HOME");
    if (!folder.empty())
        return folder;
    // HOME=/home/u gives /home/u/.local/share. The path is only composed; nothing is created.
    const auto home = FromEnv("HOME");
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string RuntimeFolder()
{
    auto folder = FromEnv("XDG_RUNTIME_DIR");
    if (!folder.empty())
        return folder;
    // A folder of our own, refused when someone else made it first.
    std::error_code error;
    // The user id keeps users of one temporary folder apart: id 1000 gets "orvel-runtime-1000".
    const auto path = std::filesystem::temp_directory_path(error) / ("orvel-runtime-" + std::to_string(getuid()));
    if (error)
        return {};
    ::mkdir(path.c_str(), 0700);
    struct stat info{};
    // The result of mkdir is not needed, since the folder may exist from an earlier run; what
    // counts is what stands there now. lstat does not follow a symbolic link, so a link fails the
    // directory test. Any group or other permission bit fails too: 0700 passes, 0750 does not.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return path.string();
}

PrevInstance CheckPrevInstance(const std::string& name, const std::string& windowClass, int timeoutMs)
{
    try {
        const auto folder = RuntimeFolder();
        if (folder.empty())
            return PrevInstance::None;
        const auto base = folder + "/orvel-" + SafeFileName(name);
        const auto socketPath = QString::fromStdString(base + ".sock");

        // Held for the life of the process; the kernel lets go when it ends.
        const int fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without a folder or a lock file the check cannot be made, and the program starts as if
        // it were the first.
        if (fd < 0)
            return PrevInstance::None;
        // LOCK_NB makes this return at once when the lock is taken. Closing fd would release the
        // lock, so this branch leaves it open. The application object must exist before the call:
        // without it the name is held but no requests are answered.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (QCoreApplication::instance())
                StartAnswering(socketPath);
            return PrevInstance::None;
        }
        ::close(fd);
        return AskFirstInstance(socketPath, windowClass, timeoutMs);
    }
    ORVEL_CATCH_ALL(PrevInstance::None)
}

}  // namespace orvel::ui
