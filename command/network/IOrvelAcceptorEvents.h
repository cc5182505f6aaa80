// Told by a TCP listener of every connection it accepts, before the
// connection's first read: the sink sets its own events on the socket here.
#pragma once

#include <memory>

class COrvelBaseSocket;

class IOrvelAcceptorEvents {
public:
    virtual ~IOrvelAcceptorEvents() = default;

    virtual bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) = 0;
};
