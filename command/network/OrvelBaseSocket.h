// Base of every network endpoint: the TCP socket, the UDP socket and the
// sockets a listener accepts are all held as std::shared_ptr<COrvelBaseSocket>.
// What happens on a socket reaches its owner through IOrvelSocketEvents.
//
// IPv4 addresses are u32 values in network byte order: the four bytes of the
// dotted form as they stand in a socket address (on this little-endian machine
// the first octet is the least significant byte).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command/messages/OrvelEventNetworkError.h"
#include "command/network/IOrvelSocketEvents.h"
#include "command/network/OrvelSocketTypes.h"
#include "platform/log/LineLimiter.h"

class IOrvelStorage;

class COrvelBaseSocket {
public:
    COrvelBaseSocket() = default;
    virtual ~COrvelBaseSocket();
    COrvelBaseSocket(const COrvelBaseSocket&) = delete;
    COrvelBaseSocket& operator=(const COrvelBaseSocket&) = delete;

    // What a socket kind does not implement answers false (or 0).
    virtual bool Connect(std::uint32_t address, std::uint16_t port);
    virtual bool Listen(std::uint16_t port);
    virtual bool Close();
    virtual bool IsConnected();
    // The storage's GetAsMemoryBuffer for GetSize bytes; it is kept alive
    // until the send completes.
    virtual bool Send(const std::shared_ptr<IOrvelStorage>& data);
    // As Send, but a socket kind that can may write what the system takes at
    // once on the calling thread (no network thread has to wake for it);
    // Send's unless overridden.
    virtual bool SendHere(const std::shared_ptr<IOrvelStorage>& data);
    virtual bool SendSync(const std::shared_ptr<IOrvelStorage>& data);
    virtual bool SendTo(const std::shared_ptr<IOrvelStorage>& data, std::uint32_t address);
    virtual bool SetTimer(std::uint16_t seconds);
    virtual std::uint32_t GetIPAddress(bool remote);
    // The port of the peer (`remote`) or of this end; 0 when not known.
    virtual std::uint16_t GetPort(bool remote);
    // The most bytes queued by Send and not yet written; a socket kind without
    // a send queue ignores it.
    virtual void SetSendLimit(std::size_t bytes);
    // Bytes queued by Send and not yet written.
    virtual std::size_t GetUnsentBytes() const;
    // What the teacher made of the session this connection carries (see
    // COrvelDoorTicket::Mark). Nothing for other kinds.
    virtual void MarkAtDoor(DoorMark mark);

    // Refused (false) while the sink held is still alive; a gone sink is replaced.
    bool SetEvents(const std::weak_ptr<IOrvelSocketEvents>& events);
    // False when no live sink is held. Its owner lets the socket go: a
    // failure still reported after is told at the information level.
    bool ResetEvents();
    // The sink for one use; empty when none is held or it is gone.
    std::shared_ptr<IOrvelSocketEvents> GetEvents() const;

    // Seconds, 0 = none. TCP: the longest silence while a frame is read
    // (the time starts again whenever bytes arrive), and the time-out of
    // each send; UDP: the period of the timer.
    void SetTimeout(std::uint32_t seconds) { m_nTimeout.store(seconds); }
    std::uint32_t GetTimeout() const { return m_nTimeout.load(); }
    SocketState GetState() const { return m_eState.load(); }

    // Reports one failure to the sink and to the log. `description` names the
    // socket ("TCP socket [local address ... - remote address ...]").
    void HandleNetworkError(NetworkErrorCategory category, const std::string& description, ErrorCode code,
                            const std::string& text);
    // The same for a failure of a connectionless socket that names its peer
    // (`peer`): its line goes through `lines`, once a minute per failure kind
    // for that computer.
    void HandleNetworkError(NetworkErrorCategory category, const std::string& description, ErrorCode code,
                            const std::string& text, orvel::log::LineLimiter& lines, std::uint32_t peer);
    // For a connection a peer opened: its failure lines go through `lines`
    // (the listener's), once a minute per failure kind for `peer`'s computer.
    void SetPeerLines(std::shared_ptr<orvel::log::LineLimiter> lines, std::uint32_t peer);
    // Whether line `line` (kFirstOwnerLine and up: the socket's owner's) of
    // this connection's peer is written now, and the text to append to it;
    // every line of a socket without peer lines is.
    static constexpr std::uint32_t kFirstOwnerLine = 0x100;
    std::optional<std::string> AdmitPeerLine(std::uint32_t line) const;
    // The peer lines and the peer they are kept for, for what reads this
    // connection's packets (none: every line is written).
    std::shared_ptr<orvel::log::LineLimiter> GetPeerLines(std::uint32_t& peer) const;

protected:
    void SetState(SocketState state) { m_eState.store(state); }
    SocketState ExchangeState(SocketState state) { return m_eState.exchange(state); }
    bool ChangeState(SocketState from, SocketState to) { return m_eState.compare_exchange_strong(from, to); }
    // Called after SetEvents stored a new sink, outside every lock of the base.
    virtual void OnEventsSet() {}
    // ResetEvents took the sink, and no SetEvents set one since.
    bool EventsLetGo() const;
    // Tells the sink, then writes the line unless `lines` withholds it for
    // `peer` (every line is written without lines).
    void ReportNetworkError(NetworkErrorCategory category, const std::string& description, ErrorCode code,
                            const std::string& text, orvel::log::LineLimiter* lines, std::uint32_t peer);

    std::atomic<std::uint32_t> m_nTimeout{0};
    std::atomic<SocketState> m_eState{SocketState::eClosed};

private:
    // The owner sets and drops the sink on its own threads while completions
    // lock it on network threads.
    mutable std::mutex m_eventsMutex;
    std::weak_ptr<IOrvelSocketEvents> m_wpEvents;
    // ResetEvents took the sink away: its owner let the socket go.
    bool m_bEventsLetGo = false;  // under m_eventsMutex
    std::shared_ptr<orvel::log::LineLimiter> m_spPeerLines;  // under m_eventsMutex
    std::uint32_t m_nLinePeer = 0;                           // under m_eventsMutex
};
