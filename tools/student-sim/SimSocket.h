// The simulator's TCP client end, shared by its students of every port.
#pragma once

#include <cstdint>
#include <string>

namespace orvel::sim {

// A connected TCP socket (no Nagle delay) to an IPv4 address in dotted form,
// bound first to `source` when it is not empty; -1 on any failure.
// `receiveBuffer` (bytes, 0 = the system's): a small one makes a student that
// reads slowly hold up its teacher's writes soon.
int ConnectTcp(const std::string& address, std::uint16_t port, const std::string& source = {}, int receiveBuffer = 0);

}  // namespace orvel::sim
