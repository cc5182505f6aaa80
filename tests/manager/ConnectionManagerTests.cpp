// The connection manager with a scripted resolver and short pauses: which
// students are looked up, what is saved, how the pauses grow, and how Stop
// ends a pause or a slow look-up at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/ConnectionManager.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "tests/support/CountingClassroomManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kOld = 0x0A00007F;  // 127.0.0.10
constexpr std::uint32_t kNew = 0x0B00007F;

// Answers from a table of names; records every name asked, in order. A
// name in `blocked` waits until Release.
class CScriptedResolver {
public:
    // The resolver reads answers, blocked and onLookup without taking the mutex, so a test fills
    // them in before it calls Start and leaves them alone while look-ups may run.
    std::vector<std::pair<std::string, std::uint32_t>> answers;
    std::string blocked;
    std::function<void(const std::string&)> onLookup;

    CConnectionManager::NameResolver Resolver()
    {
        // The manager may abandon a look-up and outlive it: the state is shared.
        return [state = m_spState, this](const std::string& name, std::uint32_t& address) {
            {
                // The name is recorded before the hook and before any blocking, so Asked() shows a
                // look-up that has begun even when it hangs. The lock ends with this block,
                // because the mutex is not recursive and the wait below takes it again.
                std::lock_guard lock(state->mutex);
                state->asked.push_back(name);
            }
            if (onLookup)
                onLookup(name);
            if (name == blocked) {
                std::unique_lock lock(state->mutex);
                // The predicate is tested before sleeping, so once Release has run a blocked name
                // passes straight through. Nothing sets released back to false.
                state->condition.wait(lock, [&] { return state->released; });
            }
            // A name missing from the table returns false and leaves address untouched. The loop
            // runs to the end, so if a name were listed twice the later entry would win.
            bool found = false;
            for (const auto& [known, value] : answers)
                if (known == name) {
                    address = value;
                    found = true;
                }
            std::lock_guard lock(state->mutex);
            // Counted just before returning, so Finished() says that the resolver is done, not
            // that the manager has used the answer. Tests that need the whole pass also wait for
            // the next pause.
            ++state->finished;
            return found;
        };
    }
    std::vector<std::string> Asked() const
    {
        std::lock_guard lock(m_spState->mutex);
        return m_spState->asked;
    }
    int Finished() const
    {
        std::lock_guard lock(m_spState->mutex);
        return m_spState->finished;
    }
    void Release()
    {
        {
            // Setting the flag under the mutex keeps a look-up that has just tested it, but not
            // yet gone to sleep, from missing the notification.
            std::lock_guard lock(m_spState->mutex);
            m_spState->released = true;
        }
        m_spState->condition.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable condition;
        std::vector<std::string> asked;
        bool released = false;
        int finished = 0;
    };
    std::shared_ptr<State> m_spState = std::make_shared<State>();
};

class ConnectionManagerTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_repository->CreateClassroom(m_classroom));
        m_classroom->SetId("C1");
        ASSERT_TRUE(m_repository->AddClassroom(m_classroom));
        // Called as a pause begins, not when it ends: a 60000 pause shows up in m_pauses at once.
        // Two entries therefore mean that the start delay and one full pass are over. The lock is
        // needed because tests poll Pauses() while the manager runs.
        m_timing.fnOnPause = [this](std::uint32_t pause) {
            std::lock_guard lock(m_mutex);
            m_pauses.push_back(pause);
        };
    }
    // Lets a look-up that is still blocked finish even when a failed ASSERT left the test before
    // its own Release.
    void TearDown() override { m_resolver.Release(); }

    // Every student starts at kOld, so a later kNew can only come from a look-up. The returned
    // pointer is a second interface of the same object, which lets a test watch the address
    // change.
    std::shared_ptr<IOrvelEntityInfo> AddStudent(const std::string& id, const std::wstring& name, bool connected)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_repository->CreateUser(user));
        user->SetId(id);
        user->SetConnected(connected);
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineName(name);
        info->SetIPAddress(kOld);
        EXPECT_TRUE(m_classroom->AddUser(user));
        return info;
    }
    // Hands over m_timing as it stands, so a test that wants other delays changes them before
    // calling Make.
    std::unique_ptr<CConnectionManager> Make()
    {
        return std::make_unique<CConnectionManager>(m_repository, m_timing, m_resolver.Resolver());
    }
    std::vector<std::uint32_t> Pauses() const
    {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }

    std::shared_ptr<CCountingClassroomManager> m_repository = std::make_shared<CCountingClassroomManager>();
    std::shared_ptr<IOrvelEntityClassroom> m_classroom;
    CScriptedResolver m_resolver;
    // A first pass at once, and no second one within a test.
    CConnectionManager::Timing m_timing{1, 60000, 60000, 1, {}};
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_pauses;
};

