/*
 * Keeps the classrooms of a local and an optional global folder in a map by id and each of them in
 * a file of its own. InitializeStorage sets the folders and the type that the other methods build
 * paths from, then loads the files. The methods that use the map take m_mutex, and the helpers
 * they call expect it held. A save has two steps: under the lock a Write is built and posted to
 * m_saveQueue, and the queue runs it without m_mutex. Such a write shares only m_setRecoveredIds
 * with the rest, under m_recoveredMutex.
 */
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
    // "data" becomes "data/", so that adding an id and an extension gives "data/42.xml"; a text
    // that already ends in a separator is kept.
    if (!utf8.empty() && utf8.back() != '/')
        utf8.push_back('/');
    return utf8;
}

// The folder itself, for the file system: "dir/" names nothing when "dir"
// is a file.
std::string WithoutSeparator(const std::string& folder)
{
    // "data/" gives "data"; the size test keeps "/" whole, as cutting it would leave an empty
    // path.
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, "CRepositoryLocalStorageManager::" + text);
}

}  // namespace

CRepositoryLocalStorageManager::~CRepositoryLocalStorageManager()
{
    try {
        // The posted writes hold this and use m_recoveredMutex and m_setRecoveredIds, so the queue
        // is stopped while the members still exist.
        m_saveQueue.Stop();
    } ORVEL_CATCH_ALL()
}

