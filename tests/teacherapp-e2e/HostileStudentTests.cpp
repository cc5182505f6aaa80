// A student whose pictures are hostile beside three ordinary students, in
// the whole teacher application on its X server: thumbnails whose header
// claims 16384 x 16384 and whose data ends a few bytes into the scan, and
// whole live-view frames of 16384 x 16384. Either costs the teacher no
// memory to speak of, and the others' tiles keep up with their screens as
// they did before it came.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ImageDecode.h"
#include "tests/support/ResidentMemory.h"
#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "tools/student-sim/SimClassStudent.h"

namespace orvel::test {
namespace {

using Clock = std::chrono::steady_clock;

// The node ids of the students here start at this.
constexpr std::uint64_t kNodes = 0x7200;

}  // namespace

void TeacherAppEndToEnd::ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(const HostileStudent& hostile)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();

    // Three ordinary students, their screens red, green and blue.
    const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    ASSERT_TRUE(Attend({StudentOptions(0, "ONE", colours[0], kNodes), StudentOptions(1, "TWO", colours[1], kNodes),
                        StudentOptions(2, "THREE", colours[2], kNodes)},
                       code));

    // Where each ordinary student's screen shows, found by its colour.
    std::vector<QPoint> at(3);
    const auto findAll = [&](const std::uint32_t (&rgb)[3]) {
        return [&](const QImage& shot) {
            for (std::size_t i = 0; i < 3; ++i)
                at[i] = TileShowing(shot, QColor::fromRgb(QRgb(rgb[i])));
            return std::none_of(at.begin(), at.end(), [](const QPoint& p) { return p.isNull(); });
        };
    };
    ASSERT_TRUE(findAll(colours)(Grab(frame, hostile.shots + "-before", findAll(colours))))
        << "the three screens are not in the tiles";

