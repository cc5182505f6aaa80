// How a session connection reports to its owner (the provider or the node
// controller). Every call comes on a network I/O thread with the connection
// itself, so the owner can tell its connections apart.
#pragma once

#include <memory>

class COrvelEventNetworkError;
class COrvelMCSConnection;
class COrvelMessageBase;

class IOrvelMCSConnectionEvents {
public:
    virtual ~IOrvelMCSConnectionEvents() = default;

    // An outgoing TCP connect of the connection completed.
    virtual void OnConnected(const std::shared_ptr<COrvelMCSConnection>& connection) = 0;
    // One complete session-layer packet was read and loaded.
    virtual void OnDataReceived(const std::shared_ptr<COrvelMCSConnection>& connection,
                                const std::shared_ptr<COrvelMessageBase>& message) = 0;
    // A packet of that message type was written.
    virtual void OnDataSent(const std::shared_ptr<COrvelMCSConnection>& connection, int messageType) = 0;
    // The connection's socket failed, timed out or its byte stream broke. The
    // connection is named so that an owner can drop one it never bound.
    virtual void OnNetworkError(const std::shared_ptr<COrvelMCSConnection>& connection,
                                const std::shared_ptr<COrvelEventNetworkError>& event) = 0;
};
