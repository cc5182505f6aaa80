// Dismissal and the classroom user look-ups of the teacher controller. The
// started classroom and the feature manager are copied out under the
// controller's lock and used after it: nothing here calls out of the
// controller while that lock is held.
#include <list>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "command/IOrvelFeatureManager.h"
#include "command/connector/OrvelTeacherClassConnectorManager.h"
#include "command/manager/TeacherController.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "platform/log/OrvelLogger.h"

namespace {

constexpr int kReasonBanned = 4;

void Log(int level, const std::string& text) { orvel::log::Write(level, text); }

template <class Text>
int CompareFolded(Text a, Text b)
{
    // Only A to Z fold; every other unit, of whatever script, stays as it is.
    const auto fold = [](auto& text) {
        for (auto& unit : text)
            if (unit >= 'A' && unit <= 'Z')
                unit = static_cast<std::remove_reference_t<decltype(unit)>>(unit - 'A' + 'a');
    };
    fold(a);
    fold(b);
    return a.compare(b);
}

std::shared_ptr<IOrvelEntityInfo> InfoOf(const std::shared_ptr<IOrvelEntityUser>& user)
{
    return std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
}

}  // namespace

int CompareIgnoreCase(std::string a, std::string b) { return CompareFolded(std::move(a), std::move(b)); }

int CompareIgnoreCase(std::wstring a, std::wstring b) { return CompareFolded(std::move(a), std::move(b)); }

bool CTeacherController::Dismiss(const std::string& classroomId, const std::string& userId, int reason)
{
    return DismissStudents(classroomId, {{userId, reason}});
}

