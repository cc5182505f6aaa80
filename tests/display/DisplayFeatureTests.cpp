// The display-feature base: run states, the rectangle helpers, the windows
// per monitor made on the GUI thread, the desktop-switch message and a start
// whose window cannot be made.
#include <atomic>
#include <cstdlib>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ui/TopLevelWindows.h"
#include "tests/display/DisplayTestSupport.h"
#include "uikit/display/CDisplayFeature.h"
#include "uikit/display/CDisplayFeatureWnd.h"
#include "uikit/display/DisplayMessages.h"

using namespace orvel::test;
using orvel::ui::Rect;

namespace {

// A feature that paints a green square at the top left of every window and
// can be told to ask for an empty window on one monitor.
class TestFeature : public CDisplayFeature {
public:
    explicit TestFeature(bool exclusive, const wchar_t* className = L"[Orvel] TEST FEATURE")
        : CDisplayFeature(exclusive, className, 515, 7)
    {
    }
    std::atomic<int> switches{0};
    int emptyMonitor = -1;

protected:
    void OnSwitchDesktop() override { ++switches; }
    std::wstring GetName() const override { return L"Test Feature"; }
    void AdjustWindow(unsigned index, Rect& rect) const override
    {
        if (int(index) == emptyMonitor)
            rect.right = rect.left;
    }
    bool Draw(QPainter& target, const Rect&, unsigned) override
    {
        target.fillRect(0, 0, 10, 10, Qt::green);
        return true;
    }
};

std::shared_ptr<TestFeature> Started(std::shared_ptr<TestFeature> feature)
{
    EXPECT_EQ(feature->StartDisplayFeature(), orvel::eStopped);
    EXPECT_TRUE(feature->Begin());
    EXPECT_TRUE(WaitGui([&] { return feature->GetState() == orvel::eRunning || feature->GetThreadId() == 0; }));
    return feature;
}

void Stop(const std::shared_ptr<CDisplayFeature>& feature)
{
    const auto windows = feature->GetWindows();
    feature->StopDisplayFeature();
    std::thread ender([&] { feature->End(5000); });
    // The worker destroys its windows through the GUI thread: keep it running
    // until that work has run too, not only until the thread has ended.
    EXPECT_TRUE(WaitGui([&] {
        if (feature->GetThreadId() != 0)
            return false;
        for (const auto& window : windows) {
            if (window->isVisible())
                return false;
        }
        return true;
    }));
    ender.join();
}

}  // namespace

TEST(DisplayFeatureRunState, StartAndStopMoveOnlyTheirOwnStates)
{
    struct Case {
        orvel::RunningState from;
        bool start;
        orvel::RunningState returned, after;
    };
    const Case cases[] = {
        {orvel::eStopped, true, orvel::eStopped, orvel::eStartRequested},
        {orvel::eRunning, true, orvel::eRunning, orvel::eRunning},
        {orvel::eStopRequested, true, orvel::eStopRequested, orvel::eStopRequested},
        {orvel::eRunning, false, orvel::eRunning, orvel::eStopRequested},
        {orvel::eStopped, false, orvel::eStopped, orvel::eStopped},
        {orvel::eStartRequested, false, orvel::eStartRequested, orvel::eStartRequested},
    };
    auto feature = std::make_shared<TestFeature>(false);
    EXPECT_EQ(feature->GetState(), orvel::eStopped);
    for (const auto& c : cases) {
        feature->SetState(c.from);
        const auto returned = c.start ? feature->StartDisplayFeature() : feature->StopDisplayFeature();
        EXPECT_EQ(returned, c.returned) << c.from << (c.start ? " start" : " stop");
        EXPECT_EQ(feature->GetState(), c.after) << c.from << (c.start ? " start" : " stop");
    }
}

