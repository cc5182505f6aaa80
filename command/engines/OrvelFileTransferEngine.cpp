/*
 * Moves files between a teacher's engine and its students, in both directions over separate
 * connections. For sending, AddOutgoingFile makes one task per student, ConfirmOutgoingFile marks
 * it, and only then can a handshake on an accepted connection bind it; the queue thread sends the
 * bound tasks chunk by chunk. For receiving, StartReceiving decides whether to connect,
 * OnConnectedEvent registers the connection, and OnFileTransferChunk checks each chunk and hands
 * it to the file manager. Tasks and claims live under m_taskMutex, asked students and receiving
 * connections under m_receiveMutex, and where m_engineMutex is needed too it is taken before
 * either. Two helper threads close connections that stay unclaimed and raise students' notices
 * again once a back-off has ended.
 */
#include "command/engines/OrvelFileTransferEngine.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelEventGeneral.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTask.h"
#include "command/messages/OrvelMessageFileTransfer.h"
#include "command/messages/OrvelMessageHandShake.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "platform/base/OrvelText.h"
#include "platform/base/OrvelKnownFolders.h"
#include "platform/log/OrvelLogText.h"
#include "platform/log/OrvelLogger.h"

namespace {

// Stands in for the peer id in the failure record of a flushed task that was never bound to a
// connection, since the id is read from the connection there. It is the highest value a 16-bit id
// can hold.
constexpr std::uint16_t kNoPeer = 0xFFFF;

// The cast gives an empty pointer both when the factory makes nothing and when it makes a message
// of another class, so callers need a single null check.
template <class Message>
std::shared_ptr<Message> Create(MessageType type)
{
    return std::dynamic_pointer_cast<Message>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

using orvel::log::AddressText;

// The event that makes the queue thread run ProcessJobList once. It is empty when the factory
// fails, and the callers check that before they push it.
std::shared_ptr<COrvelEventGeneral> ProcessTasksEvent()
{
    auto event = Create<COrvelEventGeneral>(MessageType::COrvelEventGeneral);
    if (event)
        event->nType = eGeneralProcessTasks;
    return event;
}

}  // namespace

COrvelFileTransferEngine::COrvelFileTransferEngine(std::uint16_t ownMcsId) : COrvelTransportEngine(ownMcsId)
{
    // A student that fetches its file names itself in a handshake first.
    SetDoorRule({"file", COrvelMessageHandShake::kSize});
}

COrvelFileTransferEngine::~COrvelFileTransferEngine()
{
    // Both helper threads run on a plain `this`, so they are joined before any member goes. Each
    // call is harmless when its thread was never started, because an empty thread handle is not
    // joinable.
    StopSweeper();
    StopBackOffTimer();
    // The queue's callback uses this object's members: it stops before they go.
    COrvelBaseQueue<COrvelMessageBase>::Stop();
}

// ---- public operations -----------------------------------------------------

void COrvelFileTransferEngine::SetStudentAddressSource(StudentAddressSource source)
{
    // This mutex guards only the stored function. OnHandShakeMsg copies the function under it and
    // calls the copy without it, so a call to the old source may still be running when this
    // returns.
    std::lock_guard lock(m_sourceMutex);
    m_studentAddressSource = std::move(source);
}

// The sending flag is set only when the port engine has started. IsSending reports it, and
// StopReceiving reads it to decide whether the queue thread may be stopped. Calling again while
// the sweeper runs adds no second one.
bool COrvelFileTransferEngine::StartSending(std::uint16_t port)
{
    try {
        std::lock_guard lock(m_engineMutex);
        const bool started = StartSendDataEngine(port, 0);
        if (started) {
            m_nStateFlags |= kSending;
            StartSweeper();
        }
        return started;
    }
    ORVEL_CATCH_ALL(false)
}

// Registers the file once and shares its id between all peers. For three peers that is one
// registration, three start records and three tasks, each with an offset of its own. The result
// speaks only of the tasks: a file that cannot be opened does not make it false.
bool COrvelFileTransferEngine::AddOutgoingFile(const std::wstring& path, const std::vector<std::uint16_t>& peers,
                                               std::uint32_t transferId)
{
    try {
        std::lock_guard lock(m_engineMutex);
        const std::wstring fileName = GetFileName(path);
        const std::uint64_t fileSize = GetFileSize(path);
        std::uint64_t fileId = 0;
        // A file that cannot be opened still gets its records and tasks: each
        // task then fails at its first chunk, once its student is there.
        m_fileManager.AddOutgoingFile(path, fileId);
        // The start records go out before the tasks exist, so a listener hears of the transfer
        // before its first chunk or failure can be reported.
        for (std::uint16_t peer : peers)
            DispatchStatusMessage(peer, fileName, fileSize, 0, kProgressStart, kDirectionSend, fileId, path, 0);
        return AddFileTransferTasks(fileName, fileId, fileSize, peers, transferId);
    }
    ORVEL_CATCH_ALL(false)
}

// The order matters: connections, sweeper, queue thread, tasks, files. The files close last
// because a job on the queue thread reads from them, and the tasks are flushed only when no job
// can run on them any more.
bool COrvelFileTransferEngine::StopSending()
{
    try {
        std::lock_guard lock(m_engineMutex);
        // Closing the connections first ends a synchronous chunk send that a
        // student no longer reads, so that the queue thread can be joined.
        const bool closed = FlushTransportObjects(TransportObjectType::eSendEngine);
        StopSweeper();
        const bool stopped = StopSendDataEngine();
        const bool flushed = FlushFileTransferTask();
        const bool filesClosed = m_fileManager.CloseOutgoingFiles();
        // Every step has run by now, whatever the earlier ones returned. After a partial failure
        // the sending flag stays set, so IsSending still gives true and the stop can be repeated.
        const bool result = closed && stopped && flushed && filesClosed;
        if (result)
            m_nStateFlags &= ~kSending;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Ends the student's tasks and closes the connections bound to them, without raising progress
// records. It also forgets the student's last claim, so a later handshake is logged as one without
// a confirmed file. A student without tasks gives true as well.
bool COrvelFileTransferEngine::StopSendingToStudent(std::uint16_t peer)
{
    try {
        // The engine mutex comes before the task mutex, as in ConfirmOutgoingFile and
        // AddOutgoingFile. Taking them the other way round could deadlock against those calls.
        std::lock_guard lock(m_engineMutex);
        std::lock_guard taskLock(m_taskMutex);
        auto [first, last] = m_mapTasks.equal_range(peer);
        for (auto it = first; it != last; ++it) {
            if (!it->second)
                continue;
            // A job for this task may already be in the queue, and its shared pointer outlives the
            // erase below. The changed status makes ExecuteFileTransferJob return before it reads
            // a chunk.
            it->second->m_nStatus = kTaskRemoved;
            if (auto connection = it->second->GetTransportObject())
                RemoveTransportObject(TransportObjectType::eSendEngine, connection);
        }
        m_mapTasks.erase(first, last);
        m_mapClaims.erase(peer);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Marks the peer's first waiting task that has this transfer id and file name; this is what allows
// a handshake to bind it. Only the file-name part of the path is compared, and exactly. With
// "a.pdf" waiting under transfers 7 and 8, a confirmation for 8 passes over the first task and
// marks the second. False means that no such task is waiting, for instance because it is already
// being sent.
bool COrvelFileTransferEngine::ConfirmOutgoingFile(std::uint16_t peer, const std::wstring& path,
                                                   std::uint32_t transferId)
{
    try {
        std::lock_guard lock(m_engineMutex);
        std::lock_guard taskLock(m_taskMutex);
        const std::wstring fileName = GetFileName(path);
        auto [first, last] = m_mapTasks.equal_range(peer);
        for (auto it = first; it != last; ++it) {
            const TaskPtr& task = it->second;
            if (!task || task->m_nStatus != kTaskWaiting || task->m_nTransferId != transferId ||
                task->m_strFileName != fileName)
                continue;
            // One confirmation, one claim: a confirmation that comes again
            // while the task waits leaves the peer's later tasks waiting.
            task->m_bConfirmed = true;
            return true;
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Chooses the answer under the receive mutex and acts on it after the mutex is released. An open
// or starting connection gives eOpen, a file that already came eFileCame, a back-off still running
// eWaiting; otherwise it connects. Only eOpen and eWaiting keep the notice, for BackOffLoop to
// raise later. eConnecting means that the attempt has begun, not that it succeeded: the outcome
// arrives through OnConnectedEvent or OnTransportObjectFailed.
COrvelFileTransferEngine::ReceiveStart COrvelFileTransferEngine::StartReceiving(
    const std::wstring& folder, std::uint32_t address, std::uint16_t port, std::uint16_t peer, const AskedFile& asked,
    std::uint32_t socketTimeoutSeconds, const std::shared_ptr<COrvelMessageBase>& notice)
{
    try {
        std::lock_guard lock(m_engineMutex);
        std::wstring target = folder;
        if (target.empty()) {
            target = GetDefaultReceiveFolder();
            if (target.empty()) {
                orvel::log::Write(orvel::log::Error,
                                  "COrvelFileTransferEngine::StartReceiving - no folder to receive files into.");
                return ReceiveStart::eFailed;
            }
        }
        ReceiveStart answer = ReceiveStart::eConnecting;
        std::vector<ReceiveFailure> failures;
        {
            std::lock_guard receiveLock(m_receiveMutex);
            // Set before the connect starts, because OnConnectedEvent drops a connection that
            // comes up while receiving is not open.
            m_bReceivingOpen = true;
            // Makes an entry for a student asked for the first time. The reference stays valid
            // when other students are added or removed, but it is used only while the mutex is
            // held.
            AskedStudent& student = m_mapAsked[peer];
            const auto connection = student.connection.lock();
            if (student.bConnecting || (connection && connection->HasSocket())) {
                // Its end may not have reached this engine yet while the
                // student already says it is ready again: the notice waits
                // for the end, and goes with a file that comes.
                answer = ReceiveStart::eOpen;
            } else {
                if (connection) {
                    // Closed without a word to this engine: it ended all the same.
                    ReceiveFailure failure;
                    // For a connection still registered this also starts the back-off in the very
                    // entry that `student` refers to. If the same file is asked for again, the
                    // check below therefore normally answers eWaiting.
                    if (EndReceivingConnection(connection, failure))
                        failures.push_back(std::move(failure));
                }
                // Asking for another file starts with a fresh entry: the earlier back-off, the
                // kept notice and the mark that a file came belong to the old request and must not
                // hold up the new one.
                if (!(student.asked == asked)) {
                    student = AskedStudent{};
                    student.asked = asked;
                }
                if (student.bFileCame)
                    answer = ReceiveStart::eFileCame;
                else if (BackOffNow() < student.notBefore)
                    answer = ReceiveStart::eWaiting;
            }
            if (answer == ReceiveStart::eOpen || answer == ReceiveStart::eWaiting) {
                // A newer notice replaces the one kept before, so a student has at most one
                // waiting. A call without a notice leaves the kept one in place.
                if (notice)
                    student.waitingNotice = notice;
            } else if (answer == ReceiveStart::eConnecting) {
                // The connect now starting answers the student's notice, so an older one must not
                // be raised afterwards. bConnecting makes a second call meanwhile give eOpen, and
                // OnConnectedEvent accepts the connection only while it is set.
                student.waitingNotice.reset();
                student.bConnecting = true;
            }
        }
        // Raised after the receive mutex is released, so no listener of the record runs while it
        // is held.
        for (const auto& failure : failures)
            RaiseFailure(failure);
        if (answer != ReceiveStart::eConnecting) {
            // The timer thread is started only once there is a notice for it to raise. If it
            // already runs, the call just wakes it to look at the new one.
            if (notice && (answer == ReceiveStart::eOpen || answer == ReceiveStart::eWaiting))
                StartBackOffTimer();
            return answer;
        }
        // The folder changes only when a connect really follows; the other answers leave the one
        // in use untouched.
        m_fileManager.SetIncomingFolder(target);
        if (!StartReceiveDataEngine(address, port, peer, socketTimeoutSeconds)) {
            std::lock_guard receiveLock(m_receiveMutex);
            // Looked up again because the mutex was free during the connect.
            // OnTransportObjectFailed may already have cleared bConnecting and started the
            // back-off; without this check a single failed attempt would lengthen the back-off
            // twice.
            auto student = m_mapAsked.find(peer);
            if (student != m_mapAsked.end() && student->second.bConnecting) {
                student->second.bConnecting = false;
                StartBackOff(student->second);
            }
            return ReceiveStart::eFailed;
        }
        m_nStateFlags |= kReceiving;
        return ReceiveStart::eConnecting;
    }
    ORVEL_CATCH_ALL(ReceiveStart::eFailed)
}

// Closes the connections, then clears the receiving state and deletes unfinished files in one step
// under the receive mutex. A chunk that arrives later finds m_bReceivingOpen false and is dropped
// in OnFileTransferChunk. The receiving flag is cleared only when both the connections and the
// files were closed.
bool COrvelFileTransferEngine::StopReceiving()
{
    try {
        // Joined before the engine mutex is taken: a listener of what it
        // raises may call in.
        StopBackOffTimer();
        std::lock_guard lock(m_engineMutex);
        const bool closed = FlushTransportObjects(TransportObjectType::eReceiveEngine);
        // Receiving has no use for the queue thread; sending may still need it.
        if ((m_nStateFlags & kSending) == 0)
            COrvelBaseQueue<COrvelMessageBase>::Stop();
        std::vector<IncomingFileKey> unfinished;
        bool filesClosed = false;
        {
            // A chunk being written right now finishes first; none is written after.
            std::lock_guard receiveLock(m_receiveMutex);
            m_bReceivingOpen = false;
            m_mapReceiving.clear();
            m_mapAsked.clear();
            // The ids are collected first, because CloseIncomingFiles forgets the entries and
            // nothing would be left to report. The records themselves are raised after the mutex
            // is released.
            m_fileManager.GetIncomingFileIds(unfinished);
            filesClosed = m_fileManager.CloseIncomingFiles();
        }
        for (const auto& key : unfinished)
            DispatchStatusMessage(0, L"", 0, 0, kProgressFailed, kDirectionReceive, key.nFileId, L"", 0);
        const bool result = closed && filesClosed;
        if (result)
            m_nStateFlags &= ~kReceiving;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Goes by the connection list and not by m_mapAsked, so a student that is asked but waits out its
// back-off gives false. It takes no engine mutex and works on a copy of the list, so the answer
// can be out of date as soon as it returns.
bool COrvelFileTransferEngine::IsReceivingFrom(std::uint16_t peer)
{
    try {
        std::vector<std::shared_ptr<COrvelTransportObject>> connections;
        GetTransportObjects(TransportObjectType::eReceiveEngine, connections);
        for (const auto& connection : connections)
            if (connection && connection->m_wPeerMcsId.load() == peer && connection->HasSocket())
                return true;
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Drops what the engine holds about a student: its sending tasks, its receiving connections with
// their unfinished file, and its asked entry. The result reports the sending part only.
// StopSendingToStudent takes the engine mutex again on this thread, so that mutex has to be
// recursive.
bool COrvelFileTransferEngine::ForgetStudent(std::uint16_t userId)
{
    try {
        std::lock_guard lock(m_engineMutex);
        const bool stopped = StopSendingToStudent(userId);
        std::vector<ConnectionPtr> connections;
        GetTransportObjects(TransportObjectType::eReceiveEngine, connections);
        std::vector<ReceiveFailure> failures;
        {
            std::lock_guard receiveLock(m_receiveMutex);
            for (const auto& connection : connections) {
                if (!connection || connection->m_wPeerMcsId.load() != userId)
                    continue;
                ReceiveFailure failure;
                // True only when a file had begun on the connection. One that had not yet brought
                // a valid chunk is closed without a failure record.
                if (EndReceivingConnection(connection, failure))
                    failures.push_back(std::move(failure));
                RemoveTransportObject(TransportObjectType::eReceiveEngine, connection);
            }
            // Erased after the loop, since ending a connection still writes a back-off into this
            // entry. A connect under way finds no entry when it completes, and OnConnectedEvent
            // then drops it.
            m_mapAsked.erase(userId);
        }
        for (const auto& failure : failures)
            RaiseFailure(failure);
        return stopped;
    }
    ORVEL_CATCH_ALL(false)
}

// An empty `now` means the engine's own clock. Deadlines already given to students stay as they
// were computed; the new lengths count from the next back-off. The wake-up makes the timer thread
// measure its wait with the new clock.
void COrvelFileTransferEngine::SetReceiveBackOff(std::chrono::milliseconds first, std::chrono::milliseconds longest,
                                                 Now now)
{
    std::lock_guard lock(m_receiveMutex);
    m_firstBackOff = first;
    m_longestBackOff = longest;
    m_fnNow = std::move(now);
    m_backOffWake.notify_all();
}

// Waits while a start or stop holds the engine mutex, so the answer never describes a
// half-finished one.
bool COrvelFileTransferEngine::IsSending()
{
    try {
        std::lock_guard lock(m_engineMutex);
        return (m_nStateFlags & kSending) != 0;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelFileTransferEngine::IsReceiving()
{
    try {
        std::lock_guard lock(m_engineMutex);
        return (m_nStateFlags & kReceiving) != 0;
    }
    ORVEL_CATCH_ALL(false)
}

// The wake-up ends a wait measured with the old time-out; the sweeper makes a round at once. The
// new value also holds for connections already listed, because the list keeps their time of
// acceptance and not a deadline.
void COrvelFileTransferEngine::SetUnclaimedConnectionTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_sweepMutex);
    m_unclaimedTimeout = timeout;
    m_sweepWake.notify_all();
}

// Creates the folder for received files below the local data folder and gives its path. Any
// failure gives an empty string, which StartReceiving turns into eFailed.
std::wstring COrvelFileTransferEngine::GetDefaultReceiveFolder()
{
    try {
        const std::string data = orvel::platform::GetLocalDataFolder();
        if (data.empty())
            return {};
        const std::filesystem::path folder = std::filesystem::path(data) / kReceivedFilesFolder;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // create_directories reports no error for a folder that already exists, so a repeated call
        // passes. The second test makes sure that the path really is a folder before anything is
        // written there.
        if (error || !std::filesystem::is_directory(folder, error)) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::GetDefaultReceiveFolder - cannot create " +
                                                     folder.string() + ".");
            return {};
        }
        std::wstring wide;
        if (!orvel::text::Utf8ToWide(folder.string(), wide))
            return {};
        return wide;
    }
    ORVEL_CATCH_ALL(std::wstring())
}

// ---- sending -----------------------------------------------------------------

bool COrvelFileTransferEngine::AddFileTransferTasks(const std::wstring& fileName, std::uint64_t fileId,
                                                    std::uint64_t fileSize, const std::vector<std::uint16_t>& peers,
                                                    std::uint32_t transferId)
{
    try {
        // All tasks of one file join the registry before the job loop sees
        // any: the first cycle then serves every student already connected.
        std::lock_guard lock(m_taskMutex);
        // Each peer gets a task of its own with offset 0, so a slow student does not set the
        // position of the others in the shared file. If a task message cannot be created the loop
        // ends there, and the tasks already added stay.
        bool result = true;
        for (std::uint16_t peer : peers) {
            auto task = Create<COrvelMessageFileTask>(MessageType::COrvelMessageFileTask);
            if (!task) {
                orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::AddFileTransferTasks - could not "
                                                     "create file transfer task message.");
                return false;
            }
            task->m_nFileId = fileId;
            task->m_strFileName = fileName;
            task->m_nChunkSize = kChunkSize;
            task->m_nFileOffset = 0;
            task->m_nFileSize = fileSize;
            task->m_nTransferId = transferId;
            // The call stands before `&& result` on purpose: with the operands swapped, one failed
            // peer would keep the later ones from getting a task at all.
            result = AddFileTransferTask(peer, task) && result;
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Only files the task under its peer; nothing is sent yet. The position matters, because
// ConfirmOutgoingFile and UpdateFileTransferTask walk a peer's tasks in the order they were added.
// The mutex is already held when AddFileTransferTasks calls, so it has to be recursive.
bool COrvelFileTransferEngine::AddFileTransferTask(std::uint16_t peer, const TaskPtr& task)
{
    try {
        std::lock_guard lock(m_taskMutex);
        if (!task) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::PushJobToList - invalid job.");
            return false;
        }
        // No connection is bound here: a task waits for its student's
        // confirmation, and a connection that named the student before it
        // was closed at its handshake.
        m_mapTasks.emplace(peer, task);  // after the peer's earlier tasks
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Checks in turn the message, the address the connection comes from, and whether a confirmed task
// waits, and closes the connection when one of the last two fails. Only a connection that passes
// them all is bound and starts the job loop.
bool COrvelFileTransferEngine::OnHandShakeMsg(const std::shared_ptr<COrvelTransportObject>& connection,
                                              const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!connection || !message) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnHandShakeMsg - invalid parameters.");
            return false;
        }
        auto handshake = std::dynamic_pointer_cast<COrvelMessageHandShake>(message);
        if (!handshake) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::OnHandShakeMsg - invalid hand shake message.");
            return false;
        }
        // Only the low 16 bits carry the peer id: 0x000103EB gives 0x03EB, which is 1003.
        const auto peer = static_cast<std::uint16_t>(handshake->m_dwMcsId & 0xFFFF);
        // The handshake names a student; its file goes only to that student's
        // own computer. Asked before any lock of ours: the answer comes from
        // the session layer.
        StudentAddressSource source;
        {
            std::lock_guard lock(m_sourceMutex);
            source = m_studentAddressSource;
        }
        // Zero stands for an unknown address. It is set again when the source fails, so a value
        // written by a failing source is not compared, and an unknown address refuses the
        // connection below.
        std::uint32_t sessionAddress = 0;
        if (!source || !source(peer, sessionAddress))
            sessionAddress = 0;
        const std::uint32_t connectionAddress = connection->GetPeerAddress();
        if (sessionAddress == 0 || connectionAddress != sessionAddress) {
            // Admit decides per kind of line and per address whether this line is written at all,
            // so a computer that keeps trying does not fill the log. Closing the connection does
            // not depend on it.
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineForeignHandShake, connectionAddress)))
                orvel::log::Write(orvel::log::Error,
                                  "COrvelFileTransferEngine::OnHandShakeMsg - connection from " +
                                      AddressText(connectionAddress) + " names user " + std::to_string(peer) +
                                      ComputerOf(peer) +
                                      ", whose session connection is " +
                                      (sessionAddress ? "at " + AddressText(sessionAddress) : std::string("unknown")) +
                                      "; connection closed." + *count);
            RemoveTransportObject(TransportObjectType::eSendEngine, connection);
            return false;
        }
        {
            // Held from the state check to the binding. DropUnclaimedConnections tests the state
            // under the same mutex, so the sweeper cannot close a connection while it is being
            // bound here.
            std::lock_guard lock(m_taskMutex);
            // A connection names itself once: a bound one keeps its task and peer.
            if (connection->m_eState != TransportObjectState::eNew) {
                if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineBoundAgain, connectionAddress)))
                    orvel::log::Write(orvel::log::Warning,
                                      "COrvelFileTransferEngine::OnHandShakeMsg - connection is already bound." +
                                          *count);
                // The connection stays open and goes on with the task it has; only the repeated
                // handshake is refused.
                return false;
            }
            connection->m_wPeerMcsId = peer;
            if (!UpdateFileTransferTask(peer, connection)) {
                // Behind one address a neighbour's handshake is the student's:
                // only the task the student's session confirmed is taken, by
                // the first connection that names it, and nothing waits for
                // a later confirmation. The student is sent the start only
                // once its confirmation was taken here, so its own handshake
                // never comes before it; one that does is a neighbour's, and
                // held, it would be the one the confirmation binds.
                const auto claim = m_mapClaims.find(peer);
                // The claim serves the log only: it tells a student without a confirmed file from
                // one whose file another connection took. It outlives its task, so a second
                // handshake that comes after the file was sent still names the connection that
                // claimed it.
                const std::string from = AddressText(connectionAddress);
                if (claim == m_mapClaims.end()) {
                    if (const auto count =
                            m_peerLines.Admit(orvel::log::LineKey(eLineNoConfirmedFile, connectionAddress)))
                        orvel::log::Write(orvel::log::Warning,
                                          "COrvelFileTransferEngine::OnHandShakeMsg - connection from " + from +
                                              " names user " + std::to_string(peer) + ComputerOf(peer) +
                                              ", whose session has confirmed no file; connection closed." + *count);
                } else if (const auto count =
                               m_peerLines.Admit(orvel::log::LineKey(eLineSecondClaim, connectionAddress))) {
                    std::string fileName;
                    orvel::text::WideToUtf8(claim->second.fileName, fileName);
                    orvel::log::Write(orvel::log::Warning,
                                      "COrvelFileTransferEngine::OnHandShakeMsg - connection from " + from + ":" +
                                          std::to_string(connection->GetPeerPort()) + " names user " +
                                          std::to_string(peer) + ComputerOf(peer) + ", whose file " + fileName +
                                          " the connection from " + AddressText(claim->second.address) + ":" +
                                          std::to_string(claim->second.port) + " claimed; connection closed." +
                                          *count);
                }
                RemoveTransportObject(TransportObjectType::eSendEngine, connection);
                return false;
            }
        }
        // UpdateFileTransferTask has already queued one such event. With two of them in the queue,
        // the first marks the task busy and queues its job, and the second finds the task busy and
        // schedules nothing, so no chunk is sent twice.
        auto event = ProcessTasksEvent();
        if (!event) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::ProcessJobList - could not create "
                                                 "genereal event message.");
            return false;
        }
        Push(event);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Binds the connection to the peer's first task that is both waiting and confirmed, and starts the
// job loop. With a failed task, an unconfirmed one and a confirmed one in that order, the third is
// taken. False leaves the connection unbound, and the caller closes it.
bool COrvelFileTransferEngine::UpdateFileTransferTask(std::uint16_t peer,
                                                      const std::shared_ptr<COrvelTransportObject>& connection)
{
    try {
        std::lock_guard lock(m_taskMutex);
        if (!connection) {
            orvel::log::Write(orvel::log::Info,
                              "COrvelFileTransferEngine::UpdateFileTransferTask - invalid transport object.");
            return false;
        }
        // Binding and the handshake race on different threads; a connection
        // carries one file, so only a connection still unbound is taken.
        if (connection->m_eState != TransportObjectState::eNew || !connection->HasSocket())
            return false;
        auto [first, last] = m_mapTasks.equal_range(peer);
        for (auto it = first; it != last; ++it) {
            const TaskPtr& task = it->second;
            if (!task || task->m_nStatus != kTaskWaiting || !task->m_bConfirmed)
                continue;
            // Leaving eNew takes the connection out of the sweeper's reach and makes a second
            // handshake on it fail. Connection and task change together under the task mutex, so
            // neither is seen bound without the other.
            connection->m_eState = TransportObjectState::eActive;
            task->m_spTransportObject = connection;
            task->m_nStatus = kTaskTransferring;
            // One claim is kept per peer: the student's next file overwrites it.
            m_mapClaims[peer] = Claim{task->m_strFileName, connection->GetPeerAddress(), connection->GetPeerPort()};
            StartProcessTasks();
            return true;
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Queues one cycle of the job loop. False means that the event could not be created or that the
// queue did not take it.
bool COrvelFileTransferEngine::StartProcessTasks()
{
    try {
        auto event = ProcessTasksEvent();
        if (!event) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::StartProcessTasks - could not create "
                                                 "genereal event message.");
            return false;
        }
        return Push(event);
    }
    ORVEL_CATCH_ALL(false)
}

// Handles what was pushed into the queue. A general event starts a cycle over all tasks, while a
// task message is the job itself and sends one chunk of that task. Messages of other types are
// ignored.
void COrvelFileTransferEngine::OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!message) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnProcessMessage - message is invalid.");
            return;
        }
        if (message->m_nMsgType == MessageTypeCode(MessageType::COrvelEventGeneral)) {
            auto event = std::dynamic_pointer_cast<COrvelEventGeneral>(message);
            if (!event) {
                orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnProcessMessage - message is invalid.");
                return;
            }
            if (event->nType == eGeneralProcessTasks)
                ProcessJobList();
        } else if (message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageFileTask)) {
            auto task = std::dynamic_pointer_cast<COrvelMessageFileTask>(message);
            if (!task) {
                orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnProcessMessage - message is invalid.");
                return;
            }
            ExecuteFileTransferJob(task);
        }
    }
    ORVEL_CATCH_ALL()
}

