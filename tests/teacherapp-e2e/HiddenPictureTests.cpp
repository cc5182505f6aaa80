// A student whose live-view frames hide a picture from any reader that takes
// a length after every marker, in the whole teacher application on its X
// server: after the start of image a restart marker, which the decoder reads
// without a length, then a whole progressive, arithmetic-coded picture of
// 12800 x 8000 in a few hundred bytes, and at offset 65509, where such a
// reader lands, the markers of a small one-pass picture. The decoder would
// hold the large picture's coefficients whole (about 200 MiB) at any scale:
// the teacher refuses each frame with a line naming the student, and its
// memory stays where it was.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ImageDecode.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "tests/support/ResidentMemory.h"
#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "tools/student-sim/SimClassStudent.h"

namespace orvel::test {
namespace {

// The node ids of the students here start at this.
constexpr std::uint64_t kNodes = 0x7400;

TEST_F(TeacherAppEndToEnd, LiveViewFramesHidingAProgressivePictureBehindARestartMarkerCostTheTeacherNoMemory)
{
    // Made before the teacher is measured: making it holds the coefficients
    // that decoding it would.
    const std::vector<std::uint8_t> hidden = sim::HiddenProgressiveJpeg(0xD0, 12800, 8000);
    ASSERT_FALSE(hidden.empty());
    ASSERT_GT(hidden.size(), 65509u);
    {
        // The decoder reads the progressive picture; where a reader taking a
        // length after FF D0 lands, a frame header of the one-pass picture follows.
        ui::Size sides;
        ASSERT_TRUE(ui::ReadImageSize(hidden.data(), hidden.size(), sides));
        EXPECT_EQ(sides, (ui::Size{12800, 8000}));
        EXPECT_EQ(hidden[65509], 0xFF);
    }

    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    CMainFrame& frame = Frame();
    const auto manager = m_pApp->GetTeacherClassroomManager();

    auto options = StudentOptions(0, "HIDDEN", 0x808080, kNodes);
    options.nickname = u"HIDDEN";
    options.liveViewWidth = 12800;
    options.liveViewHeight = 8000;
    options.liveViewPicture = hidden;
    ASSERT_TRUE(Attend({options}, code, true));
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 1;
    }));

    const PeakFromNow memory;
    ASSERT_GT(memory.StartKb(), 0);

    // Its tile is selected with the mouse and its live view opened.
    QPoint grey;
    ASSERT_NO_FATAL_FAILURE(OpenTheLiveViewOfTheGreyTile("hidden-picture-joined", &grey));

    // Its frames arrive and are refused as the decoder reads them, naming the student.
    const std::string refusal = "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student ";
    const std::string reason = "(HIDDEN) refused: picture size 12800x8000 read in several scans does not fit in ";
    const auto refused = [&] {
        for (const auto& [level, text] : m_log.Lines())
            if (level == log::Warning && text.rfind(refusal, 0) == 0 && text.find(reason) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(Wait(refused, 20s)) << "no refusal of the hidden picture was logged";

    // More of its frames go by: each turn of its screen loop sends a
    // thumbnail and a frame, and the thumbnail's new colour reaches the tile.
    for (const std::uint32_t rgb : {0x606060u, 0xA0A0A0u, 0x707070u, 0x909090u}) {
        SCOPED_TRACE(rgb);
        m_students[0]->SetColor(rgb);
        EXPECT_TRUE(Wait([&] {
            const QColor pixel = m_grab.Pixel(frame.winId(), grey);
            return pixel.isValid() && Near(pixel, QColor::fromRgb(QRgb(rgb)));
        })) << "the student's screen stopped reaching its tile";
    }

    const long long peak = memory.PeakKb();
    std::printf("%s: %lld KiB before the live view, peak %lld KiB with it (%s)\n", memory.What(), memory.StartKb(),
                peak, memory.Since().c_str());
    EXPECT_LE(peak - memory.StartKb(), 64 * 1024)
        << "the peak grew by " << (peak - memory.StartKb()) / 1024 << " MiB";
}

}  // namespace
}  // namespace orvel::test
