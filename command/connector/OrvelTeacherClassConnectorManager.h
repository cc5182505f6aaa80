// The teacher's end of a started classroom towards the student computers.
// While a class runs it owns the session layer (the node controller listening
// on the connector port, the global domain with the teacher attached), the
// user command manager that runs each classroom command on a private
// channel, the data engines (thumbnails, demo or showcase, file transfer) and
// the wake-on-LAN socket. What the session layer and the engines raise goes
// through one dispatcher to the listeners (the teacher controller's
// classroom queue); network errors, confirmations and file-ready notices are
// handled here, and a lost student reaches the listeners as a student leave.
//
// Locks: one recursive connector lock held by every public operation and by
// both event entries for their whole run. An engine raises its events on its
// own threads, sometimes while holding its own locks, and the connector calls
// into engines while holding the connector lock; so an engine's event never
// waits for the connector lock while the connector is inside a call into
// that engine: it is kept and handed on when the call returns, and an engine
// being stopped has its events ignored. That way a stop can join an engine's
// thread under the connector lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "command/connector/OrvelClassroomDispatcher.h"
#include "command/mcs/IOrvelMCSIndicationEvents.h"
#include "command/network/IOrvelGlobalEvents.h"
#include "platform/log/LineLimiter.h"

class COrvelBaseSocket;
class COrvelDemoEngine;
class COrvelFileTransferEngine;
class COrvelMCSNodeController;
class COrvelMessageBase;
class COrvelMessageFileTransferReady;
class COrvelMessageFileTransferStart;
class COrvelThumbnailReceiverEngine;
class COrvelUserCommandManager;
class CSessionComputers;
class IOrvelEntityUser;
class ITeacherDataRequest;

class COrvelTeacherClassConnectorManager
    : public IOrvelMCSIndicationEvents,
      public IOrvelGlobalEvents,
      public COrvelClassroomDispatcher,
      public std::enable_shared_from_this<COrvelTeacherClassConnectorManager> {
public:
    static constexpr std::uint32_t kSocketTimeout = 10;  // seconds
    static constexpr std::uint16_t kWakeOnLANPort = 9;

    explicit COrvelTeacherClassConnectorManager(const std::shared_ptr<ITeacherDataRequest>& teacherData);
    ~COrvelTeacherClassConnectorManager() override;
    COrvelTeacherClassConnectorManager(const COrvelTeacherClassConnectorManager&) = delete;
    COrvelTeacherClassConnectorManager& operator=(const COrvelTeacherClassConnectorManager&) = delete;

    // Connection.
    bool ConnectClassroom();
    bool DisconnectClassroom(bool silently);

    // Commands. `sessions` names, in the order of `users`, the session that
    // joined as the student the teacher means by each id (the number its
    // join carried): an id that went on to another session since (whose
    // leave the teacher may not have handled yet) is neither admitted nor
    // sent anything. An id named without a session goes to the session that
    // holds it now.
    bool StartCommand(int commandId, const std::vector<std::uint16_t>& users,
                      const std::shared_ptr<COrvelMessageBase>& message,
                      const std::vector<std::uint64_t>& sessions = {});
    bool StopCommand(int commandId, const std::vector<std::uint16_t>& users);

    // Dismissal, data requests, thumbnails and wake-on-LAN; sessions as for
    // StartCommand. A dismissal ends the session: nothing the connector
    // keeps names it any more.
    bool DismissStudent(std::uint16_t userId, int reason, std::uint64_t session = 0);
    // The teacher took the join of `session` (the number its join carried)
    // as a student: its connection counts as joined at the door, and the
    // lines that name the session name its computer from now on until the
    // session ends, as the join reported its name (`computerName`) at
    // `address` (network byte order). False when the session has ended since.
    bool TakenAsStudent(std::uint16_t userId, std::uint64_t session, const std::wstring& computerName = {},
                        std::uint32_t address = 0);
    // The table of the computers of the sessions taken as students, which
    // TakenAsStudent fills and the sessions' ends empty; the controller's
    // own to share, set before the class starts. The connector has one of
    // its own until then.
    void SetSessionComputers(const std::shared_ptr<CSessionComputers>& computers);
    bool SendDataRequest(const std::vector<std::uint16_t>& users, const std::shared_ptr<COrvelMessageBase>& message,
                         const std::vector<std::uint64_t>& sessions = {});
    // A round of frame requests has gone out (to every connected student,
    // perhaps none): the thumbnail connections are judged against it.
    bool OnFrameRequestRound();
    bool SetThumbnailSize(int width, int height);
    // Closes the thumbnail connections that name themselves `userId` and
    // come from `address` (network byte order): a screen shown under
    // another student's name.
    bool CloseThumbnailConnection(std::uint16_t userId, std::uint32_t address);
    bool WakeOnLAN(const std::list<std::shared_ptr<IOrvelEntityUser>>& users);

    // IOrvelMCSIndicationEvents
    bool OnIndicationEvent(const std::shared_ptr<COrvelMessageBase>& message) override;
    // IOrvelGlobalEvents
    bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) override;

    // The disconnect reason code a dismissal sends for a dismiss reason.
    static std::uint32_t DismissReasonCode(int reason);
    // The display a demo shows for a display index: the entry at the index,
    // or the first display (with a warning) when the index lies beyond the list.
    static int SelectDisplay(const std::vector<int>& displays, std::uint8_t index);

    // For tests and the controller's checks.
    bool IsConnected();
    std::uint16_t GetTeacherUserId();
    std::uint64_t GetNodeId();
    // The number of the session connection that holds the id now (0: none).
    std::uint64_t GetSessionConnection(std::uint16_t userId);
    // For tests: called under the connector lock with each command about to
    // go to a student's computer in answer to its confirmation, before it is
    // sent; it may hold the send. Empty for none.
    using CommandSendWatch = std::function<void(const COrvelMessageBase& command)>;
    void SetCommandSendWatch(CommandSendWatch watch);

