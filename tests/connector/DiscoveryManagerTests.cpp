// The discovery manager and its services over a scripted browse tree: what
// a sweep reports, what it logs, how it ends, and how services start and stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/connector/OrvelDiscoveryManager.h"
#include "command/connector/OrvelWindowsDiscoveryService.h"
#include "platform/netbrowse/OrvelScriptedBrowseTree.h"
#include "tests/connector/DiscoveryTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;
using namespace std::chrono_literals;
namespace netbrowse = platform::netbrowse;

namespace {

// Keeps each resolved server in arrival order. The sweep reports from its own thread while the
// test reads, so both sides go through m_mutex.
class CRecordingSink : public IOrvelDiscoveryEvents {
public:
    void OnServiceResolved(std::wstring name, std::uint32_t address) override
    {
        std::lock_guard lock(m_mutex);
        m_reports.emplace_back(std::move(name), address);
    }
    // Notifications are dropped; the tests here judge a service by its resolved servers and its
    // log lines.
    void OnServiceNotification(std::wstring) override {}

    // Returns a copy, so a test can compare or index the list after the lock is gone, even if a
    // report arrives meanwhile.
    std::vector<std::pair<std::wstring, std::uint32_t>> Reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Satisfied by count or more reports, so a test that needs an exact number compares Reports()
    // afterwards. It must not hold m_mutex itself: Reports() takes the lock on each poll and the
    // mutex is not recursive.
    bool WaitReports(std::size_t count) const
    {
        return WaitUntil([&] { return Reports().size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::wstring, std::uint32_t>> m_reports;
};

// A gate the resolver waits at, opened by the test.
class CGate {
public:
    // Announces its arrival before blocking, so WaitForWaiter can tell that the resolver has got
    // here. Both sides share one condition variable, hence notify_all and a predicate on each
    // wait. Once the gate is open, later calls pass straight through.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_nWaiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bOpen; });
    }
    // Gives up after five seconds and returns false, so a sweep that does not reach the resolver
    // fails the test instead of hanging it.
    bool WaitForWaiter()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [this] { return m_nWaiting > 0; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Counts arrivals and is not lowered when a waiter leaves: a value above zero means that
    // somebody has reached the gate, not that somebody is still there.
    int m_nWaiting = 0;
    bool m_bOpen = false;
};

// The first of the two addresses LayOutNetwork gives PC-01, and the only one the tests expect to
// see reported.
const std::uint32_t kPc01 = Ip(192, 168, 1, 10);
const std::uint32_t kPc03 = Ip(10, 0, 0, 3);

// Each test gets its own tree, manager and sink. A test lays out the tree first and starts the
// service afterwards, because the sweep walks the tree on another thread as soon as it is started.
class DiscoveryManagerTest : public LoggedTest {
protected:
    // Network > WORKGROUP (PC-01, PC-02 unresolvable, a share), LAB (PC-01 again, PC-03).
    void LayOutNetwork()
    {
        const auto network = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eNetwork,
                                                    "Microsoft Windows Network");
        m_workgroup = m_spTree->AddContainer(network, netbrowse::eDomain, "WORKGROUP");
        m_spTree->AddServer(m_workgroup, "PC-01");
        m_spTree->AddServer(m_workgroup, "PC-02");
        // A share is neither a container to enter nor a server to resolve. If the sweep took it
        // for a server, the resolution counts below would come out higher than 4 per sweep.
        m_spTree->AddEntry(m_workgroup, {netbrowse::eShare, "\\\\PC-01\\docs", m_workgroup + "/docs"});
        m_lab = m_spTree->AddContainer(network, netbrowse::eDomain, "LAB");
        // The same name in a second workgroup shows that servers are not merged by name: PC-01 is
        // resolved and reported once per place it stands in.
        m_spTree->AddServer(m_lab, "PC-01");
        m_spTree->AddServer(m_lab, "PC-03");
        m_spTree->SetAddresses("PC-01", {kPc01, Ip(192, 168, 1, 11)});
        m_spTree->FailResolve("PC-02", -2);
        m_spTree->SetAddresses("PC-03", {kPc03});
    }

    std::shared_ptr<netbrowse::CScriptedBrowseTree> m_spTree = std::make_shared<netbrowse::CScriptedBrowseTree>();
    // Built from m_spTree, so it has to be declared after it: members are initialised in
    // declaration order.
    std::shared_ptr<COrvelDiscoveryManager> m_spManager = std::make_shared<COrvelDiscoveryManager>(m_spTree);
    std::shared_ptr<CRecordingSink> m_spSink = std::make_shared<CRecordingSink>();
    std::string m_workgroup;
    std::string m_lab;
};

TEST_F(DiscoveryManagerTest, SweepReportsEveryResolvedServerInBrowseOrder)
{
    LayOutNetwork();
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    // Four server entries less the unresolvable PC-02 make three reports. PC-03 is the last entry
    // of the layout, so stopping after the third report cuts nothing off.
    ASSERT_TRUE(m_spSink->WaitReports(3));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));

