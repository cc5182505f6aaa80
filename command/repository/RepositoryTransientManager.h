// The classroom repository kept in memory only: nothing is read or written,
// and the storage operations answer false.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/repository/IOrvelClassroomManager.h"

class CRepositoryTransientManager : public IOrvelClassroomManager {
public:
    bool InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder, int storageType) override;
    bool ReloadStorage() override;
    bool CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool CreateUser(std::shared_ptr<IOrvelEntityUser>& user) override;
    bool AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool RemoveClassroom(const std::string& id) override;
    bool RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    // The connected classroom with the smallest id.
    bool GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    // An unknown id is not logged.
    bool GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& classroom) override;
    bool GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms) override;

private:
    // With m_mutex held.
    bool AddToStorage(const std::shared_ptr<IOrvelEntityClassroom>& classroom);
    bool RemoveFromStorage(const std::string& id);

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<IOrvelEntityClassroom>> m_mapClassrooms;
};
