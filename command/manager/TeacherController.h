// The teacher controller runs the classes of the teacher manager, one at a
// time. It owns the discovery engine, the class connector, two message queues
// with one worker thread each (discovery and classroom), the ban list and the
// connection manager. Every operation but the two listener calls runs on the
// teacher manager's caller, under the teacher manager's mutex; the listener
// calls only queue the message, and the queue workers do the work.
//
// The operations are written in several files by topic:
//   TeacherController.cpp            construction, classroom states, connection-state event
//   TeacherControllerLifecycle.cpp   Start, Stop, state queries, StartClassroom, StopClassroom
//   TeacherControllerCommands.cpp    data containers, file transfer, commands, thumbnail size
//   TeacherControllerQueues.cpp      the two queues, discovery and admission
//   TeacherControllerMedia.cpp       frames, live view, demonstration, progress, network errors
//   TeacherControllerDismissal.cpp   dismissal and the classroom user look-ups
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherDataRequest.h"
#include "command/connector/IOrvelClassroomEvents.h"
#include "command/manager/AnnouncedAddresses.h"
#include "command/manager/ConnectionManager.h"
#include "command/manager/DiscoveryQueueStore.h"
#include "command/manager/FileCommandMembers.h"
#include "command/manager/MemberSessions.h"
#include "command/manager/MemberAdmission.h"
#include "command/manager/PendingAdmissions.h"
#include "command/manager/TeacherBanManager.h"
#include "command/messages/OrvelBaseQueue.h"
#include "command/messages/OrvelFairQueue.h"
#include "command/network/SessionComputers.h"
#include "platform/log/LineLimiter.h"

class COrvelEventStudentJoin;
class COrvelMessageBase;
class COrvelMessageStudentConnectRequest;
class COrvelTeacherClassConnectorManager;
class COrvelTeacherDiscoveryEngine;
class IOrvelClassroomManager;
class IOrvelEntityClassroom;
class IOrvelEntityInfo;
class IOrvelEntityUser;
class IOrvelFeature;
class IOrvelFeatureManager;

// 0 when equal without regard to the case of the letters A to Z.
int CompareIgnoreCase(std::string a, std::string b);
int CompareIgnoreCase(std::wstring a, std::wstring b);

