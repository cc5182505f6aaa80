/*
 * Carries out the session layer's work by finding the domain a call or packet concerns and passing
 * the job to it. An accepted socket becomes a connection on the not-assigned list, a bind moves
 * its traffic to a domain, and from then on the domain id stored in the connection decides where
 * its packets go. Whatever a domain's handler produces comes back as an indication and is passed
 * to the listener, as are network errors. Most calls share one pattern: copy the domain's pointer
 * under the mutex, release the mutex, then call the domain. The listen flag has to be set before
 * Start, because Start, Stop and DetachUser do nothing without it.
 */
#include "command/mcs/OrvelMCSProvider.h"

#include <algorithm>
#include <string>

#include "command/mcs/OrvelMCSConnection.h"
#include "command/mcs/OrvelMCSDomain.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelMemStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/network/OrvelBaseSocket.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::mcs;

namespace {
void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// A time-out leaves the stream intact: the connector asks whether the student
// is still there. A failed read or write means the peer closed, reset or broke
// the stream, and nothing more will come over it.
bool EndsConnection(NetworkErrorCategory category)
{
    // These categories end a connection that is bound to a domain. One still on the not-assigned
    // list is closed on its first error of any category, without this test.
    return category == NetworkErrorCategory::eSend || category == NetworkErrorCategory::eReceive ||
           category == NetworkErrorCategory::eReceiveCompletion;
}
}  // namespace

// The listener is held weakly, so the provider does not keep it alive. The listen flag stays false
// here, and a derived class has to set it before Start can open a port.
COrvelMCSProvider::COrvelMCSProvider(const std::shared_ptr<IOrvelMCSIndicationEvents>& listener)
    : m_wpListener(listener)
{
}

// No lock is taken: once the last owner has let go, the weak pointers that the connections hold to
// the provider can no longer be turned into strong ones.
COrvelMCSProvider::~COrvelMCSProvider()
{
    m_lstNotAssigned.clear();
    m_mapDomains.clear();
}

