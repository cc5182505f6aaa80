// Keeps the process's network layer running for as long as it lives, as one
// of its users. The layer is one per process and stops when its last user
// (a discovery engine, another hold) goes, so a fixture that works with
// sockets directly holds one: it then runs the same alone, after another
// test in the same process, or in any order.
#pragma once

#include "command/network/OrvelSocketFactory.h"

namespace orvel::test {

class NetworkLayerHold {
public:
    NetworkLayerHold() : m_bStarted(AddNetworkLayerUser()) {}
    ~NetworkLayerHold()
    {
        if (m_bStarted)
            ReleaseNetworkLayerUser();
    }
    NetworkLayerHold(const NetworkLayerHold&) = delete;
    NetworkLayerHold& operator=(const NetworkLayerHold&) = delete;

    bool Started() const { return m_bStarted; }

private:
    bool m_bStarted;
};

}  // namespace orvel::test
