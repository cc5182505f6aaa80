// The requests by the class code that wait for their join: how long one is
// remembered, what a join must match to find it, what a flood of forged
// requests, however it repeats them, leaves of an honest computer's request
// and of the memory, and how many invitations go out.
#include <atomic>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "command/manager/InvitationBudget.h"
#include "command/manager/PendingAdmissions.h"
#include "command/manager/RecentRequests.h"

namespace {

constexpr std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    // Network order, as the controller keeps addresses.
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(c) << 16 |
           static_cast<std::uint32_t>(d) << 24;
}

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kSecond = 1000 * kMs;

class PendingAdmissionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pending.SetClock([this] { return m_now.load(); });
    }
    // Whether it is invited at once.
    bool Ask(std::uint32_t address, const std::string& machineId) { return m_pending.Note(address, machineId); }
    // Forged requests from `count` sources, each with a machine id of its
    // own, each sent `times` times in a row.
    void Flood(std::uint32_t count, int times = 1)
    {
        for (std::uint32_t i = 0; i < count; ++i, ++m_nForged)
            for (int t = 0; t < times; ++t)
                Ask(Ip(10, 100 + static_cast<std::uint8_t>(m_nForged >> 16), static_cast<std::uint8_t>(m_nForged >> 8),
                       static_cast<std::uint8_t>(m_nForged)),
                    "F" + std::to_string(m_nForged));
    }

    std::atomic<std::int64_t> m_now{0};
    CPendingAdmissions m_pending;
    std::uint32_t m_nForged = 0;
};

// A join finds the request only from the request's own source and with its
// machine id, for at least a window from the last time its computer asked,
// and not after two.
TEST_F(PendingAdmissionsTest, ARequestIsFoundForAWindowFromItsLastAskingByItsSourceAndMachineIdOnly)
{
    constexpr auto kWindow = CRecentRequests::kWindow;
    m_now = kSecond;
    Ask(Ip(10, 0, 0, 5), "M5");
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 6), "M5"));
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M6"));
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), ""));

    m_now += kWindow;
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    Ask(Ip(10, 0, 0, 5), "M5");  // asked again: found from now on
    m_now += kWindow;
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    m_now += 2 * kWindow;
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    // A join does not take it: the seats of one host that ask alike are
    // each found, and a computer that joins twice is a member by then.
    Ask(Ip(10, 0, 0, 5), "M5");
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    m_pending.Clear();
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
}

struct FloodCase {
    const char* what;
    int times;  // each forged request sent so many times in a row
};

// Forged requests, from ever new sources and from the honest computers' own
// address with ever new machine ids, sent once or repeated, many times what
// a list of waiting requests would hold: a hundred seats behind one address
// that asked before them are each found at their joins, and none of the
// flood's requests is found for a request that never came.
TEST_F(PendingAdmissionsTest, NoFloodOfForgedRequestsHoweverRepeatedPushesOutAnHonestRequest)
{
    const std::uint32_t lab = Ip(10, 0, 0, 5);
    for (const FloodCase c : {FloodCase{"each once", 1}, FloodCase{"each twice in a row", 2},
                              FloodCase{"each five times", 5}}) {
        SCOPED_TRACE(c.what);
        m_pending.Clear();
        m_now += 3 * CRecentRequests::kWindow;
        for (int seat = 0; seat < 100; ++seat)
            Ask(lab, "SEAT" + std::to_string(seat));
        for (int i = 0; i < 50; ++i) {
            m_now += 10 * kMs;
            Flood(1000, c.times);
            for (int t = 0; t < c.times; ++t)
                Ask(lab, "G" + std::to_string(i));
        }
        for (int seat = 0; seat < 100; ++seat)
            EXPECT_TRUE(m_pending.Holds(lab, "SEAT" + std::to_string(seat))) << seat;
        int strangers = 0;
        for (int i = 0; i < 10000; ++i)
            strangers += m_pending.Holds(lab, "STRANGER" + std::to_string(i)) ? 1 : 0;
        EXPECT_LE(strangers, 10);
    }
}

