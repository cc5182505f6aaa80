// The transport engine as its transport objects see it. Every call comes on a
// network thread, from the socket of the object named (or of the frame being
// read).
#pragma once

#include <cstdint>
#include <memory>

#include "command/messages/OrvelEventNetworkError.h"
#include "command/network/OrvelSocketTypes.h"

class COrvelTransportObject;
class IOrvelStorage;

class IOrvelTransportEvents {
public:
    // Answer of OnReceiveCompletionEvent for a stream that cannot be cut into
    // frames any more: the transport object closes the connection instead of
    // reading on, and reports the failure through OnNetworkErrorEvent.
    static constexpr std::uint32_t kRefuseFrame = 0xFFFFFFFFu;

    virtual ~IOrvelTransportEvents() = default;

    // An outgoing connect completed; `startReceiving` comes in true.
    virtual void OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool& startReceiving) = 0;
    // Bytes still missing from the frame being read, 0 when it is complete,
    // kRefuseFrame when the bytes read so far break the framing.
    virtual std::uint32_t OnReceiveCompletionEvent(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) = 0;
    // One complete frame, in the first `bytes` bytes of `buffer`.
    virtual void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                 const std::shared_ptr<COrvelTransportObject>& object) = 0;
    // An asynchronous send on `object` completed.
    virtual void OnSentEvent(const std::shared_ptr<IOrvelStorage>& sent,
                             const std::shared_ptr<COrvelTransportObject>& object) = 0;
    // A socket failed; the generator user id is the object's peer id and the
    // source is still 0.
    virtual void OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event) = 0;
    // Told after OnNetworkErrorEvent, so that the engine can drop a connection
    // whose failure ended it.
    virtual void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                         NetworkErrorCategory category) = 0;
    // The connection went a whole socket timeout without a complete frame.
    // True when that silence is not the peer's doing: then nothing is reported
    // and the connection stays (reading goes on, and its next frame starts the
    // timeout again). By default every silence counts against the peer.
    virtual bool ExcuseSilence(const std::shared_ptr<COrvelTransportObject>&) { return false; }
};
