#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/OrvelMachineIdentity.h"
#include "platform/base/OrvelUuid.h"
#include "platform/display/OrvelScriptedDisplaySource.h"
#include "teacher/bridge/SystemInfo.h"
#include "teacher/bridge/TeacherSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"

namespace {

using orvel::platform::DiskDrive;

constexpr const char* kSettingsKey = "Software/Korvan/OrvelTeacher/Settings";
constexpr const char* kLoggerKey = "Software/Korvan/OrvelTeacher/Logger";
constexpr const char* kClassroomKey = "Software/Korvan/OrvelTeacher/Classroom";
constexpr const char* kSha1OfNothing = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

constexpr char kFixed[] = "Fixed hard disk media";

// Replaces the machine's sources (drives, SHA-1, proxy, displays) for one test.
class ScriptedMachine {
public:
    ScriptedMachine()
    {
        m_displays = std::make_shared<::platform::display::ScriptedDisplaySource>();
        m_displays->AddDisplay(1920, 1080);
        m_displays->AddDisplay(1280, 1024, 1920, 0);
        m_oldDisplays = ::platform::display::InstallDisplaySource(m_displays);
        m_oldDisks = orvel::platform::InstallDiskLister([this](std::vector<DiskDrive>& drives) {
            drives = m_vDrives;
            return m_nDiskError;
        });
        m_oldProxy = orvel::platform::InstallProxySource([this](orvel::platform::ProxySettings& settings) {
            settings = m_proxy;
            return m_bProxyOk;
        });
    }
    ~ScriptedMachine()
    {
        ::platform::display::InstallDisplaySource(m_oldDisplays);
        orvel::platform::InstallDiskLister(m_oldDisks);
        orvel::platform::InstallProxySource(m_oldProxy);
        orvel::platform::InstallSha1(nullptr);
        platform::SetUuidGenerator(nullptr);
    }

    std::shared_ptr<::platform::display::ScriptedDisplaySource> m_displays;
    std::vector<DiskDrive> m_vDrives;
    int m_nDiskError = 0;
    orvel::platform::ProxySettings m_proxy;
    bool m_bProxyOk = true;

private:
    std::shared_ptr<::platform::display::IDisplaySource> m_oldDisplays;
    orvel::platform::DiskLister m_oldDisks;
    orvel::platform::ProxySource m_oldProxy;
};

class Strings : public IStringProvider {
public:
    std::wstring LoadBrandedString(unsigned int id) override { return id == 666 ? L"Orvel " : L""; }
};

class TeacherSettings : public orvel::test::LoggedTest {
protected:
    void Machine(const std::string& lines) { m_hives.WriteKeyFile(true, kSettingsKey, lines + "\n"); }
    void User(const std::string& lines) { m_hives.WriteKeyFile(false, kSettingsKey, lines + "\n"); }