// However fast the requests come, a field holds no more than its capacity,
// so that a join that never asked is found only by a rare chance: past it,
// the field is put aside for a new one, and what the old one held is still
// found. What is kept is two fields at most, and nothing two quiet windows
// after the flood.
TEST_F(PendingAdmissionsTest, AFastFloodKeepsTwoFieldsEachWithinItsCapacityAndNothingAfterTwoQuietWindows)
{
    const std::uint32_t honest = Ip(10, 0, 0, 5);
    m_now = kSecond;
    Ask(honest, "HONEST");
    // A hundred thousand a second for a second: within one window.
    Flood(static_cast<std::uint32_t>(CRecentRequests::kCapacity) - 1);
    EXPECT_TRUE(m_pending.Holds(honest, "HONEST"));
    Flood(static_cast<std::uint32_t>(CRecentRequests::kCapacity) / 2);
    EXPECT_TRUE(m_pending.Holds(honest, "HONEST"));
    EXPECT_LE(m_pending.RecentBytes(), CPendingAdmissions::kMostBytes);
    int strangers = 0;
    for (int i = 0; i < 10000; ++i)
        strangers += m_pending.Holds(honest, "STRANGER" + std::to_string(i)) ? 1 : 0;
    EXPECT_LE(strangers, 30);

    m_now += 2 * CRecentRequests::kWindow;
    EXPECT_EQ(m_pending.RecentBytes(), 0u);
    EXPECT_FALSE(m_pending.Holds(honest, "HONEST"));
}

// What goes to the addresses that asked: a burst of kBurst and kRate a
// second in all; a burst of kAddressBurst and kAddressRate a second to one
// address, which a hundred seats behind it asking at once stay within; one
// invitation for a request and its copies.
TEST_F(PendingAdmissionsTest, InvitationsKeepToTheirRateInAllAndToOneAddress)
{
    using Budget = CInvitationBudget;
    static_assert(Budget::kAddressBurst >= 100);
    Budget budget;
    const auto address = [](std::int64_t i) {
        return Ip(10, 1 + static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                  static_cast<std::uint8_t>(i));
    };
    std::int64_t now = 10 * kSecond;
    for (std::int64_t i = 0; i < Budget::kBurst; ++i)
        ASSERT_TRUE(budget.Take(address(i), now)) << i;
    EXPECT_FALSE(budget.Take(address(Budget::kBurst), now));
    // One interval later, one invitation more.
    now += kSecond / Budget::kRate - 1;
    EXPECT_FALSE(budget.Take(address(Budget::kBurst), now));
    now += 1;
    EXPECT_TRUE(budget.Take(address(Budget::kBurst), now));
    EXPECT_FALSE(budget.Take(address(Budget::kBurst + 1), now));

    // One address: its burst at once, then kAddressRate a second; another
    // address is not held by it.
    now += 10 * kSecond;
    const std::uint32_t one = Ip(10, 9, 9, 9);
    for (std::int64_t i = 0; i < Budget::kAddressBurst; ++i)
        EXPECT_TRUE(budget.Take(one, now)) << i;
    EXPECT_FALSE(budget.Take(one, now));
    EXPECT_TRUE(budget.Take(Ip(10, 9, 9, 10), now));
    now += kSecond / Budget::kAddressRate - 1;
    EXPECT_FALSE(budget.Take(one, now));
    now += 1;
    EXPECT_TRUE(budget.Take(one, now));
    // Two seconds on, every address is forgotten.
    now += 2 * kSecond;
    EXPECT_EQ(budget.KeptAddresses(now), 0u);

    // Through the requests: a hundred seats behind one address are all
    // invited at once.
    m_now = 100 * kSecond;
    for (int seat = 0; seat < 100; ++seat)
        EXPECT_TRUE(Ask(one, "SEAT" + std::to_string(seat))) << seat;

    // A copy of a request just invited is not invited again, so a request
    // sent twice spends the budget once; asked again as a student asks, a
    // period later, it is.
    m_now += 10 * kSecond;
    const std::uint32_t twice = Ip(10, 8, 8, 8);
    EXPECT_TRUE(Ask(twice, "TWICE"));
    EXPECT_FALSE(Ask(twice, "TWICE"));
    EXPECT_TRUE(Ask(twice, "OTHER"));
    m_now += CPendingAdmissions::kInvitedWindow;
    EXPECT_FALSE(Ask(twice, "TWICE"));
    m_now += CPendingAdmissions::kInvitedWindow;
    EXPECT_TRUE(Ask(twice, "TWICE"));
}

}  // namespace
