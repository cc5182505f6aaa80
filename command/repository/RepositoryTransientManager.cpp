/*
 * Holds classrooms in a map from id to shared entity, with one mutex around each access to the
 * map. Public methods take the lock, and adding and removing then go through two private helpers
 * that rely on it being held. Creating an entity does not store it: the caller fills it in and
 * passes a classroom to AddClassroom. Lookups hand out the same objects the map holds, so a change
 * made through one pointer is seen by every other holder.
 */
#include "command/repository/RepositoryTransientManager.h"

#include "command/repository/RepositoryClassroomFilter.h"
#include "command/repository/RepositoryClassroomTransient.h"
#include "command/repository/RepositoryUserTransient.h"
#include "platform/log/OrvelLogger.h"

namespace {

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, "CRepositoryTransientManager::" + text);
}

}  // namespace

bool CRepositoryTransientManager::InitializeStorage(const std::wstring&, const std::wstring&, int)
{
    return false;
}

bool CRepositoryTransientManager::ReloadStorage()
{
    return false;
}

// The new classroom is not in the map yet, which is why no lock is taken here.
bool CRepositoryTransientManager::CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        classroom = std::make_shared<CRepositoryClassroomTransient>();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::CreateUser(std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        user = std::make_shared<CRepositoryUserTransient>();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!classroom) {
            Log(orvel::log::Error, "AddClassroom - invalid parameter type.");
            return false;
        }
        // The helper must not lock again: std::mutex is not recursive, and this thread already
        // owns it.
        return AddToStorage(classroom);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>&)
{
    return false;
}

bool CRepositoryTransientManager::RemoveClassroom(const std::string& id)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        return RemoveFromStorage(id);
    } ORVEL_CATCH_ALL(false)
}

// Removal goes by the id alone, so a different object with the same id removes the held one as
// well.
bool CRepositoryTransientManager::RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!classroom) {
            Log(orvel::log::Error, "RemoveClassroom - invalid parameter.");
            return false;
        }
        return RemoveFromStorage(classroom->GetId());
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        // std::map iterates in ascending key order, which settles the choice when several are
        // connected: with "A" idle and "B" and "C" connected, "B" is returned. When none is
        // connected, the caller's pointer stays as it was.
        for (const auto& [id, held] : m_mapClassrooms) {
            if (held->IsConnected()) {
                classroom = held;
                return true;
            }
        }
        return false;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id.empty()) {
            Log(orvel::log::Error, "GetClassroom - invalid GUID parameter.");
            return false;
        }
        const auto it = m_mapClassrooms.find(id);
        // A miss leaves the caller's pointer unchanged, so the return value must be tested before
        // it is used.
        if (it == m_mapClassrooms.end())
            return false;
        classroom = it->second;
        return true;
    } ORVEL_CATCH_ALL(false)
}

// Matches are appended in id order and the vector is not cleared first, so entries passed in stay
// in front. The answer is true even when no classroom passes the filter.
bool CRepositoryTransientManager::GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, classroom] : m_mapClassrooms) {
            if (orvel::repository::PassesClassroomFilter(*classroom, filter))
                classrooms.push_back(classroom);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::AddToStorage(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        if (!classroom) {
            Log(orvel::log::Warning, "AddToStorage - null parameter.");
            return false;
        }
        // The key is the id at this moment; a later change of the entity's id would not move its
        // entry. emplace keeps an existing entry, so for a second object with the same id the
        // first one stays in the map and the answer is still true.
        if (!m_mapClassrooms.emplace(classroom->GetId(), classroom).second)
            Log(orvel::log::Trace, "AddToStorage - classroom allready added.");
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryTransientManager::RemoveFromStorage(const std::string& id)
{
    try {
        if (id.empty()) {
            Log(orvel::log::Error, "RemoveFromStorage - invalid GUID parameter.");
            return false;
        }
        // Ids are unique in the map, so erase returns 0 or 1. Erasing drops only the map's share
        // of the object: it lives on while another holder has it.
        if (m_mapClassrooms.erase(id) == 0) {
            Log(orvel::log::Warning, "RemoveFromStorage - classroom not found.");
            return false;
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}