bool CRepositoryLocalStorageManager::InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder,
                                                       int storageType)
{
    try {
        // The files are written under the folders and type they were taken for.
        m_saveQueue.Flush();
        // Locked only after the flush, so that waiting for the disk holds up no reader of the map.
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
        // Comes last, as the listing takes the folders and the extension from the fields set
        // above.
        return ListStorage();
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::ReloadStorage()
{
    try {
        // A file read now holds what was saved before.
        m_saveQueue.Flush();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only adds: a classroom already held keeps its object and its state, so pointers handed
        // out earlier still name the held classroom, and one whose file has gone stays in the map.
        return ListStorage();
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        // Takes no lock, because LoadClassroomFile calls this while m_mutex is held. The new
        // object is in no map and has no file until AddClassroom.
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
        CClassroomSaveQueue::Ticket ticket;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!classroom) {
                Log(orvel::log::Error, "AddClassroom - invalid parameter type.");
                return false;
            }
            bool added = false;
            if (!AddToStorage(classroom, added))
                return false;
            // The id was held already: a success without a write. Changes to a held classroom are
            // saved by UpdateClassroom.
            if (!added)
                return true;
            // The state is taken here, under the lock. No backup is asked for, as the classroom is
            // new to the map.
            auto write = Serialize(classroom, false);
            if (!write)
                return false;
            // Posted before the lock goes, so the writes of one classroom are queued in the order
            // in which their states were taken.
            ticket = m_saveQueue.PostForResult(classroom->GetId(), std::move(write));
        }
        // Waited for without the lock: the writes of other classrooms before
        // it hold up no reader.
        return m_saveQueue.Await(ticket);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        CClassroomSaveQueue::Ticket ticket;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!classroom) {
                Log(orvel::log::Error, "UpdateClassroom - invalid parameter type.");
                return false;
            }
            // The id alone picks what is saved: the object held in the map is written, even if the
            // caller passes another object with the same id.
            auto write = UpdateStorage(classroom->GetId());
            if (!write)
                return false;
            ticket = m_saveQueue.PostForResult(classroom->GetId(), std::move(write));
        }
        return m_saveQueue.Await(ticket);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::SaveClassroomLater(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!classroom) {
            Log(orvel::log::Error, "UpdateClassroom - invalid parameter type.");
            return false;
        }
        // Only where and how it is written is taken here. The state itself is
        // taken when the write runs, on the save queue's thread: the thread
        // of a running class never walks the classroom to save it, and a
        // classroom saved again and again while its write waits is taken
        // once, at its newest. A write taken later carries a state at least
        // as new as the one each post asked for, and the writes of one
        // classroom still run one at a time in the order of their posts.
        auto write = UpdateStorage(classroom->GetId(), true);
        if (!write)
            return false;
        m_saveQueue.Post(classroom->GetId(), std::move(write));
        // True says that the write was posted, not that the file is written.
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::FlushClassrooms()
{
    try {
        // Called without m_mutex, so other threads can use the map during the flush.
        return m_saveQueue.Flush();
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
        // Both overloads end here by id, so the object passed in need not be the one in the map.
        return RemoveFromStorage(classroom->GetId());
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>&)
{
    // This manager names no connected classroom; the caller's pointer is left as it was.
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
        // The held object itself, not a copy: what the caller changes in it is what the next
        // UpdateClassroom writes. On the failure paths above the caller's pointer is untouched.
        classroom = it->second;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Appends to the vector, so what the caller had in it stays. The pointers can be followed
        // without a test because AddToStorage takes no null.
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
        // The local folder is read first, and AddToStorage keeps the first object of an id. If
        // "42" lies in both folders, the local file wins. A failure here fails the listing, while
        // one in the global folder does not.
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
        // Only files with the extension of the present type are listed: under eStorageJson a
        // "42.xml" is passed over.
        if (!ListStorageFiles(folder, GetStorageExtension(), paths))
            return false;
        for (const std::string& path : paths) {
            std::shared_ptr<IOrvelEntityClassroom> classroom;
            bool recovered = false;
            // One file that cannot be loaded does not keep the others from being read.
            if (!LoadClassroomFile(path, classroom, recovered))
                continue;
            bool added = false;
            if (!AddToStorage(classroom, added)) {
                Log(orvel::log::Warning, "ListStorage - failed to add class " + orvel::WideToNarrow(classroom->GetName()) +
                                             " to storage");
                continue;
            }
            // Both are needed: if the id was held already, the recovered object is dropped, and
            // the held one must not be marked for it.
            if (recovered && added) {
                // Taken inside m_mutex. The writes on the queue take m_recoveredMutex alone, so
                // the two locks are not taken in opposite orders.
                std::lock_guard<std::mutex> recoveredLock(m_recoveredMutex);
                m_setRecoveredIds.insert(classroom->GetId());
            }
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
        // False also for a readable file that lacks a required key: one without
        // "classroom.description" goes on to the backup below.
        if (Deserialize(classroom, path))
            return true;
        Log(orvel::log::Warning, "ListStorage - failed to deserialize class from " + path);

        // A file cut short or spoilt by hand still has the previous version
        // in its backup; a fresh object, as the failed load may have applied
        // part of the file.
        const std::string backup = path + ".bak";
        std::shared_ptr<IOrvelEntityClassroom> fromBackup;
        // Read from left to right: no object is made without a backup file, and classroom is
        // replaced only after the backup has loaded completely.
        if (!PathExists(backup) || !CreateClassroom(fromBackup) || !Deserialize(fromBackup, backup))
            return false;
        Log(orvel::log::Warning, "ListStorage - recovered class from backup " + backup);
        classroom = fromBackup;
        // Leads ListFolder to mark the id, so that the first save does not copy the spoilt file
        // over the good backup.
        recovered = true;
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::AddToStorage(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool& added)
{
    try {
        // Reset first, so that each early return below reports nothing added.
        added = false;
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
            // No failure, but added stays false: AddClassroom then skips the write and ListFolder
            // the recovered mark.
            return true;
        }
        m_mapClassrooms.emplace(id, classroom);
        added = true;
        return true;
    } ORVEL_CATCH_ALL(false)
}

// Finds the held classroom and builds its write. An empty Write means failure, which is why the
// callers test it before posting. With whenWritten the state is taken when the queue runs the
// write, otherwise now, under the caller's lock.
CClassroomSaveQueue::Write CRepositoryLocalStorageManager::UpdateStorage(const std::string& id, bool whenWritten)
{
    try {
        if (id.empty()) {
            Log(orvel::log::Error, "UpdateStorage - invalid GUID parameter.");
            return {};
        }
        const auto it = m_mapClassrooms.find(id);
        if (it == m_mapClassrooms.end()) {
            Log(orvel::log::Warning, "UpdateStorage - classroom not found.");
            return {};
        }
        return whenWritten ? SerializeWhenWritten(it->second) : Serialize(it->second, true);
    } ORVEL_CATCH_ALL({})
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
        // A save still to come would bring the file back.
        m_saveQueue.Cancel(id);
        const bool global = it->second->IsGlobal();
        // The path is built from the object's own id, as in PrepareSave, so that removal and save
        // name the same file.
        const std::string heldId = it->second->GetId();
        const std::string path = GetClassroomFilePath(global, heldId);
        // The backup goes only after the file is gone; otherwise the order would leave a file
        // without its backup.
        bool result = !path.empty() && RemoveFile(path) && RemoveBackup(path);
        // A copy may sit in the other folder, left from before the classroom's
        // global flag changed; both folders are read at start.
        const std::string other = GetOtherFolder(global);
        if (!path.empty() && !other.empty()) {
            const std::string otherPath = other + heldId + GetStorageExtension();
            // The removals stand left of && result, so the second folder is cleared even when the
            // first gave false.
            result = RemoveFile(otherPath) && RemoveBackup(otherPath) && result;
        }
        // A removal that throws leaves before this line, and the classroom stays in the map. After
        // the erase the iterator is no longer valid, so the flag and the id were read above.
        m_mapClassrooms.erase(it);
        std::lock_guard<std::mutex> recoveredLock(m_recoveredMutex);
        // Without this, a later classroom under the same id would have its first backup skipped.
        m_setRecoveredIds.erase(id);
        return result;
    } ORVEL_CATCH_ALL(false)
}

// Builds a write that carries a finished picture of the classroom: the caller holds m_mutex while
// Save fills the storage, and changes made afterwards wait for the next save.
CClassroomSaveQueue::Write CRepositoryLocalStorageManager::Serialize(
    const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool backup)
{
    try {
        SavedFile file;
        std::shared_ptr<IOrvelSerializable> serializable;
        if (!PrepareSave(classroom, backup, file, serializable))
            return {};
        const auto storage = SerializeAs(m_nStorageType, *serializable);
        if (!storage)
            return {};
        // Storage and file are captured by value, so the write keeps its paths even if the folders
        // or the type change before it runs.
        return [this, storage, file] { return WriteSavedFile(*storage, file); };
    } ORVEL_CATCH_ALL({})
}

CClassroomSaveQueue::Write CRepositoryLocalStorageManager::SerializeWhenWritten(
    const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        SavedFile file;
        std::shared_ptr<IOrvelSerializable> serializable;
        // The backup is asked for, as this is used for classrooms already in the map, which may
        // have a file to keep.
        if (!PrepareSave(classroom, true, file, serializable))
            return {};
        // The form of the storage the save was asked under, as its paths.
        const int storageType = m_nStorageType;
        // The shared pointer keeps the classroom alive until the write has run, even if it leaves
        // the map before. Nothing here reads m_nStorageType or the folders, as the write runs
        // without m_mutex.
        return [this, serializable, storageType, file] {
            const auto storage = SerializeAs(storageType, *serializable);
            return storage && WriteSavedFile(*storage, file);
        };
    } ORVEL_CATCH_ALL({})
}

