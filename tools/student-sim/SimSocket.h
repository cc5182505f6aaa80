// The simulator's TCP client end, shared by its students of every port.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::sim {

// A connected TCP socket (no Nagle delay) to an IPv4 address in dotted form,
// bound first to `source` when it is not empty; -1 on any failure.
// `receiveBuffer` (bytes, 0 = the system's): a small one makes a student that
// reads slowly hold up its teacher's writes soon.
int ConnectTcp(const std::string& address, std::uint16_t port, const std::string& source = {}, int receiveBuffer = 0);

// Sends every byte; false on an error or a closed socket (fd < 0).
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes);
// Sends every byte without ever blocking past `deadline`: it waits for room
// in the socket until then and gives up there (false), possibly with part of
// the bytes sent. A sender that stops at a time of its own uses it.
bool WriteAllBefore(int fd, const std::vector<std::uint8_t>& bytes, std::chrono::steady_clock::time_point deadline);
// Reads exactly `size` bytes; false on end of stream, error or time-out (a
// negative timeout waits for ever). With `stop`, waits until it is set instead.
bool ReadExactly(int fd, std::uint8_t* data, std::size_t size, int timeoutMs,
                 const std::atomic<bool>* stop = nullptr);

}  // namespace orvel::sim