bool COrvelMCSProvider::Start(std::uint16_t port, int socketTimeoutSeconds)
{
    try {
        // A provider that does not listen reports success without opening a port, and Stop mirrors
        // this, so callers can use the pair without checking the flag.
        if (!m_bListen)
            return true;
        std::lock_guard lock(m_listenerMutex);
        // The rule has to be in place before listening starts, so that it already covers the first
        // connection accepted.
        SetDoorRule({"session", kFirstMessageMaxBytes, true});
        // A negative time-out becomes 0 before the cast. Without the clamp, -1 would turn into
        // 4294967295 seconds. Passing shared_from_this() requires the provider to be owned by a
        // shared_ptr.
        return StartListening(shared_from_this(), port, static_cast<std::uint32_t>(std::max(socketTimeoutSeconds, 0)));
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::Stop()
{
    try {
        if (!m_bListen)
            return true;
        // The listener holds the provider until it is stopped.
        std::lock_guard lock(m_listenerMutex);
        return StopListening();
    }
    ORVEL_CATCH_ALL(false)
}

// Copies the shared pointer out under the lock, so the caller can use the domain after the mutex
// is released. A DeleteDomain running at the same time only drops the map's reference, and the
// domain lives until the caller is done with it. When the result is false, the out parameter is
// left as it was.
bool COrvelMCSProvider::FindDomain(std::uint32_t domainId, std::shared_ptr<COrvelMCSDomain>& domain)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_mapDomains.find(domainId);
    if (found == m_mapDomains.end() || !found->second)
        return false;
    domain = found->second;
    return true;
}

bool COrvelMCSProvider::CreateDomain(std::uint32_t domainId)
{
    try {
        // The check for a duplicate and the insertion happen under one lock, so two callers asking
        // for the same id cannot both succeed.
        std::lock_guard lock(m_mutex);
        if (m_mapDomains.count(domainId)) {
            LogError("COrvelMCSProvider::CreateDomain - domain already exists.");
            return false;
        }
        auto domain = std::make_shared<COrvelMCSDomain>(domainId);
        // Done before the domain enters the map, since other threads can find it from that moment
        // on.
        domain->SetSessionComputers(m_spSessionComputers);
        m_mapDomains.emplace(domainId, std::move(domain));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::DeleteDomain(std::uint32_t domainId)
{
    try {
        // Declared outside the locked block so that the map's reference outlives the lock. If
        // another call found the domain earlier and still holds it, the domain is destroyed only
        // when that call lets go.
        std::shared_ptr<COrvelMCSDomain> domain;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_mapDomains.find(domainId);
            if (found == m_mapDomains.end()) {
                LogError("COrvelMCSProvider::DeleteDomain - domain doesn't exist.");
                return false;
            }
            // The moved-from entry is null for a moment, but it is erased under the same lock, so
            // no other thread sees it.
            domain = std::move(found->second);
            m_mapDomains.erase(found);
        }
        // The domain closes its connections as it goes, outside our lock.
        domain.reset();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::AttachUser(std::uint32_t domainId, std::uint16_t& userId)
{
    try {
        // Set first, so that a caller who meets a missing domain gets kNoUserId and not a leftover
        // value.
        userId = kNoUserId;
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::AttachUser - domain doesn't exist.");
            return false;
        }
        if (!domain->AttachUser(userId)) {
            // Set again because the domain was given the variable and may have written to it
            // before it failed.
            userId = kNoUserId;
            LogError("COrvelMCSProvider::AttachUser - cannot create user id");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::DetachUser(std::uint32_t domainId, std::uint16_t userId)
{
    try {
        // Without the listen flag there is nothing to detach on this side, and the call counts as
        // done.
        if (!m_bListen)
            return true;
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::DetachUser - domain doesn't exist.");
            return false;
        }
        // A user id is also the number of a channel: detaching user 1005 removes channel 1005 from
        // the domain's channel manager. An id with no such channel makes the call fail.
        if (!domain->GetChannelManager().RemoveChannel(userId)) {
            LogError("COrvelMCSProvider::DetachUser - cannot remove user id");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Serialises the message once, copies the bytes into a buffer of exactly that size and lets the
// domain deliver it. The message is saved before the domain is looked up, so no domain is involved
// when saving fails.
bool COrvelMCSProvider::SendDataRequest(std::uint32_t domainId, const MCSConnectionKey& target,
                                        std::uint64_t sendingNode, std::uint16_t senderUserId,
                                        std::uint16_t channelId, const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        COrvelMemStorage storage;
        std::uint32_t size = 0;
        // The order matters: the null test protects Save, and the size is read only after Save has
        // filled the storage.
        if (!message || !message->Save(storage) || !storage.GetSize(size)) {
            LogError("COrvelMCSProvider::SendDataRequest - failed to save message.");
            return false;
        }
        COrvelMemoryBuffer buffer(size);
        // A message that saves to 0 bytes skips the copy and still goes out, as an empty buffer.
        if (size != 0 && !buffer.Append(storage.GetAsMemoryBuffer(), size)) {
            LogError("COrvelMCSProvider::SendDataRequest - failed to save message.");
            return false;
        }
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::SendDataRequest - domain doesn't exist.");
            return false;
        }
        return domain->SendDataRequest(target, sendingNode, senderUserId, channelId, buffer);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::ChannelConvene(std::uint32_t domainId, std::uint16_t managerUserId, std::uint16_t& channelId)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::ChannelConvene - domain doesn't exist.");
            return false;
        }
        if (!domain->DoChannelConvene(managerUserId, channelId)) {
            // A refused request leaves the caller with kNoUserId, the same mark for "no id" that
            // AttachUser uses, whatever the domain wrote before it failed.
            channelId = kNoUserId;
            LogError("COrvelMCSProvider::ChannelConvene - cannot create channel.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::ChannelDisband(std::uint32_t domainId, std::uint16_t channelId)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::ChannelDisband - domain doesn't exist.");
            return false;
        }
        if (!domain->DoChannelDisband(channelId)) {
            LogError("COrvelMCSProvider::ChannelDisband - cannot disband channel.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::AdmitUsers(std::uint32_t domainId, std::uint16_t initiatorUserId, std::uint16_t channelId,
                                   const std::vector<std::uint16_t>& users)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::AdmitUsers - domain doesn't exist.");
            return false;
        }
        // The list goes to the domain in one call and one result covers it, so false does not tell
        // which user was the cause. ExpelUsers works the same way.
        if (!domain->DoAdmitUsers(initiatorUserId, channelId, users)) {
            LogError("COrvelMCSProvider::AdmitUsers - cannot admit users.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::ExpelUsers(std::uint32_t domainId, std::uint16_t initiatorUserId, std::uint16_t channelId,
                                   const std::vector<std::uint16_t>& users)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::ExpelUsers - domain doesn't exist.");
            return false;
        }
        if (!domain->DoExpelUsers(initiatorUserId, channelId, users)) {
            LogError("COrvelMCSProvider::ExpelUsers - cannot expel users.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::CheckConnection(std::uint32_t domainId, const MCSConnectionKey& key)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::CheckConnection - domain doesn't exist.");
            return false;
        }
        // False can mean a missing domain or a connection that is not open. Only the missing
        // domain writes a line here.
        return domain->IsOpen(key);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::GetConnectionIPAddress(std::uint32_t domainId, const MCSConnectionKey& key,
                                               std::uint32_t& address)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::GetConnectionIPAddress - domain doesn't exist.");
            return false;
        }
        return domain->GetIPAddress(key, address);
    }
    ORVEL_CATCH_ALL(false)
}

// The session is addressed by user id, with 0 in the key's other field. A missing domain gives a
// plain false with no log line, since a session may end before its mark arrives.
bool COrvelMCSProvider::MarkAtDoor(std::uint32_t domainId, std::uint16_t userId, DoorMark mark,
                                   std::uint64_t connection)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        return FindDomain(domainId, domain) &&
               domain->GetConnectionManager().MarkAtDoor({0, userId}, mark, connection);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::Disconnect(std::uint32_t domainId, std::uint16_t userId,
                                   const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::Disconnect - domain doesn't exist.");
            return false;
        }
        // This only sends the message to the user's connection. Taking the connection out of the
        // domain and closing it is the work of DropConnection or CloseConnection.
        return domain->Send({0, userId}, message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::GetUserNode(std::uint32_t domainId, std::uint16_t userId, std::uint64_t& nodeId)
{
    try {
        // Cleared first, so the caller reads 0 and not an old node when the domain is missing.
        // GetUserConnection does the same with its number.
        nodeId = 0;
        std::shared_ptr<COrvelMCSDomain> domain;
        return FindDomain(domainId, domain) && domain->GetNodeOfUser(userId, nodeId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::GetUserConnection(std::uint32_t domainId, std::uint16_t userId, std::uint64_t& connection)
{
    try {
        connection = 0;
        std::shared_ptr<COrvelMCSDomain> domain;
        return FindDomain(domainId, domain) && domain->GetConnectionManager().GetConnectionOfUser(userId, connection);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::IsUserConnected(std::uint32_t domainId, std::uint16_t userId)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        // The lookup comes first in the condition, so the domain pointer is used only when it was
        // filled.
        return FindDomain(domainId, domain) && domain->GetConnectionManager().IsUserConnected(userId);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMCSProvider::SetSessionComputers(std::shared_ptr<const CSessionComputers> computers)
{
    // CreateDomain reads this pointer under the same mutex, so a new domain gets either the old
    // set or the new one, never a half-written pointer.
    std::lock_guard lock(m_mutex);
    m_spSessionComputers = std::move(computers);
}

bool COrvelMCSProvider::ForgetUser(std::uint32_t domainId, std::uint16_t userId)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain))
            return false;
        // True means that the domain exists. It does not say whether the user was known there.
        domain->ForgetUser(userId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Binds a connection to the domain its peer named, in a fixed order: find the new domain, leave
// the old one, store the new id, then let the domain accept or refuse. Because the lookup comes
// first, a request for an unknown domain changes nothing in an existing binding. The not-assigned
// list is not touched here.
bool COrvelMCSProvider::CreateConnection(std::uint32_t domainId, std::uint64_t nodeId,
                                         const std::shared_ptr<COrvelMCSConnection>& connection, bool* handedOn)
{
    try {
        if (!connection)
            return false;
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            // The domain is the one a student's connect request names.
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineNoDomainToBind, connection->GetIPAddress())))
                LogError("COrvelMCSProvider::CreateConnection - domain doesn't exist." + *count);
            return false;
        }
        // A connection that binds again leaves the domain it was bound to,
        // so that no domain keeps a second entry for it.
        const auto previousId = connection->GetDomainId();
        // The connection's former id was read before SetDomainId overwrites it, and 0 stands for
        // never bound. A connection in domain 7 that asks for domain 9 is removed from 7 first.
        // One that asks for 7 again keeps its entry, and the domain itself deals with the repeat.
        std::shared_ptr<COrvelMCSDomain> previous;
        if (previousId != 0 && previousId != domainId && FindDomain(previousId, previous))
            previous->GetConnectionManager().RemoveConnection(connection);
        // From here on OnDataReceived and DropConnection look for this connection in the new
        // domain, so the id has to be stored before the domain starts to work with it.
        connection->SetDomainId(domainId);
        if (domain->CreateConnection(nodeId, connection, m_bListen, handedOn))
            return true;
        // Refused: no entry of the connection is left behind, not even the
        // one it had before it asked again.
        domain->GetConnectionManager().RemoveConnection(connection);
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::CloseConnection(std::uint32_t domainId, std::uint64_t nodeId)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::CloseConnection - domain doesn't exist.");
            return false;
        }
        return domain->CloseConnection(nodeId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::SendNode(std::uint32_t domainId, std::uint64_t nodeId)
{
    try {
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(domainId, domain)) {
            LogError("COrvelMCSProvider::SendNode - domain doesn't exist.");
            return false;
        }
        // The domain does the listing for the given node; the provider only finds the domain.
        return domain->DoListNodes(nodeId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::DispatchIndicationEvent(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message) {
            orvel::log::Write(orvel::log::Warning, "COrvelMCSProvider::DispatchIndicationEvent - null message.");
            return false;
        }
        // The strong pointer keeps the listener alive for the length of the call. If the listener
        // is already gone, the event is dropped and the result is false. No mutex is needed,
        // because the weak pointer is set only in the constructor.
        auto listener = m_wpListener.lock();
        return listener && listener->OnIndicationEvent(message);
    }
    ORVEL_CATCH_ALL(false)
}

// Searches and erases under one lock, so when two threads try to take the same connection, only
// one gets true. OnNetworkError relies on this to tell a connection that never bound from a bound
// one.
bool COrvelMCSProvider::TakeNotAssignedConnection(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find(m_lstNotAssigned.begin(), m_lstNotAssigned.end(), connection);
    if (found == m_lstNotAssigned.end())
        return false;
    m_lstNotAssigned.erase(found);
    return true;
}

bool COrvelMCSProvider::RemoveNotAssignedConnection(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        // The result is ignored on purpose: the caller wants the connection off the list, and one
        // that is already off counts as success.
        TakeNotAssignedConnection(connection);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::size_t COrvelMCSProvider::GetNotAssignedCount()
{
    std::lock_guard lock(m_mutex);
    return m_lstNotAssigned.size();
}

bool COrvelMCSProvider::AddNotAssignedConnection(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    std::lock_guard lock(m_mutex);
    m_lstNotAssigned.push_back(connection);
    return true;
}

// Makes the connection for an accepted socket and puts it on the list, whose strong pointer keeps
// it until it binds or fails. The connection gets only a weak pointer back to the provider, since
// a strong one would form a cycle through the list and neither would be freed.
bool COrvelMCSProvider::CreateNotAssignedConnection(const std::shared_ptr<COrvelBaseSocket>& socket,
                                                    std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        connection = std::make_shared<COrvelMCSConnection>(
            std::weak_ptr<IOrvelMCSConnectionEvents>(shared_from_this()), socket, m_bListen);
        if (!connection) {
            LogError("COrvelMCSProvider::CreateNotAssignedConnection - failed to create MCS connection.");
            return false;
        }
        // The socket reports to the connection, which in turn reports to the provider through the
        // events interface.
        socket->SetEvents(connection);
        return AddNotAssignedConnection(connection);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSProvider::OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket)
{
    try {
        std::shared_ptr<COrvelMCSConnection> connection;
        // The null test comes first because CreateNotAssignedConnection uses the socket without
        // checking it.
        if (!socket || !CreateNotAssignedConnection(socket, connection)) {
            LogError("COrvelMCSProvider::OnAccept - can't create MCS connection.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMCSProvider::OnConnected(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        // A connected peer no longer counts as unbound, so from now on its network errors are
        // judged by category and a time-out does not close it.
        RemoveNotAssignedConnection(connection);
    }
    ORVEL_CATCH_ALL()
}

// Picks the domain by the id stored in the connection, not by anything in the message, then picks
// one handler by message type. The handlers share one signature, so a single call through a member
// pointer serves them all.
void COrvelMCSProvider::OnDataReceived(const std::shared_ptr<COrvelMCSConnection>& connection,
                                       const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!connection || !message)
            return;
        std::shared_ptr<COrvelMCSDomain> domain;
        if (!FindDomain(connection->GetDomainId(), domain)) {
            // A connection that never bound sends what it likes.
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineNoDomainOfPacket, connection->GetIPAddress())))
                LogError("COrvelMCSProvider::OnReceiveEvent - domain doesn't exist." + *count);
            return;
        }
        using Handler = bool (COrvelMCSDomain::*)(const COrvelMCSDomain::Connection&, const COrvelMCSDomain::Message&,
                                                  COrvelMCSDomain::Message&);
        Handler handler = nullptr;
        switch (static_cast<MessageType>(message->m_nMsgType)) {
        case MessageType::COrvelMessageListNodes: handler = &COrvelMCSDomain::OnListNodes; break;
        case MessageType::COrvelMessageListUsers: handler = &COrvelMCSDomain::OnListUsers; break;
        case MessageType::COrvelMessageUserIdRequest: handler = &COrvelMCSDomain::OnUserIdRequest; break;
        case MessageType::COrvelMessageUserIdResponse: handler = &COrvelMCSDomain::OnUserIdResponse; break;
        case MessageType::COrvelMessageChannelJoinRequest: handler = &COrvelMCSDomain::OnChannelJoinRequest; break;
        case MessageType::COrvelMessageChannelJoinResponse: handler = &COrvelMCSDomain::OnChannelJoinResponse; break;
        case MessageType::COrvelMessageDeleteListUsers: handler = &COrvelMCSDomain::OnDeleteListUsers; break;
        case MessageType::COrvelMessageDomainDisconnect: handler = &COrvelMCSDomain::OnDomainDisconnect; break;
        case MessageType::COrvelMessageChannelSend: handler = &COrvelMCSDomain::OnChannelSend; break;
        case MessageType::COrvelMessageChannelAdmit: handler = &COrvelMCSDomain::OnChannelAdmit; break;
        case MessageType::COrvelMessageChannelExpel: handler = &COrvelMCSDomain::OnChannelExpel; break;
        // Both types go through the same handler, which needs no separate treatment for either.
        case MessageType::COrvelMessageDataContainer:
        case MessageType::COrvelEventGeneral: handler = &COrvelMCSDomain::OnPassThrough; break;
        default:
            // Type 0 is logged as unknown. Other types without a case are dropped without a line,
            // and neither reaches the listener.
            if (message->m_nMsgType == 0)
                LogError("COrvelMCSProvider::OnDataReceived - unknown message received.");
            return;
        }
        std::shared_ptr<COrvelMessageBase> indication;
        // Two conditions must hold: the handler succeeded and it filled the indication. A handler
        // that deals with a message completely can return true and leave it null, and then the
        // listener hears nothing.
        if ((domain.get()->*handler)(connection, message, indication) && indication)
            DispatchIndicationEvent(indication);
    }
    ORVEL_CATCH_ALL()
}

void COrvelMCSProvider::OnDataSent(const std::shared_ptr<COrvelMCSConnection>&, int) {}

// Removes the entry before closing, so the domain no longer counts the connection when Close runs.
// If the domain has already been deleted, the connection is still closed. The pointer is used
// unchecked, so callers must pass a connection that is not null.
void COrvelMCSProvider::DropConnection(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    std::shared_ptr<COrvelMCSDomain> domain;
    if (FindDomain(connection->GetDomainId(), domain))
        domain->GetConnectionManager().RemoveConnection(connection);
    connection->Close();
}

// Handles three cases: a connection still on the list is closed on any error, a bound one is
// dropped when EndsConnection says so, and a bound one with another error, such as a time-out, is
// kept. In each case the event then goes on to the listener.
void COrvelMCSProvider::OnNetworkError(const std::shared_ptr<COrvelMCSConnection>& connection,
                                       const std::shared_ptr<COrvelEventNetworkError>& event)
{
    try {
        // A connection that never bound to a domain has nothing to keep it:
        // its first error or time-out ends it, so that silent or broken
        // peers do not pile up in the list.
        if (connection && TakeNotAssignedConnection(connection))
            connection->Close();
        else if (connection && event && EndsConnection(event->m_eErrorCategory))
            DropConnection(connection);
        // Sent last, so a listener that reacts to a failed read by asking IsUserConnected finds
        // the connection already out of its domain. A null event ends in the dispatcher's warning.
        DispatchIndicationEvent(event);
    }
    ORVEL_CATCH_ALL()
}
