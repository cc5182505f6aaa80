/*
 * Passes a socket's callbacks on to the transport engine and the engine's messages down to the
 * socket. Each callback that needs the engine first locks the weak pointer to it, so the engine
 * stays alive for the length of the call and a callback arriving after its end does nothing. Sends
 * take their own shared copy of the socket through GetSocket and work on it without the mutex, so
 * Close may let the socket go on another thread meanwhile. Failures, including a refused frame,
 * end in ReportNetworkError, where the engine decides what becomes of the connection.
 */
#include "command/network/OrvelTransportObject.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/network/IOrvelTransportEvents.h"
#include "command/network/OrvelBaseSocket.h"
#include "platform/log/OrvelLogger.h"

COrvelTransportObject::COrvelTransportObject(const std::weak_ptr<IOrvelTransportEvents>& events,
                                             const std::shared_ptr<COrvelBaseSocket>& socket)
    : m_wpTransportEvents(events), m_spSocket(socket)
{
    // An accepted socket is connected already: its peer is known from the start.
    if (socket && socket->IsConnected()) {
        // Called for their side effect: both getters store what they read in the atomics, so the
        // peer can still be named once the socket no longer knows it.
        GetPeerAddress();
        GetPeerPort();
    }
}

COrvelTransportObject::~COrvelTransportObject() = default;

void COrvelTransportObject::OnConnected(bool& startReceiving)
{
    try {
        GetPeerAddress();
        GetPeerPort();
        // The peer is stored before the engine is told, so it is known even if the connection
        // fails during the handshake the engine sends from here.
        if (auto events = m_wpTransportEvents.lock())
            events->OnConnectedEvent(shared_from_this(), startReceiving);
    }
    ORVEL_CATCH_ALL()
}