    // PC-01 stands in two workgroups and is reported under each; its first
    // address is the one reported.
    const std::vector<std::pair<std::wstring, std::uint32_t>> expected = {
        {L"PC-01", kPc01}, {L"PC-01", kPc01}, {L"PC-03", kPc03}};
    EXPECT_EQ(m_spSink->Reports(), expected);
    EXPECT_LOGGED(2, "COrvelWindowsDiscoveryService::EnumerateNetworkResources - GetAddrInfo for PC-02 failed with "
                     "error -2");
    EXPECT_LOGGED(0, "Start Discovery Service");
    EXPECT_LOGGED(0, "Stop Discovery Service");
    // Every container the walk opened has been closed again.
    EXPECT_EQ(m_spTree->OpenContainers(), 0);
}

TEST_F(DiscoveryManagerTest, InvalidTypesAreRefused)
{
    for (int type : {3, -1}) {
        SCOPED_TRACE(type);
        // Cleared for each type, so that the lines logged for 3 cannot satisfy the checks for -1.
        m_log.Clear();
        EXPECT_FALSE(m_spManager->StartService(type, m_spSink));
        EXPECT_LOGGED(2, "COrvelDiscoveryManager::StartService - invalid service type.");
        EXPECT_FALSE(m_spManager->StopService(type));
        EXPECT_LOGGED(2, "COrvelDiscoveryManager::StopService - invalid service type.");
    }
    // The root was not read even once, so a refused start did not begin a sweep.
    EXPECT_EQ(m_spTree->Reads(netbrowse::CScriptedBrowseTree::kRoot), 0);
}

TEST_F(DiscoveryManagerTest, RunningServiceKeepsItsFirstSinkAndEachStartStopPairSweepsOnce)
{
    LayOutNetwork();
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    ASSERT_TRUE(m_spSink->WaitReports(3));
    // The last report comes before the walk has closed its containers. The wait for reports has to
    // come first, because no container is open before the sweep begins either.
    ASSERT_TRUE(WaitUntil([&] { return m_spTree->OpenContainers() == 0; }));

    // The sweep has ended by itself; starting again changes nothing.
    const auto other = std::make_shared<CRecordingSink>();
    EXPECT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, other));
    EXPECT_LOGGED(0, "COrvelDiscoveryManager::AddService - service already exist.");
    // Leaves time for an unwanted second sweep to show itself in the resolution count or in the
    // other sink.
    std::this_thread::sleep_for(100ms);
    // One sweep resolves PC-01 and PC-02 in WORKGROUP, then PC-01 and PC-03 in LAB. The failed
    // lookup counts too.
    EXPECT_EQ(m_spTree->Resolutions(), 4);
    EXPECT_TRUE(other->Reports().empty());

    EXPECT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    // Stopping a service that is already gone still returns true; only the log line tells the two
    // calls apart.
    EXPECT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    EXPECT_LOGGED(0, "COrvelDiscoveryManager::RemoveService - service already removed.");

    // The stop removed the service together with its first sink, so this start creates a new one
    // that reports to the other sink.
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, other));
    EXPECT_TRUE(other->WaitReports(3));
    EXPECT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    // Two sweeps of four lookups each; the start that was ignored in between added none.
    EXPECT_EQ(m_spTree->Resolutions(), 8);
}

