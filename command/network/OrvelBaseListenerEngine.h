// At most one TCP listener, started and stopped by its owner. The owner
// serialises StartListening and StopListening (its own lock or its own
// thread); this class takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "command/network/OrvelConnectionDoor.h"

class COrvelBaseListener;
class IOrvelAcceptorEvents;

class COrvelBaseListenerEngine {
public:
    COrvelBaseListenerEngine() = default;
    // Releases the listener without stopping it.
    virtual ~COrvelBaseListenerEngine();
    COrvelBaseListenerEngine(const COrvelBaseListenerEngine&) = delete;
    COrvelBaseListenerEngine& operator=(const COrvelBaseListenerEngine&) = delete;

    // Refused while a listener is held, also one whose start failed: every
    // further start waits for StopListening.
    bool StartListening(const std::shared_ptr<IOrvelAcceptorEvents>& events, std::uint16_t port,
                        std::uint32_t socketTimeoutSeconds);
    // True without a listener.
    bool StopListening();
    bool IsListening() const { return static_cast<bool>(m_spListener); }

protected:
    // Each port says what its first message is, before it listens: its
    // connections pass the door with it.
    void SetDoorRule(COrvelDoorRule rule) { m_doorRule = std::move(rule); }

private:
    std::shared_ptr<COrvelBaseListener> m_spListener;
    std::optional<COrvelDoorRule> m_doorRule;
};
