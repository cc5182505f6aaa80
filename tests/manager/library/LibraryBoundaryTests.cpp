// The library as the application meets it: this program links only
// libOrvelCommandTeacher.so, reaches everything through CreateTeacherManager
// and casts between the library's interfaces across the library boundary.
#include <gtest/gtest.h>

#include "command/CreateTeacherManager.h"
#include "command/FeatureId.h"
#include "command/IBaseAnalytics.h"
#include "command/IOrvelFeatureBlankScreen.h"
#include "command/IOrvelFeatureDemo.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ApplicationEventSink.h"
#include "tests/support/TeacherAppData.h"

using namespace orvel::test;

namespace {

// Checks that the objects handed out by the creation call can be cast to their other interfaces,
// what that call does with a repository kind it has no repository for, and who keeps the managers
// alive. The struct bundles the arguments and the result of one creation call, so a test can hold
// the whole set or let go of single pointers. The manager stays the last field because its
// initializer passes the fields before it, and the call fills three of them by reference.
struct Library {
    std::shared_ptr<CTeacherAppData> data = std::make_shared<CTeacherAppData>();
    std::shared_ptr<CApplicationEventSink> events = std::make_shared<CApplicationEventSink>();
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    std::shared_ptr<IOrvelFeatureManager> features;
    std::shared_ptr<IOrvelDiscoveryManager> discovery;
    std::shared_ptr<ITeacherManager> manager;

    explicit Library(int repositoryKind = eRepositoryInMemory)
        : manager(CreateTeacherManager(data, events, repositoryKind, classrooms, features, discovery))
    {
    }
};

TEST(TeacherLibrary, TheApplicationReachesEveryFaceByDynamicCast)
{
    Library library;
    ASSERT_TRUE(library.manager);
    ASSERT_TRUE(library.classrooms);
    ASSERT_TRUE(library.features);
    ASSERT_TRUE(library.discovery);

    // The cast works on run-time type information, which the test program and the library must
    // agree on; if they did not, it would give null although the object has the interface.
    auto* analytics = dynamic_cast<IBaseAnalytics*>(library.manager.get());
    ASSERT_NE(analytics, nullptr);
    // Analytics are off in the data request: the hit is taken and nothing is sent.
    EXPECT_TRUE(analytics->RecordHitEvent(L"Ribbon", L"Attention", L"", 0));

    std::shared_ptr<IOrvelFeature> demo;
    ASSERT_TRUE(library.features->CreateFeature(eFeatureDemo, demo));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOrvelFeatureDemo>(demo));
    // The opposite case matters as much: a demo feature must not pass for a blank screen, nor the
    // other way round below.
    EXPECT_FALSE(std::dynamic_pointer_cast<IOrvelFeatureBlankScreen>(demo));
    std::shared_ptr<IOrvelFeature> blank;
    ASSERT_TRUE(library.features->CreateFeature(eFeatureBlankScreen, blank));
    EXPECT_FALSE(std::dynamic_pointer_cast<IOrvelFeatureDemo>(blank));

    std::shared_ptr<IOrvelEntityUser> user;
    ASSERT_TRUE(library.classrooms->CreateUser(user));
    // User and info are two interfaces of one object, so the cast shares ownership with the user
    // pointer and makes no copy.
    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    ASSERT_TRUE(info);
    info->SetMCSId(0x1234);
    EXPECT_EQ(info->GetMCSId(), 0x1234);
}

TEST(TeacherLibrary, AKindWithoutRepositoryLeavesTheClassroomManagerAsTheCallerGaveIt)
{
    // Declared before the creation call, since the line checked at the end is logged while the
    // manager is being built.
    LogCapture log;
    auto data = std::make_shared<CTeacherAppData>();
    auto events = std::make_shared<CApplicationEventSink>();
    std::shared_ptr<IOrvelClassroomManager> classrooms;
    Library other;  // a repository the caller already had
    classrooms = other.classrooms;
    std::shared_ptr<IOrvelFeatureManager> features;
    std::shared_ptr<IOrvelDiscoveryManager> discovery;
    // Kind 2 yields no entity manager. The failure is only logged: a teacher manager still comes
    // back with its feature and discovery managers, so a caller cannot tell from a null result.
    const auto manager = CreateTeacherManager(data, events, 2, classrooms, features, discovery);
    ASSERT_TRUE(manager);
    EXPECT_EQ(classrooms, other.classrooms);
    EXPECT_TRUE(features);
    EXPECT_TRUE(discovery);
    EXPECT_TRUE(log.Contains(3, "CTeacherManager - can't create entity manager."));
}

// The application keeps the managers weakly: they go with the teacher manager.
TEST(TeacherLibrary, ReleasingTheManagerReleasesTheManagersItHandedOut)
{
    Library library;
    // Weak pointers are taken before the resets below, as they must watch the objects without
    // keeping them alive.
    std::weak_ptr<IOrvelClassroomManager> classrooms = library.classrooms;
    std::weak_ptr<IOrvelFeatureManager> features = library.features;
    std::weak_ptr<IOrvelDiscoveryManager> discovery = library.discovery;
    library.classrooms.reset();
    library.features.reset();
    library.discovery.reset();
    // Shows that the teacher manager still holds the classroom manager after the struct let go;
    // otherwise the expired checks below would prove nothing about the last reset.
    ASSERT_FALSE(classrooms.expired());
    // Drops the last strong reference held here. If one of the managers kept the teacher manager
    // or itself alive through a cycle, its weak pointer would not expire.
    library.manager.reset();
    EXPECT_TRUE(classrooms.expired());
    EXPECT_TRUE(features.expired());
    EXPECT_TRUE(discovery.expired());
}

}  // namespace
