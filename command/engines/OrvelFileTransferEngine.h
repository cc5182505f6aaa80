// Moves whole files between the teacher and students over the file-transfer
// port, in both directions:
//  - sending: the engine listens; for every file and addressed student it
//    keeps a task; once the student's session has confirmed the file, the
//    student connects once per file, names itself with a handshake and
//    receives the file as chunk messages of at most 65536 bytes. The
//    engine's queue thread paces all running tasks, one chunk of each per
//    cycle, in ascending student order;
//  - receiving: the engine connects out to a student that a collection
//    asks for a file, sends its own handshake and writes the chunks the
//    student sends into a folder. A receiving connection carries one file,
//    the one asked for: its first chunk fixes it, a chunk of any other
//    closes the connection. A collection takes one completed file from each
//    student; a connection that ends without it makes the student's next
//    one wait a back-off that doubles with each such end. Nothing but a
//    completed file stays on disk after its connection.
// The course of every transfer is raised to the listeners as progress
// records (type 72).
//
// The two directions share the queue thread and the file manager, yet
// stopping one leaves the other running: stopping sending closes only the
// files being sent, stopping receiving only the files being received.
//
// Locks, in the order they may be taken: the engine mutex (public
// operations), the task mutex (tasks and their fields), the receive mutex
// (connections that receive, the asked students, and their writes), then the
// base's list locks, the queue's and the file manager's. Records are raised with the task
// mutex held on the queue thread; a listener must hand them on without
// waiting for a lock that a caller of a stop operation may hold.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/engines/OrvelFileManager.h"
#include "command/network/OrvelTransportEngine.h"
#include "platform/log/LineLimiter.h"

class COrvelMessageFileTask;
class COrvelMemoryBuffer;

