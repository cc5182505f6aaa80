// Keeps the process's network layer running while it lives, as one of its
// users. The layer runs only for a counted user, and a benchmark that makes
// engines or sockets of its own has no owner that counts itself (as a
// controller does): without a hold, its listeners never accept and its
// connections are never read.
#pragma once

#include "command/network/OrvelSocketFactory.h"

class CBenchNetworkLayer {
public:
    CBenchNetworkLayer() : m_bStarted(AddNetworkLayerUser()) {}
    ~CBenchNetworkLayer()
    {
        if (m_bStarted)
            ReleaseNetworkLayerUser();
    }
    CBenchNetworkLayer(const CBenchNetworkLayer&) = delete;
    CBenchNetworkLayer& operator=(const CBenchNetworkLayer&) = delete;

    bool Started() const { return m_bStarted; }

private:
    const bool m_bStarted;
};
