// The simulator's TCP client end, shared by its students of every port.
#pragma once

#include <cstdint>
#include <string>

namespace orvel::sim {

// A connected TCP socket (no Nagle delay) to an IPv4 address in dotted form,
// bound first to `source` when it is not empty; -1 on any failure.
int ConnectTcp(const std::string& address, std::uint16_t port, const std::string& source = {});

}  // namespace orvel::sim
