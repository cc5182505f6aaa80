// Moves whole files between the teacher and students over the file-transfer
// port, in both directions:
//  - sending: the engine listens; for every file and addressed student it
//    keeps a task; the student connects once per file, names itself with a
//    handshake and receives the file as chunk messages of at most 65536
//    bytes. The engine's queue thread paces all running tasks, one chunk of
//    each per cycle, in ascending student order;
//  - receiving: the engine connects out to a student, sends its own
//    handshake and writes the chunks the student sends into a folder.
// The course of every transfer is raised to the listeners as progress
// records (type 72).
//
// The two directions share the queue thread and the file manager, yet
// stopping one leaves the other running: stopping sending closes only the
// files being sent, stopping receiving only the files being received.
//
// Locks, in the order they may be taken: the engine mutex (public
// operations), the task mutex (tasks and their fields), the receive mutex
// (connections that receive, and their writes), then the base's list locks,
// the queue's and the file manager's. Records are raised with the task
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
#include <set>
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

    // The address (network byte order) of a student's session connection;
    // false when the student has none.
    using StudentAddressSource = std::function<bool(std::uint16_t peer, std::uint32_t& address)>;

    explicit COrvelFileTransferEngine(std::uint16_t ownMcsId);
    ~COrvelFileTransferEngine() override;

    // A student receives files only on connections from the computer of its
    // session: a handshake from any other address, or while no source is
    // set, is refused and its connection closed.
    void SetStudentAddressSource(StudentAddressSource source);

    // Listens on the port and starts the queue thread.
    bool StartSending(std::uint16_t port);
    // Registers the file, raises one queued record per peer and adds one task
    // per peer; true when every peer's task was added.
    bool AddOutgoingFile(const std::wstring& path, const std::vector<std::uint16_t>& peers, std::uint32_t transferId);
    // Stops listening, closes the accepted connections, ends every task with
    // a failure record and closes the files being sent.
    bool StopSending();
    // Drops every task of the peer and closes their connections, silently.
    bool StopSendingToStudent(std::uint16_t peer);
    // Connects to a student that is to send a file into `folder` (the
    // per-user received-files folder when empty). `address` in network byte
    // order, as sockets take it.
    // A connection that brings nothing for `socketTimeoutSeconds` (none when
    // 0) is closed.
    bool StartReceiving(const std::wstring& folder, std::uint32_t address, std::uint16_t port, std::uint16_t peer,
                        std::uint32_t socketTimeoutSeconds = 0);
    // Whether a receiving connection to the peer is open or connecting.
    bool IsReceivingFrom(std::uint16_t peer);
    // Closes every receiving connection, raises a failure record per
    // unfinished file and deletes those files.
    bool StopReceiving();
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
    // The base's, and a receiving connection that timed out is closed.
    void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                 NetworkErrorCategory category) override;
    void OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message) override;
    std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents() override;
    std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents() override;
    // IOrvelAcceptorEvents: the base's, and the connection's unclaimed time starts.
    bool OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket) override;

    // The production value is kUnclaimedConnectionTimeout; tests shorten it.
    void SetUnclaimedConnectionTimeout(std::chrono::milliseconds timeout);
    COrvelFileManager& GetFileManager() { return m_fileManager; }
    // The per-user received-files folder, created when missing; empty when
    // it cannot be made.
    static std::wstring GetDefaultReceiveFolder();

private:
    using TaskPtr = std::shared_ptr<COrvelMessageFileTask>;
    using Clock = std::chrono::steady_clock;

    bool AddFileTransferTasks(const std::wstring& fileName, std::uint64_t fileId, std::uint64_t fileSize,
                              const std::vector<std::uint16_t>& peers, std::uint32_t transferId);
    bool AddFileTransferTask(std::uint16_t peer, const TaskPtr& task);
    bool OnHandShakeMsg(const std::shared_ptr<COrvelTransportObject>& connection,
                        const std::shared_ptr<COrvelMessageBase>& message);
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
    // Under the receive mutex.
    void ForgetReceivingConnection(const std::shared_ptr<COrvelTransportObject>& connection);

    void StartSweeper();
    void StopSweeper();
    void SweeperLoop();
    void DropUnclaimedConnections();

    std::recursive_mutex m_engineMutex;
    std::uint32_t m_nStateFlags = 0;  // engine mutex

    std::recursive_mutex m_taskMutex;
    std::multimap<std::uint16_t, TaskPtr> m_mapTasks;

    // Connections opened to receive, while receiving is open: only these may
    // write files.
    std::mutex m_receiveMutex;
    bool m_bReceivingOpen = false;
    std::set<std::weak_ptr<COrvelTransportObject>, std::owner_less<>> m_setReceiving;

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
    };
    orvel::log::LineLimiter m_peerLines;
};
