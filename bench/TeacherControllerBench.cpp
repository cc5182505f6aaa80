// The controller's classroom queue under a class of 200 students, in process:
// the frames and joins are pushed into the controller as the class connector
// would push them (the network in front of it is measured by the thumbnail
// and connector benchmarks), and the application's sink is the far end.
//   BM_PlainRelay:      the ceiling: the same schedule through a plain mutex and
//                       condition-variable queue into the same sink.
//   BM_MediaRelay:      200 students, one thumbnail every 3 s each, plus 10 live
//                       views at 1 frame/s, a sink that takes 1 ms per call;
//                       counters p50_ms and p99_ms from push to sink, and
//                       x_plain_p99 (p99 over the ceiling's p99).
//   BM_JoinStorm:       200 joins pushed within one second; counters all_joined_ms,
//                       from the first push until the sink has seen every join,
//                       and after_last_ms, from the last push.
// Runs inside the test network namespace (scripts/test --bench): the class
// is started on loopback.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherDataRequest.h"
#include "command/manager/TeacherController.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelEventStudentJoin.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"

namespace {

using Clock = std::chrono::steady_clock;

// The load these give: 200 thumbnails in 3 s plus 10 live-view frames a second is about 77 frames
// a second. At 1 ms per sink call a single worker is busy for about 8% of the time, so the
// latencies show the relay and not a saturated sink.
constexpr int kStudents = 200;
constexpr int kLiveViews = 10;
constexpr auto kThumbnailInterval = std::chrono::seconds(3);
constexpr auto kRun = std::chrono::seconds(6);
constexpr auto kSinkCost = std::chrono::milliseconds(1);
// Student i has the id kFirstId + i, here 1002 to 1201. The members, the frames and the joins all
// derive their ids this way and must stay in step.
constexpr std::uint16_t kFirstId = 1002;

// Set by BM_PlainRelay and read by BM_MediaRelay. Zero means that the ceiling was not measured in
// this run, and the ratio is then left out.
double g_plainP99 = 0;

// The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
// getsockname reads back. Closing the socket gives the port up again for the class to bind. The
// type matters because TCP and UDP ports are numbered separately.
std::uint16_t FreePort(int type)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::uint32_t StudentAddress(int index)
{
    // 127.0.<hi>.<lo>, network byte order.
    const std::uint8_t bytes[4] = {127, 0, static_cast<std::uint8_t>(1 + index / 250),
                                   static_cast<std::uint8_t>(1 + index % 250)};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

class CBenchTeacherData : public ITeacherDataRequest {
public:
    std::wstring GetUserName() override { return L"teacher"; }
    std::string GetMachineId() override { return "bench-teacher"; }
    std::wstring GetMachineName() override { return L"BENCH"; }
    std::wstring GetOSName() override { return L"Linux"; }
    std::string GetOSVersion() override { return "6"; }
    std::string GetAppVersion() override { return "1.0"; }
    std::uint32_t GetBuildNumber() override { return 1; }
    std::uint8_t GetAppType() override { return 4; }
    std::string GetAppName() override { return "bench"; }
    std::string GetUserLanguage() override { return "en"; }
    std::string GetScreenResolution() override { return "1x1"; }
    std::string GetDeviceName() override { return "bench"; }
    bool AreAnalyticsEnabled() override { return false; }
    std::string GetAnalyticsClientId() override { return {}; }
    std::string GetAnalyticsTrackingId() override { return {}; }
    std::wstring GetProxy() override { return {}; }
    std::wstring GetFileTransferFolder() override { return L"/tmp"; }
    std::uint16_t GetConnectorPort() override { return m_nConnector; }
    std::uint16_t GetDiscoveryPort() override { return m_nDiscovery; }
    std::uint16_t GetThumbnailPort() override { return m_nThumbnail; }
    std::uint16_t GetFileTransferPort() override { return m_nFileTransfer; }
    // The same number as kThumbnailInterval but written separately, so changing one does not
    // change the other.
    std::uint8_t GetThumbnailInterval() override { return 3; }
    std::uint16_t GetDismissTime() override { return 180; }
    std::uint16_t GetDemoPort() override { return m_nDemo; }

private:
    // The ports are picked once, when the object is built, so a getter gives the same answer
    // however often it is called. Discovery is the only one taken from the UDP range.
    const std::uint16_t m_nConnector = FreePort(SOCK_STREAM);
    const std::uint16_t m_nDiscovery = FreePort(SOCK_DGRAM);
    const std::uint16_t m_nThumbnail = FreePort(SOCK_STREAM);
    const std::uint16_t m_nFileTransfer = FreePort(SOCK_STREAM);
    const std::uint16_t m_nDemo = FreePort(SOCK_STREAM);
};

// Latencies in microseconds from the push time each frame carries in its
// header to the sink's call; every call costs `cost`.
class CLatencySink : public ITeacherClassroomEvents {
public:
    // The origin must be the time point that is also given to Play: push times are microseconds
    // since it, and Record subtracts them from its own reading against the same zero.
    explicit CLatencySink(Clock::time_point origin) : m_origin(origin) {}

    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> frame) override
    {
        Record(frame->GetHeaderField1());
    }
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame> frame) override
    {
        Record(frame->GetHeaderField1());
    }
    // Counts calls, not distinct students. It is atomic because the benchmark thread polls it
    // while the controller delivers joins.
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser>) override { ++m_nJoins; }
    void OnClassroomStateChanged(int state) override { m_nState = state; }
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser>) override {}
    void OnDataContainer(std::shared_ptr<IDataContainer>) override {}
    void OnDemoStart(std::shared_ptr<IDemoData>) override {}
    void OnDemoStop() override {}
    void OnDemoChanged(std::shared_ptr<IDemoData>) override {}
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage>) override {}
    void OnDemoMoveCursor(std::uint16_t, std::uint16_t) override {}
    void OnGeneralEvent() override {}
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData>) override {}

    // The sleep comes before the clock is read, so each latency includes the call's own cost and
    // cannot be below 1 ms. A frame pushed at 15000 us and finished at 17500 us is recorded as 2.5
    // ms. The lock is taken only after the sleep, so that Latencies() is not held up for the whole
    // call.
    void Record(std::uint32_t pushedUs)
    {
        std::this_thread::sleep_for(kSinkCost);
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_origin).count();
        std::lock_guard lock(m_mutex);
        m_latencies.push_back(static_cast<double>(now - pushedUs) / 1000.0);
    }
    // Returns a copy made under the lock, since the caller may ask while frames are still being
    // recorded.
    std::vector<double> Latencies()
    {
        std::lock_guard lock(m_mutex);
        return m_latencies;
    }

    std::atomic<int> m_nJoins{0};
    // Starts at -1 so that StartedClass, which waits for state 0, cannot take the initial value
    // for a started class.
    std::atomic<int> m_nState{-1};