TEST(DisplayFeatureGeometry, FitRectanglesCentresTheSourceAspect)
{
    struct Case {
        Rect destination, source, expected;
    };
    const Case cases[] = {
        {{0, 0, 200, 100}, {0, 0, 100, 100}, {50, 0, 150, 100}},
        {{0, 0, 100, 200}, {0, 0, 100, 100}, {0, 50, 100, 150}},
        {{0, 0, 640, 480}, {0, 0, 800, 450}, {0, 60, 640, 420}},
        {{10, 20, 210, 120}, {0, 0, 100, 100}, {60, 20, 160, 120}},
        {{0, 0, 200, 100}, {0, 0, 0, 100}, {0, 0, 0, 0}},
        {{0, 0, 0, 100}, {0, 0, 100, 100}, {0, 0, 0, 0}},
        {{0, 0, 200, 0}, {0, 0, 100, 100}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Rect r = CDisplayFeature::FitRectangles(c.destination, c.source);
        EXPECT_EQ(r, c.expected) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(DisplayFeatureGeometry, CropRectCoversTheRectangleFromItsRightBottomCorner)
{
    EXPECT_EQ(CDisplayFeature::CalcRightBottomCropRect({0, 0, 100, 100}, {200, 100}), QRectF(-100, 0, 200, 100));
    EXPECT_EQ(CDisplayFeature::CalcRightBottomCropRect({0, 0, 100, 100}, {100, 200}), QRectF(0, -100, 100, 200));
    EXPECT_EQ(CDisplayFeature::CalcRightBottomCropRect({0, 0, 100, 100}, {0, 200}), QRectF(0, 0, 0, 0));
    EXPECT_EQ(CDisplayFeature::CalcRightBottomCropRect({0, 0, 0, 100}, {100, 200}), QRectF(0, 0, 0, 0));
}

TEST(DisplayFeatureWindows, NonExclusiveFeatureGetsOneFramedWindowOverTheMiddleOfTheFirstMonitor)
{
    ScopedScreens screens({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024)});
    auto feature = Started(std::make_shared<TestFeature>(false));
    ASSERT_EQ(feature->GetState(), orvel::eRunning);
    const auto windows = feature->GetWindows();
    ASSERT_EQ(windows.size(), 1u);
    const auto& window = *windows.front();
    EXPECT_EQ(window.geometry(), QRect(192, 108, 1728 - 192, 972 - 108));
    EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.windowTitle(), "Test Feature");
    EXPECT_TRUE(feature->IsHookInstalled());
    Stop(feature);
    EXPECT_EQ(feature->GetState(), orvel::eStopped);
    EXPECT_FALSE(feature->IsHookInstalled());
    EXPECT_TRUE(feature->GetWindows().empty());
}

TEST(DisplayFeatureWindows, ExclusiveFeatureCoversEveryMonitorInOrderAndIgnoresTheSystemClose)
{
    ScopedScreens screens({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024)});
    auto feature = Started(std::make_shared<TestFeature>(true));
    const auto windows = feature->GetWindows();
    ASSERT_EQ(windows.size(), 2u);
    unsigned index = 0;
    const QRect expected[] = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    for (const auto& window : windows) {
        EXPECT_EQ(window->GetMonitorIndex(), index);
        EXPECT_EQ(window->geometry(), expected[index]);
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        ++index;
    }
    // Neither the system close message nor a close from the window system ends a window.
    auto& first = *windows.front();
    orvel::ui::Send(first.GetWindowId(), orvel::display::kWmSysCommand, orvel::display::kScClose, 0);
    first.close();
    Settle();
    EXPECT_TRUE(first.isVisible());

    // The background first, then the feature's own drawing.
    const QImage picture = Render(first);
    SavePicture(picture, "display_feature_exclusive");
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(picture.pixelColor(500, 500), kBackground);
    Stop(feature);
}

TEST(DisplayFeatureWindows, TheWindowClassIsRegisteredOnce)
{
    const std::wstring name = L"[Orvel] ONCE FEATURE";
    auto a = std::make_shared<TestFeature>(false, name.c_str());
    auto b = std::make_shared<TestFeature>(true, name.c_str());
    EXPECT_TRUE(orvel::ui::IsWindowClassRegistered(name));
    EXPECT_EQ(orvel::ui::WindowClassRegistrations(name), 1);
}

TEST(DisplayFeatureThread, ADesktopSwitchPostedToTheThreadReachesTheFeature)
{
    ScopedScreens screens(1920, 1080);
    auto feature = Started(std::make_shared<TestFeature>(false));
    ASSERT_TRUE(feature->PostThreadMsg(orvel::display::kMsgDesktopSwitch, 0, 0, kThreadMsgTries));
    EXPECT_TRUE(WaitGui([&] { return feature->switches.load() == 1; }));
    Stop(feature);
}

TEST(DisplayFeatureThread, AWindowThatCannotBeMadeLeavesNothingBehindAndTheFeatureStopped)
{
    ScopedScreens screens({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024)});
    auto feature = std::make_shared<TestFeature>(true, L"[Orvel] FAILING FEATURE");
    feature->emptyMonitor = 1;
    feature->StartDisplayFeature();
    ASSERT_TRUE(feature->Begin());
    ASSERT_TRUE(WaitGui([&] { return feature->GetThreadId() == 0; }));
    Settle();
    EXPECT_EQ(feature->GetState(), orvel::eStopped);
    EXPECT_FALSE(feature->IsHookInstalled());
    EXPECT_TRUE(feature->GetWindows().empty());
    for (auto* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<CDisplayFeatureWnd*>(widget) && widget->isVisible());
}

// A stop asked for on the GUI thread right after the start, while the
// feature's thread still waits for the GUI thread to make its windows: the
// quit is kept and the feature ends once its windows are made, instead of
// running on with them.
TEST(DisplayFeatureThread, AStopRightAfterTheStartIsNotLost)
{
    ScopedScreens screens({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024)});
    auto feature = std::make_shared<TestFeature>(true);
    feature->StartDisplayFeature();
    ASSERT_TRUE(feature->Begin());
    feature->StopDisplayFeature();
    feature->End(50);  // the GUI thread is busy here, so the windows are still to be made
    // Stopped again: its windows were made, then the quit ended the thread.
    EXPECT_TRUE(WaitGui([&] {
        if (feature->GetState() != orvel::eStopped || feature->IsHookInstalled())
            return false;
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (dynamic_cast<CDisplayFeatureWnd*>(widget) && widget->isVisible())
                return false;
        }
        return feature->GetWindows().empty();
    }));
}

// A feature ended while the application closes: the GUI thread waits in End,
// so the worker's request to destroy the windows is still queued when the
// application object goes, and Qt drops it unrun while it holds its lock on
// the posted events. Releasing the windows then must not post anything, or
// the application's end waits for itself.
TEST(DisplayFeatureWindowsDeathTest, AFeatureEndedAsTheApplicationClosesLetsItEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(10);  // a hang ends the child with SIGALRM instead of exit code 0
            ScopedScreens screens({Monitor(0, 0, 1920, 1080, true), Monitor(1920, 0, 1280, 1024)});
            auto feature = Started(std::make_shared<TestFeature>(true));
            feature->StopDisplayFeature();
            feature->End(5000);
            feature.reset();
            // The application's own end, as main's return would run it.
            static_cast<QApplication*>(QCoreApplication::instance())->~QApplication();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