std::uint32_t COrvelTransportObject::GetCompletionCondition(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer)
{
    try {
        auto events = m_wpTransportEvents.lock();
        // Without an engine nobody can tell where a frame ends, so no more bytes are asked for.
        if (!events)
            return 0;
        std::uint32_t needed = 0;
        {
            // The scope covers the engine's reading of the header alone; the block ends it before
            // the refusal below writes its own line, which is limited separately through
            // AdmitPeerLine.
            const COrvelPacketLineScope lines = PeerLineScope();
            needed = events->OnReceiveCompletionEvent(bytes, buffer);
        }
        if (needed != IOrvelTransportEvents::kRefuseFrame)
            return needed;
        // A peer that breaks the framing cannot be read any further: whatever
        // follows would be cut at the wrong places. The socket sees it closing
        // and delivers nothing of the broken frame.
        const auto socket = GetSocket();
        // An empty optional means the limiter holds the line back. A string means write it, with
        // the string appended; without a socket there is no limiter, so an empty string lets the
        // bare line through.
        const auto count = socket ? socket->AdmitPeerLine(COrvelBaseSocket::kFirstOwnerLine)
                                  : std::optional<std::string>(std::string());
        if (count)
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportObject::GetCompletionCondition - invalid transport frame, connection "
                              "closed." + *count);
        // This closes the socket but keeps m_spSocket, and the sink stays registered. The report
        // that follows can still name the peer, because GetPeerAddress answers from the stored
        // value and not from the closed socket.
        if (socket)
            socket->Close();
        ReportNetworkError(events, NetworkErrorCategory::eReceiveCompletion, ErrorCode::eMessageSize,
                           "invalid transport frame");
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

COrvelPacketLineScope COrvelTransportObject::PeerLineScope() const
{
    std::uint32_t peer = 0;
    const auto socket = GetSocket();
    // Must stay a statement of its own: GetPeerLines fills `peer`, and inside the constructor call
    // below the order of evaluating the two arguments would be unspecified.
    auto lines = socket ? socket->GetPeerLines(peer) : nullptr;
    return COrvelPacketLineScope(std::move(lines), peer);
}

bool COrvelTransportObject::OnDataReceived(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                           const std::shared_ptr<COrvelBaseSocket>&)
{
    try {
        if (auto events = m_wpTransportEvents.lock()) {
            const COrvelPacketLineScope lines = PeerLineScope();
            events->OnReceivedEvent(bytes, buffer, shared_from_this());
        }
        // Also true when the engine is gone and the bytes were dropped; false is kept for an
        // exception.
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTransportObject::OnDataSent(std::uint32_t, const std::shared_ptr<IOrvelStorage>& sent)
{
    try {
        if (auto events = m_wpTransportEvents.lock())
            events->OnSentEvent(sent, shared_from_this());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelTransportObject::OnTimer() {}

bool COrvelTransportObject::OnNetworkError(NetworkErrorCategory category, ErrorCode code, const std::string& text)
{
    try {
        auto events = m_wpTransportEvents.lock();
        // Only a receive timeout can be excused. An excused one returns before ReportNetworkError,
        // so the engine gets neither the event nor OnTransportObjectFailed and the connection
        // stays in its list.
        if (events && category == NetworkErrorCategory::eReceiveTimedOut && events->ExcuseSilence(shared_from_this()))
            return true;
        if (events)
            ReportNetworkError(events, category, code, text);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelTransportObject::ReportNetworkError(const std::shared_ptr<IOrvelTransportEvents>& events,
                                               NetworkErrorCategory category, ErrorCode code, const std::string& text)
{
    // If the factory gives no event of this type, only the notice to the listeners is lost; the
    // engine still hears of the failure below.
    auto event = std::dynamic_pointer_cast<COrvelEventNetworkError>(
        COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelEventNetworkError)));
    if (event) {
        event->m_eErrorCategory = category;
        event->m_nErrorCode = static_cast<std::int32_t>(code);
        event->m_strErrorDescription = text;
        event->m_nGeneratorUserId = m_wPeerMcsId.load();
        event->m_nPeerAddress = GetPeerAddress();
        events->OnNetworkErrorEvent(event);
    }
    // Comes last because the engine may remove and close this object here; the event has by then
    // been filled and delivered. It runs for every category, so the engine does the sorting.
    events->OnTransportObjectFailed(shared_from_this(), category);
}

bool COrvelTransportObject::SendData(const std::shared_ptr<COrvelMessageBase>& message, bool sync)
{
    try {
        if (!message) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportObject::SendData - invalid data.");
            return false;
        }
        auto socket = GetSocket();
        if (!socket || !socket->IsConnected()) {
            // The peer closed or dropped the connection, or the engine let it
            // go meanwhile: routine, and the engine names the failed send.
            orvel::log::Write(orvel::log::Trace, "COrvelTransportObject::SendData - invalid socket.");
            return false;
        }
        // A new storage for each send: an asynchronous send outlives this call, and the shared
        // pointer handed to the socket keeps the bytes apart from later changes to the message.
        auto storage = std::make_shared<COrvelMemStorage>();
        if (!message->Save(*storage)) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportObject::SendData - failed to save message.");
            return false;
        }
        return sync ? socket->SendSync(storage) : socket->Send(storage);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTransportObject::SendData(const std::shared_ptr<IOrvelStorage>& data)
{
    return SendStored(data, false);
}

bool COrvelTransportObject::SendDataHere(const std::shared_ptr<IOrvelStorage>& data)
{
    return SendStored(data, true);
}

// Common path of SendData for stored bytes and SendDataHere; `here` picks only the socket call.
// The storage is passed on as it is, without a copy, so one storage can serve several connections.
bool COrvelTransportObject::SendStored(const std::shared_ptr<IOrvelStorage>& data, bool here)
{
    try {
        if (!data) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportObject::SendData - invalid data.");
            return false;
        }
        auto socket = GetSocket();
        if (!socket || !socket->IsConnected()) {
            orvel::log::Write(orvel::log::Trace, "COrvelTransportObject::SendData - invalid socket.");
            return false;
        }
        return here ? socket->SendHere(data) : socket->Send(data);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelTransportObject::Close()
{
    std::shared_ptr<COrvelBaseSocket> socket;
    {
        std::lock_guard lock(m_socketMutex);
        // Taking the pointer out under the lock makes one caller the closer; a second finds it
        // empty and returns. The socket calls follow outside the lock, so a callback that needs
        // GetSocket meanwhile cannot deadlock on m_socketMutex.
        socket = std::move(m_spSocket);
        m_spSocket.reset();
    }
    if (!socket)
        return;
    // Detach before closing, so that the close itself is not reported back to the engine as a
    // network error of this object.
    socket->ResetEvents();
    // A connect still under way is ended too: it would otherwise complete
    // later on a connection nobody holds.
    if (socket->IsConnected() || socket->GetState() == SocketState::eConnecting)
        socket->Close();
}

bool COrvelTransportObject::HasSocket() const
{
    std::lock_guard lock(m_socketMutex);
    return static_cast<bool>(m_spSocket);
}

bool COrvelTransportObject::IsConnected() const
{
    auto socket = GetSocket();
    return socket && socket->IsConnected();
}

std::uint32_t COrvelTransportObject::GetPeerAddress() const
{
    try {
        // 0 doubles as "not known yet": such a result is stored but asked for again on the next
        // call, while the first other value is final and is returned without touching the socket.
        if (const std::uint32_t known = m_nPeerAddress.load())
            return known;
        const auto socket = GetSocket();
        const std::uint32_t address = socket && socket->IsConnected() ? socket->GetIPAddress(true) : 0;
        m_nPeerAddress.store(address);
        return address;
    }
    ORVEL_CATCH_ALL(0)
}

std::uint16_t COrvelTransportObject::GetPeerPort() const
{
    try {
        if (const std::uint16_t known = m_nPeerPort.load())
            return known;
        const auto socket = GetSocket();
        const std::uint16_t port = socket && socket->IsConnected() ? socket->GetPort(true) : 0;
        m_nPeerPort.store(port);
        return port;
    }
    ORVEL_CATCH_ALL(0)
}

std::size_t COrvelTransportObject::GetUnsentBytes() const
{
    const auto socket = GetSocket();
    return socket ? socket->GetUnsentBytes() : 0;
}

std::shared_ptr<COrvelBaseSocket> COrvelTransportObject::GetSocket() const
{
    std::lock_guard lock(m_socketMutex);
    return m_spSocket;
}
