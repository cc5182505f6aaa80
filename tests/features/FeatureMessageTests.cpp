// The command messages the features build, and the demo's and the
// showcase's own ways of running.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/FeatureId.h"
#include "command/IOrvelFeatureBlankScreen.h"
#include "command/IOrvelFeatureDemo.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageDemoSetPreferences.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageLiveViewStart.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelMessageWebFilterStart.h"
#include "tests/features/FeatureTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::ClassroomFixture;
using orvel::test::HeldIds;
using Strings = std::vector<std::string>;

class FeatureMessageTest : public orvel::test::LoggedTest, public ClassroomFixture {
protected:
    template <typename Message>
    std::shared_ptr<Message> StartMessage(std::size_t index) const
    {
        auto starts = m_spManager->Starts();
        if (index >= starts.size()) {
            ADD_FAILURE() << "no start " << index;
            return nullptr;
        }
        auto message = std::dynamic_pointer_cast<Message>(starts[index].message);
        EXPECT_TRUE(message) << "start " << index << " is a " << starts[index].message->GetClassName();
        return message;
    }

    std::shared_ptr<IOrvelFeatureDemo> MakeDemo()
    {
        return std::dynamic_pointer_cast<IOrvelFeatureDemo>(Make(eFeatureDemo));
    }
};

TEST_F(FeatureMessageTest, DemoStartsWithItsDisplayOptionAndKeepsItsId)
{
    AddStudent("A", true, false);  // a run for the whole class, which newcomers join
    auto demo = MakeDemo();
    int option = -1;
    EXPECT_TRUE(demo->GetDisplayOption(option));
    EXPECT_EQ(option, 0) << "full screen until told otherwise";

    ASSERT_TRUE(demo->SetDisplayOption(0, false));
    ASSERT_TRUE(demo->Run());
    auto first = StartMessage<COrvelMessageDemoStart>(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_nMsgType, 34);
    EXPECT_EQ(first->m_eDisplayOption, 0);
    EXPECT_LE(first->m_nDemoId, 32767u);
    EXPECT_EQ(first->m_nDisplayIndex, 0);
    EXPECT_EQ(first->m_dwDemoSenderIp, 0u);

    // Windowed while it runs: every user gets a change of preferences, and a
    // student who joins afterwards a start in the new mode.
    AddStudent("B", true, true);
    ASSERT_TRUE(demo->SetDisplayOption(1, false));
    ASSERT_TRUE(demo->Run());
    EXPECT_EQ(m_spManager->Starts()[1].userIds, (Strings{"A"})) << "a running demo keeps its users";
    auto change = StartMessage<COrvelMessageDemoSetPreferences>(1);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->m_nMsgType, 36);
    EXPECT_EQ(change->m_eDisplayOption, 1);
    EXPECT_EQ(change->m_nDemoId, first->m_nDemoId);
    EXPECT_TRUE(demo->GetDisplayOption(option));
    EXPECT_EQ(option, 1);

    ASSERT_TRUE(demo->AddUser(MakeStudent("C", true)));
    auto joined = StartMessage<COrvelMessageDemoStart>(2);
    ASSERT_TRUE(joined);
    EXPECT_EQ(m_spManager->Starts()[2].userIds, (Strings{"C"}));
    EXPECT_EQ(joined->m_eDisplayOption, 1);
    EXPECT_EQ(joined->m_nDemoId, first->m_nDemoId);

    // Run again without a change: a start again, to every user.
    ASSERT_TRUE(demo->Run());
    EXPECT_TRUE(StartMessage<COrvelMessageDemoStart>(3));
    EXPECT_EQ(m_spManager->Starts()[3].userIds, (Strings{"A", "C"}));
    EXPECT_EQ(demo->GetState(), eFeatureRunning);
}

// Besides a student's id, the demo id is all a viewer's hello carries: it
// must not follow from anything another computer can know, such as the seed
// of the C library's generator (a seed taken from the time is known).
TEST_F(FeatureMessageTest, DemoIdsDoNotFollowTheCLibrarysSeed)
{
    AddStudent("A", true, true);
    std::set<std::uint32_t> ids;
    constexpr std::size_t kDemos = 8;
    for (std::size_t i = 0; i < kDemos; ++i) {
        std::srand(1);
        auto demo = MakeDemo();
        demo->SetDisplayOption(0, false);
        ASSERT_TRUE(demo->Run());
        auto start = StartMessage<COrvelMessageDemoStart>(i);
        ASSERT_TRUE(start);
        EXPECT_LE(start->m_nDemoId, 32767u);
        ids.insert(start->m_nDemoId);
    }
    // Equal by chance once in 32768 to the seventh power.
    EXPECT_GT(ids.size(), 1u) << "every demo drew id " << *ids.begin();
}

