// What the teacher sends on its own initiative: data containers, file
// transfers, the features' commands and the thumbnail size. Each operation
// checks the controller and the classroom, builds or obtains the message,
// turns students into session-layer ids and leaves the rest to the class
// connector, which keeps the record of what was sent.
#include <algorithm>
#include <optional>

#include "command/FeatureId.h"
#include "command/IOrvelFeature.h"
#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/engines/OrvelFileTransferEngine.h"
#include "command/features/OrvelFeatureBase.h"
#include "command/manager/TeacherController.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/network/SessionComputers.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/log/OrvelLogger.h"

namespace {

using orvel::log::Error;
using orvel::log::Info;
using orvel::log::Warning;

// The three refusals every command operation may log, in the order checked.
struct CommandChecks {
    // Each operation passes its own complete texts, so a refused call can be told from the log by
    // the operation that refused it.
    const char* notStarted;
    const char* classroomNotStarted;  // the state text follows
    const char* noConnector;
};

// The first check that fails writes its line and ends the call, so one refusal leaves one line.
// The values come in by copy: the answer holds for the moment of the call, and nothing here keeps
// the class started afterwards.
bool PassesChecks(const CommandChecks& texts, bool started, int state, bool hasConnector)
{
    if (!started) {
        orvel::log::Write(Warning, texts.notStarted);
        return false;
    }
    // The state is compared and printed from the same copy, so the line shows the very state that
    // caused the refusal even if the atomic has changed since.
    if (state != static_cast<int>(ClassroomState::Started)) {
        orvel::log::Write(Warning, texts.classroomNotStarted + CTeacherController::GetClassroomStateText(state));
        return false;
    }
    // The two refusals above are ordinary situations and only warn. A started class without a
    // connector is logged as an error, and the operations dereference the connector without a
    // further test once this has passed.
    if (!hasConnector) {
        orvel::log::Write(Error, texts.noConnector);
        return false;
    }
    return true;
}

// The session-layer ids of `users`, in order. A student who has not joined
// since the class started has no id (0) and a student listed twice would get
// the command twice: both are left out with a line, as are entries that name
// no student.
std::vector<std::uint16_t> SessionIds(const std::list<std::shared_ptr<IOrvelEntityUser>>& users,
                                      const std::string& prefix)
{
    // Skipped entries leave no gap: users with the ids 5, 0, 7, 5 give 5, 7. The result can
    // therefore be shorter than the list, or empty, and its positions do not match those of the
    // users.
    std::vector<std::uint16_t> ids;
    ids.reserve(users.size());
    for (const auto& user : users) {
        if (!user) {
            orvel::log::Write(Error, prefix + " - invalid user object in selection.");
            continue;
        }
        // The session id, machine name and address are read through the info interface, which the
        // same student object has to implement as well.
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        if (!info) {
            orvel::log::Write(Error, prefix + " - can't get info object.");
            continue;
        }
        const std::uint16_t id = info->GetMCSId();
        if (id == 0) {
            orvel::log::Write(Warning, prefix + " - user without session id skipped.");
            continue;
        }
        // The first mention of an id wins and keeps its place. The search is linear, which is
        // enough for the size of a class.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            orvel::log::Write(Warning, prefix + " - duplicate session id " + std::to_string(id) +
                                           CSessionComputers::Describe(info->GetMachineName(), info->GetIPAddress()) +
                                           " skipped.");
            continue;
        }
        ids.push_back(id);
    }
    return ids;
}

// The factory builds by type code and returns the base type. The result is null when it made
// nothing or when T does not match the code, so callers test it before they fill it.
template <class T> std::shared_ptr<T> NewMessage(MessageType type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

}  // namespace

