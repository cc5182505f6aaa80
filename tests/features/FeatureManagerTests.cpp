// The feature manager: one feature per id, the context for new features, and
// students passed on to every feature.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/FeatureId.h"
#include "command/IOrvelFeatureBlankScreen.h"
#include "command/IOrvelFeatureBlockWeb.h"
#include "command/IOrvelFeatureControl.h"
#include "command/IOrvelFeatureDemo.h"
#include "command/IOrvelFeatureLiveView.h"
#include "command/IOrvelFeatureShowcase.h"
#include "command/IOrvelFeatureWakeOnLAN.h"
#include "command/features/OrvelFeatureManagerImpl.h"
#include "tests/features/FeatureTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using orvel::test::ClassroomFixture;
using orvel::test::HeldIds;
using Strings = std::vector<std::string>;

class FeatureManagerTest : public orvel::test::LoggedTest, public ClassroomFixture {
protected:
    std::shared_ptr<IOrvelFeatureManager> m_spFeatures = std::make_shared<COrvelFeatureManagerImpl>();

    void SetUp() override { m_spFeatures->SetContext(m_spClassroom, m_spManager); }

    std::shared_ptr<IOrvelFeature> Create(int id)
    {
        std::shared_ptr<IOrvelFeature> feature;
        EXPECT_TRUE(m_spFeatures->CreateFeature(id, feature));
        return feature;
    }
};

template <typename Face>
bool Has(const std::shared_ptr<IOrvelFeature>& feature)
{
    return std::dynamic_pointer_cast<Face>(feature) != nullptr;
}

TEST_F(FeatureManagerTest, FactoryMakesTheFeatureOfEveryIdInItsTable)
{
    const std::vector<std::pair<int, bool (*)(const std::shared_ptr<IOrvelFeature>&)>> table = {
        {eFeatureDemo, Has<IOrvelFeatureDemo>},           {eFeatureShowcase, Has<IOrvelFeatureShowcase>},
        {eFeatureBlankScreen, Has<IOrvelFeatureBlankScreen>}, {eFeatureBlockWeb, Has<IOrvelFeatureBlockWeb>},
        {eFeatureLiveView, Has<IOrvelFeatureLiveView>},   {eFeatureControl, Has<IOrvelFeatureControl>},
        {eFeatureWakeOnLAN, Has<IOrvelFeatureWakeOnLAN>},
    };
    for (const auto& [id, hasFace] : table) {
        SCOPED_TRACE(id);
        auto feature = Create(id);
        ASSERT_TRUE(feature);
        EXPECT_EQ(feature->GetFeatureId(), id);
        EXPECT_TRUE(hasFace(feature));
        EXPECT_EQ(feature->GetState(), eFeatureStopped);
        std::shared_ptr<IOrvelFeature> stored;
        EXPECT_TRUE(m_spFeatures->GetFeature(id, stored));
        EXPECT_EQ(stored, feature);
    }

    for (int id : {0, 3, 4, 7, 8, 12, -1}) {
        SCOPED_TRACE(id);
        m_log.Clear();
        std::shared_ptr<IOrvelFeature> feature;
        EXPECT_FALSE(m_spFeatures->CreateFeature(id, feature));
        EXPECT_FALSE(feature);
        EXPECT_LOGGED(3, "COrvelFeatureManagerImpl::CreateFeature - can't create feature object.");
        EXPECT_FALSE(m_spFeatures->GetFeature(id, feature));
    }
}

TEST_F(FeatureManagerTest, FeatureLivesFromCreateToStop)
{
    AddStudent("A", true, true);
    auto first = Create(eFeatureBlankScreen);
    ASSERT_TRUE(first->Run());
    EXPECT_EQ(Create(eFeatureBlankScreen), first) << "the stored feature, running or not";

    // Stop runs the feature's stop while it still holds its users, then
    // empties them and forgets the feature.
    EXPECT_TRUE(m_spFeatures->Stop(eFeatureBlankScreen));
    ASSERT_EQ(m_spManager->Stops().size(), 1u);
    EXPECT_EQ(m_spManager->Stops()[0].userIds, (Strings{"A"}));
    EXPECT_EQ(first->GetState(), eFeatureStopped);
    EXPECT_TRUE(HeldIds(*first).empty());
    std::shared_ptr<IOrvelFeature> stored = first;
    EXPECT_FALSE(m_spFeatures->GetFeature(eFeatureBlankScreen, stored));
    EXPECT_EQ(stored, first) << "left alone when there is no feature";

    EXPECT_FALSE(m_spFeatures->Stop(eFeatureBlankScreen));
    EXPECT_LOGGED(2, "COrvelFeatureManagerImpl::Stop - feature already stopped.");
    EXPECT_NE(Create(eFeatureBlankScreen), first) << "a new object after Stop";

    // A feature that never ran still loses its users.
    auto idle = Create(eFeatureBlockWeb);
    idle->AddUser(MakeStudent("B", true));
    EXPECT_TRUE(m_spFeatures->Stop(eFeatureBlockWeb));
    EXPECT_TRUE(HeldIds(*idle).empty());
    EXPECT_EQ(m_spManager->Stops().size(), 1u);
}