private:
    const Clock::time_point m_origin;
    std::mutex m_mutex;
    std::vector<double> m_latencies;
};

// The time is an offset from the origin of the run, and the student is an index from 0, not an id.
struct Arrival {
    Clock::duration at;
    int student;
    bool live;
};

// Every student's thumbnail once per interval at its own phase, and the
// live views once a second, over the run, in time order.
std::vector<Arrival> Schedule()
{
    std::vector<Arrival> arrivals;
    // 3 s / 200 = 15 ms between students: student 1 sends at 15 ms and student 199 at 2985 ms,
    // then the round repeats from 3 s. The 6 s run holds two rounds, 400 thumbnails.
    const auto step = std::chrono::duration_cast<Clock::duration>(kThumbnailInterval) / kStudents;
    for (auto t = Clock::duration::zero(); t < kRun; t += std::chrono::duration_cast<Clock::duration>(kThumbnailInterval))
        for (int s = 0; s < kStudents; ++s)
            arrivals.push_back({t + s * step, s, false});
    // The first ten students also send live views, 100 ms apart within each second. Six seconds of
    // ten make 60 frames, so the schedule has 460 arrivals in all.
    for (auto t = Clock::duration::zero(); t < kRun; t += std::chrono::seconds(1))
        for (int s = 0; s < kLiveViews; ++s)
            arrivals.push_back({t + s * std::chrono::milliseconds(100), s, true});
    // Play sleeps until each arrival in turn, so the order must be by time. Unsorted, every live
    // view would wait behind the last thumbnail.
    std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    return arrivals;
}

