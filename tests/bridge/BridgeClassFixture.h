// A class run through the session bridge over the real command library:
// the bridge's own settings with free ports, its main window recorded, and
// simulated student computers on their own loopback addresses.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "teacher/bridge/TeacherSettings.h"
#include "tests/bridge/BridgeDoubles.h"
#include "tests/bridge/SessionClassRecorders.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tools/student-sim/SimStudent.h"
#include "tools/student-sim/SimThumbnailStudent.h"

namespace orvel::test {

using namespace orvel::sim;
using namespace orvel::bridge;

// A student's client information as its session sends it: who it is, which
// makes its join, and again later.
inline Bytes ClientInformation(std::uint16_t userId, const std::wstring& name, const std::string& machineId,
                               const std::wstring& nickname)
{
    MachineInfo machine;
    machine.machineName = name;
    machine.userName = L"pupil";
    UserInfo user;
    user.machineId = machineId;
    user.nickname = nickname;
    return XcBlock(guidClientInfo, 0, TokenList().ClientInfo(userId).Machine(machine).User(user).Build(), true);
}

// A student computer: its session and its thumbnail connection, both from its own address.
struct SimComputer {
    SimComputer(const std::string& address, std::uint64_t node) : session(node)
    {
        session.BindTo(address);
        thumbnails.BindTo(address);
    }
    // Enrols in the session layer and introduces itself, which makes the
    // library's join event.
    bool Join(std::uint16_t port, const std::string& machineId, const std::wstring& name,
              const std::wstring& nickname = {})
    {
        return session.Enroll("127.0.0.1", port) && Introduce(machineId, name, nickname);
    }
    // Its client information, as it tells it at its join and again later.
    bool Introduce(const std::string& machineId, const std::wstring& name, const std::wstring& nickname)
    {
        return session.SendData(session.UserId(), ClientInformation(session.UserId(), name, machineId, nickname));
    }
    // The command of a feature that was started for this student.
    std::optional<ReceivedCommand> AcceptCommand(std::chrono::milliseconds patience = std::chrono::seconds(5))
    {
        const auto admit = NextAdEx(session, kChannelAdmit, patience);
        if (!admit)
            return std::nullopt;
        toldOf.insert(admit->users.begin(), admit->users.end());
        if (!session.JoinChannel(admit->channelId, 1001, patience))
            return std::nullopt;
        session.SendData(admit->channelId, Confirmation());
        return NextCommand(session, admit->channelId, patience);
    }

