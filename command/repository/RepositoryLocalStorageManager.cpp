#include "command/repository/RepositoryLocalStorageManager.h"

#include <list>

#include "command/messages/OrvelJsonStorage.h"
#include "command/messages/OrvelStringHelpers.h"
#include "command/messages/OrvelXmlStorage.h"
#include "command/repository/IOrvelSerializable.h"
#include "command/repository/RepositoryClassroomFilter.h"
#include "command/repository/RepositoryClassroomLocal.h"
#include "command/repository/RepositoryFileOperations.h"
#include "command/repository/RepositoryRecordChecks.h"
#include "command/repository/RepositoryUserLocal.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::repository;

namespace {

// File names are appended to the folder text, so it has to end in a
// separator; an empty folder stays empty (relative to the working folder).
std::string AsFolder(const std::wstring& folder)
{
    std::string utf8 = orvel::WideToUtf8(folder);
    if (!utf8.empty() && utf8.back() != '/')
        utf8.push_back('/');
    return utf8;
}

// The folder itself, for the file system: "dir/" names nothing when "dir"
// is a file.
std::string WithoutSeparator(const std::string& folder)
{
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, "CRepositoryLocalStorageManager::" + text);
}

}  // namespace

bool CRepositoryLocalStorageManager::InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder,
                                                       int storageType)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (folder.empty() && globalFolder.empty()) {
            Log(orvel::log::Error, "InitializeStorage - invalid parameters.");
            return false;
        }
        m_strFolder = AsFolder(folder);
        const std::string folderPath = WithoutSeparator(m_strFolder);
        if (!PathExists(folderPath) && !CreateFolder(folderPath))
            Log(orvel::log::Error, "InitializeStorage could not create local storage folder.");
        // The global folder is never made: it is a shared place that someone
        // else provides.
        m_strGlobalFolder = AsFolder(globalFolder);
        m_nStorageType = storageType;
        return ListStorage();
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::ReloadStorage()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ListStorage();
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        classroom = std::make_shared<CRepositoryClassroomLocal>();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::CreateUser(std::shared_ptr<IOrvelEntityUser>& user)
{
    try {
        user = std::make_shared<CRepositoryUserLocal>();
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!classroom) {
            Log(orvel::log::Error, "AddClassroom - invalid parameter type.");
            return false;
        }
        return AddToStorage(classroom, true);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!classroom) {
            Log(orvel::log::Error, "UpdateClassroom - invalid parameter type.");
            return false;
        }
        return UpdateStorage(classroom->GetId());
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::RemoveClassroom(const std::string& id)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        return RemoveFromStorage(id);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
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

bool CRepositoryLocalStorageManager::GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>&)
{
    return false;
}