TEST_F(FeatureMessageTest, DemoMessageFollowsTheNumberOfDisplayOptionsSet)
{
    AddStudent("A", true, false);  // a run for the whole class, which newcomers join

    // Never set: nothing to send, and the run does not stay Running.
    auto silent = MakeDemo();
    EXPECT_FALSE(silent->Run());
    EXPECT_LOGGED(3, "COrvelFeatureDemo::GetCommandMessage - can't create command message.");
    EXPECT_EQ(m_spManager->Refused(), 1);
    EXPECT_EQ(silent->GetState(), eFeatureStopped);
    EXPECT_EQ(HeldIds(*silent), (Strings{"A"}));

    // Set twice before the first run: a change of preferences comes first.
    auto twice = MakeDemo();
    twice->SetDisplayOption(0, false);
    twice->SetDisplayOption(1, true);
    EXPECT_TRUE(twice->GetDisplayFlag());
    ASSERT_TRUE(twice->Run());
    EXPECT_TRUE(StartMessage<COrvelMessageDemoSetPreferences>(0));

    // The flag reaches the start message as its display index.
    twice->AddUser(MakeStudent("B", true));
    auto start = StartMessage<COrvelMessageDemoStart>(1);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->m_nDisplayIndex, 1);
}

TEST_F(FeatureMessageTest, DemoWhoseLastUserLeftCollectsItsUsersAnew)
{
    AddStudent("A", true, true);
    auto demo = MakeDemo();
    demo->SetDisplayOption(0, false);
    ASSERT_TRUE(demo->Run());
    ASSERT_TRUE(demo->RemoveUser(std::string("A")));
    demo->Stop();
    ASSERT_EQ(demo->GetState(), eFeatureStopped);

    AddStudent("B", true, true);
    ASSERT_TRUE(demo->Run());
    EXPECT_EQ(m_spManager->Starts()[1].userIds, (Strings{"A", "B"}));
}

TEST_F(FeatureMessageTest, ShowcasePresentsTheLowestIdToTheWholeClass)
{
    const std::uint32_t presenterAddress = 0x0A02000A;  // 10.0.2.10 in network order
    AddStudent("C", true, true, 1003, 0x0C02000A);
    AddStudent("A", true, true, 1001, presenterAddress);
    AddStudent("B", true, true, 1002, 0x0B02000A);
    AddStudent("D", false, false);
    auto showcase = Make(eFeatureShowcase);

    ASSERT_TRUE(showcase->Run());
    EXPECT_EQ(showcase->GetState(), eFeatureRunning);
    EXPECT_EQ(m_spManager->Starts()[0].userIds, (Strings{"A", "B", "C", "D"}));
    auto start = StartMessage<COrvelMessageShowcaseStart>(0);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->m_nMsgType, 43);
    EXPECT_EQ(start->m_nPort, 60003);
    EXPECT_EQ(start->m_nIpAddress, presenterAddress);
    EXPECT_EQ(start->m_eDisplayOption, 1);
    EXPECT_EQ(start->m_nPresenterMcsId, 1001);
    EXPECT_EQ(start->m_nDemoId, 0u);

    EXPECT_FALSE(showcase->Run());
    EXPECT_LOGGED(3, "COrvelFeatureShowcase::Run - feature already running.");

    // The stop goes to the feature's own users, the audience of the run.
    ASSERT_TRUE(showcase->Stop());
    EXPECT_EQ(m_spManager->Stops().at(0).userIds, (Strings{"A", "B", "C"}));
    std::shared_ptr<COrvelMessageBase> message;
    auto* base = dynamic_cast<COrvelFeatureBase*>(showcase.get());
    EXPECT_FALSE(base->GetCommandMessage(message)) << "no presenter once stopped";
    EXPECT_FALSE(showcase->Stop());
    EXPECT_LOGGED(3, "COrvelFeatureShowcase::Stop - feature isn't running.");
}

