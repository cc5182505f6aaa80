// One TCP connection of a transport engine: the sink of its socket, turning
// every socket callback into a call on the engine with itself as the
// connection, and the sender of messages on it. The engine owns the object,
// the object owns the socket; the socket and the object know each other's
// owner only weakly. Always made with std::make_shared.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "command/messages/OrvelPacketLineScope.h"
#include "command/network/IOrvelSocketEvents.h"

class COrvelBaseSocket;
class COrvelMessageBase;
class IOrvelStorage;
class IOrvelTransportEvents;

enum class TransportObjectState : int {
    eNew = 1,             // just made; no handshake sent
    eActive = 2,          // handshake sent, or the peer's greeting accepted
    eCloseAfterSend = 3,  // the next completed send removes and closes the connection
};

class COrvelTransportObject : public IOrvelSocketEvents,
                             public std::enable_shared_from_this<COrvelTransportObject> {
public:
    // Does not register with the socket: the engine calls SetEvents.
    COrvelTransportObject(const std::weak_ptr<IOrvelTransportEvents>& events,
                          const std::shared_ptr<COrvelBaseSocket>& socket);
    ~COrvelTransportObject() override;
    COrvelTransportObject(const COrvelTransportObject&) = delete;
    COrvelTransportObject& operator=(const COrvelTransportObject&) = delete;

    void OnConnected(bool& startReceiving) override;
    std::uint32_t GetCompletionCondition(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer) override;
    bool OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                        const std::shared_ptr<COrvelBaseSocket>& socket) override;
    bool OnDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& sent) override;
    void OnTimer() override;
    bool OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text) override;

    // Saves the message and sends it: `sync` blocks until it is written,
    // otherwise it is queued and OnSentEvent follows.
    bool SendData(const std::shared_ptr<COrvelMessageBase>& message, bool sync);
    // Sends bytes that are already serialized, asynchronously.
    bool SendData(const std::shared_ptr<IOrvelStorage>& data);
    // The same, written on the calling thread as far as the system takes it
    // at once (COrvelBaseSocket::SendHere).
    bool SendDataHere(const std::shared_ptr<IOrvelStorage>& data);
    // Detaches from the socket, closes it when connected and lets it go, so
    // late callbacks of the socket find no sink. A second call does nothing.
    void Close();

    // The socket is still held (Close not called yet).
    bool HasSocket() const;
    // The socket is held and connected.
    bool IsConnected() const;
    // The IPv4 address of the other end (network byte order), as it was
    // while connected: a connection that failed still names its peer. 0 when
    // it never was connected.
    std::uint32_t GetPeerAddress() const;
    // The peer's port, kept the same way; 0 when it never was connected.
    // Computers behind one address differ in it.
    std::uint16_t GetPeerPort() const;
    // Bytes queued on the socket and not yet written; 0 once closed.
    std::size_t GetUnsentBytes() const;

    // Written by the engines on network threads and read under the engine's
    // list locks on others: atomic, so that plain reads and writes stay safe.
    std::atomic<std::uint16_t> m_wOwnMcsId{0};
    std::atomic<std::uint16_t> m_wPeerMcsId{0};
    std::atomic<bool> m_bHandShakeReceived{false};
    std::atomic<TransportObjectState> m_eState{TransportObjectState::eNew};
    // For engines that judge a silent peer by what it was asked: when (steady
    // clock, milliseconds) the first request still unanswered by a frame on
    // this connection went out, 0 for none; and whether a socket timeout of
    // it was excused since its last frame.
    std::atomic<std::int64_t> m_nAskedSinceMs{0};
    std::atomic<bool> m_bSilenceExcused{false};

private:
    std::shared_ptr<COrvelBaseSocket> GetSocket() const;
    // The lines the engine writes about what its peer sent, while it reads
    // it: once a minute per line for the peer's computer.
    COrvelPacketLineScope PeerLineScope() const;
    bool SendStored(const std::shared_ptr<IOrvelStorage>& data, bool here);
    // Builds the network-error event, hands it to the engine and then lets the
    // engine decide what becomes of the connection.
    void ReportNetworkError(const std::shared_ptr<IOrvelTransportEvents>& events, NetworkErrorCategory category,
                            ErrorCode code, const std::string& text);

    const std::weak_ptr<IOrvelTransportEvents> m_wpTransportEvents;
    // Close releases the socket on one thread while sends and callbacks read
    // it on others.
    mutable std::mutex m_socketMutex;
    std::shared_ptr<COrvelBaseSocket> m_spSocket;
    // Read once while connected: after a reset or a close the socket no
    // longer knows its peer.
    mutable std::atomic<std::uint32_t> m_nPeerAddress{0};
    mutable std::atomic<std::uint16_t> m_nPeerPort{0};
};
