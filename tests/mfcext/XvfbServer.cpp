#include "tests/mfcext/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include <X11/Xlib.h>

namespace orvel::test {

namespace {

// The display number Xvfb writes once it has its sockets; empty on none.
std::string ReadDisplayNumber(int fd, const ChildProcess& server)
{
    std::string number;
    pollfd wait{fd, POLLIN, 0};
    char chunk[32];
    while (server.Started() && number.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0) {
        const auto n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        number.append(chunk, std::size_t(n));
    }
    return number.substr(0, number.find('\n'));
}

// The number alone has been seen to come before a busy machine's server
// takes connections: a program started on it then found no display. A
// client that got in, and left again, is the proof the tests rely on.
bool TakesAConnection(const std::string& display, ChildProcess& server)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (::Display* connection = XOpenDisplay(display.c_str())) {
            XCloseDisplay(connection);
            return true;
        }
        if (server.Wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

std::string StartXvfb(const std::string& xvfb, std::unique_ptr<ChildProcess>& server, const std::string& screen,
                      const std::vector<std::string>& extra)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // -noreset: a server resets when its last client leaves, and a client
    // connecting meanwhile is refused; the check below is such a last client,
    // and so is each short-lived tool a test runs against the server.
    std::vector<std::string> args = {xvfb, "-displayfd", std::to_string(pipeFds[1]), "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-screen", "0", screen});
    server = std::make_unique<ChildProcess>(args, std::map<std::string, std::string>{}, pipeFds[1]);
    close(pipeFds[1]);
    const std::string number = ReadDisplayNumber(pipeFds[0], *server);
    close(pipeFds[0]);
    if (number.empty())
        return {};
    const std::string display = ":" + number;
    if (!TakesAConnection(display, *server)) {
        server->Kill();
        return {};
    }
    return display;
}

}  // namespace orvel::test
