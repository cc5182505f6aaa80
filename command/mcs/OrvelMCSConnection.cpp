/*
 * Stands between one socket and the owner of the connection: socket callbacks come in, are checked
 * and unpacked by COrvelMCSUtils, and go out as owner events. The owner is held weakly and locked
 * for each callback, so events that arrive after it is gone are dropped. The socket pointer is
 * shared between threads; methods copy it or take it under the mutex and then work on their own
 * reference without the lock. Whoever takes the socket ends the connection's use of it, and later
 * sends fail.
 */
#include "command/mcs/OrvelMCSConnection.h"

#include "command/mcs/OrvelMCSUtils.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/network/OrvelBaseSocket.h"
#include "platform/log/OrvelLogger.h"

namespace {

// Numbers start at 1 and are unique within the process; the counter is atomic because connections
// may be created on several threads.
std::uint64_t NextNumber()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

// The peer address is read through the member, since the parameter has been moved from by then;
// m_spSocket must therefore be declared before m_nPeerAddress. A connection that was not accepted
// by listening keeps 0 there.
COrvelMCSConnection::COrvelMCSConnection(std::weak_ptr<IOrvelMCSConnectionEvents> events,
                                         std::shared_ptr<COrvelBaseSocket> socket, bool listen)
    : m_wpEvents(std::move(events)),
      m_spSocket(std::move(socket)),
      m_bListen(listen),
      m_nPeerAddress(listen && m_spSocket ? m_spSocket->GetIPAddress(true) : 0),
      m_nNumber(NextNumber())
{
}

// Releasing a connection never closes its socket: only the connection
// manager closes connections, and the socket's own end is its own affair.
COrvelMCSConnection::~COrvelMCSConnection() = default;

std::shared_ptr<COrvelBaseSocket> COrvelMCSConnection::GetSocket() const
{
    std::lock_guard lock(m_socketMutex);
    return m_spSocket;
}

// No value means that the line must not be written; otherwise the text is appended to it. Without
// a socket the text is empty, so the line is still written.
std::optional<std::string> COrvelMCSConnection::AdmitLine(PeerLine line) const
{
    const auto socket = GetSocket();
    return socket ? socket->AdmitPeerLine(COrvelBaseSocket::kFirstOwnerLine + line)
                  : std::optional<std::string>(std::string());
}

// The caller must keep the result in a named local for as long as the parsing runs, because a
// temporary would end at once.
COrvelPacketLineScope COrvelMCSConnection::PeerLineScope() const
{
    std::uint32_t peer = 0;
    const auto socket = GetSocket();
    auto lines = socket ? socket->GetPeerLines(peer) : nullptr;
    return COrvelPacketLineScope(std::move(lines), peer);
}

void COrvelMCSConnection::MarkAtDoor(DoorMark mark)
{
    if (const auto socket = GetSocket())
        socket->MarkAtDoor(mark);
}

// Moving out leaves the member null, so when two threads want to close, just one of them gets the
// socket.
std::shared_ptr<COrvelBaseSocket> COrvelMCSConnection::TakeSocket()
{
    std::lock_guard lock(m_socketMutex);
    return std::move(m_spSocket);
}

void COrvelMCSConnection::OnConnected(bool& startReceiving)
{
    try {
        // Set before the owner is told, so reading starts even if the owner is gone.
        startReceiving = true;
        if (auto events = m_wpEvents.lock())
            events->OnConnected(shared_from_this());
    }
    ORVEL_CATCH_ALL()
}

std::uint32_t COrvelMCSConnection::GetCompletionCondition(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer)
{
    try {
        // The parser gets a bare pointer and a count, so the count must not exceed what the buffer
        // holds.
        if (buffer.size() < bytesSoFar)
            return 0;
        const COrvelPacketLineScope lines = PeerLineScope();
        return COrvelMCSUtils::GetCompletionCondition(bytesSoFar, buffer.data());
    }
    ORVEL_CATCH_ALL(0)
}

bool COrvelMCSConnection::OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                         const std::shared_ptr<COrvelBaseSocket>&)
{
    try {
        auto events = m_wpEvents.lock();
        if (!events)
            return true;
        // The size test comes first because IsFramingError reads through the raw pointer.
        if (buffer.size() < bytes || COrvelMCSUtils::IsFramingError(bytes, buffer.data())) {
            // Once a header lies about its size there is no telling where the
            // next packet starts, so the stream cannot be read on.
            if (const auto count = AdmitLine(eLineBrokenStream))
                orvel::log::Write(orvel::log::Error,
                                  "COrvelMCSConnection::OnDataReceived - broken packet stream, connection closed." +
                                      *count);
            // The socket is taken before the error is reported, so an owner that calls Send from
            // its handler gets false instead of writing to the broken stream.
            if (auto socket = TakeSocket()) {
                socket->ResetEvents();
                socket->Close();
            }
            OnNetworkError(NetworkErrorCategory::eReceive, ErrorCode::eMessageSize, "broken packet stream");
            return true;
        }
        std::shared_ptr<COrvelMessageBase> message;
        bool read = false;
        {
            // The inner block ends the scope before the owner is called, so it covers the parsing
            // and not the owner's handler.
            const COrvelPacketLineScope lines = PeerLineScope();
            read = COrvelMCSUtils::ReceivePacket(bytes, buffer.data(), message);
        }
        if (read)
            events->OnDataReceived(shared_from_this(), message);
        else if (const auto count = AdmitLine(eLineUnreadable))
            orvel::log::Write(orvel::log::Error, "COrvelMCSConnection::OnDataReceived - failed to read message." +
                                                     *count);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnection::OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>& sent)
{
    try {
        auto events = m_wpEvents.lock();
        if (!events)
            return true;
        const auto storage = std::dynamic_pointer_cast<COrvelBaseStorage>(sent);
        events->OnDataSent(shared_from_this(), COrvelMCSUtils::GetMessageType(storage));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Builds the event from the connection's present ids, so it has to run before Close() sets them to
// 0. The result is true even when no event could be created or the owner is gone.
bool COrvelMCSConnection::OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text)
{
    try {
        auto event = std::dynamic_pointer_cast<COrvelEventNetworkError>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelEventNetworkError)));
        if (!event)
            return true;
        event->m_eErrorSource = NetworkErrorSource::eMCSConnection;
        event->m_eErrorCategory = category;
        event->m_nErrorCode = static_cast<std::int32_t>(code);
        event->m_strErrorDescription = text;
        event->m_nGeneratorUserId = GetUserId();
        event->m_nGeneratorNodeId = GetNodeId();
        // Also once the socket was let go (closed, or taken by a stream
        // that broke): the connector keys its lines by the computer.
        event->m_nPeerAddress = m_nPeerAddress;
        if (auto events = m_wpEvents.lock())
            events->OnNetworkError(shared_from_this(), event);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSConnection::Send(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // The local reference keeps the socket object alive if another thread closes the
        // connection during the send.
        auto socket = GetSocket();
        if (!socket || !socket->IsConnected())
            return false;
        return COrvelMCSUtils::SendPacket(socket, message);
    }
    ORVEL_CATCH_ALL(false)
}

// Can be called repeatedly: a second call finds no socket and just clears the ids again. The peer
// address and the number are kept.
void COrvelMCSConnection::Close()
{
    try {
        if (auto socket = TakeSocket()) {
            socket->ResetEvents();
            if (socket->IsConnected())
                socket->Close();
        }
        SetDomainId(0);
        SetNodeId(0);
        SetUserId(0);
        SetJoinedChannelId(0);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelMCSConnection::IsConnected()
{
    try {
        auto socket = GetSocket();
        return socket && socket->IsConnected();
    }
    ORVEL_CATCH_ALL(false)
}

// Asks the live socket and gives 0 once it is gone or disconnected, whereas m_nPeerAddress keeps
// its value.
std::uint32_t COrvelMCSConnection::GetIPAddress()
{
    try {
        auto socket = GetSocket();
        if (!socket || !socket->IsConnected())
            return 0;
        return socket->GetIPAddress(true);
    }
    ORVEL_CATCH_ALL(0)
}
