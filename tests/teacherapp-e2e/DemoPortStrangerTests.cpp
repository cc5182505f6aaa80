// A computer without a session on the demo port of the whole teacher
// application, during a demonstration for the whole class: it says hello
// with every demo id there is, under the id of a student who watches, and
// gets not a byte; the students watch on while it tries and after, and the
// teacher writes a line of it once a minute.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimSocket.h"

namespace orvel::test {
namespace {

using Clock = std::chrono::steady_clock;
using sim::Bytes;
using sim::CSimDemoViewer;

// The node ids of the students here start at this.
constexpr std::uint64_t kNodes = 0x7600;
// The stranger's computer: no session comes from it.
const std::string kStranger = "127.0.0.40";
// How long one of its connections may take to be closed before it counts
// as kept open: a failure bound only.
constexpr int kCloseWaitMs = 10000;
// Frames seen before it starts, whose pace is the measure of the class's while it tries.
constexpr int kBaselineFrames = 10;

// What one connection of the stranger got: the bytes the teacher sent on it
// before closing it, and whether it was closed within the bound.
struct Attempt {
    std::size_t bytes = 0;
    bool closed = false;
    bool connected = false;
};

// Connects from the stranger's address, says `hello` (nothing when empty)
// and reads until the teacher closes the connection.
Attempt Try(std::uint16_t port, const Bytes& hello)
{
    Attempt attempt;
    const int fd = sim::ConnectTcp("127.0.0.1", port, kStranger);
    if (fd < 0)
        return attempt;
    attempt.connected = true;
    // A connection closed at once may refuse the hello: what it got is read all the same.
    if (!hello.empty())
        sim::WriteAll(fd, hello);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    std::uint8_t buffer[4096];
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0)
            continue;
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            attempt.bytes += static_cast<std::size_t>(n);
            continue;
        }
        attempt.closed = true;  // end of stream or reset
        break;
    }
    ::close(fd);
    return attempt;
}

// The longest wait between two frame ends of `times` that overlaps [from, to].
Clock::duration LongestGap(const std::vector<Clock::time_point>& times, Clock::time_point from, Clock::time_point to)
{
    Clock::duration longest{};
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] >= from && times[i - 1] <= to)
            longest = std::max(longest, times[i] - times[i - 1]);
    return longest;
}

TEST_F(TeacherAppEndToEnd, AComputerWithoutASessionTryingEveryDemoIdGetsNoFrameWhileTheClassWatchesOn)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    const auto manager = m_pApp->GetTeacherClassroomManager();
    ASSERT_TRUE(Attend({StudentOptions(0, "ONE", kOrdinaryScreens[0], kNodes),
                        StudentOptions(1, "TWO", kOrdinaryScreens[1], kNodes)},
                       code));
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 2;
    }));

    // A demonstration for the whole class: nobody is selected.
    auto* demo = Control(teacher::ribbon::ID_GROUP_PRESENTATION, teacher::ribbon::ID_PRESENTATION_DEMO);
    ASSERT_TRUE(demo);
    ASSERT_TRUE(Wait([&] { return demo->IsCommandEnabled(); }));
    demo->Click();
    std::vector<std::unique_ptr<CSimDemoViewer>> viewers;
    std::uint32_t demoId = 0;
    for (const auto& student : m_students) {
        const auto command = student->WaitForCommand(MessageTypeCode(MessageType::COrvelMessageDemoStart), 10s);
        ASSERT_TRUE(command) << student->GetOptions().machineId << " was not told of the demo";
        COrvelMessageDemoStart told;
        COrvelReadOnlyMemStorage in(command->inner.data(), std::uint32_t(command->inner.size()));
        ASSERT_TRUE(told.Load(in));
        demoId = told.m_nDemoId;
        viewers.push_back(std::make_unique<CSimDemoViewer>());
        ASSERT_TRUE(viewers.back()->Connect("127.0.0.1", m_ports[3], student->GetOptions().address));
        ASSERT_TRUE(viewers.back()->SendHello(1, student->UserId(), told.m_nDemoId));
    }
    // The class as it watches without the stranger: its frames' pace is the
    // measure of theirs while it tries.
    ASSERT_TRUE(Wait([&] {
        return std::all_of(viewers.begin(), viewers.end(),
                           [](const auto& viewer) { return viewer->Frames() >= kBaselineFrames; });
    })) << "the students saw no demonstration";
    Clock::duration baseline{};
    for (const auto& viewer : viewers) {
        const auto times = viewer->FrameEndTimes();
        baseline = std::max(baseline, LongestGap(times, times.front(), times.back()));
    }

    // The stranger says hello with every demo id, under the id of a student
    // that watches, one connection after another.
    const std::uint16_t borrowed = m_students[0]->UserId();
    std::atomic<bool> done{false};
    std::size_t bytes = 0, keptOpen = 0, notConnected = 0;
    const auto floodStart = Clock::now();
    Clock::time_point floodEnd;
    std::thread stranger([&] {
        for (std::uint32_t guess = 0; guess < 32768; ++guess) {
            const Attempt attempt = Try(m_ports[3], sim::DemoHello(1, borrowed, guess));
            bytes += attempt.bytes;
            keptOpen += attempt.connected && !attempt.closed;
            notConnected += !attempt.connected;
        }
        floodEnd = Clock::now();
        done = true;
    });
    Wait([&] { return done.load(); }, 600s);
    stranger.join();
    std::printf("the stranger tried every demo id in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(floodEnd - floodStart)
                                           .count()));
    EXPECT_EQ(bytes, 0u) << "the stranger was sent the teacher's screen";
    EXPECT_EQ(keptOpen, 0u) << "connections of the stranger were left open";
    EXPECT_EQ(notConnected, 0u);

    // The refusal holds: even the demonstration's own id gets nothing, and
    // neither does a connection that says nothing.
    for (const Bytes& hello : {sim::DemoHello(1, borrowed, demoId), Bytes{}}) {
        const Attempt attempt = Try(m_ports[3], hello);
        EXPECT_TRUE(attempt.connected);
        EXPECT_TRUE(attempt.closed || hello.empty());
        EXPECT_EQ(attempt.bytes, 0u);
    }

    // The students watched on while it tried, about as often as before, and watch on.
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        const int before = viewers[i]->Frames();
        EXPECT_TRUE(Wait([&] { return viewers[i]->Frames() >= before + 2; })) << "student " << i << " stopped watching";
        const auto gap = LongestGap(viewers[i]->FrameEndTimes(), floodStart, floodEnd);
        EXPECT_GT(gap, Clock::duration::zero()) << "student " << i << " saw no frame while the stranger tried";
        EXPECT_LE(gap, 20 * baseline) << "student " << i << " waited "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()
                                      << " ms for a frame, against "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(baseline).count()
                                      << " ms before";
    }

    // One line a minute of the stranger's computer.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - floodStart).count();
    std::size_t lines = 0;
    for (const auto& [level, text] : m_log.Lines())
        lines += text.rfind("COrvelDemoEngine::", 0) == 0 && text.find(kStranger) != std::string::npos;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, static_cast<std::size_t>(minutes) + 1);
}

}  // namespace
}  // namespace orvel::test
