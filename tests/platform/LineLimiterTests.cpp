// A repeated line is written once a minute per key, carrying how often it
// happened since; the keys remembered are capped, and at the cap a new key
// waits for the minute of the old ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/log/LineLimiter.h"

using orvel::log::LineKey;
using orvel::log::LineLimiter;

namespace {

TEST(LineLimiter, AKeyIsWrittenOnceAMinuteWithTheCountSinceItsLastLine)
{
    std::int64_t now = 1000;
    LineLimiter limiter;
    limiter.SetClock([&] { return now; });
    const auto key = LineKey(7, 0x0A000001u);
    const auto other = LineKey(8, 0x0A000001u);  // another line of the same peer

    EXPECT_EQ(limiter.Admit(key), std::optional<std::string>(""));
    for (int i = 0; i < 4999; ++i)
        ASSERT_EQ(limiter.Admit(key), std::nullopt) << i;
    EXPECT_EQ(limiter.Admit(other), std::optional<std::string>(""));

    now += LineLimiter::kInterval - 1;
    EXPECT_EQ(limiter.Admit(key), std::nullopt);
    now += 1;
    EXPECT_EQ(limiter.Admit(key), std::optional<std::string>(" (5001 times since the last line)"));
    EXPECT_EQ(limiter.Admit(key), std::nullopt);
    // Alone in its minute: written as it is.
    EXPECT_EQ(limiter.Admit(other), std::optional<std::string>(""));
    now += LineLimiter::kInterval;
    EXPECT_EQ(limiter.Admit(key), std::optional<std::string>(" (2 times since the last line)"));
}

TEST(LineLimiter, AtItsCapANewKeyWaitsForTheMinuteOfTheOldOnes)
{
    std::int64_t now = 1000;
    LineLimiter limiter;
    limiter.SetClock([&] { return now; });
    for (std::uint64_t i = 0; i < LineLimiter::kMaxKeys; ++i) {
        ASSERT_TRUE(limiter.Admit(i)) << i;
        now += 1;
    }
    const std::uint64_t newcomer = LineLimiter::kMaxKeys;
    EXPECT_FALSE(limiter.Admit(newcomer));
    EXPECT_FALSE(limiter.Admit(0));  // remembered: within its minute

    now = 1000 + LineLimiter::kInterval - 1;
    EXPECT_FALSE(limiter.Admit(newcomer));
    now += 1;  // the first key's minute is over, and only its
    EXPECT_TRUE(limiter.Admit(newcomer));
    EXPECT_FALSE(limiter.Admit(newcomer));
    EXPECT_FALSE(limiter.Admit(newcomer + 1));
    now += 1;
    EXPECT_TRUE(limiter.Admit(newcomer + 1));
}

TEST(LineLimiter, ALimiterWithoutAClockOfItsOwnFollowsTheProcessClock)
{
    std::atomic<std::int64_t> now{5};
    orvel::log::SetLineLimiterClock([&] { return now.load(); });
    LineLimiter limiter;
    EXPECT_TRUE(limiter.Admit(1));
    EXPECT_FALSE(limiter.Admit(1));
    now += LineLimiter::kInterval;
    EXPECT_EQ(limiter.Admit(1), std::optional<std::string>(" (2 times since the last line)"));
    orvel::log::SetLineLimiterClock({});
}

}  // namespace