bool CTeacherController::SendDataContainer(const std::vector<std::uint16_t>& userIds, std::uint16_t kind,
                                           const void* data, std::uint32_t size)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::SendDataContainer - controller is not started.",
            "CTeacherController::SendDataContainer - classroom is not started",
            "CTeacherController::SendDataContainer - no m_spClassConnectorManager for command."};
        // Both atomics are read here, once each, as the arguments are passed.
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        const auto container = NewMessage<COrvelMessageDataContainer>(MessageType::COrvelMessageDataContainer);
        if (!container)
            return false;
        container->m_nType = kind;
        // Without bytes the container goes out empty; the student decides.
        container->SetData(size, data);
        // The two lists run in parallel: sessions[i] is the session meant by ids[i]. The id alone
        // is not enough, since the session layer can give it to another computer after its student
        // has left.
        std::vector<std::uint16_t> ids;
        std::vector<std::uint64_t> sessions;
        SessionsOfMembers(userIds, ids, sessions);
        // When no id survives the filter, the connector is still called with empty lists, and its
        // answer is the answer of this call.
        return m_spClassConnectorManager->SendDataRequest(ids, container, sessions);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StartSendFileTransfer(const std::vector<std::uint16_t>& userIds, const std::wstring& filePath,
                                               int transferId)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::StartSendFileTransfer - controller is not started.",
            "CTeacherController::StartSendFileTransfer - classroom is not started",
            "CTeacherController::StartFileTransfer - no m_spClassConnectorManager for command."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        const auto start = NewMessage<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
        if (!start)
            return false;
        start->m_eOperation = FileTransferOperation::eSendStart;
        // A send names a file by its full path, while a collection below sets only a file name.
        start->SetFullPath(filePath);
        start->m_nTransferId = transferId;
        // StartFileCommand uses the connector without testing it, so the checks above have to come
        // first.
        return StartFileCommand(eFeatureSendFileTransfer, userIds, start);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StartReceiveFileTransfer(const std::vector<std::uint16_t>& userIds,
                                                  const std::wstring& fileName, int transferId)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::StartReceiveFileTransfer - controller is not started.",
            "CTeacherController::StartReceiveFileTransfer - classroom is not started",
            "CTeacherController::RequestFileTransfer - no m_spClassConnectorManager for command."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        const auto start = NewMessage<COrvelMessageFileTransferStart>(MessageType::COrvelMessageFileTransferStart);
        if (!start)
            return false;
        start->m_eOperation = FileTransferOperation::eCollectStart;
        start->SetFileName(fileName);
        start->m_nTransferId = transferId;
        return StartFileCommand(eFeatureReceiveFileTransfer, userIds, start);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StopFileTransferSend(const std::vector<std::uint16_t>& userIds)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::StopFileTransferSend - controller is not started.",
            "CTeacherController::StopFileTransferSend - classroom is not started",
            "CTeacherController::StopFileTransferSend - no m_spClassConnectorManager for command."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        // An empty list must not reach the connector from here: StopCommand below passes one to
        // end a whole run with nobody to tell, whereas this call stops the transfer for named
        // students only.
        if (userIds.empty()) {
            orvel::log::Write(Error, "CTeacherController::StopFileTransferSend - invalid selection.");
            return false;
        }
        // The lock spans the forgetting and the stop. A join resumes file commands under the same
        // mutex, so it cannot slip in between the two steps and start the transfer again for a
        // student being stopped.
        std::lock_guard files(m_fileCommandMutex);
        // Both forms are handed over because MembersOnSessions yields a member only for an id that
        // a classroom user holds at this moment; the plain ids also cover those it leaves out.
        m_fileMembers.Forget(eFeatureSendFileTransfer, MembersOnSessions(userIds), userIds);
        return m_spClassConnectorManager->StopCommand(eFeatureSendFileTransfer, userIds);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StopFileTransferReceive(const std::vector<std::uint16_t>& userIds)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::StopFileTransferReceive - controller is not started.",
            "CTeacherController::StopFileTransferReceive - classroom is not started",
            "CTeacherController::StopFileTransferReceive - no m_spClassConnectorManager for command."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        if (userIds.empty()) {
            orvel::log::Write(Error, "CTeacherController::StopFileTransferReceive - invalid selection.");
            return false;
        }
        std::lock_guard files(m_fileCommandMutex);
        // Sends and collections are remembered under separate command ids, so ending a collection
        // here leaves a send to the same students in place, to be resumed if they join again.
        m_fileMembers.Forget(eFeatureReceiveFileTransfer, MembersOnSessions(userIds), userIds);
        return m_spClassConnectorManager->StopCommand(eFeatureReceiveFileTransfer, userIds);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StartCommand(const std::shared_ptr<IOrvelFeature>& feature,
                                      std::list<std::shared_ptr<IOrvelEntityUser>> users)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::StartCommand - controller is not started.",
            "CTeacherController::StartCommand - classroom is not started",
            "CTeacherController::StartCommand - no m_spClassConnectorManager for command."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        // A null feature also gives a null cast and is refused here, so the calls on `feature`
        // further down need no test of their own.
        const auto featureBase = std::dynamic_pointer_cast<COrvelFeatureBase>(feature);
        if (!featureBase) {
            orvel::log::Write(Error, "CTeacherController::StartCommand - invalid feature base object.");
            return false;
        }
        // The feature hands out its current start message; the caller holds
        // the feature's own (recursive) lock, so this re-enters it.
        std::shared_ptr<COrvelMessageBase> message;
        if (!featureBase->GetCommandMessage(message) || !message) {
            const auto featureId = static_cast<std::uint32_t>(feature->GetFeatureId());
            // The key joins the kind of line with the feature, so one feature's repeats do not
            // hide another's first line. Admit yields nothing while the line is held back, and
            // otherwise the text to append. The command is refused either way.
            if (const auto count = m_peerLines.Admit(orvel::log::LineKey(eLineNoCommandMessage, featureId)))
                orvel::log::Write(Error, "CTeacherController::StartCommand - invalid command message object." + *count);
            return false;
        }
        const int featureId = feature->GetFeatureId();
        // Sleeping computers have no session: the students themselves carry
        // the addresses to wake.
        if (featureId == eFeatureWakeOnLAN)
            return m_spClassConnectorManager->WakeOnLAN(users);
        // From here on only students with a session count. The wake branch has to come before
        // this, since SessionIds would drop the sleeping computers it is meant for.
        const auto ids = SessionIds(users, "CTeacherController::StartCommand");
        // SessionsOf answers with one entry per id in the same order, and 0 where no join was
        // noted. The ids are read from the student objects themselves, so they do not go through
        // SessionsOfMembers as the bare numbers of the file and data calls do.
        return m_spClassConnectorManager->StartCommand(featureId, ids, message, m_memberSessions.SessionsOf(ids));
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StopCommand(const std::shared_ptr<IOrvelFeature>& feature)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::StopCommand - controller is not started.",
            "CTeacherController::StopCommand - classroom is not started",
            "CTeacherController::StopCommand - no m_spClassConnectorManager for command."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        if (!feature) {
            orvel::log::Write(Error, "CTeacherController::StopCommand - invalid selection.");
            return false;
        }
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        // A failed look-up and an empty list are treated alike.
        if (!feature->GetUsers(users) || users.empty()) {
            // A run outlives its students: its stop after they all left is
            // the teacher's ordinary stop, and still ends the command, with
            // nobody to tell.
            orvel::log::Write(Info, "CTeacherController::StopCommand - invalid selection.");
            // The answer is false although the command was ended, so a caller cannot take false to
            // mean that the command still runs.
            m_spClassConnectorManager->StopCommand(feature->GetFeatureId(), {});
            return false;
        }
        // If SessionIds leaves out every student, the connector gets an empty list, just as in the
        // branch above.
        const auto ids = SessionIds(users, "CTeacherController::StopCommand");
        return m_spClassConnectorManager->StopCommand(feature->GetFeatureId(), ids);
    } ORVEL_CATCH_ALL(false)
}