bool CRepositoryLocalStorageManager::GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id.empty()) {
            Log(orvel::log::Error, "GetClassroom - invalid GUID parameter.");
            return false;
        }
        const auto it = m_mapClassrooms.find(id);
        if (it == m_mapClassrooms.end()) {
            Log(orvel::log::Warning, "GetClassroom - class with ID " + id + " was not found.");
            return false;
        }
        classroom = it->second;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, classroom] : m_mapClassrooms) {
            if (PassesClassroomFilter(*classroom, filter))
                classrooms.push_back(classroom);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::ListStorage()
{
    try {
        if (!ListFolder(m_strFolder)) {
            Log(orvel::log::Error, "ListStorage - failed to list storage.");
            return false;
        }
        // Global classrooms are written to the global folder, so they are read
        // from there too. It may be missing: nothing else creates it.
        if (!m_strGlobalFolder.empty() && !IsSamePath(m_strGlobalFolder, m_strFolder))
            ListFolder(m_strGlobalFolder);
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::ListFolder(const std::string& folder)
{
    try {
        std::list<std::string> paths;
        if (!ListStorageFiles(folder, GetStorageExtension(), paths))
            return false;
        for (const std::string& path : paths) {
            std::shared_ptr<IOrvelEntityClassroom> classroom;
            bool recovered = false;
            if (!LoadClassroomFile(path, classroom, recovered))
                continue;
            if (!AddToStorage(classroom, false)) {
                Log(orvel::log::Warning, "ListStorage - failed to add class " + orvel::WideToNarrow(classroom->GetName()) +
                                             " to storage");
                continue;
            }
            const auto held = m_mapClassrooms.find(classroom->GetId());
            if (recovered && held != m_mapClassrooms.end() && held->second == classroom)
                m_setRecoveredIds.insert(held->first);
        }
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::LoadClassroomFile(const std::string& path,
                                                       std::shared_ptr<IOrvelEntityClassroom>& classroom, bool& recovered)
{
    try {
        if (!CreateClassroom(classroom))
            return false;
        if (Deserialize(classroom, path))
            return true;
        Log(orvel::log::Warning, "ListStorage - failed to deserialize class from " + path);

        // A file cut short or spoilt by hand still has the previous version
        // in its backup; a fresh object, as the failed load may have applied
        // part of the file.
        const std::string backup = path + ".bak";
        std::shared_ptr<IOrvelEntityClassroom> fromBackup;
        if (!PathExists(backup) || !CreateClassroom(fromBackup) || !Deserialize(fromBackup, backup))
            return false;
        Log(orvel::log::Warning, "ListStorage - recovered class from backup " + backup);
        classroom = fromBackup;
        recovered = true;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::AddToStorage(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool save)
{
    try {
        if (!classroom) {
            Log(orvel::log::Warning, "AddToStorage - null parameter.");
            return false;
        }
        const std::string id = classroom->GetId();
        // The id becomes a file name; one from a file or a caller that could
        // point elsewhere is never held.
        if (!IsSafeEntityId(id)) {
            Log(orvel::log::Error, "AddToStorage - invalid classroom id.");
            return false;
        }
        if (m_mapClassrooms.count(id) != 0) {
            Log(orvel::log::Trace, "AddToStorage - classroom allready added.");
            return true;
        }
        m_mapClassrooms.emplace(id, classroom);
        if (!save)
            return true;
        return Serialize(classroom, false);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::UpdateStorage(const std::string& id)
{
    try {
        if (id.empty()) {
            Log(orvel::log::Error, "UpdateStorage - invalid GUID parameter.");
            return false;
        }
        const auto it = m_mapClassrooms.find(id);
        if (it == m_mapClassrooms.end()) {
            Log(orvel::log::Warning, "UpdateStorage - classroom not found.");
            return false;
        }
        return Serialize(it->second, true);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::RemoveFromStorage(const std::string& id)
{
    try {
        if (id.empty()) {
            Log(orvel::log::Error, "RemoveFromStorage - invalid GUID parameter.");
            return false;
        }
        const auto it = m_mapClassrooms.find(id);
        if (it == m_mapClassrooms.end()) {
            Log(orvel::log::Warning, "RemoveFromStorage - classroom not found.");
            return false;
        }
        const bool global = it->second->IsGlobal();
        const std::string heldId = it->second->GetId();
        const std::string path = GetClassroomFilePath(global, heldId);
        bool result = !path.empty() && RemoveFile(path) && RemoveBackup(path);
        // A copy may sit in the other folder, left from before the classroom's
        // global flag changed; both folders are read at start.
        const std::string other = GetOtherFolder(global);
        if (!path.empty() && !other.empty()) {
            const std::string otherPath = other + heldId + GetStorageExtension();
            result = RemoveFile(otherPath) && RemoveBackup(otherPath) && result;
        }
        m_mapClassrooms.erase(it);
        m_setRecoveredIds.erase(id);
        return result;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::Serialize(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool backup)
{
    try {
        const bool global = classroom->IsGlobal();
        const std::string id = classroom->GetId();
        const std::string path = GetClassroomFilePath(global, id);
        if (path.empty())
            return false;
        const auto serializable = std::dynamic_pointer_cast<IOrvelSerializable>(classroom);
        if (!serializable) {
            Log(orvel::log::Error, "Serialize - object is not serializable.");
            return false;
        }
        // The file on disk did not load, its backup did: keep that backup.
        if (m_setRecoveredIds.count(id) != 0)
            backup = false;
        bool result = false;
        switch (m_nStorageType) {
        case eStorageXml: result = SerializeInXML(*serializable, path, backup); break;
        case eStorageJson: result = SerializeInJSON(*serializable, path, backup); break;
        default:
            Log(orvel::log::Error, "Serialize - can't handle specified storage type.");
            return false;
        }
        if (result) {
            m_setRecoveredIds.erase(id);
            RemoveStaleCopy(global, id, path);
        }
        return result;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::SerializeInJSON(IOrvelSerializable& classroom, const std::string& path, bool backup)
{
    try {
        const auto storage = std::make_shared<COrvelJsonStorage>();
        if (!classroom.Save(storage)) {
            Log(orvel::log::Error, "Serialize - failed to save the classroom; its file is left as it was.");
            return false;
        }
        return WriteClassroomFile(*storage, path, backup);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::SerializeInXML(IOrvelSerializable& classroom, const std::string& path, bool backup)
{
    try {
        const auto storage = std::make_shared<COrvelXmlStorage>();
        if (!classroom.Save(storage)) {
            Log(orvel::log::Error, "Serialize - failed to save the classroom; its file is left as it was.");
            return false;
        }
        return WriteClassroomFile(*storage, path, backup);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::WriteClassroomFile(IStringSerialization& storage, const std::string& path, bool backup)
{
    try {
        if (backup && !BackupFile(path))
            Log(orvel::log::Warning, "Serialize - failed to make a backup of the storage.");
        return ReplaceFile(path, [&storage](const std::string& temporary) { return storage.SaveToFile(temporary); });
    } ORVEL_CATCH_ALL(false)
}

void CRepositoryLocalStorageManager::RemoveStaleCopy(bool global, const std::string& id, const std::string& writtenPath)
{
    try {
        const std::string other = GetOtherFolder(global);
        if (other.empty())
            return;
        const std::string otherPath = other + id + GetStorageExtension();
        if (!IsSamePath(otherPath, writtenPath) && !RemoveFile(otherPath))
            Log(orvel::log::Warning, "Serialize - failed to remove the copy in the former folder.");
    } ORVEL_CATCH_ALL()
}

bool CRepositoryLocalStorageManager::Deserialize(const std::shared_ptr<IOrvelEntityClassroom>& classroom,
                                                 const std::string& path)
{
    try {
        const auto serializable = std::dynamic_pointer_cast<IOrvelSerializable>(classroom);
        if (!serializable) {
            Log(orvel::log::Error, "Deserialize - object is not serializable.");
            return false;
        }
        switch (m_nStorageType) {
        case eStorageXml: return DeserializeFromXML(*serializable, path);
        case eStorageJson: return DeserializeFromJSON(*serializable, path);
        default:
            Log(orvel::log::Error, "Deserialize - can't handle specified storage type.");
            return false;
        }
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::DeserializeFromJSON(IOrvelSerializable& classroom, const std::string& path)
{
    try {
        const auto storage = std::make_shared<COrvelJsonStorage>();
        if (!storage->LoadFromFile(path))
            return false;
        return classroom.Load(storage);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::DeserializeFromXML(IOrvelSerializable& classroom, const std::string& path)
{
    try {
        const auto storage = std::make_shared<COrvelXmlStorage>();
        if (!storage->LoadFromFile(path))
            return false;
        return classroom.Load(storage);
    } ORVEL_CATCH_ALL(false)
}

std::string CRepositoryLocalStorageManager::GetClassroomFilePath(bool global, const std::string& id)
{
    try {
        if (!IsSafeEntityId(id)) {
            Log(orvel::log::Error, "GetClassroomFilePath - invalid classroom id.");
            return std::string();
        }
        return GetClassroomFolder(global) + id + GetStorageExtension();
    } ORVEL_CATCH_ALL(std::string())
}

std::string CRepositoryLocalStorageManager::GetClassroomFolder(bool global)
{
    try {
        // Without a global folder a global classroom stays with the others,
        // where the load finds it.
        return global && !m_strGlobalFolder.empty() ? m_strGlobalFolder : m_strFolder;
    } ORVEL_CATCH_ALL(std::string())
}

std::string CRepositoryLocalStorageManager::GetStorageExtension()
{
    switch (m_nStorageType) {
    case eStorageXml: return ".xml";
    case eStorageJson: return ".json";
    default: return std::string();
    }
}

std::string CRepositoryLocalStorageManager::GetOtherFolder(bool global)
{
    try {
        if (m_strGlobalFolder.empty())
            return std::string();
        const std::string& folder = GetClassroomFolder(global);
        const std::string& other = global ? m_strFolder : m_strGlobalFolder;
        return IsSamePath(folder, other) ? std::string() : other;
    } ORVEL_CATCH_ALL(std::string())
}
