#include "command/features/OrvelFeatureBase.h"

#include "platform/log/OrvelLogger.h"

namespace {

void LogError(const std::string& text) { orvel::log::Write(orvel::log::Error, text); }
void LogWarning(const std::string& text) { orvel::log::Write(orvel::log::Warning, text); }

std::string Line(const char* className, const char* operation, const char* sentence)
{
    return std::string(className) + "::" + operation + " - " + sentence;
}

}  // namespace

COrvelFeatureBase::COrvelFeatureBase(const std::shared_ptr<ITeacherManager>& teacherManager,
                                     const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    : m_wpTeacherManager(teacherManager), m_wpClassroom(classroom)
{
}

bool COrvelFeatureBase::GetCommandMessage(std::shared_ptr<COrvelMessageBase>&)
{
    return false;
}

int COrvelFeatureBase::GetFeatureId() const
{
    return eFeatureNone;
}

bool COrvelFeatureBase::AddUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (!user)
            return AddUsers(UserList{user});
        {
            std::lock_guard<std::mutex> lock(m_usersMutex);
            // A run for a selection stays with its selection: a student it
            // did not name joins it neither by coming back on another
            // session nor by being new.
            if (CurrentState() != eFeatureStopped && m_bSelectionRun && m_setRunMembers.count(user->GetId()) == 0)
                return true;
        }
        return AddUsers(UserList{user});
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::AddUsers(const UserList& users)
{
    try {
        UserList added;
        bool result;
        bool running;
        RunWatch watch;
        {
            std::lock_guard<std::mutex> lock(m_usersMutex);
            result = internalAddUsers(users, added);
            for (const auto& user : added)
                m_setRunMembers.insert(user->GetId());
            // Judged with the users: added before the run started, they are
            // among those it starts with (see StartRunning); after, they are
            // started here.
            running = CurrentState() == eFeatureRunning;
            watch = m_fnJoinWatch;
        }
        if (watch)
            watch();
        // Outside the user-map mutex: OnUsersAdded takes the feature mutex
        // and calls the teacher manager, which both come before it.
        if (!running)
            return result;
        const bool started = OnUsersAdded(added);
        return result && started;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::RemoveUser(const std::string& id)
{
    try {
        if (id.empty()) {
            LogError("COrvelFeatureBase::RemoveUser - invalid GUID parameter.");
            return false;
        }
        std::lock_guard<std::mutex> lock(m_usersMutex);
        if (m_mapUsers.erase(id) == 0) {
            // Every student's leave comes to every feature: routine, and as
            // frequent as a computer makes its sessions come and go.
            orvel::log::Write(orvel::log::Trace, "COrvelFeatureBase::RemoveUser - entity not found.");
            return false;
        }
        // The run goes on while its students are away: one that comes back
        // gets the command again, and the teacher's stop still ends it.
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (!user) {
            LogError("COrvelFeatureBase::RemoveUser - invalid parameter.");
            return false;
        }
        return RemoveUser(user->GetId());
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::ClearUsers()
{
    try {
        std::lock_guard<std::mutex> lock(m_usersMutex);
        m_mapUsers.clear();
        m_setRunMembers.clear();
        m_bSelectionRun = false;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::GetUser(const std::string& id, std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (id.empty()) {
            LogError("COrvelFeatureBase::GetUser - invalid GUID parameter.");
            return false;
        }
        std::lock_guard<std::mutex> lock(m_usersMutex);
        auto found = m_mapUsers.find(id);
        if (found == m_mapUsers.end())
            return false;
        user = found->second;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::GetUsers(UserList& users)
{
    try {
        std::lock_guard<std::mutex> lock(m_usersMutex);
        for (const auto& [id, user] : m_mapUsers)
            users.push_back(user);
        return !users.empty();
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::Run()
{
    return false;
}

bool COrvelFeatureBase::Stop()
{
    return false;
}

int COrvelFeatureBase::GetState() const
{
    return CurrentState();
}

bool COrvelFeatureBase::OnUsersAdded(const UserList&)
{
    return true;
}

bool COrvelFeatureBase::SetupUsers(UserList& users)
{
    RunWatch watch;
    if (!TakeRunUsers(users, watch))
        return false;
    if (watch)
        watch();
    return true;
}

void COrvelFeatureBase::SetRunWatch(RunWatch watch)
{
    std::lock_guard<std::mutex> lock(m_usersMutex);
    m_fnRunWatch = std::move(watch);
}

void COrvelFeatureBase::SetJoinWatch(RunWatch watch)
{
    std::lock_guard<std::mutex> lock(m_usersMutex);
    m_fnJoinWatch = std::move(watch);
}

bool COrvelFeatureBase::TakeRunUsers(UserList& users, RunWatch& watch)
{
    try {
        std::lock_guard<std::mutex> lock(m_usersMutex);
        ChangeState(eFeatureStarting);
        // Any way out but the successful one leaves the feature Stopped.
        CRunAttempt attempt(*this);

        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!LockClassroom(classroom)) {
            LogError("COrvelFeatureBase::SetupUsers - null classroom object.");
            return false;
        }
        UserList candidates;
        if (!classroom->GetUsers(eUserFilterSelected, candidates)) {
            LogError("COrvelFeatureBase::SetupUsers - failed to get classroom users.");
            return false;
        }
        // Everybody only when nobody is selected: selected students who are
        // all disconnected do not widen the run to the whole class.
        const bool selection = !candidates.empty();
        if (!selection)
            classroom->GetUsers(eUserFilterAll, candidates);
        if (candidates.empty()) {
            LogError("COrvelFeatureBase::SetupUsers - no users added to feature.");
            return false;
        }
        UserList added;
        if (!internalAddUsers(candidates, added))
            LogWarning("COrvelFeatureBase::SetupUsers - some users weren't added to feature.");

        users.clear();
        for (const auto& [id, user] : m_mapUsers)
            users.push_back(user);
        if (users.empty()) {
            LogError("COrvelFeatureBase::SetupUsers - no users added to feature.");
            return false;
        }
        m_bSelectionRun = selection;
        m_setRunMembers.clear();
        for (const auto& [id, user] : m_mapUsers)
            m_setRunMembers.insert(id);
        attempt.Keep();
        watch = m_fnRunWatch;
        return true;
    } ORVEL_CATCH_ALL(false)
}

void COrvelFeatureBase::RunForTheWholeClass()
{
    std::lock_guard<std::mutex> lock(m_usersMutex);
    m_bSelectionRun = false;
}

bool COrvelFeatureBase::StartCommand(const std::shared_ptr<IOrvelFeature>& self, const UserList& users)
{
    try {
        if (CurrentState() != eFeatureRunning) {
            LogError("COrvelFeatureBase::StartCommand - feature isn't running.");
            return false;
        }
        std::shared_ptr<ITeacherManager> teacherManager;
        if (!LockTeacherManager(teacherManager)) {
            LogError("COrvelFeatureBase::StartCommand - teacher manager object is invalid.");
            return false;
        }
        return teacherManager->StartCommand(self, users);
    } ORVEL_CATCH_ALL(false)
}

bool COrvelFeatureBase::internalAddUsers(const UserList& users, UserList& added)
{
    bool result = true;
    for (const auto& user : users) {
        if (!user) {
            LogWarning("COrvelFeatureBase::internalAddUsers - invalid object.");
            continue;
        }
        if (!user->IsConnected())
            continue;
        const std::string id = user->GetId();
        if (m_mapUsers.count(id) != 0)
            continue;
        if (m_mapUsers.emplace(id, user).second)
            added.push_back(user);
        else
            result = false;
    }
    return result;
}

bool COrvelFeatureBase::LockTeacherManager(std::shared_ptr<ITeacherManager>& teacherManager) const
{
    teacherManager = m_wpTeacherManager.lock();
    return teacherManager != nullptr;
}

bool COrvelFeatureBase::LockClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) const
{
    classroom = m_wpClassroom.lock();
    return classroom != nullptr;
}

bool COrvelFeatureBase::RunCommand(const char* className, const std::shared_ptr<IOrvelFeature>& self)
{
    if (CurrentState() != eFeatureStopped) {
        LogError(Line(className, "Run", "feature already running."));
        return false;
    }
    std::shared_ptr<ITeacherManager> teacherManager;
    if (!LockTeacherManager(teacherManager)) {
        LogError(Line(className, "Run", "teacher manager object is invalid."));
        return false;
    }
    UserList users;
    if (!SetupUsers(users)) {
        LogError(Line(className, "Run", "setup users failed."));
        return false;
    }
    // Running before the call, so that a student who joins meanwhile waits
    // for the feature mutex and then receives the command as well. A command
    // that did not start leaves the feature Stopped with its users, so that
    // the next Run tries again instead of being refused as running.
    CRunAttempt attempt(*this);
    StartRunning(users);
    if (!teacherManager->StartCommand(self, users))
        return false;
    attempt.Keep();
    return true;
}

void COrvelFeatureBase::StartRunning(UserList& users)
{
    // One step with the users: a student added since they were set up (a
    // join while the run was starting) is started with them, and one added
    // after is started by its own addition.
    std::lock_guard<std::mutex> lock(m_usersMutex);
    ChangeState(eFeatureRunning);
    users.clear();
    for (const auto& [id, user] : m_mapUsers)
        users.push_back(user);
}

bool COrvelFeatureBase::StopCommand(const char* className, const std::shared_ptr<IOrvelFeature>& self)
{
    if (CurrentState() != eFeatureRunning) {
        LogError(Line(className, "Stop", "feature isn't running."));
        return false;
    }
    std::shared_ptr<ITeacherManager> teacherManager;
    if (!LockTeacherManager(teacherManager)) {
        LogError(Line(className, "Stop", "teacher manager object is invalid."));
        return false;
    }
    ChangeState(eFeatureStopped);
    // The users stay: the teacher manager addresses the stop message to them.
    return teacherManager->StopCommand(self);
}
