/*
 * Keeps a classroom's plain fields and its users under one mutex. Users are held twice, in
 * m_mapUsers by the id they had when added and in an index by machine id, and adding or removing a
 * user has to change both. Users that leave are reset first, because others may still share the
 * object. The mutex is not recursive, so no method may call another locking method of the class
 * while holding it.
 */
#include "command/repository/OrvelEntityClassroomImpl.h"

#include "command/messages/OrvelStringHelpers.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/RepositoryMachineIdIndex.h"
#include "common/OrvelGuid.h"
#include "platform/log/OrvelLogger.h"

namespace {

// The copy is made before the lock is released, so a getter never hands out a reference to the
// guarded field.
template <typename T>
T Read(std::mutex& mutex, const T& field)
{
    std::lock_guard<std::mutex> lock(mutex);
    return field;
}

// Locks for this one field only: after SetName and before SetDomain, a reader can see the new name
// with the old domain.
template <typename T>
void Write(std::mutex& mutex, T& field, const T& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    field = value;
}

// What leaving the class does to a user that stays known.
void ResetUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    user->SetSelected(false);
    user->SetConnected(false);
    // The session id belongs to the other interface of the object, hence the cast; a user without
    // it just skips this step.
    if (auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user))
        info->SetMCSId(0);
}

bool PassesFilter(const IOrvelEntityUser& user, int filter)
{
    switch (filter) {
    case eUserFilterConnected: return user.IsConnected();
    case eUserFilterNotConnected: return !user.IsConnected();
    case eUserFilterSelected: return user.IsSelected();
    case eUserFilterNotSelected: return !user.IsSelected();
    case eUserFilterPersistent: return user.IsPersistent();
    case eUserFilterNotPersistent: return !user.IsPersistent();
    // Takes eUserFilterAll (0) as well as unknown values such as 99.
    default: return true;
    }
}

// The line break comes first, so a field can be appended to any text; m_bGlobal set to true ends
// up as a new line reading "m_bGlobal: 1" after the bar and tab.
void AppendField(std::string& text, const char* label, const std::string& value)
{
    text += "\n| \t";
    text += label;
    text += ": ";
    text += value;
}

}  // namespace

// The index is made here and its pointer is const, so the other methods use it without a null
// check.
COrvelEntityClassroomImpl::COrvelEntityClassroomImpl()
    : m_strId(COrvelGuid::CreateGuid().ToString()),
      m_spMachineIds(std::make_shared<CRepositoryMachineIdIndex>())
{
}

COrvelEntityClassroomImpl::~COrvelEntityClassroomImpl()
{
    try {
        // Users are shared and can outlive the classroom, so the index has to let go of them here.
        // The catch is needed because an exception leaving a destructor ends the program.
        m_spMachineIds->Clear();
    } ORVEL_CATCH_ALL()
}

std::string COrvelEntityClassroomImpl::GetId() const { return Read(m_mutex, m_strId); }
void COrvelEntityClassroomImpl::SetId(const std::string& id) { Write(m_mutex, m_strId, id); }

bool COrvelEntityClassroomImpl::IsSelected() const
{
    return false;
}

void COrvelEntityClassroomImpl::SetSelected(bool)
{
    orvel::log::Write(orvel::log::Warning, "COrvelEntityClassroomImpl::SetSelected - selection is not allowed.");
}

std::wstring COrvelEntityClassroomImpl::GetName() const { return Read(m_mutex, m_strName); }
void COrvelEntityClassroomImpl::SetName(const std::wstring& name) { Write(m_mutex, m_strName, name); }
std::wstring COrvelEntityClassroomImpl::GetDomain() const { return Read(m_mutex, m_strDomain); }
void COrvelEntityClassroomImpl::SetDomain(const std::wstring& domain) { Write(m_mutex, m_strDomain, domain); }
std::wstring COrvelEntityClassroomImpl::GetDescription() const { return Read(m_mutex, m_strDescription); }
void COrvelEntityClassroomImpl::SetDescription(const std::wstring& description) { Write(m_mutex, m_strDescription, description); }
std::wstring COrvelEntityClassroomImpl::GetPassword() const { return Read(m_mutex, m_strPassword); }
void COrvelEntityClassroomImpl::SetPassword(const std::wstring& password) { Write(m_mutex, m_strPassword, password); }
bool COrvelEntityClassroomImpl::IsGlobal() const { return Read(m_mutex, m_bGlobal); }
void COrvelEntityClassroomImpl::SetGlobal(bool global) { Write(m_mutex, m_bGlobal, global); }
bool COrvelEntityClassroomImpl::IsOpenEnrollment() const { return Read(m_mutex, m_bOpenEnrollment); }
void COrvelEntityClassroomImpl::SetOpenEnrollment(bool openEnrollment) { Write(m_mutex, m_bOpenEnrollment, openEnrollment); }
std::string COrvelEntityClassroomImpl::GetClassroomCode() const { return Read(m_mutex, m_strClassroomCode); }
void COrvelEntityClassroomImpl::SetClassroomCode(const std::string& code) { Write(m_mutex, m_strClassroomCode, code); }
bool COrvelEntityClassroomImpl::IsConnected() const { return Read(m_mutex, m_bConnected); }
void COrvelEntityClassroomImpl::SetConnected(bool connected) { Write(m_mutex, m_bConnected, connected); }

