/*
 * Keeps the connections of one engine in two lists: accepted ones in the send list, those it
 * opened itself in the receive list. A connection is wrapped in a transport object, greeted with a
 * handshake, and its byte stream is cut into frames by OnReceiveCompletionEvent. The two interface
 * getters give nothing here, so a derived engine has to supply them before a start or an accept
 * can succeed. Where locks nest, the engine mutex is taken first and a list or listener mutex
 * after it. The queue's worker is stopped before the engine mutex is taken.
 */
#include "command/network/OrvelTransportEngine.h"

#include <vector>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelFakeStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageHandShake.h"
#include "command/messages/OrvelMessageTransportBase.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelSocketFactory.h"
#include "command/network/SessionComputers.h"
#include "platform/log/OrvelLogger.h"

namespace {

// The owner's state value of a running engine.
constexpr int kEngineConnectionState = 2;

// Works on a caller's copy of a list, so no list mutex is needed while the objects close. Null
// entries are skipped.
void CloseAll(const std::vector<std::shared_ptr<COrvelTransportObject>>& objects)
{
    for (const auto& object : objects)
        if (object)
            object->Close();
}

}  // namespace

// The queue's callback captures this, so the worker must have ended before the engine goes away.
COrvelTransportEngine::COrvelTransportEngine(std::uint16_t ownId)
    : COrvelBaseQueue<COrvelMessageBase>(
          [this](const std::shared_ptr<COrvelMessageBase>& message) { OnProcessMessage(message); }),
      m_wOwnMcsId(ownId)
{
    m_nConnectionState = kEngineConnectionState;
}

COrvelTransportEngine::~COrvelTransportEngine()
{
    // Stopped here while this class's members still exist, because the worker calls
    // OnProcessMessage on them. The derived part is already gone by now: a derived engine whose
    // OnProcessMessage uses its own members has to stop the queue in its own destructor.
    COrvelBaseQueue<COrvelMessageBase>::Stop();
}

void COrvelTransportEngine::OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool&)
{
    try {
        // The handshake also turns the object eActive, the state SendDataObject_Send looks for.
        // The bool argument is left as it came.
        SendHandShakeMessage(object);
    }
    ORVEL_CATCH_ALL()
}

// Measures the header by saving a default one into a storage that counts, so the size follows
// whatever Save writes. 0 means that the measuring failed.
std::uint32_t COrvelTransportEngine::TransportHeaderSize()
{
    COrvelMessageTransportBase header;
    COrvelFakeStorage counter;
    std::uint32_t size = 0;
    if (!header.Save(counter) || !counter.GetSize(size))
        return 0;
    return size;
}

// Tells how many bytes the current frame still lacks: 0 when it is complete, kRefuseFrame when the
// stream cannot be used. If the header took 10 bytes, then 4 bytes read ask for 6 more; 10 read
// with a frame size of 50 ask for 40; 50 read give 0.
std::uint32_t COrvelTransportEngine::OnReceiveCompletionEvent(std::uint32_t bytesSoFar,
                                                              const COrvelAsioReadBuffer& buffer)
{
    try {
        // Measured on the first call only and kept for all engines of the process.
        static const std::uint32_t headerSize = TransportHeaderSize();
        if (bytesSoFar < headerSize)
            return headerSize - bytesSoFar;
        // The vector's size is what was allocated, so it must be at least the count of bytes read;
        // otherwise the storage below would reach past its end.
        if (buffer.size() < bytesSoFar) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::OnReceiveCompletionEvent - read buffer is shorter than the data.");
            return kRefuseFrame;
        }
        // The first byte of a frame is its message type. The cast also refuses a type that the
        // factory knows but that has no transport header.
        auto header = std::dynamic_pointer_cast<COrvelMessageTransportBase>(COrvelMessageFactory::CreateMessage(buffer[0]));
        if (!header) {
            // The type is the peer's first byte.
            COrvelPacketLineScope::Write(orvel::log::Error,
                                         "COrvelTransportEngine::OnReceiveCompletionEvent - could not create transport "
                                         "base message.");
            return kRefuseFrame;
        }
        COrvelReadOnlyMemStorage storage(buffer.data(), bytesSoFar);
        // The qualified name loads the header part alone. A virtual call would run the message's
        // own Load, whose fields may not have arrived yet.
        header->COrvelMessageTransportBase::Load(storage);
        // The size comes from the peer: it has to cover the header and what
        // was read already, and fit the socket's buffer, or the stream cannot
        // be cut into frames.
        const std::uint64_t frameSize = header->m_nMessageSize;
        // With a 10-byte header a frame size of 9 is refused, and so is 30 when 40 bytes were
        // read: the subtraction below would wrap round to a huge count.
        if (frameSize < headerSize || frameSize < bytesSoFar || frameSize > kMaxFrameSize) {
            COrvelPacketLineScope::Write(orvel::log::Error,
                                         "COrvelTransportEngine::OnReceiveCompletionEvent - invalid frame size ",
                                         std::to_string(frameSize) + ".");
            return kRefuseFrame;
        }
        return static_cast<std::uint32_t>(frameSize - bytesSoFar);
    }
    ORVEL_CATCH_ALL(0)
}

