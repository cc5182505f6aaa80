/*
 * Drives two frame services and records what comes out at the far end. A key press or an Activate
 * call goes through the accelerators and the router to a command target that logs the ids it runs,
 * so the log shows which presses got through. A broadcast sent by name goes through a started
 * forwarder and arrives at a window as a posted message.
 */
#include <chrono>
#include <cstdlib>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "platform/ipc/OrvelBroadcastMessage.h"
#include "platform/ui/Accelerators.h"
#include "platform/ui/BroadcastForwarder.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"

using namespace orvel::ui;

namespace {

constexpr unsigned kComputersPane = 32779;

class Target : public ICommandTarget {
public:
    bool OnCommand(unsigned id) override
    {
        ran.push_back(id);
        return true;
    }
    // Leaves the id out of the enabled ones while it is in the set, so a test can switch a command
    // off without changing what OnCommand does.
    bool OnUpdateCommand(unsigned id, CommandState& state) override
    {
        state.enabled = !disabled.count(id);
        return true;
    }
    std::vector<unsigned> ran;
    std::set<unsigned> disabled;
};

class PostedRecorder : public Window {
public:
    void OnPostedMessage(UINT message, WPARAM, std::unique_ptr<IPayload>) override { posted.push_back(message); }
    std::vector<UINT> posted;
};

}  // namespace

TEST(FrameAccelerators, AKeyRunsItsCommandThroughTheRouterUnlessTheGateHoldsIt)
{
    Target target;
    CommandRouter router;
    router.SetTargets({&target});
    QWidget frame;
    auto* edit = new QLineEdit(&frame);  // keys work while a child has the focus
    FrameAccelerators keys(&frame, router);
    ASSERT_TRUE(keys.Add("Ctrl+K", kComputersPane));
    // Case does not matter in the key text, and the failed Add leaves the first binding in place,
    // as the key press below shows.
    EXPECT_FALSE(keys.Add("ctrl+k", 1)) << "taken already";
    EXPECT_FALSE(keys.Add("", 1));
    EXPECT_FALSE(keys.Add("Ctrl+NoSuchKey", 1));

    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(target.ran, std::vector<unsigned>{kComputersPane});

    bool open = true;
    // The gate returns true to let a key through. It reads open by reference, so changing the
    // variable is enough to lift it.
    keys.SetGate([&] { return !open; });
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(keys.Activate("Ctrl+K"));
    EXPECT_EQ(target.ran.size(), 1u) << "held back while the gate says no";
    open = false;
    EXPECT_TRUE(keys.Activate("Ctrl+K"));
    EXPECT_FALSE(keys.Activate("Ctrl+J"));
    EXPECT_EQ(target.ran.size(), 2u);

    // A disabled command does not run from its key either.
    target.disabled = {kComputersPane};
    EXPECT_FALSE(keys.Activate("Ctrl+K"));
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(target.ran.size(), 2u);
}

TEST(BroadcastForwarder, TheBrokersBroadcastReachesTheWindowOnTheGuiThread)
{
    orvel::test::TempDir runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv runs, because that call may invalidate the pointer. Afterwards old only
    // tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Str().c_str(), 1);

    const std::string name = "E8BA5909-7521-41F8-9865-FFC45D347DBE";
    {
        PostedRecorder frame;
        BroadcastForwarder forwarder;
        ASSERT_TRUE(forwarder.Start(name, frame.GetWindowId()));
        EXPECT_EQ(forwarder.GetMessage(), RegisterMessage(name));
        EXPECT_GE(forwarder.GetMessage(), kFirstRegisteredMessage);

        EXPECT_EQ(platform::ipc::BroadcastMessage(name, std::chrono::milliseconds(2000)), 1);
        // The message is delivered only as this thread processes events, so the wait turns the
        // event loop until the first one arrives.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.posted.empty(); }, 5000));
        EXPECT_EQ(frame.posted, std::vector<UINT>{forwarder.GetMessage()});

        forwarder.Stop();
        EXPECT_EQ(platform::ipc::BroadcastMessage(name, std::chrono::milliseconds(500)), 0);
        EXPECT_FALSE(forwarder.Start(name, 0)) << "no window";
    }
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}
