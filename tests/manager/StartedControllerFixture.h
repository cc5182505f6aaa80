// A controller with a started class on loopback, as the queue and media tests
// drive it: messages go in through its two listener calls, the application's
// side is a sink that keeps what it was handed, and the repository counts
// its saves and holds those that need not wait for the disk until a flush.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/TeacherController.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/KeepingClassroomEvents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"

namespace orvel::test {

// The in-memory repository, counting the saves the controller asks for and
// refusing new users when told.
class CRefusingClassroomManager : public IOrvelClassroomManager {
public:
    std::atomic<int> updates{0};
    // Those of them asked for without waiting for the disk. As in the
    // repository of files, they wait until a flush writes them.
    std::atomic<int> laterSaves{0};
    std::atomic<bool> refuseUsers{false};

    // The classrooms with a save waiting.
    std::set<std::string> Waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_setWaiting;
    }
    // The classrooms whose waiting saves the flushes wrote, in order.
    std::vector<std::string> Flushed() const
    {
        std::lock_guard lock(m_mutex);
        return m_vecFlushed;
    }

    bool InitializeStorage(const std::wstring& f, const std::wstring& g, int t) override
    {
        return m_inner->InitializeStorage(f, g, t);
    }
    bool ReloadStorage() override { return m_inner->ReloadStorage(); }
    bool CreateClassroom(std::shared_ptr<IOrvelEntityClassroom>& c) override { return m_inner->CreateClassroom(c); }
    bool CreateUser(std::shared_ptr<IOrvelEntityUser>& user) override
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_nAtGate;
            m_gate.notify_all();
            m_gate.wait(lock, [this] { return !m_bGated || m_nPasses > 0; });
            if (m_bGated)
                --m_nPasses;
            --m_nAtGate;
        }
        return !refuseUsers && m_inner->CreateUser(user);
    }
    // While gated, CreateUser waits until the test lets one call through:
    // a handler that makes a member is held there.
    void Gate(bool gated)
    {
        std::lock_guard lock(m_mutex);
        m_bGated = gated;
        m_nPasses = 0;
        m_gate.notify_all();
    }
    void PassOne()
    {
        std::lock_guard lock(m_mutex);
        ++m_nPasses;
        m_gate.notify_all();
    }
    // A call waits at the gate, none passing.
    bool WaitAtGate()
    {
        std::unique_lock lock(m_mutex);
        return m_gate.wait_for(lock, std::chrono::seconds(30), [this] { return m_nAtGate > 0 && m_nPasses == 0; });
    }
    bool AddClassroom(const std::shared_ptr<IOrvelEntityClassroom>& c) override { return m_inner->AddClassroom(c); }
    bool UpdateClassroom(const std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        ++updates;
        return m_inner->UpdateClassroom(c);
    }
    bool SaveClassroomLater(const std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        ++laterSaves;
        ++updates;
        if (!c)
            return false;
        std::lock_guard lock(m_mutex);
        m_setWaiting.insert(c->GetId());
        return true;
    }
    bool FlushClassrooms() override
    {
        std::lock_guard lock(m_mutex);
        m_vecFlushed.insert(m_vecFlushed.end(), m_setWaiting.begin(), m_setWaiting.end());
        m_setWaiting.clear();
        return true;
    }
    bool RemoveClassroom(const std::string& id) override { return m_inner->RemoveClassroom(id); }
    bool RemoveClassroom(const std::shared_ptr<IOrvelEntityClassroom>& c) override { return m_inner->RemoveClassroom(c); }
    bool GetConnectedClassroom(std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        return m_inner->GetConnectedClassroom(c);
    }
    bool GetClassroom(const std::string& id, std::shared_ptr<IOrvelEntityClassroom>& c) override
    {
        return m_inner->GetClassroom(id, c);
    }
    bool GetClassrooms(int filter, std::vector<std::shared_ptr<IOrvelEntityClassroom>>& c) override
    {
        return m_inner->GetClassrooms(filter, c);
    }

private:
    std::shared_ptr<IOrvelClassroomManager> m_inner = CreateClassroomManager(1);
    mutable std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_bGated = false;
    int m_nPasses = 0;
    int m_nAtGate = 0;
    std::set<std::string> m_setWaiting;
    std::vector<std::string> m_vecFlushed;
};

template <class T> std::shared_ptr<T> MakeMessage(MessageType type)
{
    return std::dynamic_pointer_cast<T>(COrvelMessageFactory::CreateMessage(MessageTypeCode(type)));
}

class StartedControllerTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_data->discoveryPort = FreeUdpPort();
        ASSERT_TRUE(m_repository->CreateClassroom(m_classroom));
        m_classroom->SetId("C1");
        m_classroom->SetName(L"Lab");
        ASSERT_TRUE(m_repository->AddClassroom(m_classroom));
        m_controller = std::make_shared<CTeacherController>(m_data, m_events, m_repository);
        ASSERT_TRUE(m_controller->Start());
        if (m_nDiscoveryPeriod != 0)
            m_controller->SetDiscoveryAnnouncePeriod(m_nDiscoveryPeriod);
        std::shared_ptr<IOrvelEntityClassroom> started;
        ASSERT_TRUE(m_controller->StartClassroom("C1", nullptr, started));
        // The report follows the stored state: cleared before it came, it
        // would turn up in the test.
        ASSERT_TRUE(m_events->WaitFor("State", 2));
        ASSERT_EQ(m_controller->GetClassroomState(), ClassroomState::Started);
        m_events->Clear();
        m_log.Clear();
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const auto& [level, text] : m_log.Lines())
                std::printf("log %d: %s\n", level, text.c_str());
        m_repository->Gate(false);
        if (m_controller)
            m_controller->Stop(true);
    }

    bool Push(const std::shared_ptr<COrvelMessageBase>& message)
    {
        return m_controller->OnClassroomMessageReceived(message);
    }
    bool Discover(const std::shared_ptr<COrvelMessageBase>& message)
    {
        return m_controller->OnDiscoveryMessageReceived(message);
    }
    // Everything pushed on that queue before has been handled: a network
    // error is logged whatever happens and touches nothing; it waits in the
    // teacher's lane, so the students' lanes are waited for until the queue
    // is idle.
    void DrainClassroomQueue()
    {
        auto error = MakeMessage<COrvelEventNetworkError>(MessageType::COrvelEventNetworkError);
        error->m_strErrorDescription = "drain " + std::to_string(++m_nDrains);
        const auto line = "CTeacherController::OnMsgNetworkError - unhandled error [" + error->m_strErrorDescription +
                          "] from source NetworkErrorSource::Unknown and category NetworkErrorCategory::Unknown.";
        ASSERT_TRUE(Push(error));
        ASSERT_TRUE(WaitUntil([&] { return m_log.Contains(1, line) && m_controller->IsClassroomQueueIdle(); }));
    }
    // The same on the discovery queue: what was pushed before has been
    // handled once it is idle.
    void DrainDiscoveryQueue() { ASSERT_TRUE(WaitUntil([&] { return m_controller->IsDiscoveryQueueIdle(); })); }

    struct Member {
        std::string machineId;
        std::wstring machineName;
        std::uint16_t mcsId = 0;
        std::uint32_t address = 0;
        bool connected = false;
        bool persistent = true;
    };
    std::shared_ptr<IOrvelEntityUser> AddMember(const Member& member)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_repository->CreateUser(user));
        user->SetPersistent(member.persistent);
        user->SetConnected(member.connected);
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineId(member.machineId);
        info->SetMachineName(member.machineName);
        info->SetMCSId(member.mcsId);
        info->SetIPAddress(member.address);
        EXPECT_TRUE(m_classroom->AddUser(user));
        return user;
    }
    static std::shared_ptr<IOrvelEntityInfo> Info(const std::shared_ptr<IOrvelEntityUser>& user)
    {
        return std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    }
    std::size_t MemberCount() const
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        m_classroom->GetUsers(0, users);
        return users.size();
    }
    // The teacher stops the class and starts it again: the next lesson.
    void StartClassAgain(const std::shared_ptr<IOrvelFeatureManager>& features = nullptr)
    {
        m_controller->StopClassroom();  // false without features to take the members out of
        ASSERT_TRUE(WaitUntil([&] { return m_controller->GetClassroomState() == ClassroomState::Stopped; }));
        std::shared_ptr<IOrvelEntityClassroom> started;
        ASSERT_TRUE(m_controller->StartClassroom(m_classroom->GetId(), features, started));
        ASSERT_TRUE(WaitUntil([&] { return m_controller->GetClassroomState() == ClassroomState::Started; }));
    }
    // The teacher selects every student and dismisses them in one step, as
    // the window does: a saved member with reason 1 (no ban), any other
    // student with reason 4 (a ban for the dismiss time). Like the window it
    // goes on whatever the controller answers (false here, as the class runs
    // without features to take the students out of).
    void DismissEveryoneAsTheWindowDoes()
    {
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        m_classroom->GetUsers(0, users);
        std::vector<std::pair<std::string, int>> students;
        for (const auto& user : users)
            students.emplace_back(user->GetId(), user->IsPersistent() ? 1 : 4);
        m_controller->DismissStudents(m_classroom->GetId(), students);
    }

    std::shared_ptr<CConnectorTeacherData> m_data = std::make_shared<CConnectorTeacherData>();
    std::shared_ptr<CKeepingClassroomEvents> m_events = std::make_shared<CKeepingClassroomEvents>();
    std::shared_ptr<CRefusingClassroomManager> m_repository = std::make_shared<CRefusingClassroomManager>();
    std::shared_ptr<IOrvelEntityClassroom> m_classroom;
    std::shared_ptr<CTeacherController> m_controller;
    // The seconds between two discovery cycles, when set before SetUp.
    std::uint16_t m_nDiscoveryPeriod = 0;
    int m_nDrains = 0;
};

}  // namespace orvel::test