class COrvelFileTransferEngine : public COrvelTransportEngine,
                                 public std::enable_shared_from_this<COrvelFileTransferEngine> {
public:
    static constexpr std::uint32_t kChunkSize = 65536;
    // An accepted connection that no task claims within this time is closed.
    static constexpr std::chrono::milliseconds kUnclaimedConnectionTimeout{10000};
    // The folder, under the per-user data folder, that receives files when
    // none is configured.
    static constexpr const char* kReceivedFilesFolder = "orvel/received files";

    // State flags.
    static constexpr std::uint32_t kSending = 1;
    static constexpr std::uint32_t kReceiving = 2;
    // Progress flags.
    static constexpr std::uint32_t kProgressStart = 1;
    static constexpr std::uint32_t kProgressChunk = 2;
    static constexpr std::uint32_t kProgressComplete = 4;
    static constexpr std::uint32_t kProgressFailed = 8;
    // Progress directions.
    static constexpr std::uint8_t kDirectionSend = 1;
    static constexpr std::uint8_t kDirectionReceive = 3;
    // Task status.
    static constexpr std::uint32_t kTaskRemoved = 0;  // gone from the registry; a queued job of it is dropped
    static constexpr std::uint32_t kTaskWaiting = 1;
    static constexpr std::uint32_t kTaskTransferring = 2;
    static constexpr std::uint32_t kTaskLastChunk = 3;
    static constexpr std::uint32_t kTaskFailed = 5;

    // A student's first connection after one that ended without its file
    // waits this long; each further one twice as long, up to the longest.
    static constexpr std::chrono::milliseconds kFirstBackOff{1000};
    static constexpr std::chrono::milliseconds kLongestBackOff{30000};

    // The address (network byte order) of a student's session connection;
    // false when the student has none.
    using StudentAddressSource = std::function<bool(std::uint16_t peer, std::uint32_t& address)>;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // What a collection asks of a student: the one file it takes from it.
    // The name is matched by its last element, letter case aside.
    struct AskedFile {
        std::wstring name;
        std::uint32_t transferId = 0;
        friend bool operator==(const AskedFile&, const AskedFile&) = default;
    };

    // How StartReceiving answers.
    enum class ReceiveStart {
        eConnecting,  // a connection to the student is under way
        eOpen,        // one is already open or connecting: nothing more is done
        eWaiting,     // its back-off runs: the notice is raised again when it ends
        eFileCame,    // the collection has its file: no other is taken
        eFailed,
    };

    explicit COrvelFileTransferEngine(std::uint16_t ownMcsId);
    ~COrvelFileTransferEngine() override;

    // A student receives files only on connections from the computer of its
    // session: a handshake from any other address, or while no source is
    // set, is refused and its connection closed. So is one that comes while
    // no task of the student is confirmed and waits: a task is claimed by
    // one connection, and a later handshake naming the student is refused
    // with a line naming both connections.
    void SetStudentAddressSource(StudentAddressSource source);

    // Listens on the port and starts the queue thread.
    bool StartSending(std::uint16_t port);
    // Registers the file, raises one queued record per peer and adds one task
    // per peer; true when every peer's task was added.
    bool AddOutgoingFile(const std::wstring& path, const std::vector<std::uint16_t>& peers, std::uint32_t transferId);
    // The session of `peer` confirmed the send of the file at `path` with
    // that transfer id: one of the peer's tasks of it that waits may now be
    // claimed, by the first connection from the session's computer that
    // names the peer. Nothing else makes a task claimable: computers behind
    // one address send the same handshake, and only the session tells the
    // student's own apart. The caller confirms before it sends the student
    // the start, so that the student's own handshake, which follows the
    // start, always finds its task confirmed. False when no such task waits.
    bool ConfirmOutgoingFile(std::uint16_t peer, const std::wstring& path, std::uint32_t transferId);
    // Stops listening, closes the accepted connections, ends every task with
    // a failure record and closes the files being sent.
    bool StopSending();
    // Drops every task of the peer and closes their connections, silently.
    bool StopSendingToStudent(std::uint16_t peer);
    // Connects to a student that is to send the `asked` file into `folder`
    // (the per-user received-files folder when empty), unless a connection
    // to it is open or connecting, its back-off runs or its file came. While
    // a connection or the back-off runs, `notice` (the student's latest,
    // replacing an earlier one) is kept and raised to the listeners again
    // when the back-off after that connection ends; a file that comes drops
    // it. A
    // collection that asks for another file starts the student afresh.
    // `address` in network byte order, as sockets take it. A connection that
    // brings nothing for `socketTimeoutSeconds` (none when 0) is closed.
    ReceiveStart StartReceiving(const std::wstring& folder, std::uint32_t address, std::uint16_t port,
                                std::uint16_t peer, const AskedFile& asked, std::uint32_t socketTimeoutSeconds = 0,
                                const std::shared_ptr<COrvelMessageBase>& notice = nullptr);
    // Whether a receiving connection to the peer is open or connecting.
    bool IsReceivingFrom(std::uint16_t peer);
    // Closes every receiving connection, raises a failure record per
    // unfinished file and deletes those files; forgets every student's
    // back-off, kept notice and file.
    bool StopReceiving();
    // Drops everything kept for the session-layer user id, whose session
    // ended: its outgoing tasks (as StopSendingToStudent), its receiving
    // connection (closed, its unfinished file deleted with a failure record),
    // its back-off, kept notice and the record of its file. The next holder
    // of the id starts afresh.
    bool ForgetStudent(std::uint16_t userId);
    bool IsSending();
    bool IsReceiving();

    // Writes one received chunk and raises its record. Chunks reach the disk
    // only from connections this engine opened to receive.
    bool OnFileTransferChunk(const std::shared_ptr<COrvelMessageBase>& message,
                             const std::shared_ptr<COrvelTransportObject>& connection);
    void DispatchStatusMessage(std::uint16_t peer, const std::wstring& fileName, std::uint64_t fileSize,
                               std::uint64_t offset, std::uint32_t flags, std::uint8_t direction, std::uint64_t fileId,
                               const std::wstring& filePath, std::uint32_t transferId);

    // IOrvelTransportEvents
    void OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object, bool& startReceiving) override;
    void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                         const std::shared_ptr<COrvelTransportObject>& object) override;
    void OnSentEvent(const std::shared_ptr<IOrvelStorage>& sent,
                     const std::shared_ptr<COrvelTransportObject>& object) override;
    void OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event) override;
    // The base's, a receiving connection that timed out is closed, and an
    // accepted one that ended unclaimed leaves the list.
    void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                 NetworkErrorCategory category) override;
    void OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message) override;
    std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents() override;
    std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents() override;
    // IOrvelAcceptorEvents: the base's, and the connection's unclaimed time starts.
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override;

    // The production value is kUnclaimedConnectionTimeout; tests shorten it.
    void SetUnclaimedConnectionTimeout(std::chrono::milliseconds timeout);
    // The production values are kFirstBackOff, kLongestBackOff and the steady
    // clock; tests change them.
    void SetReceiveBackOff(std::chrono::milliseconds first, std::chrono::milliseconds longest, Now now = {});
    COrvelFileManager& GetFileManager() { return m_fileManager; }
    // The per-user received-files folder, created when missing; empty when
    // it cannot be made.
    static std::wstring GetDefaultReceiveFolder();

