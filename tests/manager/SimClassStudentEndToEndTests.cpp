// The simulator's whole student road against the real library: three
// students on their own loopback addresses hear the announce, ask to join
// with the class code, join with their names, send thumbnails of their
// colour, and record the blank screen the teacher sends them.
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "command/CreateTeacherManager.h"
#include "command/FeatureId.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "command/messages/MessageType.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "tests/support/ApplicationEventSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetworkGuard.h"
#include "tests/support/TeacherAppData.h"
#include "tests/support/Wait.h"
#include "tests/support/Watchdog.h"
#include "tools/student-sim/SimClassStudent.h"

using namespace orvel::sim;
using namespace orvel::test;
using Sink = CApplicationEventSink;

namespace {

// The centre pixel of a JPEG as 0xRRGGBB; ~0 when it does not decode.
std::uint32_t CentreColor(const COrvelMemoryBuffer& jpeg)
{
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    std::uint32_t rgb = ~0u;
    if (tjDecompressHeader3(handle, jpeg.GetData(), jpeg.GetSize(), &width, &height, &subsampling, &colorspace) == 0) {
        std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
        if (tjDecompress2(handle, jpeg.GetData(), jpeg.GetSize(), pixels.data(), width, 0, height, TJPF_RGB, 0) == 0) {
            const auto* p = &pixels[(std::size_t(height / 2) * width + width / 2) * 3];
            rgb = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        }
    }
    tjDestroy(handle);
    return rgb;
}

bool Near(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 6)
            return false;
    return true;
}

TEST(SimClassStudentEndToEnd, ThreeStudentsJoinWithTheCodeSendTheirColourAndRecordCommands)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    CWatchdog watchdog(std::chrono::seconds(90), "the class");
    LogCapture log;
    auto data = std::make_shared<CTeacherAppData>();
    auto sink = std::make_shared<Sink>();
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    std::shared_ptr<IOrvelFeatureManager> features;
    std::shared_ptr<IOrvelDiscoveryManager> discovery;
    auto manager = CreateTeacherManager(data, sink, eRepositoryInMemory, classrooms, features, discovery);
    ASSERT_TRUE(manager);
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(classrooms->CreateClassroom(classroom));
    ASSERT_TRUE(classrooms->AddClassroom(classroom));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->StartClassroom(classroom->GetId()));
    ASSERT_TRUE(sink->WaitForState(ClassroomState::Started));

    const std::uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<std::unique_ptr<CSimClassStudent>> students;
    for (int i = 0; i < 3; ++i) {
        CSimClassStudent::Options options;
        options.address = "127.0.0." + std::to_string(2 + i);
        options.machineId = "SIM-" + std::to_string(i);
        options.machineName = u"PC-" + std::u16string(1, char16_t(u'A' + i));
        options.nickname = u"nick" + std::u16string(1, char16_t(u'1' + i));
        options.nodeId = 0x7700 + i;
        options.rgb = colours[i];
        options.thumbnailInterval = std::chrono::milliseconds(200);
        students.push_back(std::make_unique<CSimClassStudent>(options));
        ASSERT_TRUE(students.back()->Attend({data->discoveryPort, data->connectorPort, data->thumbnailPort},
                                            classroom->GetClassroomCode()))
            << "student " << i;
    }
    ASSERT_TRUE(sink->WaitFor(Sink::eJoin, 3));

    // Each student's thumbnails carry its own colour; the students' first
    // thumbnails may arrive in any order, so more are awaited until all three spoke.
    std::set<std::uint16_t> senders;
    for (std::size_t awaited = 3; senders.size() < 3 && awaited <= 60; awaited += 3) {
        ASSERT_TRUE(sink->WaitFor(Sink::eThumbnail, awaited));
        senders.clear();
        for (const auto& call : sink->Calls(Sink::eThumbnail)) {
            const auto sender = call.thumbnail->GetSenderMcsId();
            for (int i = 0; i < 3; ++i)
                if (students[i]->UserId() == sender) {
                    senders.insert(sender);
                    const auto image = call.thumbnail->GetImageData();
                    ASSERT_TRUE(image);
                    EXPECT_TRUE(Near(CentreColor(*image), colours[i])) << std::hex << CentreColor(*image);
                }
        }
    }
    EXPECT_EQ(senders.size(), 3u);

    // A blank screen is admitted, confirmed and recorded by every student.
    std::shared_ptr<IOrvelFeature> blank;
    ASSERT_TRUE(features->CreateFeature(eFeatureBlankScreen, blank));
    ASSERT_TRUE(blank->Run());
    for (auto& student : students)
        EXPECT_TRUE(student->WaitForCommand(MessageTypeCode(MessageType::COrvelMessageBlankScreenImage)));
    ASSERT_TRUE(blank->Stop());

    for (auto& student : students)
        student->Leave();
    ASSERT_TRUE(sink->WaitFor(Sink::eLeave, 3));
    manager->StopClassroom();
    manager->Stop(false);
}

