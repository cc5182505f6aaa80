/*
 * Runs Platform::Display against scripted display sources, so sizes, pixels, faults and cursor are
 * set by the test and no real screen is read. A test adds displays to the installed source, makes
 * the Display, captures, and then compares images, log lines and the source's prepare count. The
 * order matters: a Display knows the displays that were there when it was made, while sizes and
 * faults changed later take effect at the next capture. One test runs with no display at all, and
 * the last drives the source directly to check who may write a grabbed picture.
 */
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/Display.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/support/LogCapture.h"

using platform::display::ScriptedDisplaySource;

namespace {

class DisplayCapture : public orvel::test::LoggedTest {
protected:
    // Tests that loop over cases install another source inside the loop; this one then has no
    // displays, and the Display works with the inner one.
    orvel::test::InstalledDisplaySource m_source;
};

// A display that cannot be captured still takes its place in the result, as one 32-bit pixel of
// value 0, so results keep matching the request by index.
void ExpectPlaceholder(const IOrvelImage& image)
{
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(image.GetHeight(), 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    // ASSERT leaves only this helper and not the calling test; here it keeps PixelOf from reading
    // a buffer of the wrong size.
    ASSERT_EQ(image.GetBuffer()->GetSize(), 4u);
    EXPECT_EQ(orvel::test::PixelOf(image, 0, 0), 0u);
}

}  // namespace

TEST_F(DisplayCapture, EveryDisplayAtNativeSizeWhateverTheRowPitch)
{
    struct Case {
        // The pitch is in bytes: 333 pixels need 1332, so 333 * 4 + 52 puts 52 bytes of padding
        // after each row.
        std::uint32_t width, height, pitch;
    };
    for (const Case c : {Case{640, 480, 0}, Case{333, 17, 333 * 4 + 52}, Case{1, 1, 64}}) {
        // A new source for each case makes the case's display number 0 again.
        orvel::test::InstalledDisplaySource source;
        source->AddDisplay(c.width, c.height, 0, 0, c.pitch);
        source->Fill(0, [](std::uint32_t x, std::uint32_t y) { return orvel::test::ScreenPixel(x, y); });
        Platform::Display display(Platform::Display::kInitCapture);
        EXPECT_EQ(display.GetDisplays(), std::vector<int>{0});
        const auto images = display.CaptureAllDisplays();
        ASSERT_EQ(images.size(), 1u);
        const IOrvelImage& image = *images[0];
        EXPECT_EQ(image.GetFormat(), kImageFormatRaw);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_EQ(image.GetBitsPerPixel(), 32);
        // For 333x17 this is 22644 bytes; copying the source rows with their padding would give 17
        // * 1384 = 23528.
        ASSERT_EQ(image.GetBuffer()->GetSize(), c.width * c.height * 4) << "rows without padding";
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(orvel::test::PixelOf(image, x, y), orvel::test::ScreenPixel(x, y)) << x << "," << y;
    }
}

TEST_F(DisplayCapture, SeveralDisplaysInListOrderWithAPlaceholderForAMissingOne)
{
    m_source->AddDisplay(64, 32);
    m_source->AddDisplay(16, 8, 64, 0);
    // Only display 1 is filled, so this colour in images[0] shows that results follow the request
    // and not the display numbers.
    m_source->Fill(1, [](std::uint32_t, std::uint32_t) { return 0xFF0000FFu; });
    Platform::Display display(Platform::Display::kInitCapture);

    // Displays 0 and 1 exist and 2 does not, so the widths come out as 16, 64 and the
    // placeholder's 1.
    const auto images = display.CaptureDisplays({1, 0, 2});
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0]->GetWidth(), 16);
    EXPECT_EQ(orvel::test::PixelOf(*images[0], 3, 3), 0xFF0000FFu);
    EXPECT_EQ(images[1]->GetWidth(), 64);
    ExpectPlaceholder(*images[2]);
    EXPECT_LOGGED(0, "Platform::Display::PrepareGrabbingForSource - Screen grabbing source not available");
    EXPECT_TRUE(m_log.ContainsPrefix(1, "Platform::Display::Capture - PrepareGrabbingForSource failed with 0x"));

    EXPECT_TRUE(display.CaptureDisplays({}).empty());

    // A display attached after the object was made is not one of its displays.
    m_source->AddDisplay(8, 8);
    const auto later = display.CaptureDisplays({2});
    ASSERT_EQ(later.size(), 1u);
    ExpectPlaceholder(*later[0]);
}

