// A student whose thumbnails are hostile beside three ordinary students, in
// the whole teacher application on its X server: every thumbnail of the
// hostile one is a 636-byte JPEG whose header claims 16384 x 16384 and whose
// data ends a few bytes into the scan. It costs the teacher no memory to
// speak of, and the others' tiles keep up with their screens.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "tools/student-sim/SimClassStudent.h"

namespace orvel::test {
namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// Starts the peak resident size again from the present one; false when the
// kernel does not allow it.
bool ResetPeakResidentSize()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

TEST_F(TeacherAppEndToEnd, AnOversizedCutThumbnailCostsTheTeacherNoMemoryAndDelaysNoOtherTile)
{
    ASSERT_NO_FATAL_FAILURE(StartApplication());
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();
    ASSERT_TRUE(manager);
    std::wstring code;
    ASSERT_TRUE(manager->GetClassroomCode(m_classroomId, code));

    // Three ordinary students, their screens red, green and blue.
    const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    const auto student = [](int i, const std::string& name, std::uint32_t rgb) {
        return StudentOptions(i, name, rgb, 0x7200);
    };
    ASSERT_TRUE(Attend({student(0, "ONE", colours[0]), student(1, "TWO", colours[1]), student(2, "THREE", colours[2])},
                       CStringToString(code)));

    auto& tiles = frame.ThumbnailsView()->Tiles();
    const auto tileCentres = [&] {
        std::vector<QPoint> centres;
        for (const auto& tile : tiles.GetTilesList()) {
            const auto& r = tile->GetRect();
            centres.push_back(tiles.mapTo(&frame, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
        }
        return centres;
    };
    // Where each ordinary student's screen shows, found by its colour.
    std::vector<QPoint> at(3);
    const auto findAll = [&](const QImage& shot) {
        for (int i = 0; i < 3; ++i) {
            at[std::size_t(i)] = QPoint();
            const QColor colour = QColor::fromRgb(QRgb(colours[i]));
            for (const auto& centre : tileCentres())
                if (Near(shot.pixelColor(centre), colour))
                    at[std::size_t(i)] = centre;
        }
        return std::none_of(at.begin(), at.end(), [](const QPoint& p) { return p.isNull(); });
    };
    ASSERT_TRUE(findAll(Grab(frame, "hostile-before", findAll))) << "the three screens are not in the tiles";

    // The teacher's resident memory before the hostile student comes.
    const bool peakReset = ResetPeakResidentSize();
    const long long before = peakReset ? StatusKb("VmRSS") : StatusKb("VmHWM");
    ASSERT_GT(before, 0);

    auto hostile = student(3, "HOSTILE", 0x808080);
    hostile.thumbnail = sim::OversizedCutJpeg();
    ASSERT_EQ(hostile.thumbnail.size(), 636u);
    ASSERT_TRUE(Attend({hostile}, CStringToString(code)));
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 4;
    }));
    // Its pictures arrive and are refused, by their sides, naming the student.
    const auto refused = [&] {
        for (const auto& [level, text] : m_log.Lines())
            if (level == log::Warning && text.find("16384x16384") != std::string::npos &&
                text.find("PC-HOSTILE") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(Wait(refused, 10s)) << "no refusal of the oversized thumbnail was logged";

    // While it goes on sending, each ordinary student's new screen reaches
    // the X server within half a second of being sent.
    const std::uint32_t changed[] = {0xFFFF00, 0xFF00FF, 0x00FFFF};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QColor colour = QColor::fromRgb(QRgb(changed[i]));
        m_students[std::size_t(i)]->SetColor(changed[i]);
        std::optional<Clock::time_point> seen;
        Wait([&] {
            const QImage shot = m_grab.Window(frame.winId());
            if (!shot.isNull() && Near(shot.pixelColor(at[std::size_t(i)]), colour))
                seen = Clock::now();
            return seen.has_value();
        }, 10s);
        const auto sent = m_students[std::size_t(i)]->ColorSentAt(changed[i]);
        ASSERT_TRUE(sent) << "the new screen was not sent";
        ASSERT_TRUE(seen) << "the new screen never reached the tile";
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*seen - *sent);
        std::printf("student %d: its new screen on the X server %lld ms after it was sent\n", i + 1,
                    static_cast<long long>(late.count()));
        EXPECT_LE(late.count(), 500) << "the tile showed the new screen " << late.count() << " ms after it was sent";
    }
    Grab(frame, "hostile-after", [](const QImage&) { return true; });

    const long long peak = StatusKb("VmHWM");
    std::printf("resident memory: %lld KiB before the hostile student, peak %lld KiB with it (%s)\n", before, peak,
                peakReset ? "peak started again before it" : "peak since the start");
    // Under the address sanitizer every freed block waits in its quarantine
    // (256 MiB unless told otherwise) before its pages can be used again, so
    // the ordinary churn of thumbnails raises the peak by up to that much; a
    // picture of 1 GiB still shows.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long long kQuarantineKb = 256 * 1024;
#else
    constexpr long long kQuarantineKb = 0;
#endif
    EXPECT_LE(peak - before, 64 * 1024 + kQuarantineKb) << "the peak grew by " << (peak - before) / 1024 << " MiB";
}

}  // namespace
}  // namespace orvel::test
