// A feature manager that records the users taken out of the features and
// can run a test's code inside that call.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/IOrvelFeatureManager.h"

namespace orvel::test {

class CRecordingFeatureManager : public IOrvelFeatureManager {
public:
    bool answer = true;
    std::function<void()> onRemove;

    bool CreateFeature(int, std::shared_ptr<IOrvelFeature>&) override { return false; }
    bool Stop(int) override { return true; }
    bool StopAll() override { return true; }
    bool GetFeature(int, std::shared_ptr<IOrvelFeature>&) override { return false; }
    bool SetContext(const std::shared_ptr<IOrvelEntityClassroom>&, const std::shared_ptr<ITeacherManager>&) override
    {
        return true;
    }
    bool AddUser(const std::shared_ptr<IOrvelEntityUser>&) override { return true; }
    bool RemoveUser(const std::string& userId) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_removed.push_back(userId);
        }
        if (onRemove)
            onRemove();
        return answer;
    }
    bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) override
    {
        return RemoveUser(user ? user->GetId() : std::string());
    }

    // The ids of the users removed, in order.
    std::vector<std::string> Removed() const
    {
        std::lock_guard lock(m_mutex);
        return m_removed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_removed;
};

}  // namespace orvel::test