TEST_F(DiscoveryManagerTest, StopServiceReturnsOnlyAfterTheSweepEnded)
{
    LayOutNetwork();
    // The resolve hook captures this local by reference, so the sweep must be over before the gate
    // goes out of scope.
    CGate gate;
    m_spTree->OnResolve([&](const std::string&) { gate.Wait(); });
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    // Without this wait the stop could come before the first lookup, and the test would not show a
    // stop that meets a busy resolver.
    ASSERT_TRUE(gate.WaitForWaiter());

    // Runs on a second thread because StopService blocks until the sweep ends, and the sweep
    // cannot end until this thread opens the gate.
    auto stopped = std::async(std::launch::async, [&] { return m_spManager->StopService(eDiscoveryWindowsNetwork); });
    // Still blocked after 200 ms. This is an EXPECT and not an ASSERT because leaving the test
    // here, with the gate shut, would hang in the destructor of the future, which waits for the
    // StopService call.
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
    gate.Open();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(stopped.get());

    // The server being resolved when the stop came may still be reported;
    // nothing after it is, and nothing comes once StopService has returned.
    const auto reports = m_spSink->Reports();
    EXPECT_LE(reports.size(), 1u);
    // Only the lookup that was held at the gate took place; the stop was noticed before PC-02 was
    // tried.
    EXPECT_EQ(m_spTree->Resolutions(), 1);
    EXPECT_EQ(m_spTree->OpenContainers(), 0);
    // Gives a late report time to arrive, so that the comparison with the earlier copy means
    // something.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_spSink->Reports(), reports);
}

TEST_F(DiscoveryManagerTest, ReportsToASinkThatIsGoneAreDroppedWithALine)
{
    LayOutNetwork();
    CGate gate;
    m_spTree->OnResolve([&](const std::string&) { gate.Wait(); });
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    // The sweep is now held in its first lookup: it has started with a live sink but has not
    // reported anything yet.
    ASSERT_TRUE(gate.WaitForWaiter());
    std::weak_ptr<CRecordingSink> sink = m_spSink;
    m_spSink.reset();
    // Proves that neither the manager nor the service keeps the sink alive. If one did, the
    // reports would still be delivered and no line would be logged.
    ASSERT_TRUE(sink.expired());
    gate.Open();
    // The sweep runs through all four lookups although nobody is listening; losing the sink does
    // not end it.
    ASSERT_TRUE(WaitUntil([&] { return m_spTree->Resolutions() == 4 && m_spTree->OpenContainers() == 0; }));
    EXPECT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    int dropped = 0;
    for (const auto& [level, text] : m_log.Lines())
        dropped += level == 3 && text == "COrvelDiscoveryService::NotifyServiceResolved - null discovery events handler";
    // PC-02 adds no line, since a failed lookup has nothing to report. This line is written for
    // each lost report, not once per sweep.
    EXPECT_EQ(dropped, 3);  // PC-01 twice and PC-03
}

TEST_F(DiscoveryManagerTest, MachineWithoutNetworkSweepsNothingAndSaysNothing)
{
    // The tree in force before the application installs one answers "no network".
    auto manager = std::make_shared<COrvelDiscoveryManager>();
    ASSERT_TRUE(manager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    ASSERT_TRUE(manager->StopService(eDiscoveryWindowsNetwork));
    EXPECT_TRUE(m_spSink->Reports().empty());
    // A start and a stop may leave their own lines; a line about the missing network would fail
    // here.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_TRUE(text == "Start Discovery Service" || text == "Stop Discovery Service") << text;
}

// Each level reads its container in batches into a 16384-byte buffer: the
// first read asks for all that fit, the later ones for as many as the
// previous read brought.
TEST_F(DiscoveryManagerTest, LargeWorkgroupIsReadInBatches)
{
    const auto workgroup = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "BIG");
    const int servers = 600;
    for (int i = 0; i < servers; ++i) {
        // Counting from 1000 keeps every name the same length and makes the last one 1000 + 599 =
        // 1599, which is checked below.
        const std::string name = "STUDENT-COMPUTER-" + std::to_string(1000 + i);
        m_spTree->AddServer(workgroup, name);
        // Splits the index over the last two numbers to give each computer its own address: 599 /
        // 256 is 2 and the remainder is 87, so the last one gets 10.1.2.87.
        m_spTree->SetAddresses(name, {Ip(10, 1, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i))});
    }
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    ASSERT_TRUE(m_spSink->WaitReports(servers));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));

    const auto reports = m_spSink->Reports();
    // WaitReports accepts more than it asks for, so the exact size is checked after the stop. An
    // entry lost or repeated where two batches meet would show here or in the last name.
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(servers));
    EXPECT_EQ(reports.back().first, L"STUDENT-COMPUTER-1599");
    const auto counts = m_spTree->RequestedCounts(workgroup);
    ASSERT_GE(counts.size(), 3u);  // at least two batches and the end
    EXPECT_EQ(counts[0], netbrowse::kAllThatFit);
    // The second request repeats the size of the first batch. A value from 1 to 599 therefore
    // shows that the first read brought something but not the whole workgroup.
    EXPECT_LT(counts[1], static_cast<std::uint32_t>(servers));
    EXPECT_GT(counts[1], 0u);
}

