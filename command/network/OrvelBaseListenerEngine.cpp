/*
 * Creates a listener at each start and holds it until the stop, with the pointer itself as the
 * record of whether one is held.
 */
#include "command/network/OrvelBaseListenerEngine.h"

#include "command/network/OrvelSocketFactory.h"
#include "platform/log/OrvelLogger.h"

COrvelBaseListenerEngine::~COrvelBaseListenerEngine() = default;

bool COrvelBaseListenerEngine::StartListening(const std::shared_ptr<IOrvelAcceptorEvents>& events,
                                              std::uint16_t port, std::uint32_t socketTimeoutSeconds)
{
    try {
        if (m_spListener) {
            orvel::log::Write(orvel::log::Warning,
                              "COrvelBaseListenerEngine::StartListening - close listener before starting a new one.");
            return false;
        }
        m_spListener = CreateListener();
        if (!m_spListener)
            return false;
        // Set before Start, because a rule takes effect from the next Start on. A rule changed
        // later reaches the listener that the next StartListening creates.
        m_spListener->SetDoorRule(m_doorRule);
        return m_spListener->Start(events, port, socketTimeoutSeconds);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelBaseListenerEngine::StopListening()
{
    try {
        if (!m_spListener) {
            orvel::log::Write(orvel::log::Info, "COrvelBaseListenerEngine::StopListening - listener is not started.");
            return true;
        }
        // Released even when Stop fails: a listener that cannot be stopped
        // cleanly is not one to start again.
        auto listener = std::move(m_spListener);
        // The member is empty before Stop runs, so IsListening answers false during it, and the
        // local keeps the listener alive until Stop has returned.
        m_spListener.reset();
        return listener->Stop();
    }
    ORVEL_CATCH_ALL(false)
}
