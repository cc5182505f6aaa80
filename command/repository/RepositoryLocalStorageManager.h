// The classroom repository kept in files: one XML or JSON file per
// classroom, named by its id, in the classroom folder, or in the global
// folder for a global classroom when one is given.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "command/repository/IOrvelClassroomManager.h"

class IOrvelSerializable;
class IStringSerialization;

class CRepositoryLocalStorageManager : public IOrvelClassroomManager {
public:
    // Folders are stored with a trailing "/" so that file names can be
    // appended to them.
    bool InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder, int storageType) override;
    bool ReloadStorage() override;
    bool CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool CreateUser(std::shared_ptr<IOrvelEntityUser>& user) override;
    bool AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool RemoveClassroom(const std::string& id) override;
    bool RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms) override;

private:
    // The steps below run with m_mutex held.
    bool ListStorage();
    bool ListFolder(const std::string& folder);
    bool AddToStorage(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool save);
    bool UpdateStorage(const std::string& id);
    bool RemoveFromStorage(const std::string& id);
    bool Serialize(const std::shared_ptr<IOrvelEntityClassroom>& classroom, bool backup);
    bool SerializeInJSON(IOrvelSerializable& classroom, const std::string& path, bool backup);
    bool SerializeInXML(IOrvelSerializable& classroom, const std::string& path, bool backup);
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
    // Backs the file up (when asked), then replaces it with the storage's text.
    bool WriteClassroomFile(IStringSerialization& storage, const std::string& path, bool backup);
    // The folder that does not hold a classroom of this global flag; empty
    // while there is one folder only.
    std::string GetOtherFolder(bool global);
    // Deletes a copy of the classroom left in the other folder after it
    // changed folders, so that a stale copy cannot win at the next load.
    void RemoveStaleCopy(bool global, const std::string& id, const std::string& writtenPath);

    std::mutex m_mutex;
    std::string m_strFolder;
    std::string m_strGlobalFolder;
    std::map<std::string, std::shared_ptr<IOrvelEntityClassroom>> m_mapClassrooms;
    int m_nStorageType = eStorageXml;
    // Classrooms read from their backup because their file did not load:
    // their next save keeps that backup instead of replacing it with the
    // broken file.
    std::set<std::string> m_setRecoveredIds;
};
