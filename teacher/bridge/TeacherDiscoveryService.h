// The worker that starts and stops the search for computers on the local
// network away from the user-interface thread, and posts every computer
// found to the main window as a CComputerInfo record.
//
// Run state (orvel::RunningState): 0 running, 1 start requested, 2 stopped,
// 3 stop requested. The user interface asks with Start and Stop; the
// worker's thread carries the request out and settles the state.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "command/IOrvelDiscoveryEvents.h"
#include "common/ThreadBase.h"
#include "teacher/bridge/IMainWindowPoster.h"
#include "teacher/bridge/ITeacherClassroomManager.h"

namespace orvel {
enum RunningState : int {
    eRunning = 0,
    eStartRequested = 1,
    eStopped = 2,
    eStopRequested = 3,
};
}  // namespace orvel

class CTeacherDiscoveryService : public IOrvelDiscoveryEvents,
                                 public CThreadBase,
                                 public std::enable_shared_from_this<CTeacherDiscoveryService> {
public:
    static constexpr UINT kMsgStartDiscovery = 0x0400 + 200;  // WM_USER + 200
    static constexpr UINT kMsgStopDiscovery = 0x0400 + 201;   // WM_USER + 201

    CTeacherDiscoveryService(std::weak_ptr<ITeacherClassroomManager> classroomManager,
                             std::shared_ptr<IMainWindowPoster> mainWindow);
    ~CTeacherDiscoveryService() override;

    // The run state after the call; 1 means the start was asked for.
    int Start();
    int Stop();
    int GetRunState() const { return m_nRunState.load(); }

    // IOrvelDiscoveryEvents, on the discovery service's own thread.
    void OnServiceResolved(std::wstring name, std::uint32_t address) override;
    void OnServiceNotification(std::wstring) override {}

protected:
    std::shared_ptr<CThreadBase> GetThisShared() override;
    bool ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnDiscoveryServiceStart();
    void OnDiscoveryServiceStop();

    std::mutex m_csRequests;  // serialises Start and Stop
    std::weak_ptr<ITeacherClassroomManager> m_wpClassroomManager;
    const std::shared_ptr<IMainWindowPoster> m_spMainWindow;
    std::atomic<int> m_nRunState{orvel::eStopped};
};