    CSimStudent session;
    CSimThumbnailStudent thumbnails;
    // The students named in the admissions it accepted.
    std::set<std::uint16_t> toldOf;
};

class BridgeClassTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ORVEL_REQUIRE_PRIVATE_NETWORK();
        m_hives.WriteKeyFile(true, "Software/Korvan/OrvelTeacher/Settings",
                             "\"ConnectorPort\"=dword:" + std::to_string(m_connectorPort) + "\n\"DiscoveryPort\"=dword:" +
                                 std::to_string(m_discoveryPort) + "\n\"ThumbnailPort\"=dword:" + std::to_string(m_thumbnailPort) +
                                 "\n\"DemoPort\"=dword:" + std::to_string(m_demoPort) + "\n\"FileTransferPort\"=dword:" +
                                 std::to_string(m_fileTransferPort) + "\n");
        m_manager = MakeManager();
        ASSERT_TRUE(m_manager->Init((m_dir.Path() / "Classrooms").wstring(), std::make_shared<CTeacherSettings>()));
        m_manager->SetHwnd(m_window);
    }
    void TearDown() override
    {
        if (m_manager) {
            m_manager->StopClassroom(true);
            m_manager->Stop();
        }
        if (HasFailure())
            for (const auto& [level, text] : m_log.Lines())
                std::printf("log %d: %s\n", level, text.c_str());
    }
    // The bridge over the command library; a test may put something between the two.
    virtual std::shared_ptr<CTeacherClassroomManager> MakeManager()
    {
        return std::make_shared<CTeacherClassroomManager>();
    }
    bool WaitForMessages(UINT message, std::size_t count)
    {
        return WaitUntil(
            [&] {
                const auto messages = m_window->Messages();
                return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message)) >= count;
            },
            std::chrono::seconds(10));
    }
    // Ids of the students whose leave is waiting at the main window.
    std::multiset<std::wstring> LeftIds()
    {
        while (auto record = m_window->Take<StudentInfo>(kMsgStudentLeft))
            m_leftSeen.insert(record->m_strStudentId);
        return m_leftSeen;
    }
    bool WaitForStates(std::vector<int> states)
    {
        return WaitUntil([&] { return m_window->States() == states; }, std::chrono::seconds(10));
    }

    RegistryHives m_hives;
    TempDir m_dir;
    std::uint16_t m_connectorPort = FreeTcpPort();
    std::uint16_t m_discoveryPort = FreeUdpPort();
    std::uint16_t m_thumbnailPort = FreeTcpPort();
    std::uint16_t m_fileTransferPort = FreeTcpPort();
    std::uint16_t m_demoPort = FreeTcpPort();
    std::shared_ptr<RecordingWindow> m_window = std::make_shared<RecordingWindow>();
    std::shared_ptr<CTeacherClassroomManager> m_manager;
    std::multiset<std::wstring> m_leftSeen;
};

// The same class with the bridge bound to the command library as the program
// binds it: the library's events pass through a recorder, and its teacher
// manager and feature manager are at hand.
class BridgeLibraryClassTest : public BridgeClassTest {
protected:
    static constexpr std::chrono::milliseconds kRecordPatience{60000};

    std::shared_ptr<CTeacherClassroomManager> MakeManager() override
    {
        auto library = BindCommandLibrary();
        return std::make_shared<CTeacherClassroomManager>(
            [this, library](std::shared_ptr<ITeacherDataRequest> data, std::shared_ptr<ITeacherClassroomEvents> events,
                            int kind, std::shared_ptr<IOrvelClassroomManager>& classrooms,
                            std::shared_ptr<IOrvelFeatureManager>& features,
                            std::shared_ptr<IOrvelDiscoveryManager>& discovery) {
                m_events->Forward(events);
                m_teacher = library(std::move(data), m_events, kind, classrooms, features, discovery);
                m_wpFeatures = features;
                return m_teacher;
            });
    }

    // A computer at `address` whose new session joins as the member; its
    // student id is what the window shows it by.
    std::unique_ptr<SimComputer> Joined(const char* address, std::uint64_t node, const std::string& machineId,
                                        const std::wstring& name, std::wstring& studentId)
    {
        auto computer = std::make_unique<SimComputer>(address, node);
        if (!computer->session.Enroll("127.0.0.1", m_connectorPort, kRecordPatience) ||
            !computer->Introduce(machineId, name, L""))
            return nullptr;
        if (!WaitForRecord(kMsgStudentJoined, [&](const StudentInfo& s) {
                if (s.m_strMachineName != name)
                    return false;
                studentId = s.m_strStudentId;
                return true;
            }))
            return nullptr;
        return computer;
    }

    // Takes the window's records of `message` until one passes `match`.
    bool WaitForRecord(UINT message, const std::function<bool(const StudentInfo&)>& match)
    {
        return WaitUntil(
            [&] {
                while (auto record = m_window->Take<StudentInfo>(message))
                    if (match(*record))
                        return true;
                return false;
            },
            kRecordPatience);
    }

    std::shared_ptr<CRecordingEvents> m_events = std::make_shared<CRecordingEvents>();
    std::shared_ptr<ITeacherManager> m_teacher;
    std::weak_ptr<IOrvelFeatureManager> m_wpFeatures;
};

}  // namespace orvel::test
