// How soon a TCP connection whose peer is gone without a word (a computer
// switched off, a dropped wireless link, a NAT that forgot it) is found.
#pragma once

#include <chrono>

namespace platform::net {

// The time after which the teacher gives up on a peer that answers nothing.
inline constexpr std::chrono::seconds kDeadPeerTimeout{30};

// Has the system end the connection on `descriptor` once its peer has
// answered nothing for about `timeout` (at least 6 s), whether or not data
// is waiting for the peer's acknowledgement: keep-alive probes after a third
// of it in silence, then every sixth of it, and a user time-out of all of it,
// which ends a connection whose data goes unacknowledged, or waits behind a
// window the peer keeps shut, that long. Keep-alive alone probes only a
// connection with nothing unacknowledged, and the teacher writes to most of
// its peers all the time. False when one of the options could not be set
// (the others are set all the same).
bool FindDeadPeerWithin(int descriptor, std::chrono::seconds timeout = kDeadPeerTimeout);

}  // namespace platform::net