TEST_F(DisplayCapture, AResolutionChangeGivesTheNewSizeAndRemakesTheGrabbingOnlyThen)
{
    m_source->AddDisplay(800, 600);
    Platform::Display display(Platform::Display::kInitCapture);
    ASSERT_EQ(display.CaptureAllDisplays()[0]->GetWidth(), 800);
    // The second capture at an unchanged size has to reuse the grabbing, which the prepare count
    // of 1 confirms.
    ASSERT_EQ(display.CaptureAllDisplays()[0]->GetWidth(), 800);
    EXPECT_EQ(m_source->GetPrepareCount(0), 1);

    m_source->Resize(0, 1024, 768);
    // Cleared here so that the check for no lines covers just the capture after the resize, which
    // must adapt within that one call and without reporting an error.
    m_log.Clear();
    const auto images = display.CaptureAllDisplays();
    EXPECT_EQ(images[0]->GetWidth(), 1024);
    EXPECT_EQ(images[0]->GetHeight(), 768);
    EXPECT_EQ(m_source->GetPrepareCount(0), 2);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(DisplayCapture, ResampledCaptureHasTheAskedSize)
{
    m_source->AddDisplay(640, 400);
    // The first display is halved evenly; this square one is stretched to 320x200, so the asked
    // size wins over the proportions.
    m_source->AddDisplay(100, 100);
    Platform::Display display(Platform::Display::kInitCapture | Platform::Display::kInitResampler);
    const auto images = display.CaptureAllDisplays(320, 200, eResampleLinear);
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images) {
        EXPECT_EQ(image->GetWidth(), 320);
        EXPECT_EQ(image->GetHeight(), 200);
        EXPECT_EQ(image->GetBuffer()->GetSize(), 320u * 200 * 4);
    }
}

TEST_F(DisplayCapture, AFailingStepGivesAPlaceholderAndItsLogLine)
{
    struct Case {
        ScriptedDisplaySource::Step step;
        int level;
        const char* line;
    };
    const Case cases[] = {
        {ScriptedDisplaySource::Step::Mode, 3,
         "Platform::Display::PrepareGrabbingForSource - GetAdapterDisplayMode failed with: 0x5"},
        {ScriptedDisplaySource::Step::Prepare, 3,
         "Platform::Display::PrepareGrabbingForSource - CreateDevice failed with: 0x5"},
        {ScriptedDisplaySource::Step::Prepare, 0,
         "Platform::Display::PrepareGrabbingForSource - CreateDevice returned D3DERR_NOTAVAILABLE"},
        {ScriptedDisplaySource::Step::Grab, 1, "Platform::Display::Capture - GetFrontBufferData failed with 0x5"},
    };
    for (const Case& c : cases) {
        orvel::test::InstalledDisplaySource source;
        source->AddDisplay(32, 32);
        source->AddDisplay(16, 16);
        Platform::Display display(Platform::Display::kInitCapture);
        // The two Prepare cases differ only in this code: ENODEV leads to the "not available" line
        // at level 0, while EIO, which is 5 on Linux, appears as the 0x5 in the other lines.
        const int error = c.level == 0 ? ENODEV : EIO;
        // Set after the Display is made, so its construction succeeds and the fault is met during
        // capture.
        source->SetFailure(1, c.step, error);
        m_log.Clear();
        auto images = display.CaptureAllDisplays();
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0]->GetWidth(), 32) << "the other display is captured";
        ExpectPlaceholder(*images[1]);
        EXPECT_LOGGED(c.level, c.line);

        // The display comes back once the fault is gone.
        source->SetFailure(1, c.step, 0);
        // The same Display object is used again, so a failed step must not rule the display out
        // for later captures.
        images = display.CaptureAllDisplays();
        EXPECT_EQ(images[1]->GetWidth(), 16) << c.line;
    }
}

TEST_F(DisplayCapture, AnyReportedConcurrencyCapturesEveryDisplay)
{
    for (int d = 0; d < 5; ++d) {
        // Width and pixel pattern both depend on d, so an image delivered in another display's
        // place is noticed.
        m_source->AddDisplay(40 + d, 30);
        m_source->Fill(static_cast<std::uint8_t>(d), [d](std::uint32_t x, std::uint32_t y) {
            return orvel::test::ScreenPixel(x, y, static_cast<std::uint32_t>(d));
        });
    }
    // The worker count is held between 1 and 255, so the 0 and 100000 used below still give a
    // working capture.
    EXPECT_EQ(Platform::WorkerCount(0), 1);
    EXPECT_EQ(Platform::WorkerCount(255), 255);
    EXPECT_EQ(Platform::WorkerCount(256), 255);
    for (unsigned threads : {0u, 1u, 2u, 256u, 100000u}) {
        Platform::Display display(Platform::Display::kInitCapture, threads);
        // A display named twice is captured twice, one worker at a time.
        const auto images = display.CaptureDisplays({4, 3, 2, 1, 0, 4});
        ASSERT_EQ(images.size(), 6u) << threads;
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Undoes the request {4, 3, 2, 1, 0, 4}: i = 1 gives display 3, i = 4 gives 0, and the
            // repeated last entry gives 4.
            const int d = i == 5 ? 4 : 4 - static_cast<int>(i);
            EXPECT_EQ(images[i]->GetWidth(), 40 + d) << threads;
            EXPECT_EQ(orvel::test::PixelOf(*images[i], 7, 9), orvel::test::ScreenPixel(7, 9, d)) << threads;
        }
    }
}

