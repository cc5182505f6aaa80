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
// unknown type. The first call of the process starts the network layer.
std::shared_ptr<COrvelBaseSocket> CreateSocket(SocketType type);
// A new TCP listener.
std::shared_ptr<COrvelBaseListener> CreateListener();

// Start (again, after a stop) and stop the process's network layer. Stopping
// it stops the completions of every socket of the process.
bool StartNetworkLayer();
void StopNetworkLayer();
