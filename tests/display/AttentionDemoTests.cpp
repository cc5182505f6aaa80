// The attention feature (frozen screens, the application's picture and the
// notice) and the demo feature (a remote frame and its pointer on monitor 0).
// The program's picture 7001 (transparent but for a block in its bottom-right
// corner) and strings 139 and 140 are compiled into the test.

#include <gtest/gtest.h>

#include "common/image/OrvelImage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/display/OrvelScriptedDisplaySource.h"
#include "tests/display/DisplayTestSupport.h"
#include "uikit/display/CAttentionDisplayFeature.h"
#include "uikit/display/CDemoDisplayFeature.h"
#include "uikit/display/CDisplayFeatureWnd.h"

using namespace orvel::test;

namespace {

// Runs the attention and demo display features on simulated monitors, renders their windows to
// images and compares single pixels with known colours. A test sets up its screens first, then for
// attention installs a scripted display source, and only then passes the feature to the fixture's
// start helper. The rendered window is picked by monitor index. Started features are kept in a
// shared list, which the teardown uses to end them before it takes the display source away.
constexpr unsigned kPictureId = 7001;
const QColor kCapture0(0xC0, 0x20, 0x10), kCapture1(0x10, 0x90, 0x30), kPictureColor(0x10, 0x20, 0xE0);
const QColor kYellow(0xFF, 0xEB, 0x3A);

// Packs an opaque pixel as 0xAARRGGBB, which lies in little-endian memory as B, G, R, A: kCapture1
// becomes 0xFF109030.
std::uint32_t Bgra(QColor c)
{
    return 0xFF000000u | std::uint32_t(c.red()) << 16 | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue());
}

class FeatureTest : public ::testing::Test {
protected:
    // A feature joins m_features only once it reports eRunning, so TearDown ends just those that
    // got that far.
    void Start(const std::shared_ptr<CDisplayFeature>& feature)
    {
        feature->StartDisplayFeature();
        ASSERT_TRUE(feature->Begin());
        ASSERT_TRUE(WaitGui([&] { return feature->GetState() == orvel::eRunning; }));
        m_features.push_back(feature);
    }
    void TearDown() override
    {
        for (auto& feature : m_features) {
            feature->StopDisplayFeature();
            // End runs on its own thread so that this one can stay in WaitGui until the thread id
            // drops to 0. The join must come before the iteration ends, because the lambda holds
            // `feature` by reference.
            std::thread ender([&] { feature->End(5000); });
            WaitGui([&] { return feature->GetThreadId() == 0; });
            ender.join();
        }
        m_features.clear();
        // The source is installed through a static call and would otherwise carry over into the
        // next test.
        CAttentionDisplayFeature::InstallDisplaySource(nullptr);
        Settle();
    }
    // Without a window for `index` the result is a null image, whose pixelColor is an invalid
    // colour, so the comparison fails.
    static QImage Shown(const std::shared_ptr<CDisplayFeature>& feature, unsigned index)
    {
        for (const auto& window : feature->GetWindows()) {
            if (window->GetMonitorIndex() == index)
                return Render(*window);
        }
        return {};
    }

    std::vector<std::shared_ptr<CDisplayFeature>> m_features;
};

}  // namespace

TEST_F(FeatureTest, AttentionShowsCaptureZeroOnMonitorsWithoutACaptureOfTheirOwn)
{
    ScopedScreens screens({Monitor(0, 0, 640, 360, true), Monitor(640, 0, 640, 360), Monitor(1280, 0, 640, 360)});
    auto source = std::make_shared<platform::display::ScriptedDisplaySource>();
    source->Fill(source->AddDisplay(320, 180), [](std::uint32_t, std::uint32_t) { return Bgra(kCapture0); });
    // Two captures for three monitors: monitor 2 is the one left without its own.
    source->Fill(source->AddDisplay(320, 180, 320), [](std::uint32_t, std::uint32_t) { return Bgra(kCapture1); });
    CAttentionDisplayFeature::InstallDisplaySource(source);
    auto feature = std::make_shared<CAttentionDisplayFeature>(7, kPictureId);
    Start(feature);
    ASSERT_EQ(feature->GetWindows().size(), 3u);
    EXPECT_EQ(Shown(feature, 0).pixelColor(10, 10), kCapture0);
    EXPECT_EQ(Shown(feature, 1).pixelColor(10, 10), kCapture1);
    const QImage third = Shown(feature, 2);
    SavePicture(third, "attention_third_monitor");
    EXPECT_EQ(third.pixelColor(10, 10), kCapture0);
    // The picture covers the window from its bottom-right corner.
    EXPECT_EQ(third.pixelColor(635, 355), kPictureColor);
}

