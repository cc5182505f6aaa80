/*
 * Runs one domain's part of the session protocol for teacher and student alike: where GetListen()
 * is true, the far end is a student. The Do and Send calls build messages and send them; the On
 * handlers check an arriving message, act on it and may hand an indication upward. Connections and
 * their ids live in the connection manager, channel membership in the channel manager. A student
 * enrols by asking for its user id, then joining the channel of that number; until that join is
 * recorded, OnChannelSend drops its data. What a student sends is judged by its connection's ids.
 */
#include "command/mcs/OrvelMCSDomain.h"

#include <algorithm>
#include <string>

#include "command/mcs/OrvelMCSConnection.h"
#include "command/mcs/OrvelMCSUtils.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageChannelAdEx.h"
#include "command/messages/OrvelMessageChannelJoin.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDeleteListUsers.h"
#include "command/messages/OrvelMessageDomainDisconnect.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageList.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelMessageUserId.h"
#include "command/messages/OrvelSendDataIndication.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/network/SessionComputers.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::mcs;

namespace {

void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// Null when the factory makes nothing for the type or makes another class than T. The compiler
// cannot check that type and T belong together, so callers test the result.
template <class T>
std::shared_ptr<T> Create(MessageType type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

bool InRange(std::uint16_t id, std::uint16_t first, std::uint16_t last)
{
    return id >= first && id <= last;
}

// Compares before it overwrites, and a flag once true stays true, so several fields can share it:
// a field of 9 stamped with 5 sets the flag, and a later field that already fits does not clear
// it.
template <class T>
void Stamp(T& field, T own, bool& changed)
{
    changed = changed || field != own;
    field = own;
}

// Whatever ids a student writes into what it sends, the messages made of it
// carry the ids of the connection it came on: a student can confirm, present
// or join only as itself. Returns whether the student had written other ids.
bool StampSender(COrvelMessageBase& message, std::uint64_t nodeId, std::uint16_t userId)
{
    bool changed = false;
    // Only the classes listed here are stamped; another message is left as it came and reported as
    // unchanged. A further message class whose sender id the upper layers rely on needs its own
    // branch.
    if (auto* confirm = dynamic_cast<COrvelMessageCommandConfirm*>(&message)) {
        // The message holds the node id signed, the connection unsigned. The cast brings both to
        // one type for the comparison.
        Stamp(confirm->m_nSendingNode, static_cast<std::int64_t>(nodeId), changed);
        Stamp(confirm->m_nSenderId, userId, changed);
    } else if (auto* demo = dynamic_cast<COrvelMessageDemoStart*>(&message)) {
        Stamp(demo->m_nSenderId, userId, changed);
    } else if (auto* showcase = dynamic_cast<COrvelMessageShowcaseStart*>(&message)) {
        Stamp(showcase->m_nSenderUserId, userId, changed);
    } else if (auto* join = dynamic_cast<COrvelEventStudentJoin*>(&message)) {
        Stamp(join->m_nMCSId, userId, changed);
    }
    return changed;
}

}  // namespace

bool COrvelMCSDomain::CreateConnection(std::uint64_t nodeId, const Connection& connection, bool listen,
                                       bool* handedOn)
{
    try {
        // A local flag takes the manager's answer because the caller's pointer may be null, and
        // the channels have to be cleared either way.
        bool fresh = false;
        if (handedOn)
            *handedOn = false;
        if (!m_connectionManager.InitializeConnection(nodeId, connection, listen, &fresh))
            return false;
        if (fresh) {
            // The id now belongs to a new session, which must not take over what the channels
            // still hold for its former owner. GetUserId already gives the new id, because
            // InitializeConnection set it.
            m_channelManager.ForgetUser(connection->GetUserId());
            if (handedOn)
                *handedOn = true;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::CloseConnection(std::uint64_t nodeId)
{
    try {
        // With kNoUserId the node id alone picks the connection, and node id 0 is refused as an
        // invalid key.
        return m_connectionManager.Close({nodeId, kNoUserId});
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::AttachUser(std::uint16_t& userId)
{
    try {
        return m_channelManager.CreateUserChannel(userId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::DoChannelConvene(std::uint16_t managerUserId, std::uint16_t& channelId)
{
    try {
        if (!m_channelManager.CreatePrivateChannel(channelId, managerUserId)) {
            LogError("COrvelMCSDomain::DoChannelConvene failed. Cannot create channel.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::DoChannelDisband(std::uint16_t channelId)
{
    try {
        if (!m_channelManager.RemoveChannel(channelId)) {
            LogError("COrvelMCSDomain::DoChannelDisband failed. Cannot remove channel with id " +
                     std::to_string(channelId));
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Goes through a snapshot of the connections and sends each connected student in the list a
// message of its own. A failed send is logged and the rest are still served, so true does not mean
// that everybody was reached; a user without a connection is passed over without a line. If a
// message cannot be created the walk stops with false, and students earlier in the snapshot may
// already have been told.
bool COrvelMCSDomain::Announce(int type, const char* caller, const char* failure, std::uint16_t ownerUserId,
                               std::uint16_t channelId, const std::vector<std::uint16_t>& users)
{
    COrvelMCSConnectionManager::ConnectionList connections;
    if (!m_connectionManager.GetConnections(connections)) {
        LogError(std::string("COrvelMCSDomain::") + caller + " failed to get connections");
        return false;
    }
    // Each student named is told of itself alone: a student's id is what it
    // names on the teacher's other ports, so no student learns a classmate's.
    // The snapshot's connections are sent to outside the manager's lock.
    for (const auto& [node, connection] : connections) {
        const std::uint16_t userId = connection->GetUserId();
        // 0 marks a connection without a user id, which is passed over even if the list should
        // contain 0.
        if (userId == 0 || std::find(users.begin(), users.end(), userId) == users.end())
            continue;
        auto message =
            std::dynamic_pointer_cast<COrvelMessageChannelAdEx>(COrvelMessageFactory::CreateMessage(type));
        if (!message)
            return false;
        message->m_Domain = m_nDomainId;
        message->m_owner_id = ownerUserId;
        message->m_Channel_id = channelId;
        // For users 5 and 6, the connection of 5 gets a list of just 5 and that of 6 a list of
        // just 6. OnChannelAdmit on the student's side looks for its own id in this list before it
        // joins.
        message->m_vecUserIds = {userId};
        message->m_reason = 0;
        if (!connection->Send(message))
            orvel::log::Write(orvel::log::Warning, std::string("COrvelMCSDomain::") + caller + failure +
                                                       std::to_string(userId) + ComputerOf(userId));
    }
    return true;
}

bool COrvelMCSDomain::DoAdmitUsers(std::uint16_t ownerUserId, std::uint16_t channelId,
                                   const std::vector<std::uint16_t>& users)
{
    try {
        // What the students are told, the channel holds to: their joins of it
        // are taken, and nobody else's.
        m_channelManager.InviteUsers(channelId, users);
        // Sent only after the invitations are entered. A student answers with a join request,
        // which may arrive on another thread before Announce has finished, and
        // OnChannelJoinRequest asks JoinInvited whether to take it.
        return Announce(MessageTypeCode(MessageType::COrvelMessageChannelAdmit), "DoAdmitUsers",
                        " - can't admit user ", ownerUserId, channelId, users);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::DoExpelUsers(std::uint16_t ownerUserId, std::uint16_t channelId,
                                   const std::vector<std::uint16_t>& users)
{
    try {
        // The teacher's own record goes first here too, so that a join arriving while the students
        // are still being told is judged by the new state.
        m_channelManager.WithdrawUsers(channelId, users);
        return Announce(MessageTypeCode(MessageType::COrvelMessageChannelExpel), "DoExpelUsers",
                        " - can't expel user ", ownerUserId, channelId, users);
    }
    ORVEL_CATCH_ALL(false)
}

// True tells the handler to drop the message and return true itself, so that an unsolicited
// message does not count as a failure. On the student's side it gives false at once, because there
// these messages come from the teacher. The line is limited by its kind and the sender's address.
bool COrvelMCSDomain::IgnoredFromStudent(const Connection& connection, PeerLine line, const char* handler)
{
    if (!connection->GetListen())
        return false;
    if (const auto count = m_peerLines.Admit(orvel::log::LineKey(line, connection->GetIPAddress())))
        orvel::log::Write(orvel::log::Info, std::string("COrvelMCSDomain::") + handler +
                                                " - not solicited from a student; ignored." + *count);
    return true;
}

// Wraps the data in a ChannelSend packet for the connection of the key. The caller answers for the
// sender ids: they go out as given, and it is a listening receiver that replaces them in
// OnChannelSend.
bool COrvelMCSDomain::SendDataRequest(const MCSConnectionKey& key, std::uint64_t sendingNode,
                                      std::uint16_t senderUserId, std::uint16_t channelId,
                                      const COrvelMemoryBuffer& data)
{
    try {
        auto message = Create<COrvelMessageChannelSend>(MessageType::COrvelMessageChannelSend);
        if (!message) {
            LogError("COrvelMCSDomain::SendDataRequest - can't create ChannelSend message.");
            return false;
        }
        message->m_nSendingNode = static_cast<std::int64_t>(sendingNode);
        message->m_nDomain = m_nDomainId;
        message->m_nSenderId = senderUserId;
        message->m_nChannelId = channelId;
        message->m_nPriority = 0;
        message->m_nSegmentation = 0xC0;
        // Empty data is allowed: SetData is then left out and the packet goes without contents.
        if (data.GetSize() != 0 && !message->SetData(data.GetData(), data.GetSize()))
            return false;
        // A student reads packets into a buffer of the teacher's size; a
        // larger packet would break its stream for everything after it.
        std::uint32_t packetSize = 0;
        // Measured once the fields and the data are in place, since it is the whole packet that
        // has to fit. A packet of exactly kMaxPacketSize still goes.
        if (!message->GetSerializedSize(packetSize) || packetSize > COrvelMCSUtils::kMaxPacketSize) {
            orvel::log::Write(orvel::log::Warning, "COrvelMCSDomain::SendDataRequest - packet of " +
                                                       std::to_string(packetSize) + " bytes is larger than " +
                                                       std::to_string(COrvelMCSUtils::kMaxPacketSize) +
                                                       " bytes; not sent.");
            return false;
        }
        return m_connectionManager.Send(key, message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::Send(const MCSConnectionKey& key, const Message& message)
{
    try {
        return m_connectionManager.Send(key, message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::IsOpen(const MCSConnectionKey& key)
{
    try {
        return m_connectionManager.IsOpen(key);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::GetIPAddress(const MCSConnectionKey& key, std::uint32_t& address)
{
    try {
        return m_connectionManager.GetIPAddress(key, address);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::GetNodeOfUser(std::uint16_t userId, std::uint64_t& nodeId)
{
    try {
        return m_connectionManager.GetNodeOfUser(userId, nodeId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::DoListNodes(std::uint64_t nodeId)
{
    try {
        auto message = Create<COrvelMessageList>(MessageType::COrvelMessageListNodes);
        if (!message) {
            LogError("COrvelMCSDomain::DoListNodes - can't create ListNodes message.");
            return false;
        }
        message->m_domain = m_nDomainId;
        // The list names just the node it is sent to, so the student learns of no other node from
        // it.
        message->m_vecNodeIds = {nodeId};
        return m_connectionManager.Send({nodeId, kNoUserId}, message);
    }
    ORVEL_CATCH_ALL(false)
}

// Sends the ids the connection holds at this moment, so they have to be set before the call.
// OnUserIdResponse uses it to ask for the student's own channel, OnChannelAdmit to ask for a
// command's channel.
bool COrvelMCSDomain::DoChannelJoinRequest(const Connection& connection, std::uint16_t channelId)
{
    try {
        auto message = Create<COrvelMessageChannelJoin>(MessageType::COrvelMessageChannelJoinRequest);
        if (!message) {
            LogError("COrvelMCSDomain::DoChannelJoinRequest - can't create ChannelJoinRequest message.");
            return false;
        }
        message->m_nDomain = m_nDomainId;
        message->m_nNodeId = static_cast<std::int64_t>(connection->GetNodeId());
        message->m_nUserId = connection->GetUserId();
        message->m_nChannelId = channelId;
        message->m_nResult = 0;
        message->m_nOwnerId = 0;
        return connection->Send(message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnListNodes(const Connection&, const Message& message, Message&)
{
    try {
        // One class serves both ListNodes and ListUsers, so the cast alone does not tell them
        // apart and the type code is tested as well. The cast comes first because it also turns
        // away a null message before its type is read. Beyond this check nothing is done, and no
        // indication goes up.
        if (!std::dynamic_pointer_cast<COrvelMessageList>(message) ||
            message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageListNodes)) {
            LogError("COrvelMCSDomain::OnListNodes - null message.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnListUsers(const Connection&, const Message& message, Message&)
{
    try {
        // The same double test for the other use of the list class; the list is accepted and its
        // contents are not used.
        if (!std::dynamic_pointer_cast<COrvelMessageList>(message) ||
            message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageListUsers)) {
            LogError("COrvelMCSDomain::OnListUsers - null message.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnUserIdRequest(const Connection& connection, const Message& message, Message&)
{
    try {
        auto request = std::dynamic_pointer_cast<COrvelMessageUserId>(message);
        if (!request || message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageUserIdRequest)) {
            LogError("COrvelMCSDomain::OnUserIdRequest - null message.");
            return false;
        }
        auto response = Create<COrvelMessageUserId>(MessageType::COrvelMessageUserIdResponse);
        if (!response) {
            LogError("COrvelMCSDomain::OnUserIdRequest - can't create UserIdResponse message.");
            return false;
        }
        // The answer is the id the arriving connection was bound with, not
        // that of whichever node the request names.
        std::uint16_t userId = 0;
        if (connection->GetListen()) {
            userId = connection->GetUserId();
        }
        else if (!m_connectionManager.GetNodeUserId(static_cast<std::uint64_t>(request->m_requestingNode), userId)) {
            userId = 0;
        }
        // 0 means that there is no id to give, and then no answer is sent: OnUserIdResponse at the
        // other end would store the 0 and go on to ask for channel 0.
        if (userId == 0) {
            LogError("COrvelMCSDomain::OnUserIdRequest - cannot retrieve user id.");
            return false;
        }
        response->m_userId = userId;
        // Domain, node and handle go back as they came, which ties the answer to its request; only
        // the user id is decided here.
        response->m_domain = request->m_domain;
        response->m_requestingNode = request->m_requestingNode;
        response->m_userHandle = request->m_userHandle;
        response->m_reason = 0;
        // A step of a student's enrolment: the door keeps what is on its way.
        if (connection->GetListen())
            connection->MarkAtDoor(DoorMark::eStep);
        return connection->Send(response);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnUserIdResponse(const Connection& connection, const Message& message, Message& indication)
{
    try {
        auto response = std::dynamic_pointer_cast<COrvelMessageUserId>(message);
        if (!response || message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageUserIdResponse)) {
            LogError("COrvelMCSDomain::OnUserIdResponse - null message.");
            return false;
        }
        if (IgnoredFromStudent(connection, eLineUserIdResponse, "OnUserIdResponse"))
            return true;
        // Set before the join request goes out, because DoChannelJoinRequest reads the user id
        // back from the connection. The channel asked for has the number of the id: a student
        // given 12 asks for channel 12, which the teacher's OnChannelJoinRequest recognises as its
        // own.
        connection->SetUserId(response->m_userId);
        indication = response;
        return DoChannelJoinRequest(connection, response->m_userId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnChannelJoinRequest(const Connection& connection, const Message& message, Message&)
{
    try {
        auto request = std::dynamic_pointer_cast<COrvelMessageChannelJoin>(message);
        if (!request || message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageChannelJoinRequest)) {
            LogError("COrvelMCSDomain::OnChannelJoinRequest - null message.");
            return false;
        }
        // A student joins as itself: the ids its connection was bound with
        // decide who joins, whatever the request says. It joins a command's
        // channel only when the teacher admitted it there, and whatever
        // manager it names, the channel stays the teacher's; of the other
        // channels it joins only its own. Every request is answered alike.
        const bool listen = connection->GetListen();
        // On the connecting side the connection's ids are not those of the peer, so the request's
        // are used. The cast restores the unsigned form under which the manager files nodes.
        const auto nodeId = listen ? connection->GetNodeId() : static_cast<std::uint64_t>(request->m_nNodeId);
        const auto userId = listen ? connection->GetUserId() : request->m_nUserId;
        const auto channelId = request->m_nChannelId;
        if (!listen) {
            // A private channel is entered in the channel manager and leaves the connection's
            // joined channel alone, so a command's channel does not displace it.
            if (m_channelManager.IsPrivateChannel(channelId))
                m_channelManager.AdmitUser(channelId, request->m_nOwnerId, userId);
            else
                m_connectionManager.SetJoinedChannel(nodeId, channelId);
        } else if (m_channelManager.IsPrivateChannel(channelId)) {
            // A refusal is logged and nothing more: control runs on to the common answer below.
            if (!m_channelManager.JoinInvited(channelId, userId)) {
                if (const auto count =
                        m_peerLines.Admit(orvel::log::LineKey(eLineJoinNotAdmitted, connection->GetIPAddress())))
                    orvel::log::Write(orvel::log::Warning, "COrvelMCSDomain::OnChannelJoinRequest - user " +
                                                               std::to_string(userId) + ComputerOf(userId) +
                                                               " is not admitted to channel " +
                                                               std::to_string(channelId) + "; not joined." + *count);
            }
        } else if (channelId == userId) {
            // From here on OnChannelSend considers the student's data; before, it finds joined
            // channel 0 and drops it. The mark records a further step of the enrolment, after the
            // one made in OnUserIdRequest.
            m_connectionManager.SetJoinedChannel(nodeId, channelId);
            connection->MarkAtDoor(DoorMark::eStep);
        } else if (const auto count =
                       m_peerLines.Admit(orvel::log::LineKey(eLineJoinOtherChannel, connection->GetIPAddress()))) {
            orvel::log::Write(orvel::log::Info, "COrvelMCSDomain::OnChannelJoinRequest - user " +
                                                    std::to_string(userId) + ComputerOf(userId) +
                                                    " asked to join channel " +
                                                    std::to_string(channelId) + ", which is not its own; not joined." +
                                                    *count);
        }

        auto response = Create<COrvelMessageChannelJoin>(MessageType::COrvelMessageChannelJoinResponse);
        if (!response) {
            LogError("COrvelMCSDomain::OnChannelJoinRequest - can't create ChannelJoinResponse message.");
            return false;
        }
        // The answer repeats the ids as the request wrote them, not the ones settled above, and
        // the result is 0 whether or not the join was taken. A student therefore cannot read a
        // refusal from it.
        response->m_nDomain = request->m_nDomain;
        response->m_nNodeId = request->m_nNodeId;
        response->m_nUserId = request->m_nUserId;
        response->m_nChannelId = request->m_nChannelId;
        response->m_nOwnerId = request->m_nOwnerId;
        response->m_nResult = 0;
        return connection->Send(response);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnChannelJoinResponse(const Connection& connection, const Message& message,
                                            Message& indication)
{
    try {
        auto response = std::dynamic_pointer_cast<COrvelMessageChannelJoin>(message);
        if (!response || message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageChannelJoinResponse)) {
            LogError("COrvelMCSDomain::OnChannelJoinResponse - null message.");
            return false;
        }
        if (IgnoredFromStudent(connection, eLineChannelJoinResponse, "OnChannelJoinResponse"))
            return true;
        // The first answer fixes the joined channel, and in the order of enrolment that is the
        // student's own. Later answers, for the channels of commands, leave it: with 12 joined, an
        // answer for channel 300 changes nothing here, and OnChannelSend goes on comparing with
        // 12.
        if (connection->GetJoinedChannelId() == 0)
            connection->SetJoinedChannelId(response->m_nChannelId);
        indication = response;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnChannelAdmit(const Connection& connection, const Message& message, Message& indication)
{
    try {
        auto admit = std::dynamic_pointer_cast<COrvelMessageChannelAdEx>(message);
        if (!admit || message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageChannelAdmit)) {
            LogError("COrvelMCSDomain::OnChannelAdmit - null message.");
            return false;
        }
        if (IgnoredFromStudent(connection, eLineChannelAdmit, "OnChannelAdmit"))
            return true;
        // An empty list has nothing to record, but the message is still passed up.
        if (!admit->m_vecUserIds.empty())
            m_channelManager.ChannelAdmit(admit->m_Channel_id, admit->m_owner_id, admit->m_vecUserIds);
        indication = admit;
        const auto& users = admit->m_vecUserIds;
        // A join is asked for only when the list names this connection's user. The teacher has
        // entered the invitation before sending, so the request that goes out here finds it.
        if (std::find(users.begin(), users.end(), connection->GetUserId()) != users.end())
            return DoChannelJoinRequest(connection, admit->m_Channel_id);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnChannelExpel(const Connection& connection, const Message& message, Message&)
{
    try {
        auto expel = std::dynamic_pointer_cast<COrvelMessageChannelAdEx>(message);
        if (!expel || message->m_nMsgType != MessageTypeCode(MessageType::COrvelMessageChannelExpel)) {
            LogError("COrvelMCSDomain::OnChannelExpel - null message.");
            return false;
        }
        if (IgnoredFromStudent(connection, eLineChannelExpel, "OnChannelExpel"))
            return true;
        // An empty list leaves nothing to do and counts as success. This handler sets no
        // indication in any case, so the layer above does not hear of an expulsion through it.
        if (expel->m_vecUserIds.empty())
            return true;
        return m_channelManager.ChannelExpel(expel->m_Channel_id, expel->m_vecUserIds);
    }
    ORVEL_CATCH_ALL(false)
}

// Unwraps the data sent to a channel and passes it upward as a SendDataIndication. A packet for a
// channel the user may not send to, or one whose contents cannot be read, is dropped with true and
// no indication, so it does not count as a failure. A wrong message class, or an indication that
// cannot be created, gives false.
bool COrvelMCSDomain::OnChannelSend(const Connection& connection, const Message& message, Message& indication)
{
    try {
        auto send = std::dynamic_pointer_cast<COrvelMessageChannelSend>(message);
        if (!send) {
            LogError("COrvelMCSDomain::OnChannelSend - null message.");
            return false;
        }
        const auto joined = connection->GetJoinedChannelId();
        // No channel is joined yet, so the enrolment is not finished and the contents are not even
        // parsed.
        if (joined == 0)
            return true;
        const auto userId = connection->GetUserId();
        // There are two ways in: the connection's own joined channel, provided its number lies in
        // the user id range, or a channel on which the channel manager lets this user send. With
        // 12 joined and 12 in that range, data for 12 passes at once, while data for 300 is put to
        // CanSend.
        const bool ownChannel = send->m_nChannelId == joined && InRange(joined, kFirstUserId, kLastUserId);
        if (!ownChannel && !m_channelManager.CanSend(send->m_nChannelId, userId))
            return true;

        const bool listen = connection->GetListen();
        const auto nodeId = connection->GetNodeId();
        bool forged = false;
        // Only the listening side stamps. On the student's side the connection carries the
        // student's own ids, and stamping would put them on the data the teacher sent.
        if (listen) {
            Stamp(send->m_nSendingNode, static_cast<std::int64_t>(nodeId), forged);
            Stamp(send->m_nSenderId, userId, forged);
        }
        std::shared_ptr<COrvelMessageBase> inner;
        const std::uint32_t address = connection->GetIPAddress();
        bool parsed = false;
        {
            // Lives for the parse alone: the lines the readers write about this packet are tied to
            // the peer's address, and the block ends the scope before the domain writes its own.
            const COrvelPacketLineScope lines(m_packetLines, address);
            // The pointer is tested besides the result because StampSender dereferences it below.
            parsed = ParseChannelSendData(inner, address, send) && inner;
        }
        if (!parsed)
            return true;
        // The contents can carry sender ids of their own besides those of the packet. StampSender
        // has to run even when the packet's ids were already found changed; were the flag tested
        // first, short-circuiting would leave the inner ids as the student wrote them.
        if (listen && StampSender(*inner, nodeId, userId))
            forged = true;
        if (forged) {
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineForgedIds, connection->GetIPAddress())))
                orvel::log::Write(orvel::log::Info, "COrvelMCSDomain::OnChannelSend - user " + std::to_string(userId) +
                                                        ComputerOf(userId) +
                                                        " wrote ids other than its own; its own are used." + *count);
        }
        auto data = Create<COrvelSendDataIndication>(MessageType::COrvelSendDataIndication);
        if (!data) {
            LogError("COrvelMCSDomain::OnChannelSend - can't create SendDataIndication message.");
            return false;
        }
        // Upward the sender is who the connection is, not who the packet
        // says it is (stamped above); for an honest student the two agree.
        data->m_nSendingNode = send->m_nSendingNode;
        data->m_nSenderId = send->m_nSenderId;
        data->m_nDomain = send->m_nDomain;
        data->m_nChannelId = send->m_nChannelId;
        data->m_nPriority = send->m_nPriority;
        data->m_nSegmentation = send->m_nSegmentation;
        data->m_nPeerAddress = address;
        // Lets the layers above tie what they read to this very connection: if the user id has
        // passed to a successor by then, a MarkAtDoor call with this number marks nothing.
        data->m_nConnection = connection->GetNumber();
        // The contents are handed over last, since the pointer is moved from and must not be used
        // after this.
        data->SetMessage(std::move(inner));
        indication = data;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Turns a list with a single entry into a leave event for the layer above. It only announces: the
// connection is neither closed nor taken out of the manager here.
bool COrvelMCSDomain::OnDeleteListUsers(const Connection& connection, const Message& message, Message& indication)
{
    try {
        auto list = std::dynamic_pointer_cast<COrvelMessageDeleteListUsers>(message);
        if (!list) {
            LogError("COrvelMCSDomain::OnDeleteListUsers - null message.");
            return false;
        }
        auto leave = Create<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
        if (!leave)
            return false;
        leave->m_domain = list->m_domain;
        // Exactly one entry is required, which also keeps the empty list away from front() below.
        if (list->m_vecUserInfo.size() != 1) {
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineLeaveListSize, connection->GetIPAddress())))
                LogError("COrvelMCSDomain::OnDeleteListUsers - can handle only one userId ." + *count);
            return false;
        }
        const auto& entry = list->m_vecUserInfo.front();
        // A student may announce only its own leave.
        if (connection->GetListen() && (entry.nUserId != connection->GetUserId() ||
                                        static_cast<std::uint64_t>(entry.nNodeId) != connection->GetNodeId())) {
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineOtherLeave, connection->GetIPAddress())))
                orvel::log::Write(orvel::log::Info,
                                  "COrvelMCSDomain::OnDeleteListUsers - entry names another user; ignored." + *count);
            // Dropped without an indication, so the user named in the entry is not reported as
            // gone.
            return true;
        }
        leave->m_userId = entry.nUserId;
        leave->m_nodeId = entry.nNodeId;
        indication = leave;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSDomain::OnDomainDisconnect(const Connection& connection, const Message& message, Message& indication)
{
    try {
        auto disconnect = std::dynamic_pointer_cast<COrvelMessageDomainDisconnect>(message);
        if (!disconnect) {
            LogError("COrvelMCSDomain::OnDomainDisconnect - null message.");
            return false;
        }
        bool result = true;
        // A student can only take itself out: the arriving connection is the
        // one closed, whatever calling node the message names.
        if (connection->GetListen()) {
            const auto nodeId = connection->GetNodeId();
            // Node id 0 means that the connection is not bound and would make an invalid key, so
            // Close is not called then. Close clears the connection's ids, and a second disconnect
            // arriving on it would therefore find 0 and give false.
            result = nodeId != 0 && m_connectionManager.Close({nodeId, kNoUserId});
        }
        // Passed up even when the close failed, and also on the student's side, where this handler
        // closes nothing: the layer above hears of the disconnect either way.
        indication = disconnect;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Unlike the other handlers it checks neither the class nor for null, so whoever takes the
// indication has to make its own check.
bool COrvelMCSDomain::OnPassThrough(const Connection&, const Message& message, Message& indication)
{
    indication = message;
    return true;
}

void COrvelMCSDomain::SetSessionComputers(std::shared_ptr<const CSessionComputers> computers)
{
    m_computers.Set(std::move(computers));
}

// The log lines put this text directly after a user id, so any separator has to be part of it.
std::string COrvelMCSDomain::ComputerOf(std::uint16_t userId) const { return m_computers.Of(userId); }
