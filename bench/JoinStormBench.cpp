// A join storm through the whole library: 200 simulated students join a
// class within one second while two features (blank screen and block web)
// run. Counter all_hold_ms: from the first student's connect until every
// student has joined and holds both running commands (confirmations
// included); after_last_ms: from the last student's connect. The sink gives
// each joined student to the features, as the application does.
// Runs inside the test network namespace (scripts/test --bench).
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/CreateTeacherManager.h"
#include "command/FeatureId.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/RepositoryKind.h"
#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "tests/connector/ConnectorTestSupport.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/TeacherAppData.h"
#include "tools/student-sim/SimStudent.h"

namespace {

using namespace orvel::sim;
using namespace orvel::test;
using Clock = std::chrono::steady_clock;

constexpr int kStudents = 200;
constexpr int kWorkers = 8;
constexpr int kRunningCommands = 2;

class CCountingEvents : public ITeacherClassroomEvents {
public:
    std::atomic<int> joins{0};
    std::atomic<int> state{-1};
    // As the application does: a student who joins is given to the features.
    std::weak_ptr<IOrvelFeatureManager> features;
    void OnClassroomStateChanged(int value) override { state = value; }
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user) override
    {
        if (const auto manager = features.lock())
            manager->AddUser(user);
        ++joins;
    }
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser>) override {}
    void OnDataContainer(std::shared_ptr<IDataContainer>) override {}
    void OnDemoStart(std::shared_ptr<IDemoData>) override {}
    void OnDemoStop() override {}
    void OnDemoChanged(std::shared_ptr<IDemoData>) override {}
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage>) override {}
    void OnDemoMoveCursor(std::uint16_t, std::uint16_t) override {}
    void OnGeneralEvent() override {}
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData>) override {}
    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData>) override {}
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame>) override {}
};

// Connects, names its computer, then takes every command it is admitted to.
bool JoinAndHoldCommands(CSimStudent& student, std::uint16_t port, int index)
{
    if (!student.Enroll("127.0.0.1", port))
        return false;
    MachineInfo machine;
    machine.machineName = L"PC-" + std::to_wstring(index);
    UserInfo user;
    user.machineId = "STORM-" + std::to_string(index);
    student.SendData(student.UserId(),
                     XcBlock(guidClientInfo, 0,
                             TokenList().ClientInfo(student.UserId()).Machine(machine).User(user).Build(), true));
    for (int command = 0; command < kRunningCommands; ++command) {
        const auto admit = NextAdEx(student, kChannelAdmit, std::chrono::seconds(10));
        if (!admit || !student.JoinChannel(admit->channelId, 1001))
            return false;
        student.SendData(admit->channelId, Confirmation());
        if (!NextCommand(student, admit->channelId, std::chrono::seconds(10)))
            return false;
    }
    return true;
}

void BM_JoinStormWhileTwoFeaturesRun(benchmark::State& state)
{
    for (auto _ : state) {
        auto data = std::make_shared<CTeacherAppData>();
        auto events = std::make_shared<CCountingEvents>();
        std::shared_ptr<IOrvelClassroomManager> classrooms;
        std::shared_ptr<IOrvelFeatureManager> features;
        std::shared_ptr<IOrvelDiscoveryManager> discovery;
        auto manager = CreateTeacherManager(data, events, eRepositoryInMemory, classrooms, features, discovery);
        events->features = features;
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (manager && classrooms->CreateClassroom(classroom))
            classroom->SetOpenEnrollment(true);  // the students join the session without asking with a code
        if (!manager || !classroom || !classrooms->AddClassroom(classroom) || !manager->Start() ||
            !manager->StartClassroom(classroom->GetId())) {
            state.SkipWithError("the class did not start");
            return;
        }
        while (events->state != static_cast<int>(ClassroomState::Started))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // One student is there when the features start, so that they run.
        CSimStudent first(0x6000);
        std::thread firstJoin([&] { JoinAndHoldCommands(first, data->connectorPort, kStudents); });
        while (events->joins < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::shared_ptr<IOrvelFeature> blank, web;
        if (!features->CreateFeature(eFeatureBlankScreen, blank) || !blank->Run() ||
            !features->CreateFeature(eFeatureBlockWeb, web) || !web->Run()) {
            firstJoin.join();
            state.SkipWithError("the features did not run");
            return;
        }
        firstJoin.join();

        std::vector<std::unique_ptr<CSimStudent>> students;
        for (int i = 0; i < kStudents; ++i)
            students.push_back(std::make_unique<CSimStudent>(0x6100 + i));
        std::atomic<int> holding{0};
        Clock::time_point last;
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&, w] {
                // Student i connects at i/200 of the second.
                for (int i = w; i < kStudents; i += kWorkers) {
                    std::this_thread::sleep_until(start + i * std::chrono::microseconds(1000000 / kStudents));
                    if (i == kStudents - 1)
                        last = Clock::now();
                    if (JoinAndHoldCommands(*students[i], data->connectorPort, i))
                        ++holding;
                }
            });
        for (auto& worker : workers)
            worker.join();
        const auto end = Clock::now();
        if (holding != kStudents) {
            state.SkipWithError("not every student holds both commands");
            return;
        }
        state.counters["all_hold_ms"] = std::chrono::duration<double, std::milli>(end - start).count();
        state.counters["after_last_ms"] = std::chrono::duration<double, std::milli>(end - last).count();
        blank->Stop();
        web->Stop();
        manager->StopClassroom();
        manager->Stop(true);
    }
}
BENCHMARK(BM_JoinStormWhileTwoFeaturesRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
