// The layer's timers, tooltip, confinement and system measures.
#include <gtest/gtest.h>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QToolTip>

#include "platform/ui/MouseCapture.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Timers.h"
#include "platform/ui/ToolTip.h"
#include "tests/tiles/TilesTestSupport.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// A window that records the ids of its timer messages in the order they arrive. Timer 9 kills
// itself from inside its own message, which checks that a timer can be removed while it is being
// delivered.
class TimerCounter : public ui::Window {
public:
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        if (message != ui::kWmTimer)
            return ui::Window::OnMessage(message, wParam, lParam);
        fired.push_back(unsigned(wParam));
        if (wParam == 9)
            ui::KillTimer(*this, 9);  // one shot
        return 0;
    }
    std::vector<unsigned> fired;
};

}  // namespace

TEST(LayerTimers, ScriptedTimersArePeriodicRestartableAndDieWithTheirWindow)
{
    // The timer source is global, so the test puts its own in place first and resets it on its
    // last line.
    auto timers = std::make_shared<ui::ScriptedTimers>();
    ui::SetTimerSource(timers);
    auto* window = new TimerCounter();
    ASSERT_TRUE(ui::SetTimer(*window, 1, 100));
    ASSERT_TRUE(ui::SetTimer(*window, 9, 250));
    timers->Advance(300);
    // Timer 1 fires at 100, 200 and 300 and timer 9 at 250, so one advance of 300 must deliver
    // them in order of time and not timer by timer.
    EXPECT_EQ(window->fired, (std::vector<unsigned>{1, 1, 9, 1}));
    EXPECT_FALSE(ui::IsTimerRunning(*window, 9));
    // Setting a running timer again starts its period anew.
    timers->Advance(50);
    // At 350 the timer was due at 400. Setting it again moves that to 450, so 99 more bring
    // nothing and the next 1 does.
    ui::SetTimer(*window, 1, 100);
    timers->Advance(99);
    EXPECT_EQ(window->fired.size(), 4u);
    timers->Advance(1);
    EXPECT_EQ(window->fired.size(), 5u);
    EXPECT_TRUE(ui::KillTimer(*window, 1));
    EXPECT_FALSE(ui::KillTimer(*window, 1));
    ui::SetTimer(*window, 2, 0);  // raised to the minimum period
    timers->Advance(10);
    EXPECT_EQ(window->fired.back(), 2u);
    // The id is read before the window is deleted, as it is the only way left to ask for its
    // timers afterwards.
    const auto id = window->GetWindowId();
    delete window;
    timers->Advance(100);
    EXPECT_FALSE(timers->IsRunning(id, 2));
    ui::SetTimerSource(nullptr);
}

TEST(LayerTimers, QtTimersDeliverTheMessageOnTheGuiThread)
{
    TimerCounter window;
    ASSERT_TRUE(ui::SetTimer(window, 9, 20));
    ASSERT_TRUE(ui::IsTimerRunning(window, 9));
    QElapsedTimer clock;
    clock.start();
    // The limit of five seconds turns a timer that does not fire into a failed check instead of a
    // test that hangs.
    while (window.fired.empty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(window.fired, (std::vector<unsigned>{9}));
    EXPECT_FALSE(ui::IsTimerRunning(window, 9));
}

TEST(LayerToolTip, OneToolWrappedAtItsMaximumWidth)
{
    QWidget owner;
    ui::ToolTip tip;
    EXPECT_FALSE(tip.IsCreated());
    ASSERT_TRUE(tip.Create(&owner));
    // A second Create on the same tip is refused, so one object holds one tool.
    EXPECT_FALSE(tip.Create(&owner));
    tip.SetMaxTipWidth(60);
    tip.SetFontHeight(-12);
    tip.SetToolText(L"a name long enough to need several lines");
    tip.SetToolRect(ui::Rect{0, 0, 50, 50});
    const auto wrapped = ui::ToQString(tip.WrappedText());
    EXPECT_GT(wrapped.count('\n'), 1);
    QFont font = QToolTip::font();
    // The negative height of -12 set above means a font of 12 pixels, so the lines are measured
    // with that size.
    font.setPixelSize(12);
    for (const auto& line : wrapped.split('\n'))
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 60) << line.toStdString();
}

TEST(LayerMouse, ConfinementClampsPositionsIntoItsRectangle)
{
    ui::ClipCursor(ui::Rect{100, 100, 200, 150});
    EXPECT_EQ(ui::ConfineCursorPos(ui::Point{50, 120}), (ui::Point{100, 120}));
    // The right and bottom edges are exclusive: a rectangle ending at 200 and 150 lets the pointer
    // reach 199 and 149.
    EXPECT_EQ(ui::ConfineCursorPos(ui::Point{250, 300}), (ui::Point{199, 149}));
    EXPECT_EQ(ui::ConfineCursorPos(ui::Point{150, 120}), (ui::Point{150, 120}));
    // Confinement is global, and passing no rectangle lifts it, here also for the tests that
    // follow.
    ui::ClipCursor(std::nullopt);
    EXPECT_EQ(ui::ConfineCursorPos(ui::Point{50, 120}), (ui::Point{50, 120}));
}

TEST(LayerMetrics, DragDistanceAndBarsArePositive)
{
    EXPECT_GT(ui::GetSystemMetric(ui::SystemMetric::CxDrag), 0);
    EXPECT_GT(ui::GetSystemMetric(ui::SystemMetric::CyDrag), 0);
    EXPECT_GT(ui::GetSystemMetric(ui::SystemMetric::CxVScroll), 0);
    EXPECT_EQ(ui::GetSystemMetric(ui::SystemMetric::CyBorder), 1);
}
