// The in-memory classroom repository, counting the saves, and of them those
// the caller did not wait for. The in-memory repository itself refuses to
// save; this one answers true, so a caller that saves is seen to succeed.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/OrvelClassroomManagerFactory.h"

namespace orvel::test {

class CCountingClassroomManager : public IOrvelClassroomManager {
public:
    std::atomic<int> saves{0};
    std::atomic<int> laterSaves{0};

    bool InitializeStorage(const std::wstring& folder, const std::wstring& globalFolder, int type) override
    {
        return m_inner->InitializeStorage(folder, globalFolder, type);
    }
    bool ReloadStorage() override { return m_inner->ReloadStorage(); }
    bool CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& c) override { return m_inner->CreateClassroom(c); }
    bool CreateUser(std::shared_ptr<IOrvelEntityUser>& u) override { return m_inner->CreateUser(u); }
    bool AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& c) override { return m_inner->AddClassroom(c); }
    bool UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        ++saves;
        m_inner->UpdateClassroom(c);
        return true;
    }
    bool SaveClassroomLater(const std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        ++laterSaves;
        return UpdateClassroom(c);
    }
    bool RemoveClassroom(const std::string& id) override { return m_inner->RemoveClassroom(id); }
    bool RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        return m_inner->RemoveClassroom(c);
    }
    bool GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        return m_inner->GetConnectedClassroom(c);
    }
    bool GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        return m_inner->GetClassroom(id, c);
    }
    bool GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& list) override
    {
        return m_inner->GetClassrooms(filter, list);
    }

private:
    std::shared_ptr<IOrvelClassroomManager> m_inner = CreateClassroomManager(1);
};

}  // namespace orvel::test