bool CRepositoryLocalStorageManager::PrepareSave(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool backup,
                                                 SavedFile& file, std::shared_ptr<IOrvelSerializable>& serializable)
{
    // Read once, so that the path and the other folder go by the same value even if the flag
    // changes meanwhile.
    const bool global = classroom->IsGlobal();
    file.strId = classroom->GetId();
    file.strPath = GetClassroomFilePath(global, file.strId);
    if (file.strPath.empty())
        return false;
    serializable = std::dynamic_pointer_cast<IOrvelSerializable>(classroom);
    if (!serializable) {
        Log(orvel::log::Error, "Serialize - object is not serializable.");
        return false;
    }
    // Settled here, before a write is posted, so that SerializeAs can take everything but JSON as
    // XML.
    if (m_nStorageType != eStorageXml && m_nStorageType != eStorageJson) {
        Log(orvel::log::Error, "Serialize - can't handle specified storage type.");
        return false;
    }
    // With folders "l/" and "g/", a global classroom "42" in JSON gets the path "g/42.json" and
    // the other path "l/42.json". The other path stays empty when there is no second folder.
    const std::string other = GetOtherFolder(global);
    if (!other.empty())
        file.strOtherPath = other + file.strId + GetStorageExtension();
    file.bBackup = backup;
    return true;
}

std::shared_ptr<IStringSerialization> CRepositoryLocalStorageManager::SerializeAs(int storageType,
                                                                                   IOrvelSerializable& classroom)
{
    return storageType == eStorageJson ? SerializeInJSON(classroom) : SerializeInXML(classroom);
}

std::shared_ptr<IStringSerialization> CRepositoryLocalStorageManager::SerializeInJSON(IOrvelSerializable& classroom)
{
    try {
        // One object serves twice: Save puts the keys into it, and later WriteClassroomFile has it
        // write itself to the file.
        const auto storage = std::make_shared<COrvelJsonStorage>();
        if (!classroom.Save(storage)) {
            Log(orvel::log::Error, "Serialize - failed to save the classroom; its file is left as it was.");
            return nullptr;
        }
        return storage;
    } ORVEL_CATCH_ALL(nullptr)
}

