// The repository of classrooms. The order of the operations is fixed (see
// IOrvelEntity). Out arguments are filled only on success.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityUser.h"
#include "platform/base/OrvelExport.h"

// Text form of the classroom files, third argument of InitializeStorage.
enum StorageType : int {
    eStorageXml = 0,   // ".xml"
    eStorageJson = 1,  // ".json"
};

// Filter of IOrvelClassroomManager::GetClassrooms; any other value lists
// every classroom.
enum ClassroomFilter : int {
    eClassroomFilterAll = 0,
    eClassroomFilterOpenEnrollment = 1,
    eClassroomFilterNotOpenEnrollment = 2,
    eClassroomFilterConnected = 3,
    eClassroomFilterNotConnected = 4,
};

class ORVEL_EXPORT IOrvelClassroomManager {
public:
    virtual ~IOrvelClassroomManager() = default;

    virtual bool InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder, int storageType) = 0;
    virtual bool ReloadStorage() = 0;
    // A new entity, not yet held by the repository.
    virtual bool CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) = 0;
    virtual bool CreateUser(std::shared_ptr<IOrvelEntityUser>& user) = 0;
    virtual bool AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) = 0;
    virtual bool UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) = 0;
    virtual bool RemoveClassroom(const std::string& id) = 0;
    virtual bool RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) = 0;
    virtual bool GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) = 0;
    virtual bool GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& classroom) = 0;
    // Appends, in ascending order of id, the classrooms passing `filter`
    // (ClassroomFilter).
    virtual bool GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms) = 0;

    // A save that need not be on the disk when the call returns: the state
    // of the classroom now is written, unless a newer one is written in its
    // place. For the saves of a running class, whose thread must never wait
    // for the disk. A repository that writes at once saves as UpdateClassroom.
    virtual bool SaveClassroomLater(const std::shared_ptr<IOrvelEntityClassroom>& classroom)
    {
        return UpdateClassroom(classroom);
    }
    // Writes every save asked for before the call; false when one failed.
    virtual bool FlushClassrooms() { return true; }
};
