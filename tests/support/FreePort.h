// A port for a test's listener. Taken below the kernel's range of automatic
// ports (32768 and up in the test namespace), so no connection's own port and
// no bind to port 0 of a test running beside this one can be handed the same
// number; a random pick that both TCP and UDP can bind right now, and that no
// other test process holds: a test binds its ports some time after it picked
// them, and the suite runs many test processes side by side.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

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

// Holds the port for this process: a lock on a file named after it, which
// the system lets go when the process ends. A process keeps its latest
// reservations only, so a long run does not use the range up; the ports of
// tests long over are free for others again.
inline bool ReservePort(std::uint16_t port)
{
    static std::mutex mutex;
    static std::deque<int> held;
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error) / "orvel-test-ports";
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / std::to_string(port)).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true;  // no reservation to be had: the bind check alone
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    std::lock_guard lock(mutex);
    held.push_back(fd);
    if (held.size() > 256) {
        ::close(held.front());
        held.pop_front();
    }
    return true;
}

inline std::uint16_t FreeTestPort()
{
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        if (CanBind(SOCK_STREAM, port) && CanBind(SOCK_DGRAM, port) && ReservePort(port))
            return port;
    }
    return 0;
}

}  // namespace orvel::test