// Received frames are dropped here; an engine that expects data has to override this.
void COrvelTransportEngine::OnReceivedEvent(std::uint32_t, const COrvelAsioReadBuffer&,
                                            const std::shared_ptr<COrvelTransportObject>&)
{
}

void COrvelTransportEngine::OnSentEvent(const std::shared_ptr<IOrvelStorage>&,
                                        const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        // eCloseAfterSend lets a last message go out before the connection ends: the report of a
        // finished send takes the object off the send list and closes it.
        if (object && object->m_eState == TransportObjectState::eCloseAfterSend)
            RemoveTransportObject(TransportObjectType::eSendEngine, object);
    }
    ORVEL_CATCH_ALL()
}

void COrvelTransportEngine::OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>&) {}

// Takes an ended connection off the receive list and closes it. Objects of the send list are not
// found here and stay as they are.
void COrvelTransportEngine::OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                                    NetworkErrorCategory category)
{
    try {
        if (!object)
            return;
        // A failed connect, receive or receive completion ends the connection in any case. Another
        // category, such as a failed send, counts only when the object is no longer connected.
        const bool ended = category == NetworkErrorCategory::eConnect || category == NetworkErrorCategory::eReceive ||
                           category == NetworkErrorCategory::eReceiveCompletion || !object->IsConnected();
        if (!ended)
            return;
        bool found = false;
        {
            std::lock_guard lock(m_receiveListMutex);
            for (auto it = m_lstReceiveObjects.begin(); it != m_lstReceiveObjects.end();) {
                if (*it == object) {
                    it = m_lstReceiveObjects.erase(it);
                    found = true;
                } else {
                    ++it;
                }
            }
        }
        // Several failures may be reported for one connection. Only the report that erased the
        // entry goes on, so the object is closed here once.
        if (!found)
            return;
        // The list mutex is free again at this point, so whatever Close sets off can take it.
        object->Close();
        // Housekeeping only: the failure itself was told by the socket and the engine.
        orvel::log::Write(orvel::log::Trace,
                          "COrvelTransportEngine::OnTransportObjectFailed - closed connection removed from the receive list.");
    }
    ORVEL_CATCH_ALL()
}

void COrvelTransportEngine::OnProcessMessage(const std::shared_ptr<COrvelMessageBase>&) {}

// With this empty result OnAccept and StartReceiveDataEngine return false, so a derived engine
// that connects or accepts has to override it.
std::shared_ptr<IOrvelTransportEvents> COrvelTransportEngine::GetInterfaceTransportEvents()
{
    orvel::log::Write(orvel::log::Error,
                      "COrvelTransportEngine::GetInterfaceTransportEvents - this function should not be called.");
    return {};
}

// StartSendDataEngine cannot listen without this interface, so a listening engine has to override
// it.
std::shared_ptr<IOrvelAcceptorEvents> COrvelTransportEngine::GetInterfaceAcceptorEvents()
{
    orvel::log::Write(orvel::log::Error,
                      "COrvelTransportEngine::GetInterfaceAcceptorEvents - this function should not be called.");
    return {};
}

