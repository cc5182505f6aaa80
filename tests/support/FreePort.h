// A port for a test's listener. Taken below the kernel's range of automatic
// ports (32768 and up in the test namespace), so no connection's own port and
// no bind to port 0 of a test running beside this one can be handed the same
// number; a random pick that both TCP and UDP can bind right now.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>

namespace orvel::test {

inline bool CanBind(int type, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

inline std::uint16_t FreeTestPort()
{
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        if (CanBind(SOCK_STREAM, port) && CanBind(SOCK_DGRAM, port))
            return port;
    }
    return 0;
}

}  // namespace orvel::test
