/*
 * Drives CTeacherDiscoveryService through its run states, from stopped to start requested to
 * running and back, against the bridge fixture's fake service and window. Start and Stop pass the
 * work to the worker's own thread, so the tests poll the state with Settles before they read what
 * the fake recorded. Reports of computers go the other way: OnServiceResolved posts a
 * CComputerInfo to the window, and the tests take it out there.
 */
#include <future>

#include <gtest/gtest.h>

#include "teacher/bridge/TeacherDiscoveryService.h"
#include "tests/bridge/BridgeFixture.h"
#include "tests/support/Wait.h"

namespace {

using namespace orvel::test;
using namespace orvel::bridge;

class DiscoveryWorker : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        // Needs a shared owner: the service refers to its sink through a weak pointer, which the
        // first test locks.
        m_worker = std::make_shared<CTeacherDiscoveryService>(m_manager, m_window);
        ASSERT_TRUE(m_worker->Begin());
    }
    void TearDown() override { m_worker->End(5000); }
    bool Settles(int state)
    {
        return WaitUntil([&] { return m_worker->GetRunState() == state; });
    }

    std::shared_ptr<CTeacherDiscoveryService> m_worker;
};

TEST_F(DiscoveryWorker, StartsAndStopsTheServiceOnItsOwnThread)
{
    EXPECT_EQ(m_worker->Stop(), orvel::eStopped) << "nothing to stop";
    const int started = m_worker->Start();
    // The worker's thread may be done before Start returns, so both answers are right.
    EXPECT_TRUE(started == orvel::eStartRequested || started == orvel::eRunning);
    ASSERT_TRUE(Settles(orvel::eRunning));
    EXPECT_EQ(m_worker->Start(), orvel::eRunning) << "not started twice";
    EXPECT_EQ(m_lib.discovery->m_started, (std::vector<int>{0}));
    EXPECT_EQ(m_lib.discovery->m_wpEvents.lock(), m_worker) << "the worker is the service's sink";

    const int stopping = m_worker->Stop();
    EXPECT_TRUE(stopping == orvel::eStopRequested || stopping == orvel::eStopped);
    ASSERT_TRUE(Settles(orvel::eStopped));
    EXPECT_EQ(m_lib.discovery->m_stopped, (std::vector<int>{0}));
}

TEST_F(DiscoveryWorker, AStopWhileTheStartIsPendingDoesNothing)
{
    std::promise<void> release;
    // A shared future keeps the lambda copyable. With the gate shut the start cannot finish, so
    // the calls below must answer exactly eStartRequested.
    auto gate = release.get_future().share();
    m_lib.discovery->m_fnBeforeStart = [gate] { gate.wait(); };
    EXPECT_EQ(m_worker->Start(), orvel::eStartRequested);
    EXPECT_EQ(m_worker->Stop(), orvel::eStartRequested);
    EXPECT_EQ(m_worker->Start(), orvel::eStartRequested);
    release.set_value();
    ASSERT_TRUE(Settles(orvel::eRunning));
    EXPECT_EQ(m_lib.discovery->m_started.size(), 1u);
    EXPECT_TRUE(m_lib.discovery->m_stopped.empty());
}

TEST_F(DiscoveryWorker, FailuresReturnTheWorkerToStopped)
{
    m_lib.discovery->m_bResult = false;
    m_worker->Start();
    // Start has left eStopped by the time it returns, so seeing eStopped here means the failed
    // attempt is over and the flag may change.
    ASSERT_TRUE(Settles(orvel::eStopped));
    m_lib.discovery->m_bResult = true;
    m_worker->Start();
    ASSERT_TRUE(Settles(orvel::eRunning));
    m_lib.discovery->m_bResult = false;
    m_worker->Stop();
    ASSERT_TRUE(Settles(orvel::eStopped));
    EXPECT_LOGGED(3, "CTeacherDiscoveryService::OnDiscoveryServiceStop - failed to stop service");

    // This leaves the worker without a valid manager, so it must not hold a strong reference of
    // its own.
    m_manager.reset();  // the bridge is gone
    m_worker->Start();
    ASSERT_TRUE(Settles(orvel::eStopped));
    EXPECT_LOGGED(3, "CTeacherDiscoveryService::OnDiscoveryServiceStart - invalid classroom manager");
}

TEST_F(DiscoveryWorker, AStartThatCannotBePostedLeavesItStopped)
{
    auto idle = std::make_shared<CTeacherDiscoveryService>(m_manager, m_window);  // no thread
    // Nothing would ever carry out the request, so the state must not stay at eStartRequested.
    EXPECT_EQ(idle->Start(), orvel::eStopped);
    EXPECT_TRUE(m_lib.discovery->m_started.empty());
}

TEST_F(DiscoveryWorker, EveryComputerReportedIsPosted)
{
    m_worker->OnServiceResolved(L"LAB-PC1", 0x0A01A8C0);
    // Equal reports are not merged: two calls give two messages.
    m_worker->OnServiceResolved(L"LAB-PC1", 0x0A01A8C0);
    m_worker->OnServiceResolved(std::wstring(5000, L'N'), 1);
    auto first = m_window->Take<CComputerInfo>(kMsgComputerFound);
    auto second = m_window->Take<CComputerInfo>(kMsgComputerFound);
    auto third = m_window->Take<CComputerInfo>(kMsgComputerFound);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->m_strName, L"LAB-PC1");
    EXPECT_EQ(first->m_dwIPAddress, 0x0A01A8C0u);
    EXPECT_TRUE(first->m_strDescription.empty());
    EXPECT_EQ(first->m_bInClassroom, 0);
    // The 5000 characters were cut to the limit, not refused.
    EXPECT_EQ(third->m_strName.size(), kMaxStudentTextLength);
    m_window->m_bAccept = false;
    m_worker->OnServiceResolved(L"LAB-PC2", 2);  // freed by the worker
    EXPECT_EQ(m_window->Count(), 0u);
}

}  // namespace