private:
    using TaskPtr = std::shared_ptr<COrvelMessageFileTask>;
    using ConnectionPtr = std::shared_ptr<COrvelTransportObject>;

    // A connection opened to receive, and the one file it carries once its
    // first chunk named it.
    struct ReceivingConnection {
        std::uint16_t peer = 0;
        AskedFile asked;
        bool bFileFixed = false;
        std::uint64_t nFileId = 0;
        std::uint64_t nFileSize = 0;
    };
    // An asked student of the running collection.
    struct AskedStudent {
        AskedFile asked;
        bool bConnecting = false;  // connect under way, not yet bound
        std::weak_ptr<COrvelTransportObject> connection;
        bool bFileCame = false;
        std::chrono::milliseconds backOff{0};  // the last one started, 0 for none yet
        Clock::time_point notBefore{};
        std::shared_ptr<COrvelMessageBase> waitingNotice;
    };
    // A failure record to raise once the receive mutex is let go.
    struct ReceiveFailure {
        std::uint16_t peer = 0;
        std::wstring fileName;
        std::wstring filePath;
        std::uint64_t fileSize = 0;
        std::uint64_t fileId = 0;
        std::uint32_t transferId = 0;
    };

    bool AddFileTransferTasks(const std::wstring& fileName, std::uint64_t fileId, std::uint64_t fileSize,
                              const std::vector<std::uint16_t>& peers, std::uint32_t transferId);
    bool AddFileTransferTask(std::uint16_t peer, const TaskPtr& task);
    bool OnHandShakeMsg(const std::shared_ptr<COrvelTransportObject>& connection,
                        const std::shared_ptr<COrvelMessageBase>& message);
    // Binds the connection to the peer's first confirmed task that waits.
    bool UpdateFileTransferTask(std::uint16_t peer, const std::shared_ptr<COrvelTransportObject>& connection);
    bool StartProcessTasks();
    bool ProcessJobList();
    bool ExecuteFileTransferJob(const TaskPtr& task);
    bool SendFileTransferMessage(const TaskPtr& task, const std::shared_ptr<COrvelMemoryBuffer>& chunk);
    bool RemoveFileTransferTask(std::uint16_t peer, const std::shared_ptr<COrvelTransportObject>& connection);
    bool FlushFileTransferTask();
    // A failed task keeps its place (and its record) but not its connection.
    void FailTask(const TaskPtr& task, const std::shared_ptr<COrvelTransportObject>& connection);

    bool IsReceivingConnection(const std::shared_ptr<COrvelTransportObject>& connection);
    // Under the receive mutex: the connection ended without its file. Its
    // file, when begun, is deleted (its failure record is set and true
    // returned), and its student's next connection waits a back-off.
    bool EndReceivingConnection(const ConnectionPtr& connection, ReceiveFailure& failure);
    // Ends it, closes it and raises its failure record; takes the receive mutex.
    void DropReceivingConnection(const ConnectionPtr& connection);
    // Under the receive mutex.
    void StartBackOff(AskedStudent& student);
    Clock::time_point BackOffNow();
    void RaiseFailure(const ReceiveFailure& failure);

    void StartBackOffTimer();
    void StopBackOffTimer();
    void BackOffLoop();

    void StartSweeper();
    void StopSweeper();
    void SweeperLoop();
    void DropUnclaimedConnections();

    std::recursive_mutex m_engineMutex;
    std::uint32_t m_nStateFlags = 0;  // engine mutex

    std::recursive_mutex m_taskMutex;
    std::multimap<std::uint16_t, TaskPtr> m_mapTasks;
    // The latest claim of each peer's tasks, kept after its transfer for as
    // long as the peer is: what a second claim is told apart from.
    struct Claim {
        std::wstring fileName;
        std::uint32_t address = 0;
        std::uint16_t port = 0;
    };
    std::map<std::uint16_t, Claim> m_mapClaims;  // under m_taskMutex

    // Connections opened to receive, while receiving is open: only these may
    // write files. And the students asked, by session-layer id.
    std::mutex m_receiveMutex;
    bool m_bReceivingOpen = false;
    std::map<std::weak_ptr<COrvelTransportObject>, ReceivingConnection, std::owner_less<>> m_mapReceiving;
    std::map<std::uint16_t, AskedStudent> m_mapAsked;
    std::chrono::milliseconds m_firstBackOff = kFirstBackOff;
    std::chrono::milliseconds m_longestBackOff = kLongestBackOff;
    Now m_fnNow;
    // Raises the kept notices whose back-off ended; waits on the receive mutex.
    std::condition_variable m_backOffWake;
    std::thread m_backOffTimer;
    bool m_bBackOffStop = false;

    // Accepted connections not yet claimed by a task, with when they came.
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    std::thread m_sweeper;
    bool m_bSweepStop = false;
    std::chrono::milliseconds m_unclaimedTimeout = kUnclaimedConnectionTimeout;
    std::vector<std::pair<std::weak_ptr<COrvelTransportObject>, Clock::time_point>> m_vecUnclaimed;

    std::mutex m_sourceMutex;
    StudentAddressSource m_studentAddressSource;

    COrvelFileManager m_fileManager;

    // What a connection to the file port can make the engine write, once a
    // minute per computer.
    enum PeerLine : std::uint32_t {
        eLineForeignHandShake,
        eLineBoundAgain,
        eLineNotReceiving,
        eLineChunkSize,
        eLineUnloadable,
        eLineUnclaimed,
        eLineWriteFailed,
        eLineTaskMissing,
        eLineUnaskedFile,
        eLineAnotherFile,
        // Handshakes naming a student with no confirmed task waiting, and
        // those naming one whose task another connection claimed.
        eLineNoConfirmedFile,
        eLineSecondClaim,
    };
    orvel::log::LineLimiter m_peerLines;
};
