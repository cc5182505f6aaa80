/*
 * Runs the domain connect and disconnect handshake for one node and leaves other traffic to
 * COrvelMCSProvider. On the connecting side OnConnected binds the connection under this node's own
 * id and sends a request; the answer triggers SendNode and then goes upward as an indication. On
 * the accepting side the request itself causes the binding, under the node id the peer wrote, and
 * the answer is sent only once that has succeeded. A disconnect message closes the connecting
 * side's connection after it has been sent, not when it is queued. The node id that both sides put
 * into their messages is made in Initialize, before the provider starts.
 */
#include "command/mcs/OrvelMCSNodeController.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "command/mcs/OrvelMCSConnection.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventGeneral.h"
#include "command/messages/OrvelEventStudentLeave.h"
#include "command/messages/OrvelMessageDomainConnect.h"
#include "command/messages/OrvelMessageDomainDisconnect.h"
#include "command/messages/OrvelMessageFactory.h"
#include "platform/log/OrvelLogger.h"

namespace {

void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// Null both when the factory yields nothing and when it yields an object of another class, so
// callers need just one test before they fill in fields.
template <class T>
std::shared_ptr<T> Create(MessageType type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

// Both the type code and the class must match, because requests and responses share the class
// COrvelMessageDomainConnect and differ only in code. The callers' unchecked static_cast relies on
// this test; a null message fails it too.
bool IsType(const std::shared_ptr<COrvelMessageBase>& message, MessageType type)
{
    return message && message->m_nMsgType == MessageTypeCode(type) &&
           std::dynamic_pointer_cast<COrvelMessageDomainConnect>(message);
}

}  // namespace

COrvelMCSNodeController::COrvelMCSNodeController(const std::shared_ptr<IOrvelMCSIndicationEvents>& listener,
                                                 bool listen)
    : COrvelMCSProvider(listener)
{
    m_bListen = listen;
}

// The process id fills the upper 32 bits and the random number the lower 32: process 0x1234 with
// random 5 gives 0x0000123400000005. Each half passes through a 32-bit unsigned type first, since
// a negative int widened directly would carry its sign bits into the other half.
std::uint64_t COrvelMCSNodeController::MakeNodeId(int processId, int random)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(processId)) << 32) |
           static_cast<std::uint32_t>(random);
}

bool COrvelMCSNodeController::Initialize(std::uint16_t port, int socketTimeoutSeconds)
{
    try {
        // Processes started within the same second get the same seed and so can draw the same
        // random half; on one machine the process id half still tells them apart.
        std::srand(static_cast<unsigned>(static_cast<std::uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu));
        const int processId = static_cast<int>(::getpid());
        m_nProcessId.store(processId);
        // The node id's random half has 15 bits, as the run-time library
        // the protocol was made with gave; glibc's rand() gives 31.
        m_nNodeId.store(MakeNodeId(processId, std::rand() % 32768));
        // Started last, so that a connection coming up at once already finds the node id it has to
        // send in its connect request or response.
        return Start(port, socketTimeoutSeconds);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSNodeController::Uninitialize()
{
    try {
        m_nProcessId.store(0);
        m_nNodeId.store(0);
        return Stop();
    }
    ORVEL_CATCH_ALL(false)
}

// Only hands the message over for sending. The connection is closed later, when OnDataSent sees
// that this message type has gone out, and then only on the side that connected.
bool COrvelMCSNodeController::DisconnectUser(std::uint32_t domainId, std::uint16_t userId, int reason)
{
    try {
        auto message = Create<COrvelMessageDomainDisconnect>(MessageType::COrvelMessageDomainDisconnect);
        if (!message)
            return false;
        message->m_nCallingDomain = domainId;
        message->m_nCallingNode = static_cast<std::int64_t>(GetNodeId());
        message->m_nReason = reason;
        return Disconnect(domainId, userId, message);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMCSNodeController::OnConnected(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        COrvelMCSProvider::OnConnected(connection);
        // Bound before the request is sent, so that the answer, which may arrive quickly, meets a
        // connection the domain already knows.
        CreateConnection(connection->GetDomainId(), GetNodeId(), connection);
        DoDomainConnectRequest(connection);
    }
    ORVEL_CATCH_ALL()
}

void COrvelMCSNodeController::OnDataReceived(const std::shared_ptr<COrvelMCSConnection>& connection,
                                             const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // A null message matches neither connect type and goes to the provider like any other.
        if (message && message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageDomainConnectRequest))
            OnDomainConnectRequest(connection, message);
        else if (message && message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageDomainConnectResponse))
            OnDomainConnectResponse(connection, message);
        else
            COrvelMCSProvider::OnDataReceived(connection, message);
    }
    ORVEL_CATCH_ALL()
}