bool COrvelEntityClassroomImpl::AddUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!user) {
            orvel::log::Write(orvel::log::Warning, "COrvelEntityClassroomImpl::AddUser - invalid parameter.");
            return false;
        }
        // Read once, so that the map and the index get the same key.
        const std::string id = user->GetId();
        // On a duplicate id emplace leaves the first user in place, and the index is not touched.
        if (!m_mapUsers.emplace(id, user).second) {
            orvel::log::Write(orvel::log::Warning, "COrvelEntityClassroomImpl::AddUser - user allready added.");
            return false;
        }
        m_spMachineIds->Add(id, user);
        return true;
    } ORVEL_CATCH_ALL(false)
}

// True means that the user has left the class, not that it is gone from the map: a persistent user
// who is not dismissed is still found by GetUser afterwards.
bool COrvelEntityClassroomImpl::RemoveUser(const std::string& id)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id.empty()) {
            orvel::log::Write(orvel::log::Error, "COrvelEntityClassroomImpl::RemoveUser - invalid GUID parameter.");
            return false;
        }
        const auto it = m_mapUsers.find(id);
        if (it == m_mapUsers.end()) {
            orvel::log::Write(orvel::log::Warning, "COrvelEntityClassroomImpl::RemoveUser - user not found.");
            return false;
        }
        // A copy of the pointer, which keeps the user alive when its map entry is erased below.
        const auto user = it->second;
        if (!user) {
            orvel::log::Write(orvel::log::Warning, "COrvelEntityClassroomImpl::RemoveUser - invalid user found.");
            m_mapUsers.erase(it);
            return true;
        }
        // Done before the choice below, so the user ends up reset whether it stays or goes.
        ResetUser(user);
        // A member of the classroom stays, reset, unless the teacher dismissed it.
        if (user->IsDismissed() || !user->IsPersistent()) {
            m_spMachineIds->Remove(user);
            m_mapUsers.erase(it);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

// Only the id of the object counts: the entry found under it is removed, even if it holds a
// different object.
bool COrvelEntityClassroomImpl::RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        if (!user) {
            orvel::log::Write(orvel::log::Error, "COrvelEntityClassroomImpl::RemoveUser - invalid parameter.");
            return false;
        }
        // Without our lock: the overload by id takes it.
        return RemoveUser(user->GetId());
    } ORVEL_CATCH_ALL(false)
}

// Unlike RemoveUser, this also drops persistent users. They are reset first, since holders of the
// pointers keep seeing these objects.
bool COrvelEntityClassroomImpl::RemoveAllUsers()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, user] : m_mapUsers) {
            if (user)
                ResetUser(user);
        }
        m_spMachineIds->Clear();
        m_mapUsers.clear();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelEntityClassroomImpl::RemoveNonPersistentUsers()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_mapUsers.begin(); it != m_mapUsers.end();) {
            // A reference into the map entry, valid only until the erase at the end of the loop
            // body.
            const auto& user = it->second;
            // Persistent users are passed over untouched: they keep their selection, connection
            // and session id, and the dismissed flag is not looked at. An empty pointer does not
            // pass this test and is erased below.
            if (user && user->IsPersistent()) {
                ++it;
                continue;
            }
            if (user) {
                ResetUser(user);
                m_spMachineIds->Remove(user);
            }
            // erase returns the next entry; stepping on from the erased iterator would be
            // undefined.
            it = m_mapUsers.erase(it);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelEntityClassroomImpl::GetUser(const std::string& id, std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id.empty()) {
            orvel::log::Write(orvel::log::Error, "COrvelEntityClassroomImpl::GetUser - invalid GUID parameter.");
            return false;
        }
        const auto it = m_mapUsers.find(id);
        if (it == m_mapUsers.end()) {
            orvel::log::Write(orvel::log::Warning, "COrvelEntityClassroomImpl::GetUser - user not found.");
            return false;
        }
        user = it->second;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelEntityClassroomImpl::GetUsers(int filter, std::list<std::shared_ptr<IOrvelEntityUser>>& users)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock is held for the whole walk, so no user joins or leaves halfway. The list
        // receives the shared objects themselves, not copies, and their flags can change after the
        // filter has passed them.
        for (const auto& [id, user] : m_mapUsers) {
            if (user && PassesFilter(*user, filter))
                users.push_back(user);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool COrvelEntityClassroomImpl::GetUsersByMachineId(const std::string& machineId,
                                                    std::list<std::shared_ptr<IOrvelEntityUser>>& users)
{
    try {
        // Asks the index alone, without taking m_mutex; the pointer is const after construction,
        // so reading it needs no lock.
        m_spMachineIds->Find(machineId, users);
        return true;
    } ORVEL_CATCH_ALL(false)
}

std::size_t COrvelEntityClassroomImpl::GetUserCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Includes persistent users who have left, because RemoveUser keeps them in the map.
    return m_mapUsers.size();
}

void COrvelEntityClassroomImpl::DumpFields(std::string& text) const
{
    // The fields are read directly from here on: the getters would lock m_mutex a second time and
    // hang.
    std::lock_guard<std::mutex> lock(m_mutex);
    AppendField(text, "m_strId", m_strId);
    AppendField(text, "m_strName", orvel::WideToNarrow(m_strName));
    AppendField(text, "m_strDomain", orvel::WideToNarrow(m_strDomain));
    AppendField(text, "m_strDescription", orvel::WideToNarrow(m_strDescription));
    // Only whether a password is set goes into the text, never the password, as the text is meant
    // for diagnostics.
    AppendField(text, "Password", m_strPassword.empty() ? "NO" : "YES");
    AppendField(text, "m_bGlobal", m_bGlobal ? "1" : "0");
    AppendField(text, "m_bOpenEnrollment", m_bOpenEnrollment ? "1" : "0");
    AppendField(text, "m_bConnected", m_bConnected ? "1" : "0");
}