bool CTeacherController::DismissStudents(const std::string& classroomId,
                                         const std::vector<std::pair<std::string, int>>& students)
{
    try {
        if (!m_bStarted) {
            Log(orvel::log::Warning, "CTeacherController::Dismiss - controller is not started.");
            return false;
        }
        const auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            Log(orvel::log::Error, "CTeacherController::Dismiss - null classroom manager object.");
            return false;
        }
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!classroomManager->GetClassroom(classroomId, classroom) || !classroom) {
            Log(orvel::log::Error, "CTeacherController::Dismiss - can't retrieve specified classroom.");
            return false;
        }
        const auto teacherData = m_wpTeacherData.lock();
        if (!teacherData) {
            Log(orvel::log::Error, "CTeacherController::Dismiss - null teacher data");
            return false;
        }
        bool result = true;
        std::vector<std::pair<std::shared_ptr<IOrvelEntityUser>, int>> dismissed;
        for (const auto& [userId, reason] : students) {
            std::shared_ptr<IOrvelEntityUser> user;
            if (!classroom->GetUser(userId, user) || !user) {
                Log(orvel::log::Error, "CTeacherController::Dismiss - can't retrieve specified user.");
                result = false;
                continue;
            }
            dismissed.emplace_back(std::move(user), reason);
        }
        // A computer with the code makes members from its addresses as fast
        // as the bounds allow: the teacher who sends them away closes those
        // addresses to the code for the rest of the lesson, all of them
        // before the first member leaves, so that none takes the room made.
        if (IsClassroomStarted(classroom))
            for (const auto& [user, reason] : dismissed)
                m_memberAdmission.Dismissed(user->GetId());
        bool save = false;
        for (const auto& [user, reason] : dismissed) {
            user->SetDismissed(true);
            const bool persistent = user->IsPersistent();
            result = DismissFromClassroom(classroom, user, reason, teacherData->GetDismissTime()) && result;
            save = save || persistent;
        }
        // Called on the window's thread, which never waits for the disk: the
        // members dismissed at once are saved by one write, on the save
        // queue's thread.
        if (save)
            result = classroomManager->SaveClassroomLater(classroom) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::DismissFromClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                                              const std::shared_ptr<IOrvelEntityUser>& user, int reason,
                                              std::uint16_t banSeconds)
{
    try {
        if (!classroom) {
            Log(orvel::log::Error, "CTeacherController::DismissFromClassroom - invalid classroom parameter.");
            return false;
        }
        if (!user) {
            Log(orvel::log::Error, "CTeacherController::DismissFromClassroom - invalid user parameter.");
            return false;
        }
        const auto info = InfoOf(user);
        if (!info) {
            Log(orvel::log::Error, "CTeacherController::DismissFromClassroom - can't get info object.");
            return false;
        }
        if (!IsClassroomStarted(classroom))
            return classroom->RemoveUser(user);
        // The stored address of a connected student is the TCP peer address
        // of its session connection, which the join event carried.
        if (reason == kReasonBanned)
            m_banManager.Ban(info->GetIPAddress(), banSeconds);
        bool network = true;
        if (user->IsConnected())
            network = DismissFromNetwork(info->GetMCSId(), reason, m_memberSessions.SessionOf(info->GetMCSId()));
        const bool features = RemoveUserFromFeatures(user);
        const bool member = RemoveUserFromStartedClassroom(user);
        return network && features && member;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::DismissFromNetwork(std::uint16_t userId, int reason, std::uint64_t session)
{
    try {
        if (!m_spClassConnectorManager) {
            Log(orvel::log::Error, "CTeacherController::DismissFromNetwork - no m_spClassConnectorManager for command.");
            return false;
        }
        return m_spClassConnectorManager->DismissStudent(userId, reason, session);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::DisconnectUserFromStartedClassroom(std::uint16_t userId)
{
    try {
        if (userId == 0) {
            Log(orvel::log::Error, "CTeacherController::DisconnectUserFromStartedClassroom - invalid parameter.");
            return false;
        }
        // Every member the id carries leaves with its session: one left on it
        // would answer to the next session the id goes to.
        m_memberSessions.Forget(userId);
        bool result = true;
        std::shared_ptr<IOrvelEntityUser> user;
        while (GetClassroomUser(userId, user) && user) {
            const bool wasConnected = user->IsConnected();
            result = RemoveUserFromFeatures(user) && result;
            if (!user->IsPersistent()) {
                result = RemoveUserFromStartedClassroom(user) && result;
            }
            // The session layer hands the id to the next student that joins:
            // a member kept on the list must not answer to it any more.
            if (const auto info = InfoOf(user))
                info->SetMCSId(0);
            if (wasConnected) {
                user->SetConnected(false);
                if (const auto events = m_wpClassroomEvents.lock())
                    events->OnStudentLeave(user);
                else
                    Log(orvel::log::Error,
                        "CTeacherController::DisconnectUserFromStartedClassroom - null classroom events handler.");
            }
            user.reset();
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::RemoveUserFromStartedClassroom(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (!user) {
            Log(orvel::log::Error, "CTeacherController::RemoveUserFromStartedClassroom - invalid parameter.");
            return false;
        }
        const auto classroom = GetStartedClassroom();
        if (!classroom) {
            Log(orvel::log::Error, "CTeacherController::RemoveUserFromStartedClassroom - classroom is not started.");
            return false;
        }
        return classroom->RemoveUser(user);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::RemoveUserFromFeatures(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (!user) {
            Log(orvel::log::Error, "CTeacherController::RemoveUserFromFeatures - invalid parameter.");
            return false;
        }
        const auto featureManager = GetFeatureManager();
        if (!featureManager) {
            Log(orvel::log::Error, "CTeacherController::RemoveUserFromFeatures - feature manager is not available.");
            return false;
        }
        return featureManager->RemoveUser(user);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::GetClassroomMCSIds(std::vector<std::uint16_t>& ids)
{
    try {
        const auto classroom = GetStartedClassroom();
        if (!classroom) {
            Log(orvel::log::Error, "CTeacherController::GetClassroomMCSIds - classroom is not started.");
            return false;
        }
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        if (!classroom->GetUsers(eUserFilterConnected, users)) {
            Log(orvel::log::Error, "CTeacherController::GetClassroomMCSIds - can't get classroom users.");
            return false;
        }
        for (const auto& user : users) {
            const auto info = InfoOf(user);
            if (!info) {
                Log(orvel::log::Error, "CTeacherController::GetClassroomMCSIds - can't get info object.");
                continue;
            }
            ids.push_back(info->GetMCSId());
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::GetClassroomUser(std::uint16_t userId, std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        const auto classroom = GetStartedClassroom();
        if (!classroom) {
            Log(orvel::log::Error, "CTeacherController::GetClassroomUser - classroom is not started.");
            return false;
        }
        // 0 is no session-layer id: it stands on every member not in session.
        if (userId == 0)
            return false;
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        if (!classroom->GetUsers(eUserFilterAll, users)) {
            Log(orvel::log::Error, "CTeacherController::GetClassroomUser - can't get classroom users.");
            return false;
        }
        for (const auto& candidate : users) {
            const auto info = InfoOf(candidate);
            if (!info) {
                Log(orvel::log::Error, "CTeacherController::GetClassroomUser - can't get info object.");
                continue;
            }
            if (info->GetMCSId() == userId) {
                user = candidate;
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherController::IsClassroomStarted(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        if (!classroom) {
            Log(orvel::log::Error, "CTeacherController::IsClassroomStarted - invalid classroom parameter.");
            return false;
        }
        const auto started = GetStartedClassroom();
        return started && started->GetId() == classroom->GetId();
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<IOrvelEntityUser> CTeacherController::GetStudent(const std::string& machineId,
                                                                  const std::wstring& machineName,
                                                                  std::optional<std::uint32_t> address)
{
    try {
        const auto classroom = GetStartedClassroom();
        if (!classroom) {
            Log(orvel::log::Info, "CTeacherController::GetStudent - null started classroom.");
            return {};
        }
        // Looked up by the machine id, never by walking the members: what any
        // computer reports, from any source, costs one look-up. An empty id
        // names nobody: otherwise every member saved without one would
        // answer to a student that reports none.
        if (!machineId.empty()) {
            std::list<std::shared_ptr<IOrvelEntityUser>> withId;
            classroom->GetUsersByMachineId(machineId, withId);
            for (const auto& user : withId) {
                const auto info = InfoOf(user);
                if (info && info->GetMachineId() == machineId)
                    return user;
            }
        }
        // Any computer may report any name: a member known only by its name
        // is that name's computer at the address the classroom keeps for it
        // (which the look-up by name keeps current), not elsewhere.
        const auto atItsAddress = [&](const IOrvelEntityInfo& info) {
            return !address || (*address != 0 && info.GetIPAddress() == *address);
        };
        std::list<std::shared_ptr<IOrvelEntityUser>> withoutId;
        classroom->GetUsersByMachineId(std::string(), withoutId);
        for (const auto& user : withoutId) {
            const auto info = InfoOf(user);
            if (info && info->GetMachineId().empty() && CompareIgnoreCase(info->GetMachineName(), machineName) == 0 &&
                atItsAddress(*info))
                return user;
        }
        return {};
    }
    ORVEL_CATCH_ALL(nullptr)
}