// Queues one job for each bound task and then itself again, so students take turns. With tasks A
// and B the queue holds A, B, event; each sends one chunk before the event starts the next cycle.
// When no task was queued the loop ends, and the next binding in UpdateFileTransferTask starts it
// again.
bool COrvelFileTransferEngine::ProcessJobList()
{
    try {
        std::lock_guard lock(m_taskMutex);
        bool scheduled = false;
        for (auto& [peer, task] : m_mapTasks) {
            if (!task || task->m_nStatus != kTaskTransferring || task->m_bBusy)
                continue;
            // Set before the push and cleared after the chunk was handled, so a task is in the
            // queue at most once. Two jobs of one task would otherwise be waiting for the same
            // file position.
            task->m_bBusy = true;
            if (Push(task))
                scheduled = true;
            else
                task->m_bBusy = false;  // the queue is stopping: nothing runs the job
        }
        // Behind the jobs just queued: the next cycle starts when they are done.
        if (scheduled)
            StartProcessTasks();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Sends one chunk of one task, then reports it. The task mutex is held from the read to the
// record, including the network send, so handshakes, confirmations and removals wait until the
// chunk is through. This is why StopSending closes the connections before it touches the tasks.
bool COrvelFileTransferEngine::ExecuteFileTransferJob(const TaskPtr& task)
{
    try {
        std::lock_guard lock(m_taskMutex);
        if (!task) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::ExecuteFileTransferJob - invalid task.");
            return false;
        }
        // This local pointer keeps the connection alive to the end of the function, where its peer
        // id is still needed, even when the connection has been removed from the engine's list by
        // then.
        auto connection = task->GetTransportObject();
        if (!connection) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::ExecuteFileTransferJob - invalid transport object.");
            task->m_bBusy = false;
            return false;
        }
        // Removed from the registry (or failed) after the job was queued.
        if (task->m_nStatus != kTaskTransferring) {
            task->m_bBusy = false;
            return false;
        }
        auto chunk = std::make_shared<COrvelMemoryBuffer>();
        std::wstring fileName;
        std::wstring filePath;
        // Reads at the task's own offset, which moves only after a successful send. A file of 100
        // bytes with chunks of 40 is read at 0, 40 and 80; the first two reads give kChunkDone,
        // and the third gives kChunkLast with 20 bytes.
        const int read = m_fileManager.ReadChunk(task->m_nFileId, task->m_nFileOffset, chunk, task->m_nChunkSize,
                                                 fileName, filePath);
        std::uint32_t flags = 0;
        bool result = true;
        switch (read) {
        case COrvelFileManager::kChunkDone:
            flags = kProgressChunk;
            break;
        case COrvelFileManager::kChunkLast:
            // Both states are set before the send. The task's status keeps ProcessJobList from
            // queuing it again, and OnSentEvent acts only on a connection that is already marked
            // eCloseAfterSend.
            task->m_nStatus = kTaskLastChunk;
            connection->m_eState = TransportObjectState::eCloseAfterSend;
            flags = kProgressComplete;
            break;
        case COrvelFileManager::kChunkFailed:
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::ExecuteFileTransferJob - fail to read chunk.");
            FailTask(task, connection);
            flags = kProgressFailed;
            result = false;
            break;
        default:
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::ExecuteFileTransferJob - unknown status from file manager.");
            FailTask(task, connection);
            flags = kProgressFailed;
            result = false;
            break;
        }
        if (result) {
            result = SendFileTransferMessage(task, chunk);
            if (!result) {
                // Added to the flag set above, so a last chunk that could not be sent is reported
                // with both the complete and the failed bit. A listener has to test the failed bit
                // first.
                flags |= kProgressFailed;
                orvel::log::Write(orvel::log::Error,
                                  "COrvelFileTransferEngine::ExecuteFileTransferJob - fail to send chunk over network.");
            }
            // Decided by what was read and not by the outcome of the send: after the last chunk
            // the connection and the task go either way. OnSentEvent may have removed them
            // already, in which case the task is simply not found.
            if (read == COrvelFileManager::kChunkLast) {
                RemoveTransportObject(TransportObjectType::eSendEngine, connection);
                RemoveFileTransferTask(connection->m_wPeerMcsId, connection);
            }
        }
        task->m_bBusy = false;
        // After a successful send the offset already includes the chunk, so it tells how many
        // bytes went out: 40, 80 and 100 for a file of 100 bytes in chunks of 40. After a failure
        // it still points at the chunk that was not sent.
        DispatchStatusMessage(connection->m_wPeerMcsId, fileName, task->m_nFileSize, task->m_nFileOffset, flags,
                              kDirectionSend, task->m_nFileId, filePath, 0);
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Packs the chunk with the task's file data and sends it on the task's connection. On a failed
// send it also fails the task and closes the connection; the caller only has to report it.
bool COrvelFileTransferEngine::SendFileTransferMessage(const TaskPtr& task,
                                                       const std::shared_ptr<COrvelMemoryBuffer>& chunk)
{
    try {
        if (!task || !chunk) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::SendFileTransferMessage - invalid parameters.");
            return false;
        }
        auto message = Create<COrvelMessageFileTransfer>(MessageType::COrvelMessageFileTransfer);
        if (!message) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::SendFileTransferMessage - could not "
                                                 "create transfer file message.");
            return false;
        }
        // Taken from the buffer and not from the task's chunk size, because the last chunk is
        // usually shorter.
        message->m_nChunkSize = chunk->GetSize();
        message->m_nFileOffset = task->m_nFileOffset;
        message->m_nFileId = task->m_nFileId;
        message->m_strFileName = task->m_strFileName;
        message->m_nFileSize = task->m_nFileSize;
        message->SetChunkData(chunk);
        message->m_nTransferId = static_cast<std::int32_t>(task->m_nTransferId);
        // Computed last, when the name and the data are in place, since the serialized size
        // depends on them.
        std::uint32_t size = 0;
        message->GetSerializedSize(size);
        message->m_nMessageSize = size;
        auto connection = task->GetTransportObject();
        if (!connection || !connection->SendData(message, true)) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::ExecuteFileTransferJob - fail to send message on network.");
            FailTask(task, connection);
            return false;
        }
        // Moved only after a successful send, and by the bytes really read, so the next read goes
        // on exactly where this chunk ended.
        task->m_nFileOffset += chunk->GetSize();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Needs a task, while the connection may be empty. The task is not erased here, but its status