void COrvelMCSNodeController::OnDataSent(const std::shared_ptr<COrvelMCSConnection>& connection, int messageType)
{
    try {
        if (messageType == MessageTypeCode(MessageType::COrvelMessageDomainConnectRequest) ||
            messageType == MessageTypeCode(MessageType::COrvelMessageDomainConnectResponse))
            return;
        // Closing waits until the disconnect message has been sent; closing earlier could cut it
        // off before the peer reads it.
        if (messageType == MessageTypeCode(MessageType::COrvelMessageDomainDisconnect))
            DoCloseConnection(connection);
        else
            COrvelMCSProvider::OnDataSent(connection, messageType);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelMCSNodeController::OnDomainConnectRequest(const std::shared_ptr<COrvelMCSConnection>& connection,
                                                     const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsType(message, MessageType::COrvelMessageDomainConnectRequest)) {
            LogError("COrvelMCSNodeController::OnDomainConnectRequest - null message.");
            return false;
        }
        const auto& request = static_cast<const COrvelMessageDomainConnect&>(*message);
        RemoveNotAssignedConnection(connection);
        bool handedOn = false;
        // The node id travels as a signed 64-bit field; the cast keeps its bits, so an id with the
        // top bit set comes back as the sender made it.
        if (!CreateConnection(request.m_calling_domain, static_cast<std::uint64_t>(request.m_calling_node),
                              connection, &handedOn)) {
            // Nobody would ever own a connection bound to no domain: it
            // could only sit open until the peer gives up.
            connection->Close();
            return false;
        }
        // Told upward before the new session hears its id, and so before it
        // can send anything under it: the session that held the id before
        // may not have been reported gone yet, and nothing kept for it may
        // reach the new one.
        if (handedOn) {
            auto handed = Create<COrvelEventStudentLeave>(MessageType::COrvelEventStudentLeave);
            if (handed) {
                handed->m_domain = request.m_calling_domain;
                // Read from the connection, which was given its user id by the binding above. The
                // node id below is that of the new session, not of the one that held the user id
                // before, and m_bIdHandedOn marks the difference from an ordinary leave.
                handed->m_userId = connection->GetUserId();
                handed->m_nodeId = request.m_calling_node;
                handed->m_bIdHandedOn = true;
                DispatchIndicationEvent(handed);
            }
        }
        return DoDomainConnectResponse(connection, message);
    }
    ORVEL_CATCH_ALL(false)
}

// The answer carries no result code: it is sent only after the binding succeeded, and a refused
// peer sees its connection closed instead.
bool COrvelMCSNodeController::DoDomainConnectResponse(const std::shared_ptr<COrvelMCSConnection>& connection,
                                                      const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsType(message, MessageType::COrvelMessageDomainConnectRequest)) {
            LogError("COrvelMCSNodeController::DoDomainConnectResponse - null message.");
            return false;
        }
        const auto& request = static_cast<const COrvelMessageDomainConnect&>(*message);
        auto response = Create<COrvelMessageDomainConnect>(MessageType::COrvelMessageDomainConnectResponse);
        if (!response) {
            LogError("COrvelMCSNodeController::DoDomainConnectResponse - can't create DomainConnectResponse message.");
            return false;
        }
        response->m_calling_node = static_cast<std::int64_t>(GetNodeId());
        // The two domains change places, as the answer is written from this side: a request
        // calling from 3 to 7 is answered as calling from 7 to 3.
        response->m_calling_domain = request.m_called_domain;
        response->m_called_domain = request.m_calling_domain;
        response->m_segmentation = request.m_segmentation;
        response->m_up_connection = request.m_up_connection;
        return connection->Send(response);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSNodeController::DoDomainConnectRequest(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        auto request = Create<COrvelMessageDomainConnect>(MessageType::COrvelMessageDomainConnectRequest);
        if (!request) {
            LogError("COrvelMCSNodeController::DoDomainConnectRequest - can't create DomainConnectRequest message.");
            return false;
        }
        request->m_calling_node = static_cast<std::int64_t>(GetNodeId());
        // Both ends use the same domain number, so the exchange made in the answer leaves the pair
        // unchanged.
        request->m_calling_domain = connection->GetDomainId();
        request->m_called_domain = connection->GetDomainId();
        request->m_up_connection = 1;
        // The accepting side copies this value and m_up_connection back into its answer unchanged.
        request->m_segmentation = 0xC0;
        return connection->Send(request);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSNodeController::OnDomainConnectResponse(const std::shared_ptr<COrvelMCSConnection>& connection,
                                                      const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!IsType(message, MessageType::COrvelMessageDomainConnectResponse)) {
            LogError("COrvelMCSNodeController::OnDomainConnectResponse - null message.");
            return false;
        }
        // The teacher never connects out, so no student has a request of
        // ours to answer.
        if (connection && connection->GetListen()) {
            // The limiter is keyed by address, so one student repeating this message can't fill
            // the log or use up the lines of another. When it admits a line, it also supplies the
            // text appended to it.
            if (const auto count = m_unsolicitedLines.Admit(connection->GetIPAddress()))
                orvel::log::Write(orvel::log::Info, "COrvelMCSNodeController::OnDomainConnectResponse - not solicited "
                                                    "from a student; ignored." + *count);
            // Ignoring the message counts as handled; nothing is sent and nothing goes upward.
            return true;
        }
        const auto& response = static_cast<const COrvelMessageDomainConnect&>(*message);
        // The answering side has swapped the domains, so the called domain here is the one this
        // node made its request from.
        SendNode(response.m_called_domain, GetNodeId());
        return DispatchIndicationEvent(message);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSNodeController::DoCloseConnection(const std::shared_ptr<COrvelMCSConnection>& connection)
{
    try {
        if (!connection) {
            LogError("COrvelMCSNodeController::DoCloseConnection - null connection.");
            return false;
        }
        // An accepted connection is left open here and no event is raised; this counts as success.
        if (connection->GetListen())
            return true;
        // The result is kept rather than returned at once, so that the closed event goes upward
        // even when the domain could not close the connection. True needs both steps to succeed.
        const bool closed = CloseConnection(connection->GetDomainId(), connection->GetNodeId());
        auto event = Create<COrvelEventGeneral>(MessageType::COrvelEventGeneral);
        if (!event) {
            LogError("COrvelMCSNodeController::DoCloseConnection - can't create EventGeneral message.");
            return false;
        }
        event->nType = eGeneralConnectionClosed;
        const bool dispatched = DispatchIndicationEvent(event);
        return closed && dispatched;
    }
    ORVEL_CATCH_ALL(false)
}