TEST_F(ConnectionManagerTest, APassLooksUpTheAbsentStudentsByTheirUtf8NamesAndSavesOnlyAChange)
{
    const auto same = AddStudent("U1", L"PC-SAME", false);
    const auto moved = AddStudent("U2", L"Sch\u00fcler-\u03a9", false);
    const auto present = AddStudent("U3", L"PC-HERE", true);
    const auto unknown = AddStudent("U4", L"PC-GONE", false);
    // The same name in UTF-8: U+00FC becomes C3 BC and U+03A9 becomes CE A9.
    const std::string movedName = "Sch\xC3\xBCler-\xCE\xA9";
    // PC-HERE has an answer although its student is connected; a mistaken look-up would then show
    // as a changed address. PC-GONE has none, to cover the failed look-up.
    m_resolver.answers = {{"PC-SAME", kOld}, {movedName, kNew}, {"PC-HERE", kNew}};

    auto manager = Make();
    manager->Start(m_classroom);
    // Four students but three look-ups, since the connected one is skipped. The second pause shows
    // that the pass has also dealt with the last answer.
    ASSERT_TRUE(WaitUntil([&] { return m_resolver.Finished() == 3 && Pauses().size() == 2; }));
    EXPECT_EQ(m_resolver.Asked(), (std::vector<std::string>{"PC-SAME", movedName, "PC-GONE"}));
    EXPECT_EQ(moved->GetIPAddress(), kNew);
    EXPECT_EQ(same->GetIPAddress(), kOld);
    EXPECT_EQ(present->GetIPAddress(), kOld);
    EXPECT_EQ(unknown->GetIPAddress(), kOld);
    EXPECT_EQ(m_repository->saves, 1);
    manager->Stop();
}

// Any computer names itself, and a pass comes again and again: absent
// members whose names are no valid text are neither looked up nor written
// to the log, however many there are.
TEST_F(ConnectionManagerTest, NamesThatAreNoTextAreNotLookedUpAndWriteNoLine)
{
    // 0xD800 is a high surrogate with no low surrogate after it, so the name cannot be turned into
    // valid UTF-8. PC-TEXT is added last to show that the pass gets beyond the thousand bad names.
    for (int i = 0; i < 1000; ++i)
        AddStudent("U" + std::to_string(i), std::wstring{L'P', static_cast<wchar_t>(0xD800), L'C'}, false);
    AddStudent("V", L"PC-TEXT", false);

    auto manager = Make();
    manager->Start(m_classroom);
    ASSERT_TRUE(WaitUntil([&] { return m_resolver.Finished() == 1 && Pauses().size() == 2; }));
    EXPECT_EQ(m_resolver.Asked(), (std::vector<std::string>{"PC-TEXT"}));
    manager->Stop();
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(level, 0) << text;
}

TEST_F(ConnectionManagerTest, PausesGrowFromTheRetryDelayToTheCeilingAndARestartBeginsAfresh)
{
    // Production keeps its own schedule: 2 s, then 5 s doubling up to a minute.
    const CConnectionManager::Timing production;
    EXPECT_EQ(std::vector<std::uint32_t>({production.nStartDelay, production.nRetryDelay, production.nMaxRetryDelay,
                                          production.nSlice}),
              std::vector<std::uint32_t>({2000, 5000, 60000, 100}));

    m_timing.nStartDelay = 2;
    m_timing.nRetryDelay = 5;
    m_timing.nMaxRetryDelay = 60;
    auto manager = Make();
    manager->Start(m_classroom);
    // The start delay of 2 comes once, then 5 doubles to 10, 20 and 40; the next step would be 80
    // and is held at 60 from then on.
    const std::vector<std::uint32_t> schedule{2, 5, 10, 20, 40, 60, 60, 60};
    ASSERT_TRUE(WaitUntil([&] { return Pauses().size() >= schedule.size(); }));
    manager->Stop();
    auto pauses = Pauses();
    // More pauses may be recorded between the wait and Stop, so the list is cut to the compared
    // length.
    pauses.resize(schedule.size());
    EXPECT_EQ(pauses, schedule);

    {
        // Cleared only after Stop, so the list holds nothing but the second run, which must open
        // with 2 and 5 again instead of carrying on at 60.
        std::lock_guard lock(m_mutex);
        m_pauses.clear();
    }
    manager->Start(m_classroom);
    ASSERT_TRUE(WaitUntil([&] { return Pauses().size() >= 3; }));
    manager->Stop();
    pauses = Pauses();
    pauses.resize(3);
    EXPECT_EQ(pauses, (std::vector<std::uint32_t>{2, 5, 10}));
}

