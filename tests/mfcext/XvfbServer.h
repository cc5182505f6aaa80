// An X server of the test's own: Xvfb picks a free display itself and writes
// its number to a pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/mfcext/ChildProcess.h"

namespace orvel::test {

// Starts `xvfb` (the program's path) with one screen of `screen` ("WxHxD")
// and the options in `extra`; the display (":N"), or empty when it did not start.
inline std::string StartXvfb(const std::string& xvfb, std::unique_ptr<ChildProcess>& server, const std::string& screen,
                             const std::vector<std::string>& extra = {})
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> args = {xvfb, "-displayfd", std::to_string(pipeFds[1]), "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-screen", "0", screen});
    server = std::make_unique<ChildProcess>(args, std::map<std::string, std::string>{}, pipeFds[1]);
    close(pipeFds[1]);
    std::string number;
    pollfd fd{pipeFds[0], POLLIN, 0};
    char chunk[32];
    while (server->Started() && number.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
        const auto n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        number.append(chunk, std::size_t(n));
    }
    close(pipeFds[0]);
    number = number.substr(0, number.find('\n'));
    return number.empty() ? std::string() : ":" + number;
}

}  // namespace orvel::test