bool CTeacherController::StartFileCommand(int commandId, const std::vector<std::uint16_t>& userIds,
                                          const std::shared_ptr<COrvelMessageBase>& start)
{
    // Held until the members are remembered, so that a join on a new session sees either no
    // command yet or one with its members complete. The mutex is not recursive: a caller must not
    // hold it already.
    std::lock_guard files(m_fileCommandMutex);
    std::vector<std::uint16_t> ids;
    std::vector<std::uint64_t> sessions;
    SessionsOfMembers(userIds, ids, sessions);
    // A start that failed is not remembered, so no later join can resume it.
    if (!m_spClassConnectorManager->StartCommand(commandId, ids, start, sessions))
        return false;
    // Each member is kept by user id together with its session id. The user id stays the same when
    // the student joins again, while the session id may change, so the first finds the member and
    // the second tells where it was reached.
    CFileCommandMembers::Members members;
    for (const auto id : ids) {
        std::shared_ptr<IOrvelEntityUser> user;
        if (GetClassroomUser(id, user) && user)
            members.emplace_back(user->GetId(), id);
    }
    // The message object itself is kept, and ResumeFileCommands sends it again later, so it must
    // not be changed after this point.
    m_fileMembers.Remember(commandId, members, start);
    return true;
}

// Ids without a classroom user are dropped silently, so the result may be shorter than `ids` and
// does not line up with it.
std::vector<std::string> CTeacherController::MembersOnSessions(const std::vector<std::uint16_t>& ids)
{
    std::vector<std::string> members;
    for (const auto id : ids) {
        std::shared_ptr<IOrvelEntityUser> user;
        if (GetClassroomUser(id, user) && user)
            members.push_back(user->GetId());
    }
    return members;
}

