// The classroom repository kept in files: one XML or JSON file per
// classroom, named by its id, in the classroom folder, or in the global
// folder for a global classroom when one is given. The files are written on
// the thread of the save queue; a save that is waited for takes the
// classroom's state on the caller's thread, a later save when it is written.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "command/repository/ClassroomSaveQueue.h"
#include "command/repository/IOrvelClassroomManager.h"

class IOrvelSerializable;
class IStringSerialization;

class CRepositoryLocalStorageManager : public IOrvelClassroomManager {
public:
    // Writes what waits to be saved.
    ~CRepositoryLocalStorageManager() override;

    // Folders are stored with a trailing "/" so that file names can be
    // appended to them.
    bool InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder, int storageType) override;
    bool ReloadStorage() override;
    bool CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool CreateUser(std::shared_ptr<IOrvelEntityUser>& user) override;
    bool AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    // Waits for the write.
    bool UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool RemoveClassroom(const std::string& id) override;
    bool RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms) override;
    // False when the classroom is not held or has no file to go to. Its
    // state is taken when the write runs; a write that fails (the state
    // cannot be taken or the file not written) is logged and tried again
    // with the classroom's next save, or at a flush.
    bool SaveClassroomLater(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool FlushClassrooms() override;

private:
    // The steps below run with m_mutex held.
    bool ListStorage();
    bool ListFolder(const std::string& folder);
    // `added` tells whether the classroom was not held before.
    bool AddToStorage(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool& added);
    // The write of the held classroom's state, now or when the write runs
    // (see SerializeWhenWritten); empty when there is none.
    CClassroomSaveQueue::Write UpdateStorage(const std::string& id, bool whenWritten = false);
    bool RemoveFromStorage(const std::string& id);
    // The write of the classroom's state now.
    CClassroomSaveQueue::Write Serialize(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool backup);
    // The write of the classroom's state as it is when the write runs, on
    // the save queue's thread, to the file it belongs in now.
    CClassroomSaveQueue::Write SerializeWhenWritten(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    struct SavedFile;
    // Where and how a save of the classroom is written; false, logged, when
    // it cannot be.
    bool PrepareSave(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool backup, SavedFile& file,
                     std::shared_ptr<IOrvelSerializable>& serializable);
    // Without m_mutex: `storageType` is the one taken under it.
    std::shared_ptr<IStringSerialization> SerializeAs(int storageType, IOrvelSerializable& classroom);
    std::shared_ptr<IStringSerialization> SerializeInJSON(IOrvelSerializable& classroom);
    std::shared_ptr<IStringSerialization> SerializeInXML(IOrvelSerializable& classroom);
    bool Deserialize(const std::shared_ptr<IOrvelEntityClassroom>& classroom, const std::string& path);
    bool DeserializeFromJSON(IOrvelSerializable& classroom, const std::string& path);
    bool DeserializeFromXML(IOrvelSerializable& classroom, const std::string& path);
    // Empty for an id that cannot be a file name.
    std::string GetClassroomFilePath(bool global, const std::string& id);
    std::string GetClassroomFolder(bool global);
    std::string GetStorageExtension();

    // Fills `classroom` from the file at `path`, or, when that fails, from
    // its backup; `recovered` tells which.
    bool LoadClassroomFile(const std::string& path, std::shared_ptr<IOrvelEntityClassroom>& classroom, bool& recovered);
    // Runs on the save queue's thread, without m_mutex.
    struct SavedFile {
        std::string strId;
        std::string strPath;
        // The copy in the other folder to delete; empty when there is none.
        std::string strOtherPath;
        bool bBackup = false;
    };
    bool WriteSavedFile(IStringSerialization& storage, const SavedFile& file);
    // Backs the file up (when asked), then replaces it with the storage's text.
    bool WriteClassroomFile(IStringSerialization& storage, const std::string& path, bool backup);
    // The folder that does not hold a classroom of this global flag; empty
    // while there is one folder only.
    std::string GetOtherFolder(bool global);
    // Deletes a copy of the classroom left in the other folder after it
    // changed folders, so that a stale copy cannot win at the next load.
    void RemoveStaleCopy(const std::string& otherPath, const std::string& writtenPath);

    std::mutex m_mutex;
    std::string m_strFolder;
    std::string m_strGlobalFolder;
    std::map<std::string, std::shared_ptr<IOrvelEntityClassroom>> m_mapClassrooms;
    int m_nStorageType = eStorageXml;
    // Classrooms read from their backup because their file did not load:
    // their next save keeps that backup instead of replacing it with the
    // broken file. Under m_recoveredMutex, which the writes take without
    // m_mutex: a caller holding m_mutex may wait for a write.
    std::mutex m_recoveredMutex;
    std::set<std::string> m_setRecoveredIds;
    CClassroomSaveQueue m_saveQueue;
};