    orvel::test::RegistryHives m_hives;
    ScriptedMachine m_machine;
};

TEST_F(TeacherSettings, PortsAreReadFromTheMachineHiveAtEveryCall)
{
    CTeacherSettings settings;
    EXPECT_EQ(settings.GetConnectorPort(), 60000);
    EXPECT_EQ(settings.GetDiscoveryPort(), 60001);
    EXPECT_EQ(settings.GetThumbnailPort(), 60002);
    EXPECT_EQ(settings.GetDemoPort(), 60003);
    EXPECT_EQ(settings.GetFileTransferPort(), 60005);

    Machine("\"ConnectorPort\"=dword:70000\n\"DiscoveryPort\"=sz:\"61000\"\n\"ThumbnailPort\"=dword:61002\n"
            "\"DemoPort\"=dword:61003\n\"FileTransferPort\"=dword:61005\n");
    EXPECT_EQ(settings.GetConnectorPort(), 60000) << "out of range: the default, never the low 16 bits";
    EXPECT_EQ(settings.GetDiscoveryPort(), 60001) << "a string gives the default";
    EXPECT_EQ(settings.GetThumbnailPort(), 61002);
    EXPECT_EQ(settings.GetDemoPort(), 61003);
    EXPECT_EQ(settings.GetFileTransferPort(), 61005);
    m_hives.WriteKeyFile(false, kSettingsKey, "\"ConnectorPort\"=dword:1234\n");
    EXPECT_EQ(settings.GetConnectorPort(), 60000) << "the user hive has no say";
}

TEST_F(TeacherSettings, LanguageAndLoggingLevel)
{
    struct Case {
        const char* stored;
        const wchar_t* language;
    };
    for (const Case& c : {Case{"\"Language\"=dword:1033", L"En"}, Case{"\"Language\"=dword:1036", L"Fr"},
                          Case{"\"Language\"=dword:2057", L"En"}, Case{"", L"En"}}) {
        Machine(c.stored);
        CTeacherSettings settings;
        EXPECT_EQ(settings.GetLanguage(), c.language) << c.stored;
        EXPECT_EQ(settings.GetUserLanguage(), std::string(c.language, c.language + 2)) << c.stored;
    }
    // The application base reads them through its own settings face, and
    // the user interface casts that face back.
    auto shared = std::make_shared<CTeacherSettings>();
    std::shared_ptr<COrvelBaseSettings> base = shared;
    EXPECT_EQ(std::dynamic_pointer_cast<CTeacherSettings>(base), shared);
    EXPECT_EQ(base->GetLoggingLevel(), static_cast<int>(log_severity_level::warning));
    m_hives.WriteKeyFile(true, kLoggerKey, "\"SeverityLevel\"=dword:0\n");
    EXPECT_EQ(base->GetLoggingLevel(), static_cast<int>(log_severity_level::trace));
    m_hives.WriteKeyFile(true, kLoggerKey, "\"SeverityLevel\"=dword:5\n");
    EXPECT_EQ(base->GetLoggingLevel(), static_cast<int>(log_severity_level::warning));
    EXPECT_EQ(base->GetAppDataSubfolder(), L"/Korvan/OrvelTeacher/");
}

TEST_F(TeacherSettings, AnalyticsSettingsAndDismissTimeAreReadOnceAtConstruction)
{
    CTeacherSettings defaults;
    EXPECT_TRUE(defaults.AreAnalyticsEnabled());
    EXPECT_EQ(defaults.GetAnalyticsServerUri(), "") << "no address: analytics are off";
    EXPECT_EQ(defaults.GetDismissTime(), 180);

    Machine("\"AnalyticsDisabled\"=dword:1\n\"DismissTime\"=dword:100\n"
            "\"AnalyticsServerUri\"=sz:\"https://collect.example.test\"\n");
    EXPECT_TRUE(defaults.AreAnalyticsEnabled()) << "not read again";
    EXPECT_EQ(defaults.GetAnalyticsServerUri(), "");
    EXPECT_EQ(defaults.GetDismissTime(), 180);

    CTeacherSettings restarted;
    EXPECT_FALSE(restarted.AreAnalyticsEnabled());
    EXPECT_EQ(restarted.GetAnalyticsServerUri(), "https://collect.example.test");
    EXPECT_EQ(restarted.GetDismissTime(), 100);
    Machine("\"DismissTime\"=dword:65636\n");
    EXPECT_EQ(CTeacherSettings().GetDismissTime(), 180) << "out of range: the default";
    Machine("\"AnalyticsDisabled\"=dword:0\n");
    EXPECT_TRUE(CTeacherSettings().AreAnalyticsEnabled());
}

TEST_F(TeacherSettings, FixedAnswersIgnoreTheRegistry)
{
    Machine("\"ThumbnailInterval\"=dword:9\n\"FileTransferFolder\"=sz:\"/tmp\"\n");
    CTeacherSettings plain;
    EXPECT_EQ(plain.GetAppType(), 4);
    EXPECT_EQ(plain.GetThumbnailInterval(), 3);
    EXPECT_EQ(plain.GetFileTransferFolder(), L"");
    EXPECT_EQ(plain.GetDeviceName(), "Computer");
    EXPECT_FALSE(plain.GetAnalyticsTrackingId().empty());
    EXPECT_EQ(plain.GetAppName(), "Teacher");
    EXPECT_EQ(CTeacherSettings(std::make_shared<Strings>()).GetAppName(), "Orvel Teacher");
    EXPECT_EQ(plain.GetAppDataSubfolder(), L"/Korvan/OrvelTeacher/");
}

TEST_F(TeacherSettings, TileSizesFollowTheUserSliderPosition)
{
    struct Case {
        const char* stored;
        TileSize size;
        TileSize gaps;
    };
    for (const Case& c : {Case{"", {300, 180}, {10, 10}}, Case{"\"SliderPosition\"=dword:0", {170, 102}, {7, 7}},
                          Case{"\"SliderPosition\"=dword:1", {300, 180}, {10, 10}},
                          Case{"\"SliderPosition\"=dword:2", {366, 219}, {12, 12}},
                          Case{"\"SliderPosition\"=dword:5", {300, 180}, {10, 10}}}) {
        User(c.stored);
        EXPECT_EQ(CTeacherSettings::GetThumbnailTileSize(), c.size) << c.stored;
        EXPECT_EQ(CTeacherSettings::GetThumbnailTileGaps(), c.gaps) << c.stored;
    }
    Machine("\"SliderPosition\"=dword:0");
    m_hives.WriteKeyFile(false, kSettingsKey, "");
    EXPECT_EQ(CTeacherSettings::GetThumbnailTileSize(), (TileSize{300, 180})) << "the machine hive has no say";
}

TEST_F(TeacherSettings, DefaultClassroomIsKeptInTheUserHive)
{
    EXPECT_EQ(CTeacherSettings::GetDefaultClassroom(), L"");
    CTeacherSettings::SetDefaultClassroom(L"9C5B94B1-35AD-49BB-B118-8E8FC24ABF80");
    EXPECT_EQ(CTeacherSettings::GetDefaultClassroom(), L"9C5B94B1-35AD-49BB-B118-8E8FC24ABF80");
    EXPECT_NE(m_hives.ReadKeyFile(false, kClassroomKey).find("9C5B94B1-35AD-49BB-B118-8E8FC24ABF80"),
              std::string::npos);
    CTeacherSettings::SetDefaultClassroom(L"");
    EXPECT_EQ(CTeacherSettings::GetDefaultClassroom(), L"");
}

TEST_F(TeacherSettings, AMissingOrInvalidClientIdIsReplacedSavedAndKept)
{
    for (const char* stored : {"", "\"AnalyticsClientId\"=sz:\"not a guid\"",
                               "\"AnalyticsClientId\"=sz:\"00000000-0000-0000-0000-000000000000\"",
                               "\"AnalyticsClientId\"=dword:7"}) {
        User(stored);
        CTeacherSettings settings;
        const std::string id = settings.GetAnalyticsClientId();
        ASSERT_EQ(id.size(), 36u) << stored;
        EXPECT_NE(id, "00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "upper-case text: " << id;
        EXPECT_NE(m_hives.ReadKeyFile(false, kSettingsKey).find(id), std::string::npos) << "saved";
        EXPECT_EQ(settings.GetAnalyticsClientId(), id) << "the next call finds it";
    }
}

TEST_F(TeacherSettings, AValidStoredClientIdIsReturnedWithoutWriting)
{
    const std::string stored = "\"AnalyticsClientId\"=sz:\"6f1c2a9e-0b7d-4c3e-9a51-2d8e7f604b13\"\n";
    m_hives.WriteKeyFile(false, kSettingsKey, stored);
    CTeacherSettings settings;
    EXPECT_EQ(settings.GetAnalyticsClientId(), "6f1c2a9e-0b7d-4c3e-9a51-2d8e7f604b13");
    EXPECT_EQ(settings.GetAnalyticsClientId(), "6f1c2a9e-0b7d-4c3e-9a51-2d8e7f604b13");
    EXPECT_EQ(m_hives.ReadKeyFile(false, kSettingsKey), stored);
}

TEST_F(TeacherSettings, ClientIdWhenNoGuidCanBeMadeOrSaved)
{
    CTeacherSettings settings;
    // A failed generator gives the null-GUID text, used once and replaced at the next call.
    platform::SetUuidGenerator([](platform::Uuid&) { return false; });
    EXPECT_EQ(settings.GetAnalyticsClientId(), "00000000-0000-0000-0000-000000000000");
    platform::SetUuidGenerator(nullptr);
    const std::string next = settings.GetAnalyticsClientId();
    EXPECT_NE(next, "00000000-0000-0000-0000-000000000000");

    // A user hive that cannot be written.
    m_hives.WriteKeyFile(false, kSettingsKey, "");
    ::setenv("ORVEL_REGISTRY_USER_ROOT", "/dev/null/registry", 1);
    EXPECT_EQ(settings.GetAnalyticsClientId(), "");
    EXPECT_LOGGED(3, "CTeacherSettings::GetAnalyticsClientId - could not save client id");
    ::setenv("ORVEL_REGISTRY_USER_ROOT", m_hives.UserRoot().c_str(), 1);
}

TEST_F(TeacherSettings, MachineIdIsTheSha1OfTheFixedDisksSerials)
{
    struct Case {
        const char* name;
        std::vector<DiskDrive> drives;
        int error;
        std::string id;
    };
    const std::vector<Case> cases = {
        {"fixed disks only, trimmed, in order",
         {{"sda", kFixed, "  ABC \t"}, {"sdb", "Removable Media", "USB1"}, {"sdc", kFixed, std::nullopt},
          {"sdd", "External hard disk media", "EXT"}, {"nvme0n1", "fixed hard disk", "DEF"}},
         0, "41b4d2d28be32137d8f20b9293d96941d7f389ba"},
        {"wide characters hashed as UTF-16LE", {{"sda", kFixed, "SÉRIE"}, {"sdb", kFixed, "𝄞"}}, 0,
         "b8c8849ff17171855fe2ba25576691d8da987f3b"},
        {"no fixed disk", {{"sr0", "Removable Media", "CD"}}, 0, kSha1OfNothing},
        {"no drives", {}, 0, kSha1OfNothing},
        {"failed query", {{"sda", kFixed, "ABC"}}, 5, ""},
    };
    for (const Case& c : cases) {
        m_machine.m_vDrives = c.drives;
        m_machine.m_nDiskError = c.error;
        EXPECT_EQ(CTeacherSettings().GetMachineId(), c.id) << c.name;
    }
    EXPECT_LOGGED(3, "CWMIHelperDisk::GetSerialNumber - Query failed with error 0x5");

    m_machine.m_nDiskError = 0;
    orvel::platform::InstallSha1([](const void*, std::size_t, orvel::platform::Sha1Digest&) { return false; });
    CTeacherSettings unhashed;
    EXPECT_EQ(unhashed.GetMachineId(), "");
    EXPECT_EQ(unhashed.GetDeviceName(), "Computer") << "the other answers are unaffected";
    EXPECT_EQ(unhashed.GetScreenResolution(), "1920x1080-1280x1024");
}

TEST_F(TeacherSettings, ScreenResolutionListsEveryMonitor)
{
    EXPECT_EQ(CTeacherSettings().GetScreenResolution(), "1920x1080-1280x1024");

    auto single = std::make_shared<::platform::display::ScriptedDisplaySource>();
    single->AddDisplay(1024, 768);
    ::platform::display::InstallDisplaySource(single);
    EXPECT_EQ(CTeacherSettings().GetScreenResolution(), "1024x768");
}

TEST_F(TeacherSettings, ProxyAnswer)
{
    struct Case {
        bool ok;
        std::string proxy;
        bool autoDetect;
        std::wstring answer;
    };
    CTeacherSettings settings;
    for (const Case& c : {Case{true, "", false, L""}, Case{true, "", true, L"auto"},
                          Case{true, "proxy.test:3128", false, L"proxy.test:3128"},
                          Case{true, "proxy.test:3128", true, L"proxy.test:3128"}, Case{false, "x:1", true, L""}}) {
        m_machine.m_bProxyOk = c.ok;
        m_machine.m_proxy = {c.proxy, c.autoDetect};
        EXPECT_EQ(settings.GetProxy(), c.answer) << c.proxy << " auto " << c.autoDetect;
    }
    EXPECT_LOGGED(3, "GetProxyInfo - failed to retrieve proxy");
}

TEST_F(TeacherSettings, VersionBuildAndNamesAreFilled)
{
    std::wstring version;
    unsigned int build = 77;
    orvel::GetAppVersionAndBuild(version, build);
    CTeacherSettings settings;
    EXPECT_EQ(settings.GetAppVersion(), std::string(version.begin(), version.end()));
    EXPECT_EQ(settings.GetBuildNumber(), build);
    EXPECT_FALSE(settings.GetUserName().empty());
    EXPECT_FALSE(settings.GetMachineName().empty());
    EXPECT_FALSE(settings.GetOSName().empty());
    EXPECT_FALSE(settings.GetOSVersion().empty());
}

}  // namespace