std::shared_ptr<IStringSerialization> CRepositoryLocalStorageManager::SerializeInXML(IOrvelSerializable& classroom)
{
    try {
        const auto storage = std::make_shared<COrvelXmlStorage>();
        // A null result gives an empty Write or a false one, so a classroom saved in part does not
        // replace a complete file.
        if (!classroom.Save(storage)) {
            Log(orvel::log::Error, "Serialize - failed to save the classroom; its file is left as it was.");
            return nullptr;
        }
        return storage;
    } ORVEL_CATCH_ALL(nullptr)
}

// Does the disk work of one save in a fixed order: test the recovered mark, write, clear the mark,
// remove the stale copy. Each later step relies on the new file being in place.
bool CRepositoryLocalStorageManager::WriteSavedFile(IStringSerialization& storage, const SavedFile& file)
{
    try {
        bool backup = file.bBackup;
        {
            // The file on disk did not load, its backup did: keep that backup.
            std::lock_guard<std::mutex> recoveredLock(m_recoveredMutex);
            if (m_setRecoveredIds.count(file.strId) != 0)
                backup = false;
        }
        // On failure the mark stays, so the next attempt spares the good backup as well.
        if (!WriteClassroomFile(storage, file.strPath, backup))
            return false;
        {
            std::lock_guard<std::mutex> recoveredLock(m_recoveredMutex);
            // The file on disk is good again, so from the next save on it may be copied to the
            // backup.
            m_setRecoveredIds.erase(file.strId);
        }
        // Only after the write: removed earlier, the copy could be the last one left if the write
        // then failed.
        RemoveStaleCopy(file.strOtherPath, file.strPath);
        return true;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::WriteClassroomFile(IStringSerialization& storage, const std::string& path, bool backup)
{
    try {
        // The copy has to come before the replacement, after which the old content is gone: with
        // version 2 on disk and 3 to write, the backup gets 2 and the file 3. A failed backup is
        // logged and does not stop the save.
        if (backup && !BackupFile(path))
            Log(orvel::log::Warning, "Serialize - failed to make a backup of the storage.");
        // SaveToFile gets the temporary path; when it reports false the temporary file is removed
        // and path keeps its old content.
        return ReplaceFile(path, [&storage](const std::string& temporary) { return storage.SaveToFile(temporary); });
    } ORVEL_CATCH_ALL(false)
}

void CRepositoryLocalStorageManager::RemoveStaleCopy(const std::string& otherPath, const std::string& writtenPath)
{
    try {
        if (otherPath.empty())
            return;
        // The paths are compared on disk once more, as two texts can name one file, for instance
        // through a linked folder, and removing it would delete what was just written. A copy that
        // does not exist counts as removed.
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
        // The present type decides how the file is read, as it decided through the extension which
        // files were listed. The backup of a file is read in the same format.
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
        // A file that cannot be read and, below, a record without its required keys both come back
        // as false, which sends LoadClassroomFile to the backup.
        if (!storage->LoadFromFile(path))
            return false;
        return classroom.Load(storage);
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryLocalStorageManager::DeserializeFromXML(IOrvelSerializable& classroom, const std::string& path)
{
    try {
        const auto storage = std::make_shared<COrvelXmlStorage>();
        // Load is not called on a storage that failed to read, so the classroom is untouched in
        // this case.
        if (!storage->LoadFromFile(path))
            return false;
        return classroom.Load(storage);
    } ORVEL_CATCH_ALL(false)
}

// Gives folder, id and extension as one text, or an empty one for an id that must not become a
// file name; PrepareSave and RemoveFromStorage test for that. AddToStorage checked the id when the
// classroom came in, but SetId can have changed it since.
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

// Serves the listing as well as the paths, so files are written under the extension they are
// looked for. Other types give an empty text; PrepareSave and Deserialize refuse them.
std::string CRepositoryLocalStorageManager::GetStorageExtension()
{
    switch (m_nStorageType) {
    case eStorageXml: return ".xml";
    case eStorageJson: return ".json";
    default: return std::string();
    }
}

// Names the folder a classroom would be in if its global flag were the other way round, which is
// where a stale copy can lie. With "l/" and "g/", true gives "l/" and false gives "g/".
std::string CRepositoryLocalStorageManager::GetOtherFolder(bool global)
{
    try {
        if (m_strGlobalFolder.empty())
            return std::string();
        // GetClassroomFolder returns by value; binding the result to a const reference keeps it
        // alive to the end of the block.
        const std::string& folder = GetClassroomFolder(global);
        const std::string& other = global ? m_strFolder : m_strGlobalFolder;
        // Empty when both texts name one folder: otherwise the classroom's own file would count as
        // its stale copy.
        return IsSamePath(folder, other) ? std::string() : other;
    } ORVEL_CATCH_ALL(std::string())
}