bool COrvelTransportEngine::OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket)
{
    try {
        // Held to the end, so that the listening check and the adding to the list are one step as
        // seen by StopSendDataEngine.
        std::lock_guard lock(m_engineMutex);
        if (!socket) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportEngine::OnAccept - NULL socket object.");
            return false;
        }
        // The listener tells us outside its own lock, so an accept may arrive
        // just after StopSendDataEngine flushed the send list: it must not
        // slip in behind the flush.
        if (!IsListening()) {
            orvel::log::Write(orvel::log::Warning,
                              "COrvelTransportEngine::OnAccept - engine is not listening, connection closed.");
            socket->Close();
            return false;
        }
        auto events = GetInterfaceTransportEvents();
        if (!events) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::OnAccept - failed to get transport events interface.");
            return false;
        }
        auto object = std::make_shared<COrvelTransportObject>(events, socket);
        object->m_wOwnMcsId = m_wOwnMcsId;
        // Learnt while the peer is there: its connection's failures name it.
        object->GetPeerAddress();
        // Linked before the object is listed, so an object found in the send list already gets its
        // socket's events.
        socket->SetEvents(object);
        return AddTransportObject(TransportObjectType::eSendEngine, object);
    }
    ORVEL_CATCH_ALL(false)
}

// The engine does not keep a listener alive: it holds a weak pointer, and DispatchGlobalEvent
// prunes the list before it calls anyone. There is no check for a listener added twice.
void COrvelTransportEngine::AddGlobalEventsListener(const std::weak_ptr<IOrvelGlobalEvents>& listener)
{
    try {
        std::lock_guard engineLock(m_engineMutex);
        std::lock_guard lock(m_listenersMutex);
        m_listeners.push_back(listener);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelTransportEngine::StartSendDataEngine(std::uint16_t port, std::uint32_t socketTimeoutSeconds)
{
    try {
        std::lock_guard lock(m_engineMutex);
        // An empty send list counts as not connected, so an engine without accepted connections
        // passes this check.
        if (IsSendEngineConnected()) {
            orvel::log::Write(orvel::log::Warning, "COrvelTransportEngine::StartSendDataEngine - engine already connected");
            return false;
        }
        COrvelBaseQueue<COrvelMessageBase>::Start();  // false only when the worker runs already
        auto acceptor = GetInterfaceAcceptorEvents();
        // A false from here on leaves the worker running; a stop method or the destructor ends it.
        if (!acceptor)
            return false;
        return StartListening(acceptor, port, socketTimeoutSeconds);
    }
    ORVEL_CATCH_ALL(false)
}

// Stops the worker, then the listening, then closes the accepted connections. The worker serves
// both directions, so stopping one direction stops it for the other too.
bool COrvelTransportEngine::StopSendDataEngine()
{
    try {
        // Joined before the engine mutex is taken: the queue's callback may
        // take it, and would wait for us while we wait for it.
        COrvelBaseQueue<COrvelMessageBase>::Stop();
        std::lock_guard lock(m_engineMutex);
        // Listening ends before the flush, so no later accept can add to the emptied list. An
        // engine that does not listen counts as stopped.
        const bool stopped = IsListening() ? StopListening() : true;
        // Done in its own statement so that the connections are closed even when StopListening
        // failed.
        const bool flushed = FlushTransportObjects(TransportObjectType::eSendEngine);
        return stopped && flushed;
    }
    ORVEL_CATCH_ALL(false)
}

// Opens one connection per call and does not look for an earlier one to the same peer, so repeated
// calls add further entries to the receive list.
bool COrvelTransportEngine::StartReceiveDataEngine(std::uint32_t address, std::uint16_t port, std::uint16_t peerId,
                                                   std::uint32_t socketTimeoutSeconds)
{
    try {
        std::lock_guard lock(m_engineMutex);
        COrvelBaseQueue<COrvelMessageBase>::Start();
        auto socket = CreateSocket(SocketType::eTCP);
        if (!socket) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportEngine::StartReceiveDataEngine - failed to create socket.");
            return false;
        }
        // 0 leaves the time-out of a new socket as it is.
        if (socketTimeoutSeconds != 0)
            socket->SetTimeout(socketTimeoutSeconds);
        // A student can make the teacher connect to it again and again (its
        // file transfer notices): the connection's lines are its computer's.
        socket->SetPeerLines(m_spPeerLines, address);
        auto events = GetInterfaceTransportEvents();
        if (!events) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::StartReceiveDataEngine - failed to create transport object.");
            return false;
        }
        auto object = std::make_shared<COrvelTransportObject>(events, socket);
        object->m_wOwnMcsId = m_wOwnMcsId;
        object->m_wPeerMcsId = peerId;
        if (!socket->SetEvents(object)) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::StartReceiveDataEngine - could not link socket with transport object.");
            return false;
        }
        // Listed before Connect: a connect failure can then be matched by OnTransportObjectFailed,
        // which acts only on objects it finds in the receive list.
        if (!AddTransportObject(TransportObjectType::eReceiveEngine, object)) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportEngine::StartReceiveDataEngine - could not add "
                                                 "transport object to internal container.");
            return false;
        }
        if (!socket->Connect(address, port)) {
            // The key joins the kind of line and the address, so repeated failures towards one
            // computer are counted together and the line is written only when Admit gives a count.
            if (const auto count = m_spPeerLines->Admit(orvel::log::LineKey(kLineConnectFailed, address)))
                orvel::log::Write(orvel::log::Error,
                                  "COrvelTransportEngine::StartReceiveDataEngine - could not connect." + *count);
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTransportEngine::StopReceiveDataEngine()
{
    try {
        COrvelBaseQueue<COrvelMessageBase>::Stop();  // outside the engine mutex, as in StopSendDataEngine
        std::lock_guard lock(m_engineMutex);
        // Accepted connections in the send list are left open.
        return FlushTransportObjects(TransportObjectType::eReceiveEngine);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTransportEngine::DispatchGlobalEvent(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message)
            return false;
        std::vector<std::shared_ptr<IOrvelGlobalEvents>> listeners;
        {
            // Held only while the list is copied. A listener may then call AddGlobalEventsListener
            // from its callback without blocking on this mutex, and the copied strong pointers
            // keep the listeners alive during the calls.
            std::lock_guard lock(m_listenersMutex);
            GetAndPruneListeners(listeners);
        }
        bool result = true;
        // The call stands before the && so that a false from one listener does not keep the
        // message from the next. Answers of true, false, true give false, with all three told; no
        // listeners give true.
        for (const auto& listener : listeners)
            result = listener->OnGlobalEventReceived(message) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Pairs a list with the one mutex that guards it, so callers cannot lock the wrong one. For an
// unknown type it returns false and leaves both pointers untouched.
bool COrvelTransportEngine::SelectList(TransportObjectType type, TransportList*& list, std::mutex*& mutex)
{
    switch (type) {
    case TransportObjectType::eSendEngine:
        list = &m_lstSendObjects;
        mutex = &m_sendListMutex;
        return true;
    case TransportObjectType::eReceiveEngine:
        list = &m_lstReceiveObjects;
        mutex = &m_receiveListMutex;
        return true;
    }
    return false;
}

bool COrvelTransportEngine::AddTransportObject(TransportObjectType type,
                                               const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        TransportList* list = nullptr;
        std::mutex* mutex = nullptr;
        if (!SelectList(type, list, mutex)) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::AddTransportObject - unhandled transport object type.");
            return false;
        }
        // The list mutex alone is enough here; OnAccept and StartReceiveDataEngine also hold the
        // engine mutex. Neither a null object nor a duplicate is turned away.
        std::lock_guard lock(*mutex);
        list->push_back(object);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Returns true also when the object was not in the list, and closes it even then. Callers that
// must know whether it was listed have to check that themselves, as OnTransportObjectFailed does.
bool COrvelTransportEngine::RemoveTransportObject(TransportObjectType type,
                                                  const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        TransportList* list = nullptr;
        std::mutex* mutex = nullptr;
        if (!SelectList(type, list, mutex)) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::RemoveTransportObject - unhandled transport object type.");
            return false;
        }
        {
            std::lock_guard lock(*mutex);
            // Removes every entry that points to this object; for a null pointer, the null
            // entries.
            list->remove(object);
        }
        if (object)
            object->Close();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Empties the list in one step and closes the objects afterwards, outside the list mutex.
bool COrvelTransportEngine::FlushTransportObjects(TransportObjectType type)
{
    try {
        TransportList* list = nullptr;
        std::mutex* mutex = nullptr;
        if (!SelectList(type, list, mutex)) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::FlushTransportObjects - unhandled transport object type.");
            return false;
        }
        std::vector<std::shared_ptr<COrvelTransportObject>> flushed;
        {
            std::lock_guard lock(*mutex);
            // The copies keep the objects alive after the clear, until they have been closed.
            flushed.assign(list->begin(), list->end());
            list->clear();
        }
        CloseAll(flushed);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Gives a snapshot: an object may be removed and closed by another thread while the caller still
// holds it. For an unknown type the caller's vector stays unchanged.
bool COrvelTransportEngine::GetTransportObjects(TransportObjectType type,
                                                std::vector<std::shared_ptr<COrvelTransportObject>>& objects)
{
    try {
        TransportList* list = nullptr;
        std::mutex* mutex = nullptr;
        if (!SelectList(type, list, mutex))
            return false;
        std::lock_guard lock(*mutex);
        objects.assign(list->begin(), list->end());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Looks in the send list whatever type is passed, and takes out the first object of that peer
// only. True also when there was none.
bool COrvelTransportEngine::RemoveTransportObjectsOfPeer(TransportObjectType, std::uint16_t peerId)
{
    try {
        std::shared_ptr<COrvelTransportObject> removed;
        {
            std::lock_guard lock(m_sendListMutex);
            for (auto it = m_lstSendObjects.begin(); it != m_lstSendObjects.end(); ++it) {
                if (*it && (*it)->m_wPeerMcsId == peerId) {
                    removed = *it;
                    m_lstSendObjects.erase(it);
                    // The erase made the iterator invalid, so the loop must not step on.
                    break;
                }
            }
        }
        if (removed)
            removed->Close();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Searches the send list whatever type is passed, for an object still in state eNew. One whose
// handshake was sent is eActive and no longer matches. When nothing matches, found keeps its old
// value.
bool COrvelTransportEngine::FindTransportObject(TransportObjectType, std::uint16_t peerId,
                                                std::shared_ptr<COrvelTransportObject>& found)
{
    try {
        std::lock_guard lock(m_sendListMutex);
        for (const auto& object : m_lstSendObjects) {
            if (object && object->m_wPeerMcsId == peerId && object->m_eState == TransportObjectState::eNew) {
                found = object;
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTransportEngine::SendDataObject(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        return SendDataObject_Send(message);
    }
    ORVEL_CATCH_ALL(false)
}

// Sends one message to the active connections of the send list. True means that no send failed,
// which includes the case that none was active.
bool COrvelTransportEngine::SendDataObject_Send(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message) {
            orvel::log::Write(orvel::log::Error, "COrvelTransportEngine::SendDataObject_Send - invalid parameter.");
            return false;
        }
        // Held across the sends, and it is a plain std::mutex: SendData must not come back on this
        // thread into a method that takes the send list, such as RemoveTransportObject.
        std::lock_guard lock(m_sendListMutex);
        bool result = true;
        // SendData stands before the &&, so a failure on one connection does not cut off those
        // after it.
        for (const auto& object : m_lstSendObjects)
            if (object && object->m_eState == TransportObjectState::eActive)
                result = object->SendData(message, false) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Builds the handshake through the factory, marks the object eActive and sends the message on this
// connection alone.
bool COrvelTransportEngine::SendHandShakeMessage(const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        if (!object) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::SendHandShakeMessage - invalid parameter - transport object.");
            return false;
        }
        auto message = std::dynamic_pointer_cast<COrvelMessageHandShake>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageHandShake)));
        if (!message) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelTransportEngine::SendHandShakeMessage - could not create handshake message.");
            return false;
        }
        // Active before the first byte goes out: the peer may answer before
        // the send completes.
        object->m_eState = TransportObjectState::eActive;
        std::uint32_t size = 0;
        message->GetSerializedSize(size);
        // The receiving side cuts its stream by this field, so it has to hold the size of the
        // whole frame, header included, before the message is sent.
        message->m_nMessageSize = size;
        // Tells the peer which id this engine goes by.
        message->m_dwMcsId = m_wOwnMcsId;
        return object->SendData(message, false);
    }
    ORVEL_CATCH_ALL(false)
}

// True only when there is at least one entry and each has a socket; a single null or socketless
// entry makes the whole answer false. StartSendDataEngine calls this with the engine mutex held,
// so the send list mutex comes second.
bool COrvelTransportEngine::IsSendEngineConnected()
{
    try {
        std::lock_guard lock(m_sendListMutex);
        if (m_lstSendObjects.empty())
            return false;
        for (const auto& object : m_lstSendObjects)
            if (!object || !object->HasSocket())
                return false;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Hands the shared table to m_computers, which ComputerOf asks. The pointer is to const, so the
// engine cannot change the table through it.
void COrvelTransportEngine::SetSessionComputers(std::shared_ptr<const CSessionComputers> computers)
{
    m_computers.Set(std::move(computers));
}

std::string COrvelTransportEngine::ComputerOf(std::uint16_t userId) const { return m_computers.Of(userId); }
