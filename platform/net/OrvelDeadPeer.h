// How soon a TCP connection whose peer is gone without a word (a computer
// switched off, a dropped wireless link, a NAT that forgot it) is found.
#pragma once

#include <chrono>

namespace platform::net {

// The time after which the teacher gives up on a peer that answers nothing.
inline constexpr std::chrono::seconds kDeadPeerTimeout{30};

// Has the system end the connection on `descriptor` once it has been silent
// and its peer has answered nothing for about `timeout` (at least 6 s): keep-
// alive probes after a third of it in silence, then four of them over the
// rest. Data sent and not acknowledged is not probed: a stalled send is the
// sender's own time-out to find. False when one of the options could not be
// set (the others are set all the same).
bool FindDeadPeerWithin(int descriptor, std::chrono::seconds timeout = kDeadPeerTimeout);

}  // namespace platform::net