// Students that quit close their thumbnail connection, then their session:
// an everyday end that the teacher's log does not warn of. A thumbnail
// connection that breaks off (a reset) while its student's session lives is
// still a failure the log tells, naming the student's computer beside its
// random id; once the student left, its id names no computer.
TEST(SimClassStudentEndToEnd, StudentsThatLeaveWriteNoWarningWhileABrokenThumbnailConnectionStillDoes)
{
    ORVEL_REQUIRE_PRIVATE_NETWORK();
    CWatchdog watchdog(std::chrono::seconds(120), "the class");
    LogCapture log;
    auto data = std::make_shared<CTeacherAppData>();
    auto sink = std::make_shared<Sink>();
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    std::shared_ptr<IOrvelFeatureManager> features;
    std::shared_ptr<IOrvelDiscoveryManager> discovery;
    auto manager = CreateTeacherManager(data, sink, eRepositoryInMemory, classrooms, features, discovery);
    ASSERT_TRUE(manager);
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    ASSERT_TRUE(classrooms->CreateClassroom(classroom));
    ASSERT_TRUE(classrooms->AddClassroom(classroom));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->StartClassroom(classroom->GetId()));
    ASSERT_TRUE(sink->WaitForState(ClassroomState::Started));

    constexpr int kStudents = 12;
    std::vector<std::unique_ptr<CSimClassStudent>> students;
    for (int i = 0; i < kStudents; ++i) {
        CSimClassStudent::Options options;
        options.address = "127.0.1." + std::to_string(2 + i);
        options.machineId = "SIM-LEAVE-" + std::to_string(i);
        options.machineName = u"PC-" + std::u16string(1, char16_t(u'A' + i));
        options.nodeId = 0x7800 + i;
        options.thumbnailInterval = std::chrono::milliseconds(100);
        students.push_back(std::make_unique<CSimClassStudent>(options));
    }
    {
        std::vector<std::thread> attending;
        std::atomic<int> attended{0};
        for (auto& student : students)
            attending.emplace_back([&, s = student.get()] {
                attended += s->Attend({data->discoveryPort, data->connectorPort, data->thumbnailPort},
                                      classroom->GetClassroomCode());
            });
        for (auto& thread : attending)
            thread.join();
        ASSERT_EQ(attended.load(), kStudents);
    }
    ASSERT_TRUE(sink->WaitFor(Sink::eJoin, kStudents));
    ASSERT_TRUE(sink->WaitFor(Sink::eThumbnail, 2 * kStudents));

    // A second thumbnail connection of the first student, from its computer,
    // ends with a reset while the student stays.
    const auto& first = *students.front();
    CSimThumbnailStudent broken;
    broken.BindTo(first.GetOptions().address);
    ASSERT_TRUE(broken.Connect("127.0.0.1", data->thumbnailPort));
    ASSERT_TRUE(broken.Identify(first.UserId()));
    broken.Reset();
    const std::string brokenLine = "COrvelTeacherClassConnectorManager::HandleNetworkError - thumbnail connection of "
                                   "user " + std::to_string(first.UserId());
    ASSERT_TRUE(WaitUntil([&] { return log.ContainsPrefix(orvel::log::Warning, brokenLine); }))
        << "the reset of a living student's thumbnail connection wrote no warning";
    EXPECT_TRUE(log.ContainsPrefix(orvel::log::Warning, brokenLine + " (PC-A[127.0.1.2]) from 127.0.1.2 failed"));

    // Half of them say goodbye on their session first, half just close.
    log.Clear();
    for (std::size_t i = 0; i < students.size(); ++i) {
        if (i % 2 == 0) {
            EXPECT_TRUE(students[i]->Session()->SendLeave());
        }
        students[i]->Leave();
    }
    ASSERT_TRUE(sink->WaitFor(Sink::eLeave, kStudents));
    for (const auto& [level, text] : log.Lines())
        EXPECT_LT(level, orvel::log::Warning) << text;

    CSimThumbnailStudent late;
    late.BindTo(first.GetOptions().address);
    ASSERT_TRUE(late.Connect("127.0.0.1", data->thumbnailPort));
    ASSERT_TRUE(late.Identify(first.UserId()));
    EXPECT_TRUE(late.WaitClosed(5000));
    EXPECT_TRUE(WaitUntil([&] {
        return log.Contains(orvel::log::Warning, "COrvelThumbnailReceiverEngine::OnReceivedEvent - thumbnail "
                                                 "connection from 127.0.1.2 names user " +
                                                     std::to_string(first.UserId()) +
                                                     ", who has no session; connection closed.");
    }));
    manager->StopClassroom();
    manager->Stop(false);
}

}  // namespace