    // How long after it was sent each student's new screen reached the X server.
    const auto latencies = [&](const std::uint32_t (&rgb)[3]) {
        std::vector<std::chrono::milliseconds> late;
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QColor colour = QColor::fromRgb(QRgb(rgb[i]));
            m_students[i]->SetColor(rgb[i]);
            std::optional<Clock::time_point> seen;
            // One pixel at a time, so that the look itself costs next to nothing.
            Wait([&] {
                const QColor pixel = m_grab.Pixel(frame.winId(), at[i]);
                if (pixel.isValid() && Near(pixel, colour))
                    seen = Clock::now();
                return seen.has_value();
            }, 10s);
            const auto sent = m_students[i]->ColorSentAt(rgb[i]);
            EXPECT_TRUE(sent) << "the new screen was not sent";
            EXPECT_TRUE(seen) << "the new screen never reached the tile";
            late.push_back(sent && seen ? std::chrono::duration_cast<std::chrono::milliseconds>(*seen - *sent) : 10s);
        }
        return late;
    };
    // Measured on this machine, in this run, before the hostile student
    // comes: what the others are judged against, not a fixed time.
    const std::uint32_t alone[] = {0xFFFF00, 0xFF00FF, 0x00FFFF};
    const auto before = latencies(alone);
    ASSERT_FALSE(HasFailure());
    const auto slowest = *std::max_element(before.begin(), before.end());

    // The teacher's resident memory before the hostile student comes.
    const PeakFromNow memory;
    ASSERT_GT(memory.StartKb(), 0);

    ASSERT_TRUE(Attend({hostile.options}, code, hostile.liveView));
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 4;
    }));
    if (hostile.joined) {
        ASSERT_NO_FATAL_FAILURE(hostile.joined());
    }
    // Its pictures arrive and are refused, by their sides, naming the student.
    const auto refused = [&] {
        for (const auto& [level, text] : m_log.Lines())
            if (level == log::Warning && text.rfind(hostile.refusedBy, 0) == 0 &&
                text.find("(" + hostile.name + ") refused: picture size 16384x16384") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(Wait(refused, 10s)) << "no refusal of the oversized picture was logged";

    // While it goes on sending, each ordinary student's new screen reaches
    // the X server within twice the slowest time it took before, and a
    // tenth of a second: time the hostile student cost them. A sanitizer's
    // build reads and refuses each of its frames several times slower, so
    // half a second there.
    ASSERT_TRUE(findAll(alone)(Grab(frame, hostile.shots + "-beside", findAll(alone))))
        << "the three screens are not in the tiles beside the hostile student";
    const std::uint32_t beside[] = {0x800000, 0x008000, 0x000080};
    const auto after = latencies(beside);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const auto bound = 2 * slowest + 500ms;
#else
    const auto bound = 2 * slowest + 100ms;
#endif
    for (std::size_t i = 0; i < 3; ++i) {
        std::printf("student %zu: its new screen on the X server %lld ms after it was sent, %lld ms without the "
                    "hostile student\n",
                    i + 1, static_cast<long long>(after[i].count()), static_cast<long long>(before[i].count()));
        EXPECT_LE(after[i].count(), bound.count())
            << "student " << i + 1 << ": the tile showed the new screen " << after[i].count()
            << " ms after it was sent, " << slowest.count() << " ms at most without the hostile student";
    }
    Grab(frame, hostile.shots + "-after", [](const QImage&) { return true; });

    const long long peak = memory.PeakKb();
    std::printf("resident memory: %lld KiB before the hostile student, peak %lld KiB with it (%s)\n",
                memory.StartKb(), peak, memory.Since());
    EXPECT_LE(peak - memory.StartKb(), 64 * 1024 + kSanitizerPeakKb)
        << "the peak grew by " << (peak - memory.StartKb()) / 1024 << " MiB";
}

namespace {

TEST_F(TeacherAppEndToEnd, AnOversizedCutThumbnailCostsTheTeacherNoMemoryAndDelaysNoOtherTile)
{
    HostileStudent hostile;
    hostile.options = StudentOptions(3, "HOSTILE", 0x808080, kNodes);
    hostile.options.thumbnail = sim::OversizedCutJpeg();
    ASSERT_EQ(hostile.options.thumbnail.size(), 636u);
    hostile.refusedBy = "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ";
    hostile.name = "PC-HOSTILE";
    hostile.shots = "hostile";
    ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(hostile);
}

// The teacher opens the live view of a student whose frames declare
// 16384 x 16384 and carry a whole picture of that size, larger than the
// screen at any of the decoder's scales.
TEST_F(TeacherAppEndToEnd, WholeLiveViewFramesOfAnOversizedScreenCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    HostileStudent hostile;
    hostile.options = StudentOptions(3, "HOSTILE", 0x808080, kNodes);
    hostile.options.nickname = u"HOSTILE";
    hostile.options.liveViewWidth = hostile.options.liveViewHeight = 16384;
    hostile.options.liveViewPicture = sim::OversizedFlatJpeg(16384);
    {
        // A real picture, whole: at an eighth it decodes to its grey.
        ui::DecodeLimits limits = ui::StudentPictureLimits(ui::Size{16384, 16384});
        limits.fitSides = ui::Size{2048, 2048};
        QImage eighth;
        const auto& bytes = hostile.options.liveViewPicture;
        ASSERT_TRUE(ui::DecodeImage(bytes.data(), bytes.size(), eighth, limits));
        EXPECT_EQ(eighth.size(), QSize(2048, 2048));
        EXPECT_EQ(eighth.pixelColor(1024, 1024), QColor(128, 128, 128));
    }
    hostile.liveView = true;
    hostile.refusedBy = "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student ";
    hostile.name = "HOSTILE";
    hostile.shots = "hostile-live-view";
    hostile.joined = [&] { OpenTheLiveViewOfTheGreyTile("hostile-live-view-joined"); };
    ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(hostile);
}

}  // namespace
}  // namespace orvel::test
