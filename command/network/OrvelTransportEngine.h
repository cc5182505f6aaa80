// Base of the point-to-point data engines. It accepts connections on a port
// of its own into the send list, makes outgoing connections into the receive
// list (announcing itself with a handshake once connected), cuts the streams
// into transport frames by their 6-byte header, runs the engine's messages on
// one queue thread and hands results to its IOrvelGlobalEvents listeners.
//
// A usable engine is a derived one: it derives from enable_shared_from_this,
// returns itself from both interface getters, and calls Stop() (of the queue)
// in its own destructor, before its own members go.
//
// Locks, in the order they may be taken: the engine mutex, then one list
// mutex, then whatever a socket takes. OnProcessMessage runs on the queue
// thread and may take the engine mutex: the stop operations join that thread
// before they take it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/messages/EventsConnectionNolock.h"
#include "command/messages/OrvelBaseQueue.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/network/IOrvelAcceptorEvents.h"
#include "command/network/IOrvelGlobalEvents.h"
#include "command/network/IOrvelTransportEvents.h"
#include "command/network/OrvelBaseListenerEngine.h"
#include "command/network/OrvelBaseSocket.h"
#include "command/network/OrvelConnectionState.h"
#include "command/network/OrvelTransportObject.h"
#include "command/network/SessionComputers.h"
#include "platform/log/LineLimiter.h"


enum class TransportObjectType : int {
    eSendEngine = 1,     // the send list: connections accepted on the engine's port
    eReceiveEngine = 2,  // the receive list: connections the engine made
};

class COrvelTransportEngine : public IOrvelTransportEvents,
                              public IOrvelAcceptorEvents,
                              public COrvelConnectionState,
                              public COrvelBaseListenerEngine,
                              public CEventsConnectionNolock<IOrvelGlobalEvents>,
                              public COrvelBaseQueue<COrvelMessageBase> {
public:
    // The largest frame: what a socket can read whole.
    static constexpr std::uint32_t kMaxFrameSize = 2 * 1024 * 1024;

    explicit COrvelTransportEngine(std::uint16_t ownId);
    // Releases the objects without closing them and stops the queue; the
    // owner stops both sides first (while listening, the listener keeps the
    // engine alive anyway).
    ~COrvelTransportEngine() override;

    // IOrvelTransportEvents
    // Answers with the handshake.
    void OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool& startReceiving) override;
    // Frames by the transport header; a header that cannot start a frame
    // (not a transport type, a size below the header, below what was read or
    // above kMaxFrameSize) refuses the stream.
    std::uint32_t OnReceiveCompletionEvent(std::uint32_t bytesSoFar, const COrvelAsioReadBuffer& buffer) override;
    void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                         const std::shared_ptr<COrvelTransportObject>& object) override;
    // An object in eCloseAfterSend is removed from the send list and closed.
    void OnSentEvent(const std::shared_ptr<IOrvelStorage>& sent,
                     const std::shared_ptr<COrvelTransportObject>& object) override;
    void OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event) override;
    // A receive-list object whose connect failed or whose connection ended is
    // removed and closed, so that a long-running engine does not gather dead
    // connections.
    void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                 NetworkErrorCategory category) override;

    // The queue's callback, on the queue thread.
    virtual void OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message);
    // Both return the derived engine itself; the base has nothing to give.
    virtual std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents();
    virtual std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents();

    // IOrvelAcceptorEvents: adopts an accepted socket into the send list,
    // unless the engine has stopped listening meanwhile.
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override;

    // No duplicate test. Meant for set-up, before the engine starts.
    void AddGlobalEventsListener(const std::weak_ptr<IOrvelGlobalEvents>& listener);

    bool StartSendDataEngine(std::uint16_t port, std::uint32_t socketTimeoutSeconds);
    bool StopSendDataEngine();
    // `address` in network byte order, as sockets take it.
    bool StartReceiveDataEngine(std::uint32_t address, std::uint16_t port, std::uint16_t peerId,
                                std::uint32_t socketTimeoutSeconds);
    bool StopReceiveDataEngine();

    // The AND of every live listener's answer; true without listeners, false
    // for an empty message. A false answer does not stop the others.
    bool DispatchGlobalEvent(const std::shared_ptr<COrvelMessageBase>& message);

    bool AddTransportObject(TransportObjectType type, const std::shared_ptr<COrvelTransportObject>& object);
    // Closes the object also when it is not in the list.
    bool RemoveTransportObject(TransportObjectType type, const std::shared_ptr<COrvelTransportObject>& object);
    bool FlushTransportObjects(TransportObjectType type);
    // The send list holds the accepted peers that these two look for, whatever
    // the type: the first object of that peer is closed and removed.
    bool RemoveTransportObjectsOfPeer(TransportObjectType type, std::uint16_t peerId);
    // The first object of that peer still in eNew.
    bool FindTransportObject(TransportObjectType type, std::uint16_t peerId,
                             std::shared_ptr<COrvelTransportObject>& found);
    // A snapshot of the list of that type, in its order.
    bool GetTransportObjects(TransportObjectType type, std::vector<std::shared_ptr<COrvelTransportObject>>& objects);
    // Sends to every object of the send list in eActive.
    bool SendDataObject(const std::shared_ptr<COrvelMessageBase>& message);
    // Marks the object eActive, then sends the handshake asynchronously.
    bool SendHandShakeMessage(const std::shared_ptr<COrvelTransportObject>& object);

    // The send list is not empty and every object in it still holds its socket.
    bool IsSendEngineConnected();

    // The computers the teacher knows its students' sessions by; without
    // them the lines that name a student by its session-layer id name the
    // id alone.
    void SetSessionComputers(std::shared_ptr<const CSessionComputers> computers);

protected:
    const std::uint16_t m_wOwnMcsId;
    // " (name[address])" of the session that holds the id, for a line that
    // names it; empty when none is known.
    std::string ComputerOf(std::uint16_t userId) const;

private:
    using TransportList = std::list<std::shared_ptr<COrvelTransportObject>>;

    bool SendDataObject_Send(const std::shared_ptr<COrvelMessageBase>& message);
    // The list of the type and its mutex; false for an unknown type.
    bool SelectList(TransportObjectType type, TransportList*& list, std::mutex*& mutex);
    static std::uint32_t TransportHeaderSize();

    // The peer lines of the connections the engine makes (the listener keeps
    // those of the ones it accepts), and the engine's own line among them,
    // below the sockets' own.
    static constexpr std::uint32_t kLineConnectFailed = COrvelBaseSocket::kFirstOwnerLine - 0x81;
    const std::shared_ptr<orvel::log::LineLimiter> m_spPeerLines = std::make_shared<orvel::log::LineLimiter>();

    TransportList m_lstSendObjects;
    TransportList m_lstReceiveObjects;
    std::recursive_mutex m_engineMutex;
    std::mutex m_sendListMutex;
    std::mutex m_receiveListMutex;
    // Snapshots of the listener list are taken on several threads at once and
    // prune it; this lock keeps them apart from each other and from additions.
    std::mutex m_listenersMutex;
    CSessionComputersLink m_computers;
};
