#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/OrvelMachineIdentity.h"
#include "platform/display/OrvelDisplaySource.h"
#include "teacher/bridge/SystemInfo.h"
#include "tests/support/LogCapture.h"

namespace {

class SystemInfo : public orvel::test::LoggedTest {};

TEST_F(SystemInfo, VersionLosesItsLastPartAndGivesTheBuild)
{
    struct Case {
        const wchar_t* product;
        const wchar_t* version;
        unsigned int build;
        const char* logged;
    };
    for (const Case& c : {Case{L"10.0.1234.5", L"10.0.1234", 1234, nullptr},
                          Case{L"10", L"10", 77, "orvel::GetAppVersionAndBuild version string has no revision"},
                          Case{L"10.5", L"10", 77, "orvel::GetAppVersionAndBuild version string has no build number"}}) {
        std::wstring version = c.product;
        unsigned int build = 77;
        orvel::SplitAppVersion(version, build);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(build, c.build);
        if (c.logged) {
            EXPECT_LOGGED(3, c.logged);
        }
    }
}

// Sets environment variables for as long as it lives.
class Environment {
public:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(SystemInfo, ProxyComesFromTheEnvironmentAsHostAndPort)
{
    struct Case {
        const char* https;
        const char* http;
        const char* autoProxy;
        const char* proxy;
        bool autoDetect;
    };
    for (const Case& c : {Case{nullptr, nullptr, nullptr, "", false},
                          Case{"http://user:secret@proxy.test:3128/", nullptr, nullptr, "proxy.test:3128", false},
                          Case{"", "proxy.test:8080", nullptr, "proxy.test:8080", false},
                          Case{"https-proxy.test:443", "http-proxy.test:80", nullptr, "https-proxy.test:443", false},
                          Case{nullptr, nullptr, "", "", true}}) {
        Environment env;
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "auto_proxy", "AUTO_PROXY"})
            env.Set(name, nullptr);
        env.Set("https_proxy", c.https);
        env.Set("http_proxy", c.http);
        env.Set("auto_proxy", c.autoProxy);
        orvel::platform::ProxySettings settings;
        ASSERT_TRUE(orvel::platform::GetProxySettings(settings));
        EXPECT_EQ(settings.proxy, c.proxy);
        EXPECT_EQ(settings.autoDetect, c.autoDetect);
    }
}

TEST_F(SystemInfo, RoamingFolderFollowsTheConfigurationHome)
{
    Environment env;
    env.Set("XDG_CONFIG_HOME", "/srv/config/");
    std::wstring folder;
    ASSERT_TRUE(GetAppDataRoamingFolder(folder));
    EXPECT_EQ(folder, L"/srv/config");
    env.Set("XDG_CONFIG_HOME", "relative");
    env.Set("HOME", "/home/teacher");
    ASSERT_TRUE(GetAppDataRoamingFolder(folder));
    EXPECT_EQ(folder, L"/home/teacher/.config");
    env.Set("HOME", nullptr);
    EXPECT_FALSE(GetAppDataRoamingFolder(folder));
}

TEST_F(SystemInfo, MonitorListFailsCleanlyWithoutDisplays)
{
    auto old = ::platform::display::InstallDisplaySource(nullptr);
    Environment env;
    env.Set("DISPLAY", nullptr);
    EXPECT_EQ(orvel::GetMonitorsResolution(), L"");
    EXPECT_LOGGED(3, "orvel::GetMonitorsResolution - EnumDisplayMonitors failed");
    ::platform::display::InstallDisplaySource(old);
}

}  // namespace