// Not built on the fixture, which would install a source and so provide what this test needs to be
// absent.
TEST(DisplayCaptureWithoutDisplay, ReportsAndGivesPlaceholders)
{
    orvel::test::LogCapture log;
    unsetenv("DISPLAY");
    Platform::Display display(Platform::Display::kInitCapture);
    EXPECT_TRUE(log.Contains(2, "Platform::Init() failed!"));
    EXPECT_TRUE(log.Contains(3, "Platform::Display::Init - Direct3DCreate9 failed!"));
    EXPECT_EQ(display.GetDisplayCount(), 0);
    EXPECT_TRUE(log.Contains(3, "Direct3D not initialized!"));
    // Asking for all displays gives an empty list when there are none, whereas naming one gives a
    // placeholder for it.
    EXPECT_TRUE(display.CaptureAllDisplays().empty());
    const auto images = display.CaptureDisplays({0});
    ASSERT_EQ(images.size(), 1u);
    ExpectPlaceholder(*images[0]);
    EXPECT_TRUE(log.Contains(3, "Platform::Display::PrepareGrabbingForSource - Direct3D not initialized"));
    std::int32_t x = 0, y = 0;
    EXPECT_FALSE(display.GetCursorPosition(x, y));
}

TEST_F(DisplayCapture, CursorAndDisplayPlaceComeFromTheSource)
{
    // The negative x puts the display left of the origin, so coordinates have to stay signed all
    // the way through.
    m_source->AddDisplay(100, 50, -100, 20);
    Platform::Display display(Platform::Display::kInitCapture);
    Platform::DisplayRect rect;
    EXPECT_FALSE(display.GetDisplayRect(0, rect)) << "not captured yet";
    display.CaptureAllDisplays();
    ASSERT_TRUE(display.GetDisplayRect(0, rect));
    EXPECT_EQ(rect.x, -100);
    EXPECT_EQ(rect.y, 20);
    EXPECT_EQ(rect.width, 100u);
    EXPECT_FALSE(display.GetDisplayRect(1, rect));

    std::int32_t x = 0, y = 0;
    m_source->SetCursor(-5, 30, true);
    ASSERT_TRUE(display.GetCursorPosition(x, y));
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 30);
    m_source->SetCursor(-5, 30, false);
    EXPECT_FALSE(display.GetCursorPosition(x, y));
    // Makes the position readable again first, so that the next false can come only from the
    // failure and not from the flag.
    m_source->SetCursor(1, 1, true);
    m_source->SetCursorFailure(EIO);
    EXPECT_FALSE(display.GetCursorPosition(x, y));
}

// The engine reads a grabbed picture on its own thread and lets go of it
// there; a later change is made under the source's lock on another thread,
// which learns of the letting go only through the holder count. The change
// still never writes the picture the grab handed out (a race for the thread
// sanitizer otherwise), and the next grab shows it.
TEST(ScriptedDisplaySource, AChangeAfterTheGrabsHolderLetGoOnAnotherThreadLeavesTheGrabbedPictureAlone)
{
    ScriptedDisplaySource source;
    const auto display = source.AddDisplay(32, 8);
    platform::display::DisplayMode mode;
    ASSERT_EQ(source.GetMode(display, mode), platform::display::kDisplayOk);
    ASSERT_EQ(source.Prepare(display, mode), platform::display::kDisplayOk);
    platform::display::Surface grabbed;
    ASSERT_EQ(source.Grab(display, grabbed), platform::display::kDisplayOk);
    // A weak pointer watches the holder count without adding to it; a shared one would keep the
    // count above 1 and the wait below would never end.
    const std::weak_ptr<const void> picture = grabbed.owner;
    std::vector<std::uint8_t> read;
    std::thread holder([&grabbed, &read] {
        read.assign(grabbed.bits, grabbed.bits + std::size_t{grabbed.pitch} * grabbed.height);
        grabbed.owner.reset();
    });
    while (picture.use_count() > 1)
        std::this_thread::yield();
    // Must come before the join: joining would order the two threads by itself and hide the race
    // this test is meant to expose.
    source.SetPixel(display, 0, 0, 0xFF112233u);
    holder.join();

    platform::display::Surface next;
    ASSERT_EQ(source.Grab(display, next), platform::display::kDisplayOk);
    // On a little-endian machine the lowest byte of 0xFF112233 comes first in memory, hence 0x33.
    EXPECT_EQ(next.bits[0], 0x33u);
}
