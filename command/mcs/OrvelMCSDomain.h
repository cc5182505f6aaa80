// One multipoint domain at this node: the connections bound to it and its
// channels. The domain has no state of its own beyond its two managers, each
// guarded by its own mutex; it never holds one manager's lock while calling
// the other. Handlers run on the network I/O thread of the arriving
// connection; a handler that fills `indication` and returns true has the
// provider dispatch it upward after the handler has sent what it sends.
//
// On a listening node (the teacher) a student acts only as itself: what it
// asks is judged by the node and user id its connection was bound with, never
// by the ids it writes into a packet, and the messages that only an accepting
// node sends are ignored when a student sends them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/mcs/MCSConnectionKey.h"
#include "command/mcs/OrvelMCSChannelManager.h"
#include "command/mcs/OrvelMCSConnectionManager.h"
#include "command/network/SessionComputers.h"
#include "platform/log/LineLimiter.h"

class COrvelMCSConnection;
class COrvelMemoryBuffer;
class COrvelMessageBase;

class COrvelMCSDomain {
public:
    using Connection = std::shared_ptr<COrvelMCSConnection>;
    using Message = std::shared_ptr<COrvelMessageBase>;

    explicit COrvelMCSDomain(std::uint32_t domainId) : m_nDomainId(domainId) {}

    std::uint32_t GetDomainId() const { return m_nDomainId; }
    COrvelMCSConnectionManager& GetConnectionManager() { return m_connectionManager; }
    COrvelMCSChannelManager& GetChannelManager() { return m_channelManager; }

    // `handedOn`: the connection got a user id no live connection held; the
    // id leaves every private channel first, so that the new session
    // inherits no invitation or membership of the one that held it before.
    bool CreateConnection(std::uint64_t nodeId, const Connection& connection, bool listen, bool* handedOn = nullptr);
    bool CloseConnection(std::uint64_t nodeId);
    bool AttachUser(std::uint16_t& userId);
    bool DoChannelConvene(std::uint16_t managerUserId, std::uint16_t& channelId);
    bool DoChannelDisband(std::uint16_t channelId);
    bool DoAdmitUsers(std::uint16_t ownerUserId, std::uint16_t channelId, const std::vector<std::uint16_t>& users);
    bool DoExpelUsers(std::uint16_t ownerUserId, std::uint16_t channelId, const std::vector<std::uint16_t>& users);
    bool SendDataRequest(const MCSConnectionKey& key, std::uint64_t sendingNode, std::uint16_t senderUserId,
                         std::uint16_t channelId, const COrvelMemoryBuffer& data);
    bool Send(const MCSConnectionKey& key, const Message& message);
    bool IsOpen(const MCSConnectionKey& key);
    bool GetIPAddress(const MCSConnectionKey& key, std::uint32_t& address);
    bool GetNodeOfUser(std::uint16_t userId, std::uint64_t& nodeId);
    void ForgetUser(std::uint16_t userId) { m_channelManager.ForgetUser(userId); }
    bool DoListNodes(std::uint64_t nodeId);
    bool DoChannelJoinRequest(const Connection& connection, std::uint16_t channelId);

    bool OnListNodes(const Connection& connection, const Message& message, Message& indication);
    bool OnListUsers(const Connection& connection, const Message& message, Message& indication);
    bool OnUserIdRequest(const Connection& connection, const Message& message, Message& indication);
    bool OnUserIdResponse(const Connection& connection, const Message& message, Message& indication);
    bool OnChannelJoinRequest(const Connection& connection, const Message& message, Message& indication);
    bool OnChannelJoinResponse(const Connection& connection, const Message& message, Message& indication);
    bool OnDeleteListUsers(const Connection& connection, const Message& message, Message& indication);
    bool OnDomainDisconnect(const Connection& connection, const Message& message, Message& indication);
    bool OnChannelSend(const Connection& connection, const Message& message, Message& indication);
    bool OnChannelAdmit(const Connection& connection, const Message& message, Message& indication);
    bool OnChannelExpel(const Connection& connection, const Message& message, Message& indication);
    bool OnPassThrough(const Connection& connection, const Message& message, Message& indication);

    // The computers the teacher knows its students' sessions by, for the
    // lines that name a user id (see CSessionComputers); none: the id alone.
    void SetSessionComputers(std::shared_ptr<const CSessionComputers> computers);

private:
    // " (name[address])" of the session of that id, or empty.
    std::string ComputerOf(std::uint16_t userId) const;
    // What a student's packets can make the domain write, once a minute per
    // computer.
    enum PeerLine : std::uint32_t {
        eLineUserIdResponse,
        eLineChannelJoinResponse,
        eLineChannelAdmit,
        eLineChannelExpel,
        eLineForgedIds,
        eLineOtherLeave,
        eLineLeaveListSize,
        // Joins of a private channel the teacher did not admit the student
        // to, or of another user's channel.
        eLineJoinNotAdmitted,
        eLineJoinOtherChannel,
    };
    // True for a connection the teacher accepted: such a peer never answers
    // or announces what `handler` handles, so what it sent is ignored.
    bool IgnoredFromStudent(const Connection& connection, PeerLine line, const char* handler);
    bool Announce(int type, const char* caller, const char* failure, std::uint16_t ownerUserId,
                  std::uint16_t channelId, const std::vector<std::uint16_t>& users);

    const std::uint32_t m_nDomainId;
    // Declared before the channels so that the channels go first and the
    // connections are closed last.
    COrvelMCSConnectionManager m_connectionManager;
    COrvelMCSChannelManager m_channelManager;
    orvel::log::LineLimiter m_peerLines;
    orvel::log::LineLimiter m_packetLines;  // the packet parser's, for what it reads here
    CSessionComputersLink m_computers;
};
