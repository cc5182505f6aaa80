// Keeps the process's network layer running for as long as it lives, as one
// of its users. The layer is one per process and stops when its last user
// (a discovery engine, another hold) goes, so a fixture that works with
// sockets directly holds one: it then runs the same alone, after another
// test in the same process, or in any order.
#pragma once

#include <optional>

#include <gtest/gtest.h>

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

// The layer held for a whole test program, whose tests work with sockets,
// listeners or engines of their own and no owner that counts itself (as a
// controller's discovery engine does). Registered by the program's
// HeldNetworkLayer.cpp.
class NetworkLayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_hold.emplace(); }
    void TearDown() override { m_hold.reset(); }

private:
    std::optional<NetworkLayerHold> m_hold;
};

}  // namespace orvel::test
