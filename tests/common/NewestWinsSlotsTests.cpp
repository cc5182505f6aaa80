// A key that is forgotten (its student left) keeps its place until a minute
// has passed since its last report: one that comes back within the minute is
// told of what it replaces at the end of that minute, not at once.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/NewestWinsSlots.h"

namespace {

using Slots = orvel::CNewestWinsSlots<int>;
using namespace std::chrono_literals;

TEST(NewestWinsSlots, AForgottenKeyKeepsItsPlaceForAMinuteFromItsLastReport)
{
    auto now = std::chrono::steady_clock::time_point(1000s);
    std::vector<std::uint64_t> told;
    const auto slots = Slots::Create([&](const std::wstring&, std::uint64_t replaced) { told.push_back(replaced); },
                                     [&] { return now; });
    auto ticket = slots->Offer(L"S", std::make_unique<int>(1));
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(slots->Offer(L"S", std::make_unique<int>(2)));
    EXPECT_EQ(told, std::vector<std::uint64_t>{1});  // the first replacement is told at once
    ASSERT_TRUE(ticket->Take());
    ticket.reset();

    slots->Forget(L"S");
    EXPECT_EQ(slots->Keys(), 1u);
    now += Slots::kReportPeriod - 1s;
    slots->Forget(L"other");  // clears the places of keys whose minute is over
    EXPECT_EQ(slots->Keys(), 1u) << "within the minute of its last report";
    now += 1s;
    slots->Forget(L"other");
    EXPECT_EQ(slots->Keys(), 0u) << "a minute after its last report";

    // Back as a new key, told at once; forgotten again and back within the
    // minute of that line, it is told at the minute's end.
    now += 10s;
    ticket = slots->Offer(L"S", std::make_unique<int>(3));
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(slots->Offer(L"S", std::make_unique<int>(4)));
    ASSERT_TRUE(ticket->Take());
    ticket.reset();
    slots->Forget(L"S");
    EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 1}));
    now += Slots::kReportPeriod - 1s;
    ticket = slots->Offer(L"S", std::make_unique<int>(5));
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(slots->Offer(L"S", std::make_unique<int>(6)));
    EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 1})) << "not yet a minute since the last line";
    now += 1s;
    EXPECT_FALSE(slots->Offer(L"S", std::make_unique<int>(7)));
    EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 1, 2}));
}

}  // namespace