// keeps it out of every later confirmation, binding and cycle, because each of those asks for
// another status. The student's other tasks are unaffected.
void COrvelFileTransferEngine::FailTask(const TaskPtr& task, const std::shared_ptr<COrvelTransportObject>& connection)
{
    std::lock_guard lock(m_taskMutex);
    task->m_nStatus = kTaskFailed;
    task->m_bBusy = false;
    // The student waits for chunks that will never come: closing tells it.
    if (connection)
        RemoveTransportObject(TransportObjectType::eSendEngine, connection);
}

// Finds the task by its connection, because a peer can have several tasks and the ones still
// waiting must stay. At most one is erased. A job that still holds the task keeps the object
// alive.
bool COrvelFileTransferEngine::RemoveFileTransferTask(std::uint16_t peer,
                                                      const std::shared_ptr<COrvelTransportObject>& connection)
{
    try {
        std::lock_guard lock(m_taskMutex);
        auto [first, last] = m_mapTasks.equal_range(peer);
        for (auto it = first; it != last; ++it) {
            if (it->second && it->second->GetTransportObject() == connection) {
                m_mapTasks.erase(it);
                return true;
            }
        }
        // A connection the peer ends at once can come here twice.
        if (const auto count =
                m_peerLines.Admit(orvel::log::LineKey(eLineTaskMissing, connection ? connection->GetPeerAddress() : 0)))
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::RemoveFileTransferTask - can't find file transfer task." +
                                  *count);
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Ends and reports each task left when sending stops. StopSending calls it after the queue thread
// has stopped. The status is still set, for anyone who holds one of the task pointers.
bool COrvelFileTransferEngine::FlushFileTransferTask()
{
    try {
        std::lock_guard lock(m_taskMutex);
        for (auto& [peer, task] : m_mapTasks) {
            if (!task) {
                orvel::log::Write(orvel::log::Warning,
                                  "COrvelFileTransferEngine::FlushFileTransferTask - invalid task object.");
                continue;
            }
            task->m_nStatus = kTaskRemoved;
            task->m_bBusy = false;
            auto connection = task->GetTransportObject();
            // The peer id comes from the connection, so a task that was still waiting is reported
            // with kNoPeer.
            DispatchStatusMessage(connection ? connection->m_wPeerMcsId.load() : kNoPeer, task->m_strFileName,
                                  task->m_nFileSize, task->m_nFileOffset, kProgressFailed, kDirectionSend,
                                  task->m_nFileId, task->m_strFileName, 0);
        }
        m_mapTasks.clear();
        m_mapClaims.clear();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---- port traffic --------------------------------------------------------------

void COrvelFileTransferEngine::OnConnectedEvent(const std::shared_ptr<COrvelTransportObject>& object,
                                                bool& startReceiving)
{
    try {
        if (!object)
            return;
        {
            // Held from the check to the registration, so StopReceiving or ForgetStudent cannot
            // come in between and leave behind an entry for a connection nobody wants any more.
            std::lock_guard lock(m_receiveMutex);
            const std::uint16_t peer = object->m_wPeerMcsId.load();
            auto student = m_mapAsked.find(peer);
            if (!m_bReceivingOpen || student == m_mapAsked.end() || !student->second.bConnecting) {
                // Receiving stopped, or the student was forgotten, while the
                // connect was under way.
                RemoveTransportObject(TransportObjectType::eReceiveEngine, object);
                return;
            }
            student->second.bConnecting = false;
            student->second.connection = object;
            // The connection gets its own copy of what was asked, and its chunks are measured
            // against that even if the student is later asked for something else. The false and
            // the two zeros say that no file has begun: the first valid chunk sets its id and
            // size.
            m_mapReceiving[object] = ReceivingConnection{peer, student->second.asked, false, 0, 0};
        }
        // Called after the entry exists, so that a chunk arriving right afterwards finds its
        // connection registered and is not dropped.
        COrvelTransportEngine::OnConnectedEvent(object, startReceiving);
    }
    ORVEL_CATCH_ALL()
}

// Turns the received bytes into a message and passes it on by type: handshakes only from
// connections this engine did not open itself, file chunks from any, since OnFileTransferChunk
// checks the connection again. On a connection that does not receive, an unreadable message is
// only logged.
void COrvelFileTransferEngine::OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                                               const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        // The count must lie within the buffer, or the storage below would read past its end.
        if (bytes > buffer.size())
            return;
        COrvelReadOnlyMemStorage storage(buffer.data(), bytes);
        auto message = COrvelMessageFactory::LoadMessage(storage);
        if (!message) {
            if (const auto count =
                    m_peerLines.Admit(orvel::log::LineKey(eLineUnloadable, object ? object->GetPeerAddress() : 0)))
                orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnReceivedEvent - could not create "
                                                     "transport base message." + *count);
            // A chunk lost on a receiving connection would leave a hole that
            // a later chunk could seal as a complete file.
            if (object && IsReceivingConnection(object))
                DropReceivingConnection(object);
            return;
        }
        if (message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageHandShake)) {
            // Only accepted connections name themselves; a receiving
            // connection's peer was named by whoever asked for it.
            if (!IsReceivingConnection(object))
                OnHandShakeMsg(object, message);
        } else if (message->m_nMsgType == MessageTypeCode(MessageType::COrvelMessageFileTransfer)) {
            OnFileTransferChunk(message, object);
        }
    }
    ORVEL_CATCH_ALL()
}

