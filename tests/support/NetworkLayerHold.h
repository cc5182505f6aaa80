// Keeps the process's network layer running for as long as it lives, and
// stops it afterwards. The layer is one per process and an engine that owns
// it (the discovery engine) stops it when it goes, so a fixture that works
// with sockets directly holds one: it then runs the same alone, after
// another test in the same process, or in any order.
#pragma once

#include "command/network/OrvelSocketFactory.h"

namespace orvel::test {

class NetworkLayerHold {
public:
    NetworkLayerHold() : m_bStarted(StartNetworkLayer()) {}
    ~NetworkLayerHold() { StopNetworkLayer(); }
    NetworkLayerHold(const NetworkLayerHold&) = delete;
    NetworkLayerHold& operator=(const NetworkLayerHold&) = delete;

    bool Started() const { return m_bStarted; }

private:
    bool m_bStarted;
};

}  // namespace orvel::test