TEST_F(FeatureManagerTest, StopAllStopsEveryFeatureInIdOrder)
{
    EXPECT_TRUE(m_spFeatures->StopAll()) << "nothing to stop";

    AddStudent("A", true, true);
    auto live = Create(eFeatureLiveView);
    auto blank = Create(eFeatureBlankScreen);
    auto control = Create(eFeatureControl);
    ASSERT_TRUE(live->Run());
    ASSERT_TRUE(blank->Run());

    EXPECT_TRUE(m_spFeatures->StopAll());
    auto stops = m_spManager->Stops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].featureId, eFeatureBlankScreen);
    EXPECT_EQ(stops[1].featureId, eFeatureLiveView);
    std::shared_ptr<IOrvelFeature> none;
    for (int id : {eFeatureBlankScreen, eFeatureLiveView, eFeatureControl})
        EXPECT_FALSE(m_spFeatures->GetFeature(id, none));
    EXPECT_TRUE(HeldIds(*live).empty());
}

TEST_F(FeatureManagerTest, OnlyFeaturesMadeLaterTakeANewContext)
{
    AddStudent("A", true, true);
    auto unstarted = std::make_shared<COrvelFeatureManagerImpl>();
    std::shared_ptr<IOrvelFeature> early;
    ASSERT_TRUE(unstarted->CreateFeature(eFeatureLiveView, early));
    EXPECT_FALSE(early->Run());
    EXPECT_LOGGED(3, "COrvelFeatureLiveView::Run - teacher manager object is invalid.");

    EXPECT_TRUE(unstarted->SetContext(m_spClassroom, m_spManager));
    EXPECT_FALSE(early->Run()) << "keeps the links it was made with";
    std::shared_ptr<IOrvelFeature> later;
    ASSERT_TRUE(unstarted->CreateFeature(eFeatureBlockWeb, later));
    EXPECT_TRUE(later->Run());

    // The context is weak: a classroom that has gone is not kept alive.
    auto room = std::make_unique<ClassroomFixture>();
    room->AddStudent("B", true, true);
    unstarted->SetContext(room->m_spClassroom, room->m_spManager);
    room.reset();
    std::shared_ptr<IOrvelFeature> orphan;
    ASSERT_TRUE(unstarted->CreateFeature(eFeatureBlankScreen, orphan));
    EXPECT_FALSE(orphan->Run());
}

TEST_F(FeatureManagerTest, StudentsWhoJoinOrLeaveReachEveryFeature)
{
    EXPECT_TRUE(m_spFeatures->AddUser(MakeStudent("X", true))) << "no features: nothing to do";

    AddStudent("A", true, false);  // a run for the whole class, which newcomers join
    auto running = Create(eFeatureBlankScreen);
    auto stopped = Create(eFeatureLiveView);
    ASSERT_TRUE(running->Run());

    // A running feature starts its command for the newcomer at once; a
    // stopped one keeps the newcomer for its next run.
    auto newcomer = MakeStudent("B", true);
    EXPECT_TRUE(m_spFeatures->AddUser(newcomer));
    ASSERT_EQ(m_spManager->Starts().size(), 2u);
    EXPECT_EQ(m_spManager->Starts()[1].featureId, eFeatureBlankScreen);
    EXPECT_EQ(m_spManager->Starts()[1].userIds, (Strings{"B"}));
    EXPECT_EQ(HeldIds(*stopped), (Strings{"B"}));

    // Unknown to a feature: the manager goes on. Every student's leave
    // reaches every feature, so a student that comes and goes again and
    // again is only traced there, never written to the log.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(m_spFeatures->RemoveUser(std::string("Z")));
    EXPECT_LOGGED(0, "COrvelFeatureBase::RemoveUser - entity not found.");
    std::size_t written = 0;
    for (const auto& [level, text] : m_log.Lines())
        written += level >= 1 && text.find("entity not found") != std::string::npos;
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(m_spFeatures->RemoveUser(std::shared_ptr<IOrvelEntityUser>()));
    EXPECT_LOGGED(3, "COrvelFeatureManagerImpl::RemoveUser - invalid parameter.");

    // A run whose students have all left goes on until the teacher stops it:
    // they get it again when they come back.
    EXPECT_TRUE(m_spFeatures->RemoveUser(newcomer));
    EXPECT_TRUE(m_spFeatures->RemoveUser(std::string("A")));
    EXPECT_EQ(running->GetState(), eFeatureRunning);
    EXPECT_TRUE(HeldIds(*stopped).empty());
    EXPECT_TRUE(m_spManager->Stops().empty());
    std::shared_ptr<IOrvelFeature> kept;
    EXPECT_TRUE(m_spFeatures->GetFeature(eFeatureBlankScreen, kept));
}

}  // namespace