class CTeacherController : public IOrvelClassroomEvents,
                           public std::enable_shared_from_this<CTeacherController> {
public:
    CTeacherController(const std::shared_ptr<ITeacherDataRequest>& teacherData,
                       const std::shared_ptr<ITeacherClassroomEvents>& classroomEvents,
                       const std::shared_ptr<IOrvelClassroomManager>& classroomManager);
    ~CTeacherController() override;

    CTeacherController(const CTeacherController&) = delete;
    CTeacherController& operator=(const CTeacherController&) = delete;

    // Listener calls of the discovery engine and the class connector: they
    // only queue the message.
    bool OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) override;
    bool OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) override;
    bool OnStudentMessageReceived(const std::shared_ptr<COrvelMessageBase>& message, std::uint16_t studentId) override;

    // Lifecycle.
    bool Start();
    bool Stop(bool silently);
    bool IsClassroomStarted();
    bool IsClassroomStartedEx();
    bool IsClassroomStopped();
    bool StartClassroom(const std::string& classroomId, const std::shared_ptr<IOrvelFeatureManager>& featureManager,
                        std::shared_ptr<IOrvelEntityClassroom>& classroom);
    bool StopClassroom();
    bool GetStartedClassroomId(std::string& id);

    // Commands, data containers and file transfer.
    bool SendDataContainer(const std::vector<std::uint16_t>& userIds, std::uint16_t kind, const void* data,
                           std::uint32_t size);
    bool StartSendFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& filePath,
                               int transferId);
    bool StartReceiveFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& fileName,
                                  int transferId);
    bool StopFileTransferSend(const std::vector<std::uint16_t>& userIds);
    bool StopFileTransferReceive(const std::vector<std::uint16_t>& userIds);
    bool StartCommand(const std::shared_ptr<IOrvelFeature>& feature, std::list<std::shared_ptr<IOrvelEntityUser>> users);
    bool StopCommand(const std::shared_ptr<IOrvelFeature>& feature);
    bool SetThumbnailSize(int width, int height);

    // Dismissal and classroom user look-ups.
    bool Dismiss(const std::string& classroomId, const std::string& userId, int reason);
    // Each of `students` (a user id and its reason) as Dismiss does; the
    // classroom is saved once for all of them, without waiting for the disk.
    // False when one of them failed.
    bool DismissStudents(const std::string& classroomId, const std::vector<std::pair<std::string, int>>& students);
    bool DismissFromClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                              const std::shared_ptr<IOrvelEntityUser>& user, int reason, std::uint16_t banSeconds);
    // `session`: the session the teacher sends away (the number its join
    // carried); 0 for the one that holds the id now. A session that has
    // ended is not told again, and the id's next holder is not told at all.
    bool DismissFromNetwork(std::uint16_t userId, int reason, std::uint64_t session = 0);
    bool DisconnectUserFromStartedClassroom(std::uint16_t userId);
    bool RemoveUserFromStartedClassroom(const std::shared_ptr<IOrvelEntityUser>& user);
    bool RemoveUserFromFeatures(const std::shared_ptr<IOrvelEntityUser>& user);
    bool GetClassroomMCSIds(std::vector<std::uint16_t>& ids);
    bool GetClassroomUser(std::uint16_t userId, std::shared_ptr<IOrvelEntityUser>& user);
    bool IsClassroomStarted(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    // The member a computer is, by what it reports of itself: the member with
    // its machine id, or else a member saved without one whose computer name
    // it reports (A to Z folded), and that only when `address` is the one the
    // classroom keeps for that member (0 is no address, never a match): a
    // name alone is no proof of a computer. std::nullopt takes a name from
    // any address, for a look-up that changes no member.
    std::shared_ptr<IOrvelEntityUser> GetStudent(const std::string& machineId, const std::wstring& machineName,
                                                 std::optional<std::uint32_t> address);

    // Classroom states.
    void SetClassroomState(ClassroomState state);
    void OnEventConnectionState(const std::shared_ptr<COrvelMessageBase>& message);
    static std::string GetClassroomStateText(int state);

    // For tests and the teacher manager: the current ClassroomState.
    ClassroomState GetClassroomState() const { return static_cast<ClassroomState>(m_nClassroomState.load()); }
    // For tests: nothing waits on the classroom queue and no message of it is
    // being handled.
    bool IsClassroomQueueIdle() const;
    // The same of the discovery queue.
    bool IsDiscoveryQueueIdle() const;
    // For tests: the clock of the new members' minute (see CMemberAdmission).
    void SetMemberAdmissionClock(CMemberAdmission::Clock clock) { m_memberAdmission.SetClock(std::move(clock)); }
    // For tests: the clock of the requests that wait for their join (see
    // CPendingAdmissions).
    void SetPendingAdmissionClock(CPendingAdmissions::Clock clock)
    {
        m_spPendingAdmissions->SetClock(std::move(clock));
    }
    // For tests: the seconds between two discovery cycles of the classes
    // started from now on; the controller must be started.
    void SetDiscoveryAnnouncePeriod(std::uint16_t seconds);
    // For tests: what becomes of each datagram the controller reads (a
    // student's announce or request): taken by the discovery queue or
    // refused there, on the discovery engine's thread; invited (a request,
    // at once) and then handled, on the queue's thread. The takings and
    // refusals are told in the order the queue took them, each before its
    // datagram is handled. Empty for none. The watch must not set a watch
    // itself.
    enum class DiscoveryStep { eQueued, eRefused, eInvited, eHandled };
    using DiscoveryWatch = std::function<void(DiscoveryStep, const COrvelMessageBase&)>;
    void SetDiscoveryWatch(DiscoveryWatch watch);

    // The discovery queue serves the datagrams' sources in turn and bounds
    // what waits (see CDiscoveryQueueStore): what one source may have waiting,
    // about three thousand requests, and what all of them may together.
    using DiscoveryQueue = COrvelBaseQueue<COrvelMessageBase, CDiscoveryQueueStore>;
    static constexpr std::size_t kDiscoverySourceBytesBound = 1024 * 1024;
    static constexpr std::size_t kDiscoveryBytesBound = 8 * 1024 * 1024;

    // A classroom message as it waits: with the session-layer id of the
    // student whose session connection brought it, when one did.
    struct CClassroomItem {
        static constexpr std::int32_t kNoStudent = -1;
        std::shared_ptr<COrvelMessageBase> spMessage;
        std::int32_t nStudent = kNoStudent;
    };
    using ClassroomQueue = COrvelFairQueue<CClassroomItem>;
    // The classroom queue's lanes: one per student, by session-layer id, one
    // for the teacher's own traffic and one for the showcase on the screen.
    static constexpr std::uint32_t kTeacherLane = 0x10000;
    static constexpr std::uint32_t kShowcaseLane = 0x10001;
    // Other messages of one student that may wait at once (see PlaceClassroomMessage).
    static constexpr std::size_t kStudentLaneBound = 256;
    // What may wait of one computer's students (or of all sessions that have
    // not joined) at once: sixteen of the session layer's largest packets, so
    // that however many sessions a computer opens it holds no more.
    static constexpr std::size_t kComputerBytesBound = 32 * 1024 * 1024;
    // The computer (address) each session-layer id joined from, until its
    // leave: a computer's students share one turn of the classroom queue,
    // and sessions that have not joined share another, however many
    // sessions a computer opens.
    using ClassroomComputers = std::unordered_map<std::uint16_t, std::uint32_t>;
    // Which lane and group a classroom message waits in and how (see
    // OrvelFairQueue.h): a join's group is the computer it came from, any
    // other message's the computer its session joined from.
    static COrvelFairPlacement PlaceClassroomMessage(const CClassroomItem& item, const ClassroomComputers& computers);
    // What the classroom queue took: a join tells `computers` where its
    // student is, a leave makes it forget. A join the queue refused tells
    // nothing.
    static void AdmitClassroomMessage(const CClassroomItem& item, const COrvelFairPlacement& placement,
                                      ClassroomComputers& computers);
    // The store of a classroom queue, with a table of computers of its own
    // that PlaceClassroomMessage reads and AdmitClassroomMessage keeps (both
    // under the queue's lock); a student's lane report names its session's
    // computer from `names`, when given. Tests pass their clock and a byte
    // bound of their own.
    static COrvelFairStore<CClassroomItem> ClassroomStore(COrvelFairStore<CClassroomItem>::NowFn fnNow = {},
                                                          std::size_t computerBytes = kComputerBytesBound,
                                                          std::shared_ptr<const CSessionComputers> names = {});
    // The once-a-minute line about one lane's replaced and refused messages;
    // `computer` follows a student's id (see CSessionComputers::Of), and
    // `since` is appended (the count of a computer's lane reports withheld).
    static void ReportClassroomLane(std::uint32_t lane, std::uint64_t replaced, std::uint64_t refused,
                                    const std::string& since = {}, const std::string& computer = {});

private:
    // The lane and the rule of a classroom message, without its group and size.
    static COrvelFairPlacement PlaceClassroomMessageInLane(const CClassroomItem& item);
    // What a classroom message holds while it waits, without walking it.
    static std::size_t ClassroomMessageBytes(const COrvelMessageBase& message);
    // Queue workers and their handlers.
    void ProcessDiscoveryMessage(const std::shared_ptr<COrvelMessageBase>& message);
    void ProcessClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message);
    bool PushClassroomMessage(const std::shared_ptr<COrvelMessageBase>& message, std::int32_t student,
                              const char* caller);
    bool OnMsgStudentAnnounce(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgStudentRequestConnection(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgStudentJoin(const std::shared_ptr<COrvelMessageBase>& message);
    // A client-information block from a student already joined on the same
    // session: the student is updated in place, its session counts as joined
    // at the door, the classroom is saved only when a saved field changed,
    // and no second join is raised. One from an earlier session of its id is
    // taken and changes nothing. False when the block is a join to be
    // handled as such (a later session of its id among them).
    bool UpdateJoinedStudent(const COrvelEventStudentJoin& join, const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                             IOrvelClassroomManager& classroomManager, ITeacherClassroomEvents& events);
    bool OnMsgStudentLeave(const std::shared_ptr<COrvelMessageBase>& message);
    // A join from a computer that is no member of `classroom` (`member`
    // false) into a classroom without open enrolment, and whose request by
    // the code does not wait for it: expels it from the session layer,
    // writes its line and answers true. False when the join may go on.
    bool RefuseJoinOfStranger(const COrvelEventStudentJoin& join, const IOrvelEntityClassroom& classroom, bool member);
    void ExpelStranger(const COrvelEventStudentJoin& join);
    // The student a join of no member makes, added to `classroom`: a guest
    // of an open enrolment classroom, or else the member its waiting request
    // by the code makes (`admitted`), within the bounds of CMemberAdmission.
    // Otherwise none, the session expelled, with its line.
    std::shared_ptr<IOrvelEntityUser> AddJoiningStudent(const COrvelEventStudentJoin& join,
                                                        IOrvelEntityClassroom& classroom,
                                                        IOrvelClassroomManager& classroomManager, bool& admitted);
    // A join as `member` while it is connected from another address (or
    // from no known one): expels the joining session from the session layer,
    // writes its line and answers true; the member keeps its own session.
    // False when the join may go on.
    bool RefuseJoinAsConnectedMember(const COrvelEventStudentJoin& join, const IOrvelEntityUser& member,
                                     const IOrvelEntityInfo* info);
    // A join as another member on a session that already carries one: one
    // session is one member. Expels the session, writes its line and
    // answers true; false when no other member is on the join's session.
    bool RefuseJoinAsSecondMember(const COrvelEventStudentJoin& join, const IOrvelEntityUser* joining);
    // A connected member joins on a new session from its own address (a
    // restarted computer whose old session has not been seen to end, or a
    // node that connected again on a new connection and kept its id): for
    // everything that keeps students that is the old session's leave, and
    // the old session is sent away (if its connection still holds its id),
    // with a line. True when the member keeps its id on the new session.
    bool TakeOver(const COrvelEventStudentJoin& join, const std::shared_ptr<IOrvelEntityUser>& user);
    // Starts a file send or collection for those of `userIds` that are
    // members' sessions, and keeps the members it names.
    bool StartFileCommand(int commandId, const std::vector<std::uint16_t>& userIds,
                          const std::shared_ptr<COrvelMessageBase>& start);
    // The member ids of the students on those session-layer ids.
    std::vector<std::string> MembersOnSessions(const std::vector<std::uint16_t>& ids);
    // Of `ids`, those the teacher may send to: each with the session its
    // member's join came on; an id no join told of only while a connected
    // member holds it (session 0: whichever holds it).
    void SessionsOfMembers(const std::vector<std::uint16_t>& ids, std::vector<std::uint16_t>& held,
                           std::vector<std::uint64_t>& sessions);
    // A member that joined on a new session is named again in the file sends
    // and collections that named it.
    void ResumeFileCommands(const IOrvelEntityUser& user, std::uint16_t sessionId);
    // A file that came, or was collected, lets its member go at once: the
    // progress may wait in the queue behind the member's join on a new session.
    void NoteFileProgress(const COrvelMessageBase& message);
    bool OnEventGeneral(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgDataContainer(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgNetworkError(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgRequestFrame(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgScreenFrameReceived(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgLiveViewFrameReceived(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgDemoStart(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgDemoStop(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgDemoChanged(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgDemoUpdateFrame(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgDemoMoveCursor(const std::shared_ptr<COrvelMessageBase>& message);
    bool OnMsgFileTransferProgress(const std::shared_ptr<COrvelMessageBase>& message);

    // The started classroom and the feature manager are set and reset on the
    // caller's thread while the queue handlers read them: both are read and
    // written only through these, under m_classroomMutex, and never held
    // locked while calling out of the controller.
    std::shared_ptr<IOrvelEntityClassroom> GetStartedClassroom() const;
    // Before a discovery start: lets the previous class's leaving datagram go
    // out, or closes its socket when that takes too long.
    void WaitForDiscoveryDrain();
    void SetStartedClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    std::shared_ptr<IOrvelFeatureManager> GetFeatureManager() const;
    void SetFeatureManager(const std::shared_ptr<IOrvelFeatureManager>& featureManager);

    std::atomic<bool> m_bStarted{false};
    std::atomic<int> m_nClassroomState{static_cast<int>(ClassroomState::Stopped)};
    std::weak_ptr<ITeacherDataRequest> m_wpTeacherData;
    std::weak_ptr<ITeacherClassroomEvents> m_wpClassroomEvents;
    std::weak_ptr<IOrvelClassroomManager> m_wpClassroomManager;
    std::weak_ptr<IOrvelFeatureManager> m_wpFeatureManager;
    std::shared_ptr<COrvelTeacherDiscoveryEngine> m_spDiscoveryEngine;
    std::shared_ptr<COrvelTeacherClassConnectorManager> m_spClassConnectorManager;
    std::shared_ptr<DiscoveryQueue> m_spDiscoveryQueue;
    std::shared_ptr<ClassroomQueue> m_spClassroomQueue;
    std::shared_ptr<IOrvelEntityClassroom> m_spClassroom;
    CTeacherBanManager m_banManager;
    CConnectionManager m_connectionManager;
    // The bounds on the members that joins by the class code make.
    CMemberAdmission m_memberAdmission;
    // The members the running file sends and collections name.
    CFileCommandMembers m_fileMembers;
    // Held while the teacher starts or stops a file command and remembers
    // it, and while a join puts its member on a new session and resumes the
    // member's file commands there (see OnMsgStudentJoin).
    std::mutex m_fileCommandMutex;
    // The session each member joined on.
    CMemberSessions m_memberSessions;
    // The computers the teacher knows its students' sessions by, for the
    // lines that name a session; shared with the class connector, which
    // keeps it, and the classroom queue.
    const std::shared_ptr<CSessionComputers> m_spSessionComputers = std::make_shared<CSessionComputers>();
    // The requests by the class code that wait for their join; shared with
    // the discovery engine, which invites them.
    std::shared_ptr<CPendingAdmissions> m_spPendingAdmissions = std::make_shared<CPendingAdmissions>();
    // Where the absent members announced from lately; shared with the
    // discovery engine, which invites them there too.
    std::shared_ptr<CAnnouncedAddresses> m_spAnnouncedAddresses = std::make_shared<CAnnouncedAddresses>();
    // The lines a student's messages can repeat, once a minute per computer:
    // the address of the connection they came on, where it is known.
    enum PeerLine : std::uint32_t {
        eLineJoinRefused,
        eLineContainerSender,
        // The frame lines, one set for thumbnails and one for live view,
        // each as the frame texts' firstLine plus these.
        eLineThumbnailFrames,
        eLineLiveViewFrames = eLineThumbnailFrames + 3,
        eLineJoinAsConnectedMember,
        // Joins as another member on a session that carries one.
        eLineJoinSecondMember,
        // A feature with nothing to start (a showcase whose presenter left)
        // while students keep joining, by feature.
        eLineNoCommandMessage,
        // A join by the code past a bound of CMemberAdmission.
        eLineJoinOverBound,
        // A member taken over by a new session of its computer.
        eLineTakenOver,
        // A join from an address whose ban runs.
        eLineJoinBanned,
        // A join by the code from an address the teacher closed to it.
        eLineJoinAddressClosed,
    };
    orvel::log::LineLimiter m_peerLines;
    // The lines of datagrams, each once a minute whatever its source: anyone
    // on the network can forge a datagram's source, and new ones cost it
    // nothing, so sources are not told apart. A line is written by the first
    // of its datagrams after its minute and names that one's source, the
    // newest its count includes; the count is of every source. A source that
    // sends all the time is thus named in nearly every line, and the others
    // only counted. A limiter apart from the connections' lines above. The
    // line of a request as a connected member is the one kept per source, so
    // that the teacher learns of each seat that asks in vain: forged sources
    // make it write no more than the limiter's bound on keys (kMaxKeys) a
    // minute, and past that once a minute for all of them.
    enum DatagramLine : std::uint32_t {
        eLineRequestOpenEnrollment,
        eLineRequestCode,
        eLineAnnounceNoAddress,
        eLineRequestNoAddress,
        eLineRequestUnstorable,
        eLineRequestClassroomFull,
        // A request whose invitation the budget withheld.
        eLineRequestWithheld,
        eLineDiscoverySourceBound,
        eLineDiscoveryAllSourcesBound,
        // A request from an address the teacher closed to the code: one line
        // a minute for each such address.
        eLineRequestAddressClosed,
        // A request as a member connected from another address, by source.
        eLineRequestAsConnectedMember,
    };
    orvel::log::LineLimiter m_datagramLines;
    mutable std::mutex m_classroomMutex;
    // Held by StartClassroom from Starting until the class is up or taken
    // down again; the connected event takes it before it reads the state.
    std::mutex m_bringUpMutex;

    // Queue and media helpers
    struct FrameTexts {
        const char* noClassroom;
        const char* noUser;
        const char* handler;  // "CTeacherController::<handler>", for the foreign-frame line
        std::uint32_t firstLine;  // its three lines' first PeerLine
    };
    enum FrameLine : std::uint32_t { eFrameNoClassroom, eFrameNoUser, eFrameForeign };
    bool IsClassroomStateStarted() const;
    // The student a thumbnail or live-view frame belongs to: the member with
    // the frame's session-layer id, whose session connection comes from the
    // frame connection's peer address. Otherwise false, with a log line; a
    // frame from another computer also closes its connection.
    bool AttributeFrame(std::uint16_t senderId, std::uint32_t peerAddress, const FrameTexts& texts,
                        std::shared_ptr<IOrvelEntityUser>& user);
    static std::string AddressText(std::uint32_t address);
    // The once-a-minute line of a datagram the discovery queue refused.
    void ReportDiscoveryRefusal(std::uint32_t source, CDiscoveryQueueStore::Bound bound);
    void WatchDiscovery(DiscoveryStep step, const COrvelMessageBase& message);
    // Called under its mutex: once SetDiscoveryWatch returned, no call of
    // the watch it replaced is under way.
    DiscoveryWatch m_fnDiscoveryWatch;
    std::atomic<bool> m_bDiscoveryWatched{false};
    std::mutex m_discoveryWatchMutex;
    // Whether a request from a computer the classroom does not know may wait
    // for its join; otherwise false, with its line.
    bool AdmitRequest(const COrvelMessageStudentConnectRequest& request, const IOrvelEntityClassroom& classroom);
    // A request that reports `member` (found by GetStudent) while the member
    // is connected from another address: the request is not invited, and
    // says so in its line.
    void ReportRequestAsConnectedMember(const COrvelMessageStudentConnectRequest& request,
                                        const IOrvelEntityUser& member);
};