// Builds a message with only the sender, its address and the push time set; no picture data is
// filled in, so the relay is measured without payload. The push time travels in header field 1,
// where the sink reads it back.
std::shared_ptr<COrvelMessageBase> Frame(const Arrival& arrival, std::uint32_t pushedUs)
{
    const std::uint16_t id = static_cast<std::uint16_t>(kFirstId + arrival.student);
    if (arrival.live) {
        auto frame = std::dynamic_pointer_cast<COrvelMessageLiveViewFrameSend>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageLiveViewFrameSend)));
        frame->m_nSenderMcsId = id;
        frame->m_nPeerAddress = StudentAddress(arrival.student);
        frame->m_nHeaderField1 = pushedUs;
        return frame;
    }
    auto frame = std::dynamic_pointer_cast<COrvelMessageFrameSend>(
        COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageFrameSend)));
    frame->m_nSenderMcsId = id;
    frame->m_nPeerAddress = StudentAddress(arrival.student);
    frame->m_nHeaderField1 = pushedUs;
    return frame;
}

// Takes its own copy, so sorting leaves the caller's list in arrival order. With 460 values, p =
// 0.99 gives 455.4 and so index 455, leaving four larger values above it. The min keeps p = 1
// inside the list, and an empty list gives 0.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Plays the schedule, pushing each frame at its time with its push time.
template <class Push> void Play(Clock::time_point origin, const std::vector<Arrival>& arrivals, Push push)
{
    for (const auto& arrival : arrivals) {
        // Sleeping until an absolute time keeps delays from adding up over the schedule; an
        // arrival whose time has already passed is pushed at once. The stamp is the actual time,
        // so lateness of this loop does not count as relay latency, while building the frame does.
        std::this_thread::sleep_until(origin + arrival.at);
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count();
        push(Frame(arrival, static_cast<std::uint32_t>(us)));
    }
}

// A started class with `members` connected students on the controller.
struct StartedClass {
    explicit StartedClass(int members, Clock::time_point origin)
        : sink(std::make_shared<CLatencySink>(origin)), repository(CreateClassroomManager(1))
    {
        repository->CreateClassroom(classroom);
        classroom->SetId("BENCH");
        // Open enrolment: the pushed joins come from no member.
        classroom->SetOpenEnrollment(true);
        repository->AddClassroom(classroom);
        controller = std::make_shared<CTeacherController>(data, sink, repository);
        controller->Start();
        std::shared_ptr<IOrvelEntityClassroom> started;
        ok = controller->StartClassroom("BENCH", nullptr, started);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The start is reported through the sink's state callback, so poll for state 0, for at
        // most 5 s. If StartClassroom refused, the wait is skipped.
        while (ok && sink->m_nState != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The loop also ends at the deadline, so the state has to be checked once more.
        ok = ok && sink->m_nState == 0;
        // Members are put straight into the classroom, without join messages. Their ids and
        // addresses use the same formulas as Frame, so each frame pushed later carries the
        // identity of a member.
        for (int i = 0; i < members; ++i) {
            std::shared_ptr<IOrvelEntityUser> user;
            repository->CreateUser(user);
            user->SetConnected(true);
            const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
            info->SetMCSId(static_cast<std::uint16_t>(kFirstId + i));
            info->SetMachineId("M" + std::to_string(i));
            info->SetIPAddress(StudentAddress(i));
            classroom->AddUser(user);
        }
    }
    // The body runs before any member is destroyed, so the controller stops while its sink,
    // repository and data still exist.
    ~StartedClass() { controller->Stop(true); }

    std::shared_ptr<CBenchTeacherData> data = std::make_shared<CBenchTeacherData>();
    std::shared_ptr<CLatencySink> sink;
    std::shared_ptr<IOrvelClassroomManager> repository;
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    std::shared_ptr<CTeacherController> controller;
    bool ok = false;
};

// The ceiling: one worker thread behind a mutex and a condition variable.
class CPlainQueue {
public:
    explicit CPlainQueue(CLatencySink& sink) : m_sink(sink), m_worker([this] { Run(); }) {}
    ~CPlainQueue()
    {
        {
            // The flag is set under the lock so that the worker cannot test it, find it false and
            // then miss the notification before it starts waiting.
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wakeUp.notify_one();
        m_worker.join();
    }
    void Push(const std::shared_ptr<COrvelMessageBase>& message)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(message);
        }
        // Notifying after the lock is released lets the worker wake without running straight into
        // a held mutex.
        m_wakeUp.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            std::shared_ptr<COrvelMessageBase> item;
            {
                std::unique_lock lock(m_mutex);
                m_wakeUp.wait(lock, [this] { return m_bStop || !m_items.empty(); });
                // Stopping does not discard work: the worker leaves only when the queue is empty,
                // so frames pushed before the destructor ran are still delivered.
                if (m_items.empty())
                    return;
                item = std::move(m_items.front());
                m_items.pop_front();
            }
            // The lock is already released here. Were it held through the sink's 1 ms call, Push
            // would block and the ceiling would measure that wait.
            if (auto frame = std::dynamic_pointer_cast<COrvelMessageFrameSend>(item))
                m_sink.Record(frame->m_nHeaderField1);
            else if (auto live = std::dynamic_pointer_cast<COrvelMessageLiveViewFrameSend>(item))
                m_sink.Record(live->m_nHeaderField1);
        }
    }

    // Held by reference, so the sink must outlive the queue; BM_PlainRelay declares it first.
    CLatencySink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<std::shared_ptr<COrvelMessageBase>> m_items;
    bool m_bStop = false;
    // Declared last because members are built in this order: the thread starts running Run() at
    // once and needs the mutex, the condition variable, the queue and the flag to exist.
    std::thread m_worker;
};