// For the ids 4, 0, 9, 12 with noted sessions 31, 0, 0, 0 and connected members on 4 and 9, `held`
// becomes 4, 9 and `sessions` becomes 31, 0. Id 4 passes by its noted session, 9 by its connected
// member, and the others are left out. Both lists are appended to, so callers pass them empty.
void CTeacherController::SessionsOfMembers(const std::vector<std::uint16_t>& ids, std::vector<std::uint16_t>& held,
                                           std::vector<std::uint64_t>& sessions)
{
    const auto noted = m_memberSessions.SessionsOf(ids);
    // Filled at most once per call, and only when some id has no noted session. The optional tells
    // "not asked yet" from "asked, and nobody is connected".
    std::optional<std::vector<std::uint16_t>> connected;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (noted[i] == 0) {
            // An id whose member has left (or that no member ever had) goes
            // to whichever session the session layer gave it next.
            if (!connected) {
                connected.emplace();
                GetClassroomMCSIds(*connected);
            }
            // 0 is no session id and is dropped even if the list of connected ids should contain
            // it.
            if (ids[i] == 0 || std::find(connected->begin(), connected->end(), ids[i]) == connected->end())
                continue;
        }
        // Both lists grow together, which keeps them the same length and in step.
        held.push_back(ids[i]);
        sessions.push_back(noted[i]);
    }
}

// Runs as part of a join, with m_fileCommandMutex held by the caller, and therefore does not lock
// it here; doing so would deadlock.
void CTeacherController::ResumeFileCommands(const IOrvelEntityUser& user, std::uint16_t sessionId)
{
    if (!m_spClassConnectorManager || sessionId == 0)
        return;
    const auto named = m_fileMembers.NamedFor(user.GetId());
    if (named.empty())
        return;
    // The new id is recorded before anything is started on it, because NoteFileProgress identifies
    // a finished transfer by command and session id alone.
    m_fileMembers.NamedOn(user.GetId(), sessionId);
    // Looked up now, so the join has to have noted its session in m_memberSessions before it calls
    // this.
    const std::vector<std::uint64_t> session{m_memberSessions.SessionOf(sessionId)};
    // Each command is sent to this one session only, leaving the other students' transfers alone.
    // The results are not looked at, so one that fails does not keep the next from being resumed.
    for (const auto& [commandId, message] : named)
        m_spClassConnectorManager->StartCommand(commandId, {sessionId}, message, session);
}

void CTeacherController::NoteFileProgress(const COrvelMessageBase& message)
{
    // The type code sorts out other messages cheaply before the cast is tried.
    if (message.m_nMsgType != MessageTypeCode(MessageType::COrvelEventFileTransferProgress))
        return;
    const auto* progress = dynamic_cast<const COrvelEventFileTransferProgress*>(&message);
    // The flags are a bit set, so only the completion bit is tested. Progress without it leaves
    // the member remembered, and a join on a new session can still resume the transfer.
    if (!progress || (progress->m_nStatusFlags & COrvelFileTransferEngine::kProgressComplete) == 0)
        return;
    // Any direction other than a send counts as a collection. Only that command's entry is
    // forgotten, so a member named in both a send and a collection stays named in the other.
    m_fileMembers.ForgetCompleted(progress->m_nStatus == COrvelFileTransferEngine::kDirectionSend
                                      ? eFeatureSendFileTransfer
                                      : eFeatureReceiveFileTransfer,
                                  progress->m_nMcsId);
}

// The size is passed on as it came, with no range check here.
bool CTeacherController::SetThumbnailSize(int width, int height)
{
    try {
        static constexpr CommandChecks kTexts{
            "CTeacherController::SetThumbnailSize - controller is not started.",
            "CTeacherController::SetThumbnailSize - classroom is not started",
            "CTeacherController::SetThumbnailSize - no m_spClassConnectorManager."};
        if (!PassesChecks(kTexts, m_bStarted, m_nClassroomState, m_spClassConnectorManager != nullptr))
            return false;
        // The size only shapes the engine's next requests; whatever the
        // engine makes of it, the request was taken.
        m_spClassConnectorManager->SetThumbnailSize(width, height);
        return true;
    } ORVEL_CATCH_ALL(false)
}
