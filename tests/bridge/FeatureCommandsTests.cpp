/*
 * Checks the commands CTeacherClassroomManager gives a running class: attention, web lock, demo,
 * live view, pushed links, thumbnail size and discovery. Each test calls the manager and then
 * reads what the fake teacher library, the fake displays and the log recorded. Most commands need
 * a started class with joined students, which StartedClass and Join set up first; several tests
 * leave that out, or remove a manager object, to pin down the log line and the lack of any effect.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/bridge/BridgeFixture.h"

namespace {

using namespace orvel::test;
using namespace orvel::bridge;

using FeatureCommands = BridgeTest;

TEST_F(FeatureCommands, AttentionAndLockWebToggleTheirFeatures)
{
    // Attention and web lock share one contract, so a table of member pointers runs the same steps
    // on both; featureId is the number the library must see when the feature runs.
    struct Toggle {
        const char* name;
        int featureId;
        void (CTeacherClassroomManager::*set)(bool);
        bool (CTeacherClassroomManager::*query)();
    } toggles[] = {
        {"SetAttentionActive", 5, &CTeacherClassroomManager::SetAttentionActive, &CTeacherClassroomManager::IsAttentionActive},
        {"SetLockWebActive", 6, &CTeacherClassroomManager::SetLockWebActive, &CTeacherClassroomManager::IsLockWebActive},
    };
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3);
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.name);
        const std::string prefix = std::string("CTeacherClassroomManager::") + t.name + " - ";
        // Log and commands are emptied for each row, or the lines and ids of the row before would
        // satisfy or spoil the checks below.
        m_log.Clear();
        m_lib.teacher->m_commands.clear();
        EXPECT_FALSE((*m_manager.*t.query)());
        (*m_manager.*t.set)(true);
        EXPECT_LOGGED(1, prefix + "START feature");
        EXPECT_TRUE((*m_manager.*t.query)());
        EXPECT_EQ(m_lib.teacher->m_commands, (std::vector<int>{t.featureId}));
        (*m_manager.*t.set)(true);
        EXPECT_LOGGED(3, prefix + "run feature failed");
        EXPECT_EQ(m_lib.teacher->m_commands.size(), 1u) << "a running feature refuses to run again";
        (*m_manager.*t.set)(false);
        EXPECT_LOGGED(1, prefix + "STOP feature");
        EXPECT_FALSE((*m_manager.*t.query)());
    }
}

TEST_F(FeatureCommands, TheDemoRunsAgainInTheNewDisplayMode)
{
    // Asking about a demo that was never started is answered with false and a log line, not
    // treated as an error.
    EXPECT_FALSE(m_manager->IsDemoRunningAs(0));
    EXPECT_LOGGED(1, "CTeacherClassroomManager::IsDemoRunningAs - no feature");
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 3);
    m_manager->SetDemoActive(true, 0);
    EXPECT_TRUE(m_manager->IsDemoActive());
    EXPECT_TRUE(m_manager->IsDemoRunningAs(0));
    EXPECT_FALSE(m_manager->IsDemoRunningAs(1));
    m_manager->SetDemoActive(true, 1);
    EXPECT_TRUE(m_manager->IsDemoActive());
    EXPECT_TRUE(m_manager->IsDemoRunningAs(1));
    EXPECT_FALSE(m_manager->IsDemoRunningAs(0));
    // A change of mode is a second run of feature 1, unlike the toggles above, where a second
    // start is refused and the list keeps one entry.
    EXPECT_EQ(m_lib.teacher->m_commands, (std::vector<int>{1, 1}));
    m_manager->SetDemoActive(false, 1);
    EXPECT_FALSE(m_manager->IsDemoActive());
}

TEST_F(FeatureCommands, WithoutTheFeatureManagerEveryCommandLogsAndChangesNothing)
{
    m_lib.features.reset();
    // The teacher object has its own pointer to the feature manager, so it is cleared along with
    // the library's.
    m_lib.teacher->m_wpFeatures.reset();
    m_manager->SetAttentionActive(true);
    // Switching off needs the feature manager just as switching on does, so this call must log as
    // well.
    m_manager->SetLockWebActive(false);
    m_manager->SetDemoActive(true, 0);
    EXPECT_FALSE(m_manager->IsAttentionActive());
    EXPECT_FALSE(m_manager->IsDemoRunningAs(0));
    m_manager->StopAll();
    for (const char* line : {"CTeacherClassroomManager::SetAttentionActive - invalid spFeatureManager",
                             "CTeacherClassroomManager::SetLockWebActive - invalid spFeatureManager",
                             "CTeacherClassroomManager::SetDemoActive - invalid spFeatureManager",
                             "CTeacherClassroomManager::IsFeatureStarted - invalid spFeatureManager",
                             "CTeacherClassroomManager::IsDemoRunningAs - invalid spFeatureManager",
                             "CTeacherClassroomManager::InternalStopAllFeatures - null feature manager."})
        EXPECT_LOGGED(3, line);
    EXPECT_NOT_LOGGED("CTeacherClassroomManager::SetAttentionActive - START feature");
    ASSERT_EQ(m_lib.teacher->m_hits.size(), 1u) << "stop all records its hit all the same";
    EXPECT_EQ(m_lib.teacher->m_hits[0].action, L"StopAll");
}

TEST_F(FeatureCommands, LiveViewOpensOneWindowPerSelectedStudentAndRestoresTheOthers)
{
    const std::wstring id = StartedClass();
    auto ada = Join(id, L"PC-1", 3);
    auto bob = Join(id, L"PC-2", 4);
    ada->SetNickname(L"Ada");

    m_manager->ActivateLiveView();  // nobody selected
    // The feature runs even with nobody selected; the display starts without windows, and that is
    // not logged as a failure to add students.
    EXPECT_EQ(m_lib.teacher->m_commands, (std::vector<int>{9}));
    ASSERT_EQ(m_displays.size(), 1u);
    EXPECT_EQ(Display().Calls(), (std::vector<std::string>{"StartDisplayFeature", "SetState 0"}));
    EXPECT_TRUE(Display().Windows().empty());
    EXPECT_NOT_LOGGED("CTeacherClassroomManager::ActivateLiveView - could not add students to LIVE VIEW feature");

    ada->SetSelected(true);
    m_manager->ActivateLiveView();
    bob->SetSelected(true);
    // Ada is still selected and already has a window, so only Bob's is added. He has no nickname,
    // so his title falls back to his user name.
    m_manager->ActivateLiveView();
    ASSERT_EQ(m_displays.size(), 1u) << "the display is made once";
    EXPECT_EQ(Display().Windows(), (std::map<std::wstring, std::wstring>{
                                       {StringToCString(ada->GetId()), L"Ada"},
                                       {StringToCString(bob->GetId()), L"user-PC-2"}}));
    const auto calls = Display().Calls();
    // The first activation made the display and restored nothing; the second and third each
    // restored the windows already there, which gives 2.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RestoreAllFeatureWindows"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartDisplayFeature"), 1);

    m_manager->StopAll();
    EXPECT_EQ(Display().Windows().size(), 2u) << "stop all leaves the windows open";
    // Live view has its own stop, which ends the display. The return value tells whether there was
    // one to end, so the second call gives false.
    EXPECT_TRUE(m_manager->StopLiveView());
    EXPECT_EQ(Display().Calls().back(), "End");
    EXPECT_FALSE(Display().GetThreadId()) << "the display's thread has ended";
    EXPECT_FALSE(m_manager->StopLiveView()) << "no display any more";
    EXPECT_LOGGED(1, "CTeacherClassroomManager::StopLiveViewFeature - STOP feature");

    m_manager->ActivateLiveView();
    EXPECT_EQ(m_displays.size(), 2u) << "a later live view makes a new display";
}

TEST_F(FeatureCommands, LiveViewThatCannotStartMakesNoDisplay)
{
    m_manager->ActivateLiveView();  // no class: the feature has no users
    EXPECT_LOGGED(3, "CTeacherClassroomManager::ActivateLiveView - could not START feature");
    EXPECT_TRUE(m_displays.empty());
}

TEST_F(FeatureCommands, ThumbnailSizeGoesOutOnlyWhileAClassRuns)
{
    m_manager->SetThumbnailSize(300, 180);
    // A size set before the class is dropped, not kept for later: after the class starts and the
    // call is repeated, the list holds one entry, not two.
    EXPECT_TRUE(m_lib.teacher->m_thumbnailSizes.empty());
    StartedClass();
    m_manager->SetThumbnailSize(300, 180);
    EXPECT_EQ(m_lib.teacher->m_thumbnailSizes, (std::vector<std::pair<int, int>>{{300, 180}}));
}

TEST_F(FeatureCommands, APushedLinkIsUtf16LeWithoutTerminator)
{
    const std::wstring id = StartedClass();
    Join(id, L"PC-1", 11);
    auto selected = Join(id, L"PC-2", 12, true);
    m_manager->PushALink(L"https://ex.example/\u00E9\U0001F600");
    ASSERT_EQ(m_lib.teacher->m_containers.size(), 1u);
    const auto& sent = m_lib.teacher->m_containers[0];
    EXPECT_EQ(sent.kind, 2);
    EXPECT_EQ(sent.userIds, (std::vector<std::uint16_t>{12})) << "the selected students only";
    // The 19 ASCII characters take two bytes each, low byte first, hence 38. U+00E9 becomes E9 00,
    // and U+1F600 lies above FFFF, so it becomes the surrogates D83D DE00, written 3D D8 00 DE.
    // The explicit lengths are needed because the bytes contain zeros, where a plain C string
    // would end.
    const std::string expected = std::string("h\0t\0t\0p\0s\0:\0/\0/\0e\0x\0.\0e\0x\0a\0m\0p\0l\0e\0/\0", 38) +
                                 std::string("\xE9\x00\x3D\xD8\x00\xDE", 6);
    EXPECT_EQ(sent.bytes, expected);

    selected->SetSelected(false);
    m_manager->PushALink(L"a");
    ASSERT_EQ(m_lib.teacher->m_containers.size(), 2u);
    auto everyone = m_lib.teacher->m_containers[1].userIds;
    // Sorted because the order of the recipients is not part of the contract.
    std::sort(everyone.begin(), everyone.end());
    EXPECT_EQ(everyone, (std::vector<std::uint16_t>{11, 12})) << "nobody selected: every connected student";
    EXPECT_EQ(m_lib.teacher->m_containers[1].bytes, std::string("a\0", 2));
}

TEST_F(FeatureCommands, APushedLinkWithoutRecipientsOrClassIsNotSent)
{
    m_manager->PushALink(L"https://ex.example/");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::PushALink - GetStartedClassroomId failed.");
    StartedClass();
    // Now a class runs but nobody has joined, so falling back to all connected students still
    // finds no recipient.
    m_manager->PushALink(L"https://ex.example/");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::PushALink - no users added to feature.");
    EXPECT_TRUE(m_lib.teacher->m_containers.empty());
}

TEST_F(FeatureCommands, DiscoveryGoesToTheWindowsNetworkService)
{
    // Both callbacks are empty: only the sink's identity is compared, and nothing is reported to
    // it here.
    struct Sink : IOrvelDiscoveryEvents {
        void OnServiceResolved(std::wstring, std::uint32_t) override {}
        void OnServiceNotification(std::wstring) override {}
    };
    auto sink = std::make_shared<Sink>();
    EXPECT_TRUE(m_manager->StartDiscoveryService(sink));
    EXPECT_TRUE(m_manager->StopDiscoveryService());
    EXPECT_EQ(m_lib.discovery->m_started, (std::vector<int>{0}));
    EXPECT_EQ(m_lib.discovery->m_stopped, (std::vector<int>{0}));
    EXPECT_EQ(m_lib.discovery->m_wpEvents.lock(), sink);
    // With the discovery manager gone, start and stop both return false and log a line of their
    // own.
    m_lib.discovery.reset();
    EXPECT_FALSE(m_manager->StartDiscoveryService(sink));
    EXPECT_FALSE(m_manager->StopDiscoveryService());
    EXPECT_LOGGED(3, "CTeacherClassroomManager::StartDiscoveryService - invalid spDiscoveryManager");
    EXPECT_LOGGED(3, "CTeacherClassroomManager::StopDiscoveryService - invalid spDiscoveryManager");
}

}  // namespace
