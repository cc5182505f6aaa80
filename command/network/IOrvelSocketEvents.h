// The owner of a socket implements this and registers itself as the socket's
// sink. Every call comes on a network thread, never on the thread that called
// into the socket; a sink must not block it for long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/OrvelEventNetworkError.h"
#include "command/network/OrvelSocketTypes.h"

class COrvelBaseSocket;
class IOrvelStorage;

class IOrvelSocketEvents {
public:
    virtual ~IOrvelSocketEvents() = default;

    // A connect completed. The socket starts reading afterwards unless the
    // sink sets `startReceiving` to false.
    virtual void OnConnected(bool& startReceiving) = 0;
    // How many more bytes the frame being read needs; 0 completes it. The
    // first `bytesSoFar` bytes of `buffer` are those read so far. This is
    // where a TCP stream is cut into frames.
    virtual std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) = 0;
    // One complete frame (TCP) or datagram (UDP) in the first `bytes` bytes of
    // `buffer`. The buffer is reused for the next read: take what is needed now.
    virtual bool OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                const std::shared_ptr<COrvelBaseSocket>& socket) = 0;
    // An asynchronous send of `sent` completed with `bytes` written.
    virtual bool OnDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& sent) = 0;
    // The periodic timer of a UDP socket fired.
    virtual void OnTimer() = 0;
    // An operation failed or timed out. True: the sink handled it (the
    // failure is then logged as information rather than as an error).
    virtual bool OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text) = 0;
};