// A container whose reads keep failing is given up after a few tries, and
// the walk goes on with its siblings; a read that fails once is retried.
TEST_F(DiscoveryManagerTest, FailingLevelEndsAfterAFewTriesAndSiblingsGoOn)
{
    const auto broken = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "BROKEN");
    // Sits behind reads that all fail, so its name must not turn up among the reports.
    m_spTree->AddServer(broken, "LOST");
    const auto oversized = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "HUGE");
    m_spTree->AddServer(oversized, std::string(9000, 'X'));  // never fits the buffer
    const auto denied = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "DENIED");
    m_spTree->FailOpen(denied, 5);
    const auto flaky = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "FLAKY");
    m_spTree->AddServer(flaky, "PC-03");
    m_spTree->SetAddresses("PC-03", {kPc03});
    m_spTree->FailReads(broken, 59);
    // Only the first read of FLAKY fails; the retry succeeds and PC-03 is found, unlike BROKEN,
    // whose reads fail every time.
    m_spTree->ScriptReads(flaky, {59});

    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    // FLAKY was added last, so its report also means that the walk has got past the three bad
    // containers.
    ASSERT_TRUE(m_spSink->WaitReports(1));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));

    const std::vector<std::pair<std::wstring, std::uint32_t>> expected = {{L"PC-03", kPc03}};
    EXPECT_EQ(m_spSink->Reports(), expected);
    EXPECT_EQ(m_spTree->Reads(broken), COrvelWindowsDiscoveryService::kMaxFailedReads);
    // An entry too large for the buffer uses up the same number of tries as a read error. The
    // exact count of error 59 lines below shows that it is not logged under that error.
    EXPECT_EQ(m_spTree->Reads(oversized), COrvelWindowsDiscoveryService::kMaxFailedReads);
    int failedReads = 0;
    for (const auto& [level, text] : m_log.Lines())
        failedReads += level == 3 && text == "COrvelWindowsDiscoveryService::EnumerateNetworkResources - "
                                             "WNetEnumResource failed with error 59";
    EXPECT_EQ(failedReads, COrvelWindowsDiscoveryService::kMaxFailedReads + 1);  // BROKEN's, then FLAKY's one
    EXPECT_LOGGED(3, "COrvelWindowsDiscoveryService::EnumerateNetworkResources - WNetOpenEnum failed with error 5");
    // Containers that were given up are closed as well, not just those read to the end.
    EXPECT_EQ(m_spTree->OpenContainers(), 0);
}

// The tree comes from the network: a workgroup that lists itself must not
// recurse without end.
TEST_F(DiscoveryManagerTest, ContainerThatContainsItselfIsNotFollowedForEver)
{
    const auto loop = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "LOOP");
    // The entry leads back to the container that lists it, so each visit finds LOOP and PC-03
    // again and only the depth limit ends the descent.
    m_spTree->AddEntry(loop, {netbrowse::eDomain, "LOOP", loop});
    m_spTree->AddServer(loop, "PC-03");
    m_spTree->SetAddresses("PC-03", {kPc03});
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    // The root takes up one level and holds no server, and each deeper level lists PC-03 once.
    // With a limit of 5, for example, that would be 4 reports.
    ASSERT_TRUE(WaitUntil([&] { return m_spSink->Reports().size() == COrvelWindowsDiscoveryService::kMaxDepth - 1; }));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    EXPECT_TRUE(m_log.ContainsPrefix(2, "COrvelWindowsDiscoveryService::EnumerateNetworkResources - nested too deep"));
}

