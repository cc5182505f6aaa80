// Named events and broadcast messages between processes of one machine.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <poll.h>

#include <gtest/gtest.h>

#include "platform/ipc/OrvelBroadcastMessage.h"
#include "platform/ipc/OrvelNamedEvent.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using platform::ipc::NamedEvent;

constexpr const char* kGlobalName = "Global\\A6B7F76D-A176-475F-AFD1-F633724046E7";
constexpr const char* kMessage = "E8BA5909-7521-41F8-9865-FFC45D347DBE";

// Points both runtime folders into a temporary directory, so that the tests meet no events or
// sockets of the real machine or user.
class RuntimeFolders : public ::testing::Test {
protected:
    RuntimeFolders()
    {
        ::setenv("ORVEL_RUNTIME_MACHINE_DIR", (m_dir / "machine").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_dir / "user").c_str(), 1);
    }
    // The body runs before m_dir is destroyed, so the variables never name a folder that is
    // already gone.
    ~RuntimeFolders() override
    {
        ::unsetenv("ORVEL_RUNTIME_MACHINE_DIR");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    orvel::test::TempDir m_dir;
};

using NamedEventTest = RuntimeFolders;

TEST_F(NamedEventTest, AnOpenerSeesTheSetEvenAfterTheCreatorClosedIt)
{
    NamedEvent created, opened;
    ASSERT_TRUE(created.Create(kGlobalName));
    // The "Global\" prefix picks the machine folder and is not part of the file name.
    EXPECT_EQ(NamedEvent::PathOf(kGlobalName), (m_dir / "machine/events/A6B7F76D-A176-475F-AFD1-F633724046E7").string());
    ASSERT_TRUE(opened.Open(kGlobalName));
    EXPECT_FALSE(opened.IsSet());

    ASSERT_TRUE(created.Set());
    created.Close();
    EXPECT_TRUE(opened.IsSet());
    NamedEvent late;
    EXPECT_FALSE(late.Open(kGlobalName)) << "the name goes with its creator";
}

TEST_F(NamedEventTest, ASetWakesTheWaiterAndANewEventStartsUnset)
{
    NamedEvent first, waiter;
    ASSERT_TRUE(first.Create(kGlobalName));
    ASSERT_TRUE(waiter.Open(kGlobalName));
    ASSERT_TRUE(first.Set());
    pollfd p{waiter.WaitFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    // Draining takes the wake-up off the descriptor but leaves the event set.
    waiter.Drain();
    EXPECT_TRUE(waiter.IsSet());

    // The first event is still open here: creating the name again gives later openers a new, unset
    // event.
    NamedEvent second, fresh;
    ASSERT_TRUE(second.Create(kGlobalName));
    ASSERT_TRUE(fresh.Open(kGlobalName));
    EXPECT_FALSE(fresh.IsSet());
    EXPECT_TRUE(waiter.IsSet()) << "the old waiter keeps its own event";
}

TEST_F(NamedEventTest, OnlyTheCreatorSetsAndNamesStayInTheirFolder)
{
    NamedEvent created, opened;
    ASSERT_TRUE(created.Create("Global\\stop"));
    ASSERT_TRUE(opened.Open("Global\\stop"));
    EXPECT_FALSE(opened.Set());
    // Refused are an empty name, a bare prefix, and names with a separator or ".." that could lead
    // out of the events folder.
    for (const char* name : {"", "Global\\", "Global\\..", "Global\\a/b", "Global\\../x", "a\\b"})
        EXPECT_FALSE(created.Create(name)) << name;
}

using BroadcastTest = RuntimeFolders;

TEST_F(BroadcastTest, EveryReceiverHandlesTheMessageBeforeTheSenderGoesOn)
{
    // The handlers add 1 and 100, so the total tells which of them ran: 1 means only the first.
    std::atomic<int> handled{0};
    platform::ipc::MessageReceiver first, other;
    ASSERT_TRUE(first.Start(kMessage, [&] { ++handled; }));
    // A second receiver of the same process needs its own socket name, so
    // it listens for another message here.
    ASSERT_TRUE(other.Start("OTHER-MESSAGE", [&] { handled += 100; }));
    // A socket nobody listens on any more is skipped.
    std::ofstream(m_dir / "user/orvel/messages" / kMessage / "stale.sock") << "";

    // The result counts the receivers that answered, so the stale socket adds nothing.
    EXPECT_EQ(platform::ipc::BroadcastMessage(kMessage, 2s), 1);
    // Read without waiting, since the broadcast returns only after the handler has run.
    EXPECT_EQ(handled, 1);
    first.Stop();
    EXPECT_EQ(platform::ipc::BroadcastMessage(kMessage, 2s), 0);
    // A name that is refused gives -1, distinct from the 0 for a message nobody receives.
    EXPECT_EQ(platform::ipc::BroadcastMessage("../escape", 2s), -1);
}

TEST_F(BroadcastTest, AReceiverThatDoesNotAnswerInTimeIsSkipped)
{
    std::promise<void> release;
    // A shared future can be copied, so the handler keeps its own copy.
    auto released = release.get_future().share();
    platform::ipc::MessageReceiver slow;
    ASSERT_TRUE(slow.Start(kMessage, [released] { released.wait(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::ipc::BroadcastMessage(kMessage, 100ms), 0);
    // Far looser than the 100 ms timeout, so a busy machine does not fail the test; it only shows
    // that the sender is not held up by the blocked handler.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Locals are destroyed in reverse order, so slow goes before release; the handler has to be
    // let go first.
    release.set_value();
}

}  // namespace