void COrvelFileTransferEngine::OnSentEvent(const std::shared_ptr<IOrvelStorage>& sent,
                                           const std::shared_ptr<COrvelTransportObject>& object)
{
    try {
        if (!object) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnSentEvent - invalid parameter.");
            return;
        }
        // Sent events of ordinary chunks need no action, because the job loop sets the pace of
        // sending. Only the connection marked for its last chunk is finished here, first by the
        // base class and then by removing its task.
        if (object->m_eState == TransportObjectState::eCloseAfterSend) {
            COrvelTransportEngine::OnSentEvent(sent, object);
            RemoveFileTransferTask(object->m_wPeerMcsId, object);
        }
    }
    ORVEL_CATCH_ALL()
}

void COrvelFileTransferEngine::OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event)
{
    try {
        if (!event)
            return;
        // Marks the error as coming from file transfer, so that listeners of the shared event can
        // tell it from the errors of other engines.
        event->m_eErrorSource = NetworkErrorSource::eTransferFile;
        DispatchGlobalEvent(event);
    }
    ORVEL_CATCH_ALL()
}

// Sorts a failure by whose connection it was. A registered receiving connection is dropped with
// its unfinished file, a failed connect starts the student's back-off, and an accepted connection
// without a task is removed. A receive time-out on a receiving connection ends here; the other
// cases go on to the base class.
void COrvelFileTransferEngine::OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                                       NetworkErrorCategory category)
{
    try {
        if (!object)
            return;
        // A student that said it was ready and then sends nothing holds a
        // connection, and its place, no longer than the time-out.
        if (category == NetworkErrorCategory::eReceiveTimedOut && IsReceivingConnection(object)) {
            DropReceivingConnection(object);
            return;
        }
        // The listed categories end a connection whatever its state; any other failure counts as
        // an end only when the object is no longer connected.
        const bool ended = category == NetworkErrorCategory::eConnect || category == NetworkErrorCategory::eReceive ||
                           category == NetworkErrorCategory::eReceiveCompletion || !object->IsConnected();
        if (ended && IsReceivingConnection(object)) {
            DropReceivingConnection(object);
        } else if (ended) {
            // A connect that failed before the connection was bound: only
            // the student's own attempt, still in the receive list, counts.
            std::vector<ConnectionPtr> connecting;
            GetTransportObjects(TransportObjectType::eReceiveEngine, connecting);
            if (std::find(connecting.begin(), connecting.end(), object) != connecting.end()) {
                std::lock_guard lock(m_receiveMutex);
                auto student = m_mapAsked.find(object->m_wPeerMcsId.load());
                if (student != m_mapAsked.end() && student->second.bConnecting) {
                    // Cleared so that StartReceiving may connect again, though only after the
                    // back-off that starts here. If it stayed set, each later request would be
                    // answered with eOpen.
                    student->second.bConnecting = false;
                    StartBackOff(student->second);
                }
            } else if (object->m_eState == TransportObjectState::eNew) {
                // A connection the port took and no task claimed is done
                // with: it leaves the list now, not at the sweeper's round.
                // A computer whose connections are closed as fast as it
                // opens them would otherwise leave thousands of them here,
                // their buffers held and walked at every accept.
                RemoveTransportObject(TransportObjectType::eSendEngine, object);
            }
        }
        COrvelTransportEngine::OnTransportObjectFailed(object, category);
    }
    ORVEL_CATCH_ALL()
}