// The network's machines say what they like, as much as they like: however
// many names do not resolve, and however many containers nest too deep, a
// sweep writes each line once.
TEST_F(DiscoveryManagerTest, ASweepWritesEachLineAboutTheNetworksEntriesOnce)
{
    const auto noise = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "NOISE");
    constexpr int kGhosts = 300;
    for (int i = 0; i < kGhosts; ++i) {
        const std::string name = "GHOST-" + std::to_string(i);
        m_spTree->AddServer(noise, name);
        m_spTree->FailResolve(name, -2);
    }
    constexpr int kLoops = 20;
    for (int i = 0; i < kLoops; ++i) {
        const std::string name = "LOOP-" + std::to_string(i);
        const auto loop = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, name);
        m_spTree->AddEntry(loop, {netbrowse::eDomain, name, loop});
    }
    // Added after all the noise, so its report shows that neither the failed names nor the loops
    // ended the sweep early.
    const auto last = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, "LAST");
    m_spTree->AddServer(last, "PC-03");
    m_spTree->SetAddresses("PC-03", {kPc03});

    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    ASSERT_TRUE(m_spSink->WaitReports(1));  // the last entry of the sweep
    ASSERT_TRUE(WaitUntil([&] { return m_spTree->OpenContainers() == 0; }));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    // Writing the line once does not cut the work short: all 300 ghosts are still looked up, plus
    // PC-03. The loops hold no servers and add nothing.
    EXPECT_EQ(m_spTree->Resolutions(), kGhosts + 1);

    const auto linesStarting = [&](const std::string& start) {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test. Each line adds 0 or 1.
        for (const auto& [level, text] : m_log.Lines())
            n += level == 2 && text.rfind(start, 0) == 0;
        return n;
    };
    // The prefix stops before the number, so the count covers every ghost, whichever one the line
    // names.
    EXPECT_EQ(linesStarting("COrvelWindowsDiscoveryService::EnumerateNetworkResources - GetAddrInfo for GHOST-"), 1u);
    EXPECT_EQ(linesStarting("COrvelWindowsDiscoveryService::EnumerateNetworkResources - nested too deep, container "
                            "skipped: LOOP-"),
              1u);
}

// Workgroup and computer names are whatever the network's machines say.
TEST_F(DiscoveryManagerTest, NamesFromTheNetworkAreLoggedOnOneLineWithTheirControlsEscaped)
{
    // The text after the line break equals a genuine log line. Written raw, the name would look
    // like a separate entry made by the service.
    const std::string workgroup = "LOOP\nStart Discovery Service";
    const auto loop = m_spTree->AddContainer(netbrowse::CScriptedBrowseTree::kRoot, netbrowse::eDomain, workgroup);
    m_spTree->AddEntry(loop, {netbrowse::eDomain, workgroup, loop});
    m_spTree->AddServer(loop, "PC\r\n02");
    m_spTree->FailResolve("PC\r\n02", -2);
    // The one entry that resolves, and so the one that gives the test reports to wait for.
    m_spTree->AddServer(loop, "PC-03");
    m_spTree->SetAddresses("PC-03", {kPc03});
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryWindowsNetwork, m_spSink));
    ASSERT_TRUE(WaitUntil([&] { return m_spSink->Reports().size() == COrvelWindowsDiscoveryService::kMaxDepth - 1; }));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryWindowsNetwork));
    // The doubled backslash in the source stands for a backslash followed by the letter n, which
    // is how the line break must appear in the log.
    EXPECT_LOGGED(2, "COrvelWindowsDiscoveryService::EnumerateNetworkResources - nested too deep, container skipped: "
                     "LOOP\\nStart Discovery Service");
    EXPECT_LOGGED(2, "COrvelWindowsDiscoveryService::EnumerateNetworkResources - GetAddrInfo for PC\\r\\n02 failed "
                     "with error -2");
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_F(DiscoveryManagerTest, OnlineAndPlaceholderServicesReportNothing)
{
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryOnline, m_spSink));
    EXPECT_LOGGED(0, "Start Online Service");
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryOnline));
    EXPECT_LOGGED(0, "Stop Online Service");

    // Drops the lines of the online service, so the empty log below speaks for the placeholder
    // alone.
    m_log.Clear();
    ASSERT_TRUE(m_spManager->StartService(eDiscoveryPlaceholder, m_spSink));
    ASSERT_TRUE(m_spManager->StopService(eDiscoveryPlaceholder));
    EXPECT_TRUE(m_log.Lines().empty());
    // Both services were given this sink, so the check covers the two of them.
    EXPECT_TRUE(m_spSink->Reports().empty());
}

}  // namespace