TEST_F(ConnectionManagerTest, StartWithoutAClassroomLeavesItStoppedAndASecondStartKeepsTheFirst)
{
    AddStudent("U1", L"PC-ONE", false);
    auto manager = Make();
    manager->Start(nullptr);
    EXPECT_LOGGED(3, "CConnectionManager::Start - null classroom");
    // The start delay is 1, so a run begun by mistake would have recorded a pause within this
    // time.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(Pauses().empty());

    std::shared_ptr<IOrvelEntityClassroom> other;
    ASSERT_TRUE(m_repository->CreateClassroom(other));
    std::shared_ptr<IOrvelEntityUser> stranger;
    ASSERT_TRUE(m_repository->CreateUser(stranger));
    // Gives the second classroom an absent student of its own; if the second Start took over or
    // ran alongside, PC-OTHER would appear among the names asked.
    std::dynamic_pointer_cast<IOrvelEntityInfo>(stranger)->SetMachineName(L"PC-OTHER");
    ASSERT_TRUE(other->AddUser(stranger));

    manager->Start(m_classroom);
    manager->Start(other);
    ASSERT_TRUE(WaitUntil([&] { return Pauses().size() == 2; }));
    EXPECT_EQ(m_resolver.Asked(), std::vector<std::string>{"PC-ONE"});
    EXPECT_EQ(Pauses(), (std::vector<std::uint32_t>{1, 60000}));
}

TEST_F(ConnectionManagerTest, StopEndsALongPauseWithinASlice)
{
    m_timing.nStartDelay = 60000;
    m_timing.nSlice = 100;
    auto manager = Make();
    manager->Start(m_classroom);
    ASSERT_TRUE(WaitUntil([&] { return !Pauses().empty(); }));
    const auto before = std::chrono::steady_clock::now();
    manager->Stop();
    // The bound is loose for slow machines, yet far below the 60000 ms pause that Stop has to cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(ConnectionManagerTest, StopDoesNotWaitForASlowLookupAndItsLateAnswerIsDropped)
{
    const auto student = AddStudent("U1", L"PC-SLOW", false);
    m_resolver.answers = {{"PC-SLOW", kNew}};
    m_resolver.blocked = "PC-SLOW";
    m_timing.nSlice = 100;
    auto manager = Make();
    manager->Start(m_classroom);
    // Waits on Asked(), not Finished(), because this look-up cannot finish before Release.
    ASSERT_TRUE(WaitUntil([&] { return m_resolver.Asked().size() == 1; }));

    const auto before = std::chrono::steady_clock::now();
    manager->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // Still zero, which proves that Stop returned while the resolver was blocked and not because
    // the look-up had ended.
    EXPECT_EQ(m_resolver.Finished(), 0);

    m_resolver.Release();
    ASSERT_TRUE(WaitUntil([&] { return m_resolver.Finished() == 1; }));
    // Finished() rises just before the resolver returns, so a late answer gets a moment to do harm
    // before the address is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(student->GetIPAddress(), kOld);
    EXPECT_EQ(m_repository->saves, 0);

    // The manager starts again; the look-up now answers at once.
    manager->Start(m_classroom);
    ASSERT_TRUE(WaitUntil([&] { return student->GetIPAddress() == kNew; }));
    // Waited for separately, since the new address can become visible before the save has been
    // counted.
    EXPECT_TRUE(WaitUntil([&] { return m_repository->saves == 1; }));
}

// A joined student's stored address is the one its session connection came
// from; a late look-up must not replace it.
TEST_F(ConnectionManagerTest, AStudentWhoJoinsDuringAPassKeepsItsAddress)
{
    const auto first = AddStudent("U1", L"PC-ONE", false);
    const auto second = AddStudent("U2", L"PC-TWO", false);
    m_resolver.answers = {{"PC-ONE", kNew}, {"PC-TWO", kNew}};
    // The hook runs after PC-ONE is recorded but before its answer is returned, and connects both
    // students. That covers two cases in one pass: the first student's answer arrives too late and
    // is dropped, and the second is no longer absent when its turn comes, so PC-TWO is never
    // asked.
    m_resolver.onLookup = [&](const std::string&) {
        for (const auto& info : {first, second})
            std::dynamic_pointer_cast<IOrvelEntityUser>(info)->SetConnected(true);
    };
    auto manager = Make();
    manager->Start(m_classroom);
    ASSERT_TRUE(WaitUntil([&] { return Pauses().size() == 2; }));
    EXPECT_EQ(m_resolver.Asked(), std::vector<std::string>{"PC-ONE"});
    EXPECT_EQ(first->GetIPAddress(), kOld);
    EXPECT_EQ(second->GetIPAddress(), kOld);
    EXPECT_EQ(m_repository->saves, 0);
}

}  // namespace
