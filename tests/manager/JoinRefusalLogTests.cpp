// The addresses the refused-join log remembers are capped: at the cap, a
// new address within the minute goes unwritten instead of growing the list,
// and once a minute has passed the old addresses make room again.
#include <gtest/gtest.h>

#include <cstdint>

#include "command/manager/JoinRefusalLog.h"

namespace {

TEST(JoinRefusalLog, AtItsCapANewAddressWaitsForTheMinuteOfTheOldOnes)
{
    std::int64_t now = 1000;
    CJoinRefusalLog log;
    log.SetClock([&] { return now; });
    const auto address = [](std::size_t i) { return static_cast<std::uint32_t>(0x0A000000u + i); };
    for (std::size_t i = 0; i < CJoinRefusalLog::kMaxAddresses; ++i)
        ASSERT_TRUE(log.ShouldWrite(address(i))) << i;
    const std::uint32_t newcomer = address(CJoinRefusalLog::kMaxAddresses);
    EXPECT_FALSE(log.ShouldWrite(newcomer));
    EXPECT_FALSE(log.ShouldWrite(address(0)));  // remembered: within its minute

    now += CJoinRefusalLog::kInterval - 1;
    EXPECT_FALSE(log.ShouldWrite(newcomer));
    now += 1;
    EXPECT_TRUE(log.ShouldWrite(newcomer));
    EXPECT_FALSE(log.ShouldWrite(newcomer));
    EXPECT_TRUE(log.ShouldWrite(address(1)));
}

}  // namespace
