// Entry point of the session layer: keeps the domains by id, holds every
// accepted connection until its peer names a domain, routes each received
// session message to the handler of its connection's domain and hands what
// the handlers produce to the one indication listener. The provider's mutex
// guards only its map, its list and its listener, and is never held while a
// domain, a connection or the listener is called. The listener is held by
// the listener-engine base.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "command/mcs/IOrvelMCSConnectionEvents.h"
#include "command/mcs/IOrvelMCSIndicationEvents.h"
#include "command/mcs/MCSConnectionKey.h"
#include "command/network/IOrvelAcceptorEvents.h"
#include "command/network/OrvelSocketTypes.h"
#include "command/network/OrvelBaseListenerEngine.h"
#include "platform/log/LineLimiter.h"

class COrvelBaseSocket;
class COrvelMCSDomain;
class CSessionComputers;

class COrvelMCSProvider : public IOrvelAcceptorEvents,
                          public IOrvelMCSConnectionEvents,
                          public COrvelBaseListenerEngine,
                          public std::enable_shared_from_this<COrvelMCSProvider> {
public:
    explicit COrvelMCSProvider(const std::shared_ptr<IOrvelMCSIndicationEvents>& listener);
    ~COrvelMCSProvider() override;
    COrvelMCSProvider(const COrvelMCSProvider&) = delete;
    COrvelMCSProvider& operator=(const COrvelMCSProvider&) = delete;

    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override;
    void OnConnected(const std::shared_ptr<COrvelMCSConnection>& connection) override;
    void OnDataReceived(const std::shared_ptr<COrvelMCSConnection>& connection,
                        const std::shared_ptr<COrvelMessageBase>& message) override;
    void OnDataSent(const std::shared_ptr<COrvelMCSConnection>& connection, int messageType) override;
    void OnNetworkError(const std::shared_ptr<COrvelMCSConnection>& connection,
                        const std::shared_ptr<COrvelEventNetworkError>& event) override;

    // Listening, with the listen flag set; every accepted connection gets the
    // time-out in seconds.
    bool Start(std::uint16_t port, int socketTimeoutSeconds);
    bool Stop();

    bool CreateDomain(std::uint32_t domainId);
    bool DeleteDomain(std::uint32_t domainId);
    bool AttachUser(std::uint32_t domainId, std::uint16_t& userId);
    bool DetachUser(std::uint32_t domainId, std::uint16_t userId);
    bool SendDataRequest(std::uint32_t domainId, const MCSConnectionKey& target, std::uint64_t sendingNode,
                         std::uint16_t senderUserId, std::uint16_t channelId,
                         const std::shared_ptr<COrvelMessageBase>& message);
    bool ChannelConvene(std::uint32_t domainId, std::uint16_t managerUserId, std::uint16_t& channelId);
    bool ChannelDisband(std::uint32_t domainId, std::uint16_t channelId);
    bool AdmitUsers(std::uint32_t domainId, std::uint16_t initiatorUserId, std::uint16_t channelId,
                    const std::vector<std::uint16_t>& users);
    bool ExpelUsers(std::uint32_t domainId, std::uint16_t initiatorUserId, std::uint16_t channelId,
                    const std::vector<std::uint16_t>& users);
    bool CheckConnection(std::uint32_t domainId, const MCSConnectionKey& key);
    // The IPv4 address (network byte order) of the TCP peer of the key's
    // connection, as the socket sees it: unlike the address a student
    // reports about itself, it cannot be chosen by the student.
    bool GetConnectionIPAddress(std::uint32_t domainId, const MCSConnectionKey& key, std::uint32_t& address);
    // The node whose connection holds the user id now: what a student sent
    // on one connection speaks for the id only while that connection holds it.
    bool GetUserNode(std::uint32_t domainId, std::uint16_t userId, std::uint64_t& nodeId);
    // The number of the connection that holds the user id now (see
    // COrvelMCSConnection::GetNumber): a node that connects again from its
    // computer keeps its id, on a connection of another number.
    bool GetUserConnection(std::uint32_t domainId, std::uint16_t userId, std::uint64_t& connection);
    // Whether a connection of the domain holds the user id now and is
    // connected; unlike CheckConnection, asking of a session that ended (a
    // student that left) writes no line.
    bool IsUserConnected(std::uint32_t domainId, std::uint16_t userId);
    // The computers the teacher knows its students' sessions by, given to
    // the domains made from now on for their lines (see CSessionComputers).
    void SetSessionComputers(std::shared_ptr<const CSessionComputers> computers);
    // The session of that id has ended: out of every private channel's
    // invitations and members, without a word to anyone.
    bool ForgetUser(std::uint32_t domainId, std::uint16_t userId);
    // What the teacher made of the session of that id, for the door, which
    // closes sessions that do not join (see DoorMark). With a connection
    // number, only while the connection of that number holds the id.
    bool MarkAtDoor(std::uint32_t domainId, std::uint16_t userId, DoorMark mark, std::uint64_t connection = 0);
    // The session port's first message: the domain connect (its packet
    // header and record) with room for the user data the record may announce.
    static constexpr std::uint32_t kFirstMessageMaxBytes = 512;

    bool Disconnect(std::uint32_t domainId, std::uint16_t userId, const std::shared_ptr<COrvelMessageBase>& message);
    // `handedOn`: see COrvelMCSDomain::CreateConnection.
    bool CreateConnection(std::uint32_t domainId, std::uint64_t nodeId,
                          const std::shared_ptr<COrvelMCSConnection>& connection, bool* handedOn = nullptr);
    bool CloseConnection(std::uint32_t domainId, std::uint64_t nodeId);
    bool SendNode(std::uint32_t domainId, std::uint64_t nodeId);
    bool DispatchIndicationEvent(const std::shared_ptr<COrvelMessageBase>& message);
    bool RemoveNotAssignedConnection(const std::shared_ptr<COrvelMCSConnection>& connection);

    bool GetListen() const { return m_bListen; }
    std::size_t GetNotAssignedCount();

protected:
    bool FindDomain(std::uint32_t domainId, std::shared_ptr<COrvelMCSDomain>& domain);
    bool CreateNotAssignedConnection(const std::shared_ptr<COrvelBaseSocket>& socket,
                                     std::shared_ptr<COrvelMCSConnection>& connection);
    bool AddNotAssignedConnection(const std::shared_ptr<COrvelMCSConnection>& connection);
    // Takes the connection off the list; false when it was not there.
    bool TakeNotAssignedConnection(const std::shared_ptr<COrvelMCSConnection>& connection);
    // Takes a bound connection out of its domain and closes it, so that the
    // student is seen gone (CheckConnection false) and its user id is free.
    void DropConnection(const std::shared_ptr<COrvelMCSConnection>& connection);

    bool m_bListen = false;

private:
    std::weak_ptr<IOrvelMCSIndicationEvents> m_wpListener;
    std::mutex m_mutex;
    std::map<std::uint32_t, std::shared_ptr<COrvelMCSDomain>> m_mapDomains;
    std::shared_ptr<const CSessionComputers> m_spSessionComputers;  // under m_mutex
    std::list<std::shared_ptr<COrvelMCSConnection>> m_lstNotAssigned;
    // Serialises Start and Stop; never taken by the accept path.
    std::mutex m_listenerMutex;
    // What a connection's packets can make the provider write about a domain
    // it names or never bound to, once a minute per computer.
    enum PeerLine : std::uint32_t { eLineNoDomainToBind, eLineNoDomainOfPacket };
    orvel::log::LineLimiter m_peerLines;
};