// Hands out a pointer that shares ownership of the engine, so the engine must itself be held by a
// shared_ptr. Without an owner, shared_from_this throws std::bad_weak_ptr, which also rules out
// calling this from the constructor or destructor.
std::shared_ptr<IOrvelTransportEvents> COrvelFileTransferEngine::GetInterfaceTransportEvents()
{
    try {
        return shared_from_this();
    }
    ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<IOrvelAcceptorEvents> COrvelFileTransferEngine::GetInterfaceAcceptorEvents()
{
    try {
        return shared_from_this();
    }
    ORVEL_CATCH_ALL(nullptr)
}

// Notes when each accepted connection came, for the sweeper to judge its age. The base class
// answers only with true or false, so the new connection is found by walking the send list for
// unbound ones not noted yet. One noted before keeps its first time; another accept does not
// extend its stay.
bool COrvelFileTransferEngine::OnAccept(const std::shared_ptr<COrvelBaseSocket>& socket)
{
    try {
        if (!COrvelTransportEngine::OnAccept(socket))
            return false;
        std::vector<std::shared_ptr<COrvelTransportObject>> accepted;
        GetTransportObjects(TransportObjectType::eSendEngine, accepted);
        const auto now = Clock::now();
        std::lock_guard lock(m_sweepMutex);
        for (const auto& object : accepted) {
            if (!object || object->m_eState != TransportObjectState::eNew)
                continue;
            // Two pointers belong to the same object when neither orders before the other by
            // owner. This works on the stored weak pointers without locking them, even when their
            // object is already gone.
            const bool known = std::any_of(m_vecUnclaimed.begin(), m_vecUnclaimed.end(), [&](const auto& entry) {
                return !entry.first.owner_before(object) && !object.owner_before(entry.first);
            });
            if (!known)
                m_vecUnclaimed.emplace_back(object, now);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---- receiving -------------------------------------------------------------------

bool COrvelFileTransferEngine::IsReceivingConnection(const std::shared_ptr<COrvelTransportObject>& connection)
{
    if (!connection)
        return false;
    // OnConnectedEvent alone adds to this map, so an accepted connection is never found in it.
    // Code that already holds the receive mutex searches the map directly instead of calling this.
    std::lock_guard lock(m_receiveMutex);
    return m_mapReceiving.count(connection) != 0;
}

// Takes a connection out of the receiving state, starts its student's back-off and deletes its
// unfinished file. The caller must hold m_receiveMutex. True means that a file had begun and
// `failure` describes it; the caller raises it after releasing the mutex and closes the connection
// itself. A second call for the same connection finds nothing and gives false, so a file's failure
// is reported once.
bool COrvelFileTransferEngine::EndReceivingConnection(const ConnectionPtr& connection, ReceiveFailure& failure)
{
    // The iterator survives the pruning below, because erasing from a std::map invalidates only
    // the erased element and the loop passes over this one.
    auto found = m_mapReceiving.find(connection);
    // Pruned here so that a long collection does not gather the dead.
    for (auto it = m_mapReceiving.begin(); it != m_mapReceiving.end();)
        it = it != found && it->first.expired() ? m_mapReceiving.erase(it) : std::next(it);
    if (found == m_mapReceiving.end())
        return false;
    // Copied before the erase, which destroys the entry. For the same reason a caller's own
    // reference into the map must not be used after this function returns.
    const ReceivingConnection ended = found->second;
    m_mapReceiving.erase(found);
    auto student = m_mapAsked.find(ended.peer);
    // Compared because the student may have a newer connection by now; ending an old one must
    // neither cut that off nor delay it.
    if (student != m_mapAsked.end() && student->second.connection.lock() == connection) {
        student->second.connection.reset();
        StartBackOff(student->second);
    }
    if (!ended.bFileFixed)
        return false;
    failure = ReceiveFailure{ended.peer, {}, {}, ended.nFileSize, ended.nFileId, ended.asked.transferId};
    // The names are filled in from the disk side, since only the file manager knows the name that
    // was really used, for instance a numbered one.
    m_fileManager.DiscardIncomingFile({ended.peer, ended.nFileId}, failure.fileName, failure.filePath);
    return true;
}

// Ends a receiving connection for callers that do not hold the receive mutex: state first, then
// the connection, then the record. When two threads report the same connection, only the first
// finds the entry and raises the failure.
void COrvelFileTransferEngine::DropReceivingConnection(const ConnectionPtr& connection)
{
    ReceiveFailure failure;
    bool raise = false;
    {
        std::lock_guard lock(m_receiveMutex);
        raise = EndReceivingConnection(connection, failure);
    }
    RemoveTransportObject(TransportObjectType::eReceiveEngine, connection);
    if (raise)
        RaiseFailure(failure);
}

// Sets the earliest time for the next connect and doubles the delay each time up to the longest.
// With 1 s first and 5 s longest, failures in a row give 1, 2, 4, 5 and 5 s. A fresh entry in
// m_mapAsked begins at the first delay again. The caller holds m_receiveMutex. The wake-up matters
// for a notice kept while a connection was open: the timer can now give it a deadline.
void COrvelFileTransferEngine::StartBackOff(AskedStudent& student)
{
    student.backOff = student.backOff.count() == 0 ? m_firstBackOff : std::min(student.backOff * 2, m_longestBackOff);
    student.notBefore = BackOffNow() + student.backOff;
    m_backOffWake.notify_all();
}

// The one source of time for back-offs, so that deadlines and the comparisons with them use the
// same clock. The caller holds m_receiveMutex, which guards m_fnNow.
COrvelFileTransferEngine::Clock::time_point COrvelFileTransferEngine::BackOffNow()
{
    return m_fnNow ? m_fnNow() : Clock::now();
}

void COrvelFileTransferEngine::RaiseFailure(const ReceiveFailure& failure)
{
    // The offset is always 0 here: the file is gone from the disk or never came, so no progress is
    // left to report.
    DispatchStatusMessage(failure.peer, failure.fileName, failure.fileSize, 0, kProgressFailed, kDirectionReceive,
                          failure.fileId, failure.filePath, failure.transferId);
}

namespace {

// The names give a received file the same name, ASCII letter case aside.
bool SameReceivedName(const std::wstring& sent, const std::wstring& asked)
{
    // Both names are first reduced to what they would be on disk. "docs/Report.PDF" and
    // "report.pdf" are therefore the same, while two names that are no plain file names both
    // become the fallback name and match as well.
    const std::string a = SafeReceivedFileName(sent), b = SafeReceivedFileName(asked);
    // Changes only the bytes A to Z. The bytes of a UTF-8 character outside ASCII are never in
    // that range, so such characters are compared exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Takes one chunk through a fixed series of checks: the connection must be receiving, the file
// must be the asked one, the same as in the earlier chunks, and the bytes must fit its size. Only
// then is it written. Each refusal after the first check ends the connection, because a file with
// a missing chunk must not be completed. The decision is made under the receive mutex; closing and
// reporting follow after it.
bool COrvelFileTransferEngine::OnFileTransferChunk(const std::shared_ptr<COrvelMessageBase>& message,
                                                   const std::shared_ptr<COrvelTransportObject>& connection)
{
    try {
        if (!message || !connection) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnFileTransferChunk - invalid parameter.");
            return false;
        }
        auto chunk = std::dynamic_pointer_cast<COrvelMessageFileTransfer>(message);
        if (!chunk) {
            orvel::log::Write(orvel::log::Error,
                              "COrvelFileTransferEngine::OnFileTransferChunk - invalid file transfer message.");
            return false;
        }
        const std::uint64_t offset = chunk->m_nFileOffset;
        const std::uint64_t fileSize = chunk->m_nFileSize;
        const auto transferId = static_cast<std::uint32_t>(chunk->m_nTransferId);
        const auto data = chunk->GetChunkData();
        // Missing data counts as 0 bytes here; the test for an empty file below still tells it
        // apart from a chunk whose data is present but empty.
        const std::uint64_t bytes = data ? data->GetSize() : 0;
        const std::uint32_t first = offset == 0 ? kProgressStart : 0;
        const std::uint32_t address = connection->GetPeerAddress();
        std::wstring fileName = chunk->m_strFileName;
        std::wstring filePath;
        ReceiveFailure failure;
        bool ownFileFailed = false;  // the record is the failure of the connection's file
        std::uint16_t peer = 0;
        std::uint32_t flags = 0;
        bool result = false;
        bool close = false;
        {
            std::lock_guard lock(m_receiveMutex);
            auto found = m_mapReceiving.find(connection);
            // The chunk is dropped without a progress record, since it belongs to no transfer this
            // engine follows any more.
            if (!m_bReceivingOpen || found == m_mapReceiving.end()) {
                if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineNotReceiving, address)))
                    orvel::log::Write(orvel::log::Warning,
                                      "COrvelFileTransferEngine::OnFileTransferChunk - chunk on a connection that "
                                      "does not receive, dropped." + *count);
                return false;
            }
            ReceivingConnection& receiving = found->second;
            peer = receiving.peer;
            // Copied because `receiving` refers into the map, and the entry is gone once
            // EndReceivingConnection has run.
            const AskedFile asked = receiving.asked;
            const bool namesAsked =
                SameReceivedName(chunk->m_strFileName, asked.name) && transferId == asked.transferId;
            // A header-only chunk has no data at all; only an empty file may
            // come as one chunk without bytes.
            const bool emptyFile = data && bytes == 0 && fileSize == 0 && offset == 0;
            if (!receiving.bFileFixed && !namesAsked) {
                // Nothing of a file the collection did not ask for reaches the disk.
                if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineUnaskedFile, address)))
                    orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnFileTransferChunk - chunk of a "
                                                         "file the collection did not ask for; connection closed." +
                                                         *count);
                // No file has begun, so this only removes the entry and starts the back-off;
                // `failure` is filled by hand below. The record names the file that was asked for
                // and its transfer, not the one the peer sent, so that a listener can match it to
                // its request.
                EndReceivingConnection(connection, failure);
                failure = ReceiveFailure{peer, {}, {}, 0, chunk->m_nFileId, asked.transferId};
                orvel::text::Utf8ToWide(SafeReceivedFileName(asked.name), failure.fileName);
                ownFileFailed = true;
                close = true;
            } else if (receiving.bFileFixed &&
                       (!namesAsked || chunk->m_nFileId != receiving.nFileId || fileSize != receiving.nFileSize)) {
                // The connection carries the one file its first chunk named.
                if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineAnotherFile, address)))
                    orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnFileTransferChunk - chunk of "
                                                         "another file than the connection's; connection closed." +
                                                         *count);
                // A file has begun here, so the call deletes its unfinished part and fills
                // `failure` with that file. The record then speaks of the connection's own file
                // and not of the stray chunk.
                EndReceivingConnection(connection, failure);
                ownFileFailed = true;
                close = true;
            } else if ((bytes == 0 && !emptyFile) || offset > fileSize || bytes > fileSize - offset) {
                // The remaining room is computed by subtraction, after offset > fileSize has been
                // ruled out, so nothing can wrap around as offset + bytes could. With a size of
                // 100 and an offset of 90, 10 bytes fit and 20 are refused.
                if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineChunkSize, address)))
                    orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnFileTransferChunk - chunk does "
                                                         "not fit the announced file size, refused." + *count);
                if (EndReceivingConnection(connection, failure)) {
                    fileName = failure.fileName;
                    filePath = failure.filePath;
                } else {
                    // Never begun: the record names the file as it would have been named.
                    fileName.clear();
                    orvel::text::Utf8ToWide(SafeReceivedFileName(chunk->m_strFileName), fileName);
                }
                flags = kProgressFailed;
                close = true;
            } else {
                // Fixed before the write, so that a failing write already counts as a begun file
                // and EndReceivingConnection discards what lies on the disk. Later chunks repeat
                // the same values, because the check above has compared them.
                receiving.bFileFixed = true;
                receiving.nFileId = chunk->m_nFileId;
                receiving.nFileSize = fileSize;
                const IncomingFileKey key{peer, chunk->m_nFileId};
                const int written = m_fileManager.WriteChunk(key, offset, data, fileSize, fileName, filePath);
                if (written == COrvelFileManager::kChunkDone) {
                    // The start bit is added for the chunk at offset 0 only. A file that comes in
                    // a single chunk is reported once, with the start and complete bits together.
                    flags = kProgressChunk | first;
                    result = true;
                } else if (written == COrvelFileManager::kChunkLast) {
                    connection->m_eState = TransportObjectState::eCloseAfterSend;
                    // The collection has this student's file: it takes no other.
                    auto student = m_mapAsked.find(peer);
                    if (student != m_mapAsked.end() && student->second.connection.lock() == connection) {
                        student->second.connection.reset();
                        student->second.bFileCame = true;
                        student->second.waitingNotice.reset();
                    }
                    // Without its entry the connection is no longer a receiving one. When the peer
                    // closes it afterwards, that is not taken for a failure: no back-off starts
                    // and the finished file is not discarded.
                    m_mapReceiving.erase(found);
                    flags = kProgressComplete | first;
                    close = true;
                    result = true;
                } else {
                    if (written == COrvelFileManager::kChunkFailed) {
                        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineWriteFailed, address)))
                            orvel::log::Write(orvel::log::Error,
                                              "COrvelFileTransferEngine::OnFileTransferChunk - write chunk failed." +
                                                  *count);
                    } else {
                        orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::OnFileTransferChunk - invalid "
                                                             "file manager state.");
                    }
                    // A file that was never created keeps the name it would have had.
                    EndReceivingConnection(connection, failure);
                    flags = kProgressFailed | first;
                    close = true;
                }
            }
        }
        // Closing and reporting both happen outside the receive mutex, and the connection is
        // closed first. A listener that asks for the student again from within the record then
        // finds the old connection already removed.
        if (close)
            RemoveTransportObject(TransportObjectType::eReceiveEngine, connection);
        if (ownFileFailed)
            RaiseFailure(failure);
        else
            DispatchStatusMessage(peer, fileName, fileSize, offset, flags, kDirectionReceive, chunk->m_nFileId,
                                  filePath, transferId);
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Builds the progress record for both directions and hands it to the global listeners. The
// direction goes into the status field and the outcome into the flags. Records of sending carry 0
// as transfer id; those of received chunks carry the real one. If the record cannot be created,
// the transfer goes on and only the log tells of it.
void COrvelFileTransferEngine::DispatchStatusMessage(std::uint16_t peer, const std::wstring& fileName,
                                                     std::uint64_t fileSize, std::uint64_t offset, std::uint32_t flags,
                                                     std::uint8_t direction, std::uint64_t fileId,
                                                     const std::wstring& filePath, std::uint32_t transferId)
{
    try {
        auto record = Create<COrvelEventFileTransferProgress>(MessageType::COrvelEventFileTransferProgress);
        if (!record) {
            orvel::log::Write(orvel::log::Error, "COrvelFileTransferEngine::DispatchStatusMessage - could not create "
                                                 "file transfer progress message.");
            return;
        }
        record->m_nMcsId = peer;
        record->m_strFileName = fileName;
        record->m_nOffset = offset;
        record->m_nFileSize = fileSize;
        record->m_nStatusFlags = flags;
        record->m_nStatus = direction;
        record->m_nFileId = fileId;
        record->m_nTransferId = transferId;
        record->m_strFilePath = filePath;
        DispatchGlobalEvent(record);
    }
    ORVEL_CATCH_ALL()
}