TEST_F(FeatureTest, AttentionWithoutACaptureShowsThePictureAndTheNoticeOverTheBackground)
{
    ScopedScreens screens(1920, 1080);
    // A source with no displays added, so there is nothing to capture.
    CAttentionDisplayFeature::InstallDisplaySource(std::make_shared<platform::display::ScriptedDisplaySource>());
    auto feature = std::make_shared<CAttentionDisplayFeature>(7, kPictureId);
    Start(feature);
    const QImage shown = Shown(feature, 0);
    SavePicture(shown, "attention_no_capture");
    EXPECT_EQ(shown.pixelColor(10, 10), kBackground);
    EXPECT_EQ(shown.pixelColor(1910, 1075), kPictureColor);
    // The first line in yellow from (108, 140), the rest in white below it.
    int yellowLeft = 1920, yellowTop = 1080, yellowBottom = 0, whiteTop = 1080;
    // The scan stays clear of the picture's corner checked above. If no yellow turns up,
    // yellowLeft keeps 1920 and fails the limit of 130.
    for (int y = 0; y < 700; ++y) {
        for (int x = 0; x < 1500; ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (Near(c, kYellow, 10)) {
                yellowLeft = std::min(yellowLeft, x);
                yellowTop = std::min(yellowTop, y);
                yellowBottom = std::max(yellowBottom, y);
            } else if (c == QColor(Qt::white)) {
                whiteTop = std::min(whiteTop, y);
            }
        }
    }
    // Ranges rather than exact values, since a glyph's ink can begin a little inside the text's
    // origin.
    EXPECT_GE(yellowLeft, 108);
    EXPECT_LE(yellowLeft, 130);
    EXPECT_GE(yellowTop, 140);
    EXPECT_LE(yellowTop, 200);
    // 131-pixel type: capitals well over 60 pixels tall.
    EXPECT_GT(yellowBottom - yellowTop, 60);
    EXPECT_GT(whiteTop, yellowBottom);
}

TEST_F(FeatureTest, DemoShowsItsFrameAndPointerOnMonitorZeroOnly)
{
    ScopedScreens screens({Monitor(0, 0, 640, 360, true), Monitor(640, 0, 640, 360)});
    auto feature = std::make_shared<CDemoDisplayFeature>(true, 7);
    Start(feature);
    auto frame = std::make_unique<OrvelImage>(CreateImage(320, 180, 32));
    auto* pixels = reinterpret_cast<std::uint32_t*>(frame->GetBuffer()->GetData());
    // Treats the buffer as 320 * 180 contiguous 32-bit pixels, with no padding between rows.
    std::fill(pixels, pixels + 320 * 180, Bgra(kCapture1));
    ASSERT_TRUE(feature->UpdateFrame(std::move(frame)));
    // A null frame is refused and must leave the previous one on show, which the pixel at (600,
    // 300) confirms below.
    EXPECT_FALSE(feature->UpdateFrame(nullptr));
    feature->UpdateCursorPos(100, 50);

    const QImage first = Shown(feature, 0);
    SavePicture(first, "demo_monitor0");
    EXPECT_EQ(first.pixelColor(600, 300), kCapture1);  // the frame is still there
    EXPECT_EQ(Shown(feature, 1).pixelColor(320, 180), kBackground);
    // Frame pixels scale by 2; the pointer sits at (200, 100) in its own size.
    EXPECT_EQ(first.pixelColor(200, 100), QColor(Qt::black));
    EXPECT_EQ(first.pixelColor(202, 108), QColor(Qt::white));
    // Pointer pixel (2, 8) is white at (202, 108). Were the pointer scaled by 2 like the frame,
    // that white would land here instead of the frame's colour.
    EXPECT_EQ(first.pixelColor(204, 116), kCapture1);
}
