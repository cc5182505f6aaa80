#include "platform/net/OrvelDeadPeer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace platform::net {

namespace {

bool Set(int descriptor, int level, int option, int value)
{
    return setsockopt(descriptor, level, option, &value, sizeof value) == 0;
}

}  // namespace

bool FindDeadPeerWithin(int descriptor, std::chrono::seconds timeout)
{
    constexpr int kProbes = 4;
    const int seconds = static_cast<int>(std::max<std::chrono::seconds::rep>(timeout.count(), 6));
    // Silence, then the probes: idle + probes * interval = the timeout.
    const int idle = seconds / 3;
    const int interval = (seconds - idle) / kProbes;
    bool set = Set(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    set = Set(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, idle) && set;
    set = Set(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, interval) && set;
    set = Set(descriptor, IPPROTO_TCP, TCP_KEEPCNT, kProbes) && set;
    // Data in flight stops the probes: the retransmissions run instead, and
    // without a bound of their own they go on for about a quarter of an hour.
    // With it the system also ends an unanswered keep-alive at the bound.
    return Set(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, seconds * 1000) && set;
}

}  // namespace platform::net