void BM_PlainRelay(benchmark::State& state)
{
    const auto arrivals = Schedule();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto origin = Clock::now();
        CLatencySink sink(origin);
        {
            // The inner scope ends the queue, whose destructor drains it and joins the worker, so
            // the latencies read afterwards cover every frame.
            CPlainQueue queue(sink);
            Play(origin, arrivals, [&](const auto& message) { queue.Push(message); });
        }
        latencies = sink.Latencies();
    }
    g_plainP99 = Percentile(latencies, 0.99);
    state.counters["frames"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = g_plainP99;
}

void BM_MediaRelay(benchmark::State& state)
{
    const auto arrivals = Schedule();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto origin = Clock::now();
        StartedClass started(kStudents, origin);
        if (!started.ok) {
            state.SkipWithError("the class did not start");
            return;
        }
        Play(origin, arrivals, [&](const auto& message) { started.controller->OnClassroomMessageReceived(message); });
        // Delivery may lag behind the last push, so give the sink up to 5 s to see every frame. If
        // some never arrive, the run still reports, and the "frames" counter shows fewer than the
        // 460 scheduled.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (started.sink->Latencies().size() < arrivals.size() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        latencies = started.sink->Latencies();
    }
    const double p99 = Percentile(latencies, 0.99);
    state.counters["frames"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = p99;
    // A p99 of 3 ms against a ceiling of 1.5 ms would be reported as 2. Without a ceiling there is
    // nothing to divide by.
    if (g_plainP99 > 0)
        state.counters["x_plain_p99"] = p99 / g_plainP99;
}

void BM_JoinStorm(benchmark::State& state)
{
    double allJoinedMs = 0;
    double afterLastMs = 0;
    for (auto _ : state) {
        const auto origin = Clock::now();
        // No members beforehand: the students are to come in through the pushed joins alone.
        StartedClass started(0, origin);
        if (!started.ok) {
            state.SkipWithError("the class did not start");
            return;
        }
        // Taken once the class is up, so that starting it is not part of the join time.
        const auto first = Clock::now();
        for (int i = 0; i < kStudents; ++i) {
            // 1000000 / 200 = 5000 us between joins, so the last one goes out 995 ms after the
            // first. That makes all_joined_ms close to a second at best, and after_last_ms the
            // figure that shows how far the controller lags.
            std::this_thread::sleep_until(first + i * std::chrono::microseconds(1000000 / kStudents));
            auto join = std::dynamic_pointer_cast<COrvelEventStudentJoin>(
                COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelEventStudentJoin)));
            join->m_nMCSId = static_cast<std::uint16_t>(kFirstId + i);
            join->m_strMachineId = "M" + std::to_string(i);
            join->m_strMachineName = L"PC" + std::to_wstring(i);
            join->m_nIPAddress = StudentAddress(i);
            started.controller->OnClassroomMessageReceived(join);
        }
        const auto last = Clock::now();
        // Polling every 200 us bounds how finely the end is seen. The wait gives up 10 s after the
        // first push, and the counters then hold the time waited.
        while (started.sink->m_nJoins < kStudents && Clock::now() < first + std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        allJoinedMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
        afterLastMs = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
    }
    state.counters["all_joined_ms"] = allJoinedMs;
    state.counters["after_last_ms"] = afterLastMs;
}

}  // namespace

// BM_PlainRelay is registered before BM_MediaRelay because that one divides by its p99. One
// iteration already plays a whole schedule of fixed length, and real time is reported because the
// threads mostly sleep, which CPU time would not show.
BENCHMARK(BM_PlainRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MediaRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JoinStorm)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
