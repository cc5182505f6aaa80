/*
 * Checks how the configuration folder is chosen from the environment, and that tick differences
 * stay right when the 32-bit count wraps. Both the environment and the tick source belong to the
 * whole process, so each test puts back what it changed.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/OrvelKnownFolders.h"
#include "platform/base/OrvelMachineIdentity.h"
#include "platform/base/OrvelTickCount.h"

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // Copied before the change, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a literal does.
    const char* m_name;
    // Empty means the variable was unset, which differs from set to "".
    std::optional<std::string> m_old;
};

}  // namespace

TEST(KnownFolders, TheRoamingFolderIsTheConfigurationHome)
{
    ScopedEnv home("HOME", "/home/teacher");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
        EXPECT_EQ(orvel::platform::GetRoamingDataFolder(), "/tmp/cfg");
    }
    // Unset, empty and relative values all fall back to .config under HOME.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        ScopedEnv config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(orvel::platform::GetRoamingDataFolder(), "/home/teacher/.config") << (ignored ? ignored : "unset");
    }
}

TEST(TickCount, CountsMillisecondsAndDifferencesHoldAcrossTheWrap)
{
    std::uint64_t now = 0xFFFFFFFFull - 250;  // a quarter second before the wrap
    orvel::platform::SetTickSourceForTests([&] { return now; });
    const std::uint32_t start = orvel::platform::GetTickCount();
    // The source now stands at 2^32 + 249, so the count reads 249 after 4294967045, and the
    // unsigned difference is still 500.
    now += 500;
    const std::uint32_t later = orvel::platform::GetTickCount();
    EXPECT_LT(later, start) << "the count wrapped";
    EXPECT_EQ(std::uint32_t(later - start), 500u);

    // Brings back the real clock; the replaced source refers to the local now, which ends with
    // this test.
    orvel::platform::SetTickSourceForTests(nullptr);
    const auto a = orvel::platform::GetTickCount();
    const auto b = orvel::platform::GetTickCount();
    EXPECT_LT(std::uint32_t(b - a), 1000u) << "the real clock runs forward";
}