private:
    class CEngineEvents;
    template <class E> struct EngineSlot {
        std::shared_ptr<E> spEngine;
        std::shared_ptr<CEngineEvents> spEvents;
    };
    class CEngineCall;
    // Takes the engine out of its slot first, so that whatever its stop
    // raises on the way finds the slot empty and the engine's threads stop
    // waiting for the lock; then stops it with `stop`.
    template <class E, class Stop> bool StopEngineSlot(EngineSlot<E>& slot, Stop stop);

    bool Initialize();
    bool InitializeMCSProtocol();
    bool UninitializeMCSProtocol();
    bool StartThumbnailEngine();
    bool StopThumbnailEngine();
    bool StartDemoEngine(const std::shared_ptr<COrvelMessageBase>& message);
    bool StopDemoEngine();
    // The demo command for `users`, each told a demo id of its own.
    bool StartDemoCommand(const std::vector<std::uint16_t>& users, const std::shared_ptr<COrvelMessageBase>& message);
    // Tells the demo engine which students the demo command names now, each
    // with the demo id it was told: only they may watch, each with its own.
    // Called wherever that command's students change; cheap, under the
    // connector lock.
    void SyncDemoViewers();
    bool StartReceivingShowcase(const std::shared_ptr<COrvelMessageBase>& message);
    // The presenting computer a showcase start names; 0 for anything else.
    static std::uint32_t PresenterAddress(const std::shared_ptr<COrvelMessageBase>& message);
    bool StopReceivingShowcase();
    // Connects to the student of the notice for the file `start` asks, unless
    // the engine answers that it is connected to it, keeps the notice for
    // the end of its back-off or has its file; true when the student is to be
    // sent the request now, which is only when a connection to it is under
    // way to take the file.
    bool StartFileTransferEngine(const std::shared_ptr<COrvelMessageFileTransferReady>& ready,
                                 const COrvelMessageFileTransferStart& start, std::uint32_t computer);
    bool StopFileTransferSendEngine();
    bool StopFileTransferReceiveEngine();
    // Where a session connection of the class comes from (network byte
    // order), for the engines that check their connections against it.
    std::function<bool(std::uint16_t, std::uint32_t&)> SessionAddressSource() const;
    // Makes the file-transfer engine when there is none.
    bool MakeFileTransferEngine();

    void InitializeUserCommand(const std::shared_ptr<COrvelMessageBase>& message,
                               const std::vector<std::uint16_t>& users);
    bool StopUserCommand(int commandId, const std::shared_ptr<COrvelMessageBase>& stopMessage,
                         const std::vector<std::uint16_t>& users);
    bool StopShowcaseCommand();
    bool HandleCommandConfirm(const std::shared_ptr<COrvelMessageBase>& message,
                              std::shared_ptr<COrvelMessageBase>& out);
    bool HandleFileTransferReady(const std::shared_ptr<COrvelMessageBase>& message);
    // The student's session confirmed the file send whose start `message`
    // is: one connection from its computer may now claim the file. Told the
    // engine before the start goes out, as the start is what makes the
    // student connect.
    void ConfirmFileSend(std::uint16_t userId, const std::shared_ptr<COrvelMessageBase>& message);
    // The command's current message, wrapped, to one node on a channel.
    bool SendCommandToNode(const std::shared_ptr<COrvelMessageBase>& message, std::int64_t node,
                           std::uint16_t channelId);

    bool OnIndicationSendData(const std::shared_ptr<COrvelMessageBase>& message);
    // `student`: the session-layer id of the student whose session connection
    // brought the message, or kFromTeacher for what this side raises.
    static constexpr std::int32_t kFromTeacher = -1;
    bool DispatchMessage(const std::shared_ptr<COrvelMessageBase>& message, std::int32_t student = kFromTeacher);
    bool DispatchClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message,
                                  std::int32_t student = kFromTeacher);
    bool HandleNetworkError(const std::shared_ptr<COrvelMessageBase>& message, std::shared_ptr<COrvelMessageBase>& out);
    bool HandleStudentLeave(const std::shared_ptr<COrvelMessageBase>& message, std::shared_ptr<COrvelMessageBase>& out);
    bool StopEnginesForStudent(std::uint16_t userId);
    // The session of that id has ended (or the id went to a new session):
    // its engines stop and nothing the connector keeps names it any more.
    bool ForgetSession(std::uint16_t userId);
    // The session connection of that node holds the id now.
    bool IsSessionOnNode(std::uint16_t userId, std::uint64_t node);
    // The connection of that number (COrvelMCSConnection::GetNumber) holds
    // the id now.
    bool IsSessionOnConnection(std::uint16_t userId, std::uint64_t connection);
    // The number of the session that holds the id now (0: none known). A
    // node id is the peer's to choose, and a computer may name the node of a
    // session that ended: each binding of an id to a connection is a session
    // of its own, numbered as the session layer tells of it, or, for a node
    // that connected again from its computer and kept its id, as its join
    // tells of it (see m_mapSessionConnections).
    std::uint64_t SessionOf(std::uint16_t userId) const;
    // Appends to `held` those of `users` whose named session (see
    // StartCommand) holds the id now, with a line for each left out.
    void HeldAsNamed(const std::vector<std::uint16_t>& users, const std::vector<std::uint64_t>& sessions,
                     std::vector<std::uint16_t>& held);
    // The TCP peer of the student's session connection, network byte order.
    bool GetStudentAddress(std::uint16_t userId, std::uint32_t& address);
    // The student's session connection is still open.
    bool IsSessionOpen(std::uint16_t userId);

    // An engine's event, through its own relay (see the file comment).
    bool OnEngineEvent(CEngineEvents& events, const std::shared_ptr<COrvelMessageBase>& message);
    void DrainDeferredEvents();
    template <class E> std::shared_ptr<CEngineEvents> Subscribe(const std::shared_ptr<E>& engine);

    std::recursive_timed_mutex m_mutex;  // the connector lock
    std::weak_ptr<ITeacherDataRequest> m_wpTeacherData;
    EngineSlot<COrvelThumbnailReceiverEngine> m_thumbnail;
    EngineSlot<COrvelDemoEngine> m_demo;
    // The demonstration's own id (never told to a student), or the
    // showcase's, of the demo engine in the slot.
    std::uint32_t m_nDemoId = 0;
    EngineSlot<COrvelFileTransferEngine> m_fileTransfer;
    std::uint16_t m_nConnectorPort = 0;
    std::uint16_t m_nThumbnailPort = 0;
    std::uint16_t m_nDemoPort = 0;
    std::uint16_t m_nFileTransferPort = 0;
    std::uint32_t m_nSocketTimeout = 0;
    std::uint8_t m_nThumbnailInterval = 0;
    std::shared_ptr<COrvelMCSNodeController> m_spNodeController;
    std::uint16_t m_nTeacherUserId = 0xFFFF;
    std::uint32_t m_nDomainId = 0;
    std::shared_ptr<COrvelUserCommandManager> m_spUserCommandManager;
    std::shared_ptr<COrvelBaseSocket> m_spWakeOnLANSocket;
    // The computers of the sessions taken as students (see TakenAsStudent).
    std::shared_ptr<CSessionComputers> m_spSessionComputers;
    // " (name[address])" of the session of that id, for a line naming it.
    std::string ComputerOf(std::uint16_t userId) const;

    // Students already reported gone: the further errors of the same closed
    // connection raise no second leave. A student joining again clears it.
    std::set<std::uint16_t> m_setLostUsers;
    // Sessions whose join went to the listeners and whose end has not: when
    // such an id is handed to a new session, the listeners hear it as the
    // old one's leave.
    std::set<std::uint16_t> m_setJoinedUsers;
    // The session that holds each id, by number, and the last number given.
    std::unordered_map<std::uint16_t, std::uint64_t> m_mapSessions;
    std::uint64_t m_nLastSession = 0;
    // The connection each id's session joined from, by its number, learnt
    // at its join: a join from another connection of the id is a new
    // session's, and the door is told of a session's join on its own
    // connection only.
    std::unordered_map<std::uint16_t, std::uint64_t> m_mapSessionConnections;

    // Engine events kept while the connector was inside a call into their
    // engine; handed on under the connector lock, in arrival order.
    std::mutex m_deferredMutex;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_vecDeferred;

    CommandSendWatch m_fnCommandSendWatch;  // under the connector lock

    // What a student's connections and messages can make the connector
    // write, once a minute per computer (where the address is not known, per
    // user id or, for a line its computer's sessions share, by the line alone).
    enum PeerLine : std::uint32_t {
        eLineNetworkError,
        eLineThumbnailFailed,
        eLineFileReadyAddress,
        eLineNoPeerAddress,
        // A presenter that confirms again and again while a demonstration
        // or its own showcase holds the engine.
        eLineDemoRunning,
        eLineShowcaseNotStarted,
        // File transfer notices while no collection runs.
        eLineFileReadyUnasked,
        // Joins that come once their session has ended or changed hands.
        eLineJoinOfEndedSession,
        // Kinds only the teacher sends, from a student.
        eLineTeacherKind,
        // Confirmations of a command that does not name their sender.
        eLineConfirmNotAsked,
        // File-ready notices of students the collection does not ask, and
        // notices while a connection to their student is open.
        eLineFileReadyNotAsked,
        eLineFileReadyAgain,
        // Notices of a student whose file the collection has.
        eLineFileReadyDone,
        // Data containers read from a session that no longer held its id.
        eLineContainerOfEndedSession,
        // Ids the teacher named on a session that no longer holds them.
        eLineNotTheNamedSession,
    };
    orvel::log::LineLimiter m_peerLines;
};
