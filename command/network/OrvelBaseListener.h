// A listener accepts connections on one port for as long as it runs, gives
// each the listener's socket time-out, hands it to its acceptor sink, starts
// its read loop and keeps it, so that Stop can close every one still connected.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "command/network/IOrvelAcceptorEvents.h"
#include "command/network/OrvelConnectionDoor.h"

class COrvelBaseSocket;

class COrvelBaseListener {
public:
    COrvelBaseListener() = default;
    virtual ~COrvelBaseListener();
    COrvelBaseListener(const COrvelBaseListener&) = delete;
    COrvelBaseListener& operator=(const COrvelBaseListener&) = delete;

    // Refuses port 0; otherwise keeps the sink (strongly, until Stop), the
    // port and the time-out in seconds (0 = none) of every accepted socket.
    virtual bool Start(const std::shared_ptr<IOrvelAcceptorEvents>& events, std::uint16_t port,
                       std::uint32_t socketTimeout);
    // Closes every accepted socket still connected, forgets them, the sink,
    // the port and the time-out.
    virtual bool Stop();

    std::size_t GetSocketCount() const { return m_lstSockets.size(); }

    // What the port's first message is: from the next Start on, every
    // connection passes the process's door with it (none: no door).
    void SetDoorRule(std::optional<COrvelDoorRule> rule) { m_doorRule = std::move(rule); }

protected:
    // Keeps an accepted socket; those closed since are dropped on the way, so
    // the list does not grow with every connection a long-running listener sees.
    void AddSocket(const std::shared_ptr<COrvelBaseSocket>& socket);

    std::shared_ptr<IOrvelAcceptorEvents> m_spAcceptorEvents;
    std::list<std::shared_ptr<COrvelBaseSocket>> m_lstSockets;
    std::uint16_t m_wPort = 0;
    std::uint32_t m_nSocketTimeout = 0;
    std::optional<COrvelDoorRule> m_doorRule;
};
