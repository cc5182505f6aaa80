// The one place that makes sockets and listeners: every one of them runs on
// the process's network layer. Callers hold the results by their bases.
#pragma once

#include <memory>

#include "command/network/OrvelBaseListener.h"
#include "command/network/OrvelBaseSocket.h"

enum class SocketType : int {
    eTCP = 0,
    eUDP = 1,
};

// A new socket in state eClosed, without a sink, time-out 0; empty for an
// unknown type. Its completions run while the network layer has a user (see
// AddNetworkLayerUser): making a socket starts nothing.
std::shared_ptr<COrvelBaseSocket> CreateSocket(SocketType type);
// A new TCP listener.
std::shared_ptr<COrvelBaseListener> CreateListener();

// A user of the process's network layer comes, and goes: the layer runs
// (is started again after a stop) while it has a user, and the last user to
// go stops it, and with it the completions of every socket of the process.
// Each user releases once what it added.
bool AddNetworkLayerUser();
bool ReleaseNetworkLayerUser();