// ---- unclaimed connections ---------------------------------------------------------

void COrvelFileTransferEngine::StartSweeper()
{
    std::lock_guard lock(m_sweepMutex);
    // A joinable handle means that the sweeper is running, so a repeated start changes nothing.
    // The new thread waits for this mutex before it reads the stop flag.
    if (m_sweeper.joinable())
        return;
    m_bSweepStop = false;
    m_sweeper = std::thread([this] { SweeperLoop(); });
}

// Moves the handle out under the mutex and joins without it, because the loop needs the mutex to
// see the stop flag. A second stop finds an empty handle and returns at once. The noted
// connections are forgotten here, not closed.
void COrvelFileTransferEngine::StopSweeper()
{
    std::thread sweeper;
    {
        std::lock_guard lock(m_sweepMutex);
        m_bSweepStop = true;
        m_vecUnclaimed.clear();
        sweeper = std::move(m_sweeper);
        m_sweepWake.notify_all();
    }
    if (sweeper.joinable())
        sweeper.join();
}

void COrvelFileTransferEngine::SweeperLoop()
{
    try {
        std::unique_lock lock(m_sweepMutex);
        while (!m_bSweepStop) {
            // A quarter of the time-out: a connection goes at most that much late.
            const auto period = std::max(m_unclaimedTimeout / 4, std::chrono::milliseconds(1));
            // An early wake-up only brings a round forward; whether a connection goes is decided
            // by its age and not by the number of rounds.
            m_sweepWake.wait_for(lock, period);
            if (m_bSweepStop)
                break;
            // DropUnclaimedConnections takes this mutex itself and the task mutex after it, so the
            // loop must hold neither.
            lock.unlock();
            DropUnclaimedConnections();
            lock.lock();
        }
    }
    catch (...) {
        // An exception that left the thread's function would end the whole process, so it is
        // logged and the thread finishes instead.
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

// Works in two steps: under the sweep mutex it collects the connections that are too old, then it
// closes them one by one under the task mutex. The two mutexes are never held together here.
// Entries whose connection is gone, bound or without a socket simply leave the list.
void COrvelFileTransferEngine::DropUnclaimedConnections()
{
    std::vector<std::shared_ptr<COrvelTransportObject>> expired;
    {
        std::lock_guard lock(m_sweepMutex);
        const auto now = Clock::now();
        for (auto it = m_vecUnclaimed.begin(); it != m_vecUnclaimed.end();) {
            auto object = it->first.lock();
            if (!object || object->m_eState != TransportObjectState::eNew || !object->HasSocket()) {
                it = m_vecUnclaimed.erase(it);
            } else if (now - it->second >= m_unclaimedTimeout) {
                expired.push_back(std::move(object));
                it = m_vecUnclaimed.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& object : expired) {
        // Under the task mutex, so that a task cannot claim it meanwhile.
        std::lock_guard lock(m_taskMutex);
        // The state is tested again because a handshake may have bound the connection after it was
        // collected; such a connection now carries a file and must stay.
        if (object->m_eState != TransportObjectState::eNew)
            continue;
        // Any computer can open connections to the port and say nothing.
        if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineUnclaimed, object->GetPeerAddress())))
            orvel::log::Write(orvel::log::Warning,
                              "COrvelFileTransferEngine::DropUnclaimedConnections - connection not claimed in time, "
                              "closed." + *count);
        RemoveTransportObject(TransportObjectType::eSendEngine, object);
    }
}

// ---- back-off of the asked students ---------------------------------------------------

void COrvelFileTransferEngine::StartBackOffTimer()
{
    std::lock_guard lock(m_receiveMutex);
    // A timer that already runs may be waiting for a later deadline or for none at all, so it is
    // woken to take in the notice just kept.
    m_backOffWake.notify_all();
    if (m_backOffTimer.joinable())
        return;
    m_bBackOffStop = false;
    m_backOffTimer = std::thread([this] { BackOffLoop(); });
}

// Joins without the mutex, since the loop needs it to notice the stop. A thread cannot join
// itself, so this must not be called on the timer thread. Notices not raised yet stay in
// m_mapAsked.
void COrvelFileTransferEngine::StopBackOffTimer()
{
    std::thread timer;
    {
        std::lock_guard lock(m_receiveMutex);
        m_bBackOffStop = true;
        timer = std::move(m_backOffTimer);
        m_backOffWake.notify_all();
    }
    if (timer.joinable())
        timer.join();
}

// Raises each kept notice once its student's back-off has ended, then sleeps until the nearest
// deadline. With deadlines 300 ms and 800 ms ahead it waits 300 ms, raises the first and computes
// the wait for the second anew. The notice is not answered here: raising it again lets its
// listener call StartReceiving as if the student had just sent it.
void COrvelFileTransferEngine::BackOffLoop()
{
    try {
        std::unique_lock lock(m_receiveMutex);
        while (!m_bBackOffStop) {
            const auto now = BackOffNow();
            std::vector<std::shared_ptr<COrvelMessageBase>> due;
            std::optional<Clock::time_point> next;
            for (auto& [peer, student] : m_mapAsked) {
                // A notice kept while a connection is open waits for its end.
                const auto connection = student.connection.lock();
                if (!student.waitingNotice || student.bConnecting || (connection && connection->HasSocket()))
                    continue;
                // Moving the notice out leaves the entry empty, so the same notice is not raised
                // again in the next round.
                if (student.notBefore <= now)
                    due.push_back(std::move(student.waitingNotice));
                else if (!next || student.notBefore < *next)
                    next = student.notBefore;
            }
            if (!due.empty()) {
                // Raised as the student sent it: whoever answers notices acts on it now.
                lock.unlock();
                for (const auto& notice : due)
                    DispatchGlobalEvent(notice);
                lock.lock();
                // The map and the stop flag may have changed while the mutex was free, so
                // everything is looked at afresh before the thread sleeps.
                continue;
            }
            if (!next) {
                // No notice has a deadline, so only a wake-up can help: from a new notice, a
                // back-off that starts, changed settings or the stop.
                m_backOffWake.wait(lock);
            } else {
                // Rounded up, so that the deadline has passed when the wait ends. Rounding 0.4 ms
                // down would give a wait of 0 and keep the loop spinning until the deadline.
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
                // A clock of a test's own moves without telling: it is looked at often.
                if (m_fnNow)
                    wait = std::min(wait, std::chrono::milliseconds(5));
                m_backOffWake.wait_for(lock, wait);
            }
        }
    }
    catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}
