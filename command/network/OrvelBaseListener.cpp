/*
 * Keeps the settings and the accepted sockets of a listener. Start stores the sink, the port and
 * the time-out, AddSocket collects connections, and Stop closes those still connected before it
 * forgets them and what Start stored. The door rule outlives Stop and so holds for the next Start.
 * No lock is taken here.
 */
#include "command/network/OrvelBaseListener.h"

#include "command/network/OrvelBaseSocket.h"
#include "platform/log/OrvelLogger.h"

COrvelBaseListener::~COrvelBaseListener() = default;

bool COrvelBaseListener::Start(const std::shared_ptr<IOrvelAcceptorEvents>& events, std::uint16_t port,
                               std::uint32_t socketTimeout)
{
    try {
        if (port == 0) {
            orvel::log::Write(orvel::log::Error, "COrvelBaseListener::Start - invalid listener port.");
            return false;
        }
        m_spAcceptorEvents = events;
        m_wPort = port;
        m_nSocketTimeout = socketTimeout;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelBaseListener::Stop()
{
    try {
        for (const auto& socket : m_lstSockets) {
            if (socket && socket->IsConnected())
                socket->Close();
        }
        m_lstSockets.clear();
        m_spAcceptorEvents.reset();
        m_wPort = 0;
        m_nSocketTimeout = 0;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelBaseListener::AddSocket(const std::shared_ptr<COrvelBaseSocket>& socket)
{
    try {
        // Pruning happens when a socket is added, so closed sockets may stay in the list until the
        // next one comes, and GetSocketCount counts them too.
        m_lstSockets.remove_if([](const std::shared_ptr<COrvelBaseSocket>& kept) {
            return !kept || !kept->IsConnected();
        });
        m_lstSockets.push_back(socket);
    }
    ORVEL_CATCH_ALL()
}