TEST_F(FeatureMessageTest, ShowcaseNeverStaysStartingAfterAFailure)
{
    auto showcase = Make(eFeatureShowcase);
    EXPECT_FALSE(showcase->Run());
    EXPECT_LOGGED(3, "COrvelFeatureShowcase::Run - setup users failed");
    EXPECT_EQ(showcase->GetState(), eFeatureStopped);

    AddStudent("A", true, true, 1001);
    m_spManager->m_bAnswer = false;
    EXPECT_FALSE(showcase->Run());
    EXPECT_EQ(showcase->GetState(), eFeatureStopped);
    EXPECT_EQ(HeldIds(*showcase), (Strings{"A"}));

    m_spManager->m_bAnswer = true;
    EXPECT_TRUE(showcase->Run()) << "not refused as running";

    auto withoutManager = OrvelFeatureFactory(eFeatureShowcase, nullptr, m_spClassroom);
    EXPECT_FALSE(withoutManager->Run());
    EXPECT_LOGGED(3, "COrvelFeatureShowcase::Run - teacher manager object is invalid.");
}

TEST_F(FeatureMessageTest, ShowcaseWhosePresenterLeftStartsNobodyNew)
{
    AddStudent("A", true, false, 1001);
    AddStudent("B", true, false, 1002);
    auto showcase = Make(eFeatureShowcase);
    ASSERT_TRUE(showcase->Run());

    ASSERT_TRUE(showcase->RemoveUser(std::string("A")));
    EXPECT_EQ(showcase->GetState(), eFeatureRunning);
    EXPECT_FALSE(showcase->AddUser(MakeStudent("C", true)));
    EXPECT_EQ(m_spManager->Refused(), 1);
    EXPECT_EQ(m_spManager->Starts().size(), 1u);
}

TEST_F(FeatureMessageTest, BlankScreenSendsTheFormLastSet)
{
    AddStudent("A", true, false);  // a run for the whole class, which newcomers join
    auto feature = Make(eFeatureBlankScreen);
    auto blank = std::dynamic_pointer_cast<IOrvelFeatureBlankScreen>(feature);

    // Nothing set: the image form with no file name.
    ASSERT_TRUE(feature->Run());
    auto image = StartMessage<COrvelMessageBlankScreenImage>(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->m_nMsgType, 25);
    EXPECT_TRUE(image->m_strFileName.empty());

    // Changes while running reach only students added afterwards.
    ASSERT_TRUE(blank->SetText(L"Eyes on me", L"Arial", 28, 0xFFFFFF, 0x202020, BlankScreenTextAlign::eRight, true,
                               false, true));
    EXPECT_EQ(m_spManager->Starts().size(), 1u);
    ASSERT_TRUE(feature->AddUser(MakeStudent("B", true)));
    auto text = StartMessage<COrvelMessageBlankScreenText>(1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->m_nMsgType, 24);
    EXPECT_EQ(text->m_strText, L"Eyes on me");
    EXPECT_EQ(text->m_strFontName, L"Arial");
    EXPECT_EQ(text->m_nFontSize, 28);
    EXPECT_EQ(text->m_nTextColor, 0xFFFFFFu);
    EXPECT_EQ(text->m_nBackColor, 0x202020u);
    EXPECT_EQ(text->m_eTextAlign, BlankScreenTextAlign::eRight);
    EXPECT_TRUE(text->m_bBold);
    EXPECT_FALSE(text->m_bUnderline);
    EXPECT_TRUE(text->m_bItalic);

    // The image form again, its name cut at a NUL as a C string would be.
    ASSERT_TRUE(blank->SetImage(std::wstring(L"lock.png\0junk", 13)));
    ASSERT_TRUE(feature->AddUser(MakeStudent("C", true)));
    image = StartMessage<COrvelMessageBlankScreenImage>(2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->m_strFileName, L"lock.png");
}

TEST_F(FeatureMessageTest, BlockWebAndLiveViewCommands)
{
    AddStudent("A", true, true);
    ASSERT_TRUE(Make(eFeatureBlockWeb)->Run());
    auto web = StartMessage<COrvelMessageWebFilterStart>(0);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->m_nMsgType, 51);

    ASSERT_TRUE(Make(eFeatureLiveView)->Run());
    auto live = StartMessage<COrvelMessageLiveViewStart>(1);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->m_nMsgType, 31);
    EXPECT_EQ(live->m_dwCompression, 80u);
    EXPECT_EQ(live->m_dwMaxFPS, 1u);
}

}  // namespace
