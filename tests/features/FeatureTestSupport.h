// A classroom of in-memory students and a teacher manager that records the
// commands the features start and stop. Like the real teacher manager, the
// recorder serialises its calls with one mutex and asks the feature for its
// command message on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/ITeacherManager.h"
#include "command/features/OrvelFeatureBase.h"
#include "command/features/OrvelFeatureFactory.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/RepositoryClassroomTransient.h"
#include "command/repository/RepositoryUserTransient.h"

namespace orvel::test {

using UserList = std::list<std::shared_ptr<IOrvelEntityUser>>;

inline std::vector<std::string> Ids(const UserList& users)
{
    std::vector<std::string> ids;
    for (const auto& user : users)
        ids.push_back(user ? user->GetId() : std::string("<null>"));
    return ids;
}

inline std::vector<std::string> HeldIds(IOrvelFeature& feature)
{
    UserList users;
    feature.GetUsers(users);
    return Ids(users);
}

class CRecordingTeacherManager : public ITeacherManager {
public:
    struct Command {
        int featureId = 0;
        std::vector<std::string> userIds;
        std::shared_ptr<COrvelMessageBase> message;  // starts only
    };

    // What StartCommand and StopCommand answer once they have what they need.
    std::atomic<bool> m_bAnswer{true};
    // Runs first in StartCommand and StopCommand, before the manager's mutex.
    std::function<void()> m_onEnter;

    std::mutex& Mutex() { return m_mutex; }

    std::vector<Command> Starts() const
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        return m_starts;
    }
    std::vector<Command> Stops() const
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        return m_stops;
    }
    // Starts refused because the feature gave no command message.
    int Refused() const { return m_nRefused; }

    bool StartCommand(std::shared_ptr<IOrvelFeature> feature, std::list<std::shared_ptr<IOrvelEntityUser>> users) override
    {
        if (m_onEnter)
            m_onEnter();
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* base = dynamic_cast<COrvelFeatureBase*>(feature.get());
        std::shared_ptr<COrvelMessageBase> message;
        if (!base || !base->GetCommandMessage(message) || !message) {
            ++m_nRefused;
            return false;
        }
        Record(m_starts, Command{feature->GetFeatureId(), Ids(users), message});
        return m_bAnswer;
    }

    bool StopCommand(std::shared_ptr<IOrvelFeature> feature) override
    {
        if (m_onEnter)
            m_onEnter();
        std::lock_guard<std::mutex> lock(m_mutex);
        UserList users;
        if (!feature->GetUsers(users))
            return false;
        Record(m_stops, Command{feature->GetFeatureId(), Ids(users), nullptr});
        return m_bAnswer;
    }

    bool Start() override { return false; }
    bool Stop(bool) override { return false; }
    bool IsClassroomStarted() override { return false; }
    bool IsClassroomStopped() override { return false; }
    bool StartClassroom(std::string) override { return false; }
    bool StopClassroom() override { return false; }
    bool GetStartedClassroomId(std::string&) override { return false; }
    bool Dismiss(std::string, std::string, int) override { return false; }
    bool SendDataContainer(std::vector<std::uint16_t>, std::uint16_t, const void*, std::uint32_t) override { return false; }
    bool StartFileTransfer(const std::vector<std::uint16_t>&, const std::wstring&, int) override { return false; }
    bool RequestFileTransfer(const std::vector<std::uint16_t>&, const std::wstring&, int) override { return false; }
    bool StopFileTransferSend(const std::vector<std::uint16_t>&) override { return false; }
    bool StopFileTransferRequest(const std::vector<std::uint16_t>&) override { return false; }
    void SetThumbnailSize(int, int) override {}

private:
    void Record(std::vector<Command>& list, Command command)
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        list.push_back(std::move(command));
    }

    std::mutex m_mutex;
    mutable std::mutex m_recordMutex;
    std::vector<Command> m_starts;
    std::vector<Command> m_stops;
    std::atomic<int> m_nRefused{0};
};

// A started classroom with its teacher manager.
class ClassroomFixture {
public:
    std::shared_ptr<CRepositoryClassroomTransient> m_spClassroom = std::make_shared<CRepositoryClassroomTransient>();
    std::shared_ptr<CRecordingTeacherManager> m_spManager = std::make_shared<CRecordingTeacherManager>();

    // A member of the classroom. Ids order the students: features list them
    // in ascending order of id.
    std::shared_ptr<IOrvelEntityUser> AddStudent(const std::string& id, bool connected, bool selected,
                                                 std::uint16_t mcsId = 0, std::uint32_t ipAddress = 0)
    {
        auto user = MakeStudent(id, connected, mcsId, ipAddress);
        user->SetSelected(selected);
        m_spClassroom->AddUser(user);
        return user;
    }

    // A student who is not (yet) a member.
    static std::shared_ptr<IOrvelEntityUser> MakeStudent(const std::string& id, bool connected,
                                                         std::uint16_t mcsId = 0, std::uint32_t ipAddress = 0)
    {
        auto user = std::make_shared<CRepositoryUserTransient>();
        user->SetId(id);
        user->SetConnected(connected);
        user->SetMCSId(mcsId);
        user->SetIPAddress(ipAddress);
        return user;
    }

    std::shared_ptr<IOrvelFeature> Make(int featureId)
    {
        return OrvelFeatureFactory(featureId, m_spManager, m_spClassroom);
    }
};

}  // namespace orvel::test
