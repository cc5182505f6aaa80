/*
 * Checks that the 32-bit millisecond count wraps and that unsigned differences stay right across
 * the wrap.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/base/OrvelTickCount.h"

TEST(TickCount, CountsMillisecondsAndDifferencesHoldAcrossTheWrap)
{
    std::uint64_t now = 0xFFFFFFFFull - 250;  // a quarter second before the wrap
    orvel::platform::SetTickSourceForTests([&] { return now; });
    const std::uint32_t start = orvel::platform::GetTickCount();
    now += 500;
    const std::uint32_t later = orvel::platform::GetTickCount();
    EXPECT_LT(later, start) << "the count wrapped";
    // start is 2^32 - 251 and later is 249; the subtraction wraps back to 500.
    EXPECT_EQ(std::uint32_t(later - start), 500u);

    // Must come before now goes out of scope, as the source refers to it.
    orvel::platform::SetTickSourceForTests(nullptr);
    const auto a = orvel::platform::GetTickCount();
    const auto b = orvel::platform::GetTickCount();
    EXPECT_LT(std::uint32_t(b - a), 1000u) << "the real clock runs forward";
}
