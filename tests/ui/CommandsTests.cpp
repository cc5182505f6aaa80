#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include "platform/ui/Commands.h"
#include "platform/ui/Window.h"

using namespace orvel::ui;

namespace {

constexpr unsigned kToggle = 100, kFrameOnly = 101, kNobody = 102;

// Handles kToggle and flips its check mark.
class View : public ICommandTarget {
public:
    bool OnCommand(unsigned id) override
    {
        if (id != kToggle)
            return false;
        checked = !checked;
        return true;
    }
    bool OnUpdateCommand(unsigned id, CommandState& state) override
    {
        if (id != kToggle)
            return false;
        state.enabled = true;
        state.checked = checked;
        return true;
    }
    bool checked = false;
};

class Frame : public ICommandTarget {
public:
    bool OnCommand(unsigned id) override { return id == kFrameOnly || id == kToggle; }
    bool OnUpdateCommand(unsigned id, CommandState& state) override
    {
        state.enabled = id == kFrameOnly || id == kToggle;
        return id == kFrameOnly || id == kToggle;
    }
};

// A router over one view that counts its update passes.
struct CountedRouter {
    CountedRouter()
    {
        router.SetTargets({&view});
        router.AddCommand(kToggle, [this](const CommandState&) { ++passes; });
    }
    View view;
    CommandRouter router;
    int passes = 0;
};

}  // namespace

TEST(Commands, TheFirstTargetThatHandlesACommandWinsAndThePassFollowsEveryCommand)
{
    View view;
    Frame frame;
    CommandRouter router;
    router.SetTargets({&view, &frame});
    std::vector<CommandState> toggle, frameOnly, nobody;
    router.AddCommand(kToggle, [&](const CommandState& s) { toggle.push_back(s); });
    router.AddCommand(kFrameOnly, [&](const CommandState& s) { frameOnly.push_back(s); });
    router.AddCommand(kNobody, [&](const CommandState& s) { nobody.push_back(s); });

    EXPECT_TRUE(router.Execute(kToggle));
    ASSERT_EQ(toggle.size(), 1u);
    EXPECT_TRUE(toggle.back().checked);
    EXPECT_TRUE(router.Execute(kToggle));
    EXPECT_FALSE(toggle.back().checked);
    EXPECT_FALSE(router.Execute(kNobody));
    EXPECT_EQ(toggle.size(), 3u);
    EXPECT_TRUE(frameOnly.back().enabled);
    EXPECT_FALSE(nobody.back().enabled);
}

// The router's input watcher filters every event of the application, a
// message posted from another thread among them, before the message's window
// takes it over. Nothing else orders the worker before the GUI thread here
// (the flag is relaxed, the delivery bypasses the dispatcher's wake-up): under
// the thread sanitizer a filter reading the event before its hand-over is
// reported as a race on it.
TEST(Commands, TheInputWatcherReadsAMessagePostedFromAnotherThreadOnlyOnceItIsHandedOver)
{
    CountedRouter counted;
    Window window;
    std::atomic<bool> posted{false};
    std::thread worker([&posted, id = window.GetWindowId()] {
        EXPECT_TRUE(Post(id, kWmApp + 27, 0));
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counted.passes, 1);
    worker.join();
}

TEST(Commands, ThePassAlsoFollowsAHandledPostedMessageAndInput)
{
    CountedRouter counted;
    Window window;
    ASSERT_TRUE(Post(window.GetWindowId(), kWmApp + 26, 0));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counted.passes, 1);

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&window, &release);
    QApplication::sendEvent(&window, &release);
    EXPECT_EQ(counted.passes, 1);
    QApplication::processEvents();
    EXPECT_EQ(counted.passes, 2);
}
