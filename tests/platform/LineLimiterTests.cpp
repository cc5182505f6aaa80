// A repeated line is written once a minute per key, carrying how often it
// happened since; the keys remembered are capped, and past the cap the lines
// of one kind are written once a minute together, with how many there were,
// so that nothing goes unwritten and uncounted.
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

TEST(LineLimiter, PastItsCapEachKindIsWrittenOnceAMinuteWithWhatWentUnwritten)
{
    std::int64_t now = 1000;
    LineLimiter limiter;
    limiter.SetClock([&] { return now; });
    for (std::uint32_t peer = 0; peer < LineLimiter::kMaxKeys; ++peer)
        ASSERT_EQ(limiter.Admit(LineKey(1, peer)), std::optional<std::string>("")) << peer;

    // No key's minute is over: the first peer past the cap is written, the
    // others of its kind are counted.
    EXPECT_EQ(limiter.Admit(LineKey(1, 100000)), std::optional<std::string>(""));
    for (std::uint32_t peer = 100001; peer < 100100; ++peer)
        ASSERT_EQ(limiter.Admit(LineKey(1, peer)), std::nullopt) << peer;
    EXPECT_EQ(limiter.Admit(LineKey(1, 100000)), std::nullopt);
    // Another kind of line is not held back by this one's flood.
    EXPECT_EQ(limiter.Admit(LineKey(2, 7)), std::optional<std::string>(""));
    EXPECT_EQ(limiter.Admit(LineKey(2, 8)), std::nullopt);
    // A kept key keeps its own minute.
    EXPECT_EQ(limiter.Admit(LineKey(1, 4095)), std::nullopt);

    now += LineLimiter::kInterval - 1;
    EXPECT_EQ(limiter.Admit(LineKey(1, 200000)), std::nullopt);
    now += 1;
    EXPECT_EQ(limiter.Admit(LineKey(1, 300000)),
              std::optional<std::string>(" (102 times from any peer, untold till now)"));
    EXPECT_EQ(limiter.Admit(LineKey(2, 9)), std::optional<std::string>(" (2 times from any peer, untold till now)"));
    EXPECT_EQ(limiter.Admit(LineKey(1, 4095)), std::optional<std::string>(" (2 times since the last line)"));
    // With room again, a new peer has a line of its own.
    EXPECT_EQ(limiter.Admit(LineKey(1, 400000)), std::optional<std::string>(""));
}

TEST(LineLimiter, WhatAForgottenKeyHeldBackIsToldByTheNextLineOfItsKind)
{
    std::int64_t now = 1000;
    LineLimiter limiter;
    limiter.SetClock([&] { return now; });
    EXPECT_EQ(limiter.Admit(LineKey(1, 5)), std::optional<std::string>(""));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(limiter.Admit(LineKey(1, 5)), std::nullopt);
    now += 1;
    for (std::uint32_t peer = 1; peer < LineLimiter::kMaxKeys; ++peer)
        ASSERT_EQ(limiter.Admit(LineKey(2, peer)), std::optional<std::string>("")) << peer;

    // Its minute over, the oldest key makes room for a new one of another
    // kind, and hands on the three it held back.
    now += LineLimiter::kInterval - 1;
    EXPECT_EQ(limiter.Admit(LineKey(2, 99999)), std::optional<std::string>(""));
    EXPECT_EQ(limiter.Admit(LineKey(1, 5)), std::optional<std::string>(" (4 times from any peer, untold till now)"));
    EXPECT_EQ(limiter.Admit(LineKey(1, 6)), std::nullopt);
}

// Keys refreshed at each minute keep the cap full, so that the kind's lines
// stay past it: each of them tells only what came after the one before.
TEST(LineLimiter, WhileTheCapHoldsAKindPastItTellsWhatItWithheldOnce)
{
    std::int64_t now = 1000;
    LineLimiter limiter;
    limiter.SetClock([&] { return now; });
    const auto fill = [&] {
        for (std::uint32_t peer = 0; peer < LineLimiter::kMaxKeys; ++peer)
            ASSERT_EQ(limiter.Admit(LineKey(0, peer)), std::optional<std::string>("")) << peer;
    };
    fill();
    EXPECT_EQ(limiter.Admit(LineKey(1, 1)), std::optional<std::string>(""));
    EXPECT_EQ(limiter.Admit(LineKey(1, 2)), std::nullopt);

    now += LineLimiter::kInterval;
    fill();
    EXPECT_EQ(limiter.Admit(LineKey(1, 3)), std::optional<std::string>(" (2 times from any peer, untold till now)"));
    now += LineLimiter::kInterval;
    fill();
    EXPECT_EQ(limiter.Admit(LineKey(1, 4)), std::optional<std::string>(""));
}

// Kinds past kMaxKinds are limited together: the first line of any of them
// is written, the rest counted, with what their forgotten keys withheld, and
// told by the next line of such a kind once their minute is over.
TEST(LineLimiter, KindsPastTheirCapShareOneEntryThatCountsAndTellsWhatTheyWithheld)
{
    std::int64_t now = 1000;
    LineLimiter limiter;
    limiter.SetClock([&] { return now; });
    const std::uint32_t further = 1000;  // past the kinds that have room
    EXPECT_EQ(limiter.Admit(LineKey(further, 7)), std::optional<std::string>(""));
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(limiter.Admit(LineKey(further, 7)), std::nullopt);
    now += 1;
    for (std::uint32_t peer = 1; peer < LineLimiter::kMaxKeys; ++peer)
        ASSERT_EQ(limiter.Admit(LineKey(0, peer)), std::optional<std::string>("")) << peer;
    for (std::uint32_t kind = 1; kind <= LineLimiter::kMaxKinds; ++kind)
        ASSERT_EQ(limiter.Admit(LineKey(kind, 1)), std::optional<std::string>("")) << kind;

    EXPECT_EQ(limiter.Admit(LineKey(further + 1, 1)), std::optional<std::string>(""));
    EXPECT_EQ(limiter.Admit(LineKey(further + 2, 1)), std::nullopt);
    EXPECT_EQ(limiter.Admit(LineKey(further + 1, 2)), std::nullopt);

    // The oldest key makes room and hands on the two it held back, while the
    // further kinds' minute still runs.
    now += LineLimiter::kInterval - 1;
    EXPECT_EQ(limiter.Admit(LineKey(further + 3, 1)), std::optional<std::string>(""));
    now += 1;
    EXPECT_EQ(limiter.Admit(LineKey(further + 4, 1)),
              std::optional<std::string>(" (5 times from any peer, untold till now)"));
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
