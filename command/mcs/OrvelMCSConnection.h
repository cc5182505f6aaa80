// The session layer's view of one TCP connection to a student node: the
// socket's sink, which frames the byte stream into packets and hands each
// message to its owner, and the identity the session layer gives the
// connection (domain, node id, user id, joined channel).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command/mcs/IOrvelMCSConnectionEvents.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/network/IOrvelSocketEvents.h"
#include "command/network/OrvelSocketTypes.h"

class COrvelBaseSocket;

class COrvelMCSConnection : public IOrvelSocketEvents, public std::enable_shared_from_this<COrvelMCSConnection> {
public:
    COrvelMCSConnection(std::weak_ptr<IOrvelMCSConnectionEvents> events, std::shared_ptr<COrvelBaseSocket> socket,
                        bool listen);
    ~COrvelMCSConnection() override;
    COrvelMCSConnection(const COrvelMCSConnection&) = delete;
    COrvelMCSConnection& operator=(const COrvelMCSConnection&) = delete;

    void OnConnected(bool& startReceiving) override;
    std::uint32_t GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override;
    bool OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                        const std::shared_ptr<COrvelBaseSocket>& socket) override;
    bool OnDataSent(std::uint32_t bytes, const std::shared_ptr<IOrvelStorage>& sent) override;
    void OnTimer() override {}
    bool OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text) override;

    bool Send(const std::shared_ptr<COrvelMessageBase>& message);
    // Detaches and closes the socket and clears the ids. A closed connection
    // is never reopened.
    void Close();
    bool IsConnected();
    // The remote IPv4 address in network byte order; 0 when not connected.
    std::uint32_t GetIPAddress();
    // What the teacher made of the session, for the door (see DoorMark).
    void MarkAtDoor(DoorMark mark);

    bool GetListen() const { return m_bListen; }
    // The ids are written by the binding thread and read on the I/O threads.
    std::uint32_t GetDomainId() const { return m_nDomainId.load(); }
    void SetDomainId(std::uint32_t id) { m_nDomainId.store(id); }
    std::uint64_t GetNodeId() const { return m_nNodeId.load(); }
    void SetNodeId(std::uint64_t id) { m_nNodeId.store(id); }
    std::uint16_t GetUserId() const { return m_nUserId.load(); }
    void SetUserId(std::uint16_t id) { m_nUserId.store(id); }
    std::uint16_t GetJoinedChannelId() const { return m_nJoinedChannelId.load(); }
    void SetJoinedChannelId(std::uint16_t id) { m_nJoinedChannelId.store(id); }
    // The connection's own number, given to no other connection in the
    // process's life. A node that connects again from its computer keeps its
    // user id on its new connection: what was read from the old one speaks
    // for that id only while the connection of this number holds it.
    std::uint64_t GetNumber() const { return m_nNumber; }

private:
    // A peer's packets that cannot be read are written once a minute for
    // its computer (through the listener's lines of its socket).
    enum PeerLine : std::uint32_t { eLineBrokenStream, eLineUnreadable };
    std::optional<std::string> AdmitLine(PeerLine line) const;
    // What the readers of a packet write about it, on the same terms.
    COrvelPacketLineScope PeerLineScope() const;
    std::shared_ptr<COrvelBaseSocket> TakeSocket();
    std::shared_ptr<COrvelBaseSocket> GetSocket() const;

    std::weak_ptr<IOrvelMCSConnectionEvents> m_wpEvents;
    // Close runs on the callers' threads while the I/O threads send and read.
    mutable std::mutex m_socketMutex;
    std::shared_ptr<COrvelBaseSocket> m_spSocket;
    const bool m_bListen;
    // The accepted peer's address (network byte order), learnt as the
    // connection is made: every error the connection raises carries it,
    // also after the socket was let go. 0 for a connection made out.
    const std::uint32_t m_nPeerAddress;
    const std::uint64_t m_nNumber;
    std::atomic<std::uint32_t> m_nDomainId{0};
    std::atomic<std::uint64_t> m_nNodeId{0};
    std::atomic<std::uint16_t> m_nUserId{0};
    std::atomic<std::uint16_t> m_nJoinedChannelId{0};
};
