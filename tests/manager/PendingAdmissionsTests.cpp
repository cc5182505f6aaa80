// The requests by the class code that wait for their join: how long one
// waits, what a join must match to take it, what a flood of forged requests
// leaves of them and of an honest computer's request, which requests repeat,
// and how many invitations go out.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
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

class PendingAdmissionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pending.SetClock([this] { return m_now.load(); });
    }
    // Whether it is invited at once.
    bool Ask(std::uint32_t address, const std::string& machineId) { return m_pending.Note({address, machineId, L"PC"}); }
    // First-time requests from `count` new sources, each with a new machine id.
    void Flood(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i, ++m_nForged)
            Ask(Ip(10, 100 + static_cast<std::uint8_t>(m_nForged >> 16), static_cast<std::uint8_t>(m_nForged >> 8),
                   static_cast<std::uint8_t>(m_nForged)),
                "F" + std::to_string(m_nForged));
    }
    std::set<std::string> RepeatedIds()
    {
        std::set<std::string> ids;
        for (const auto& request : m_pending.Repeated())
            ids.insert(request.machineId);
        return ids;
    }
    std::set<std::string> WaitingIds()
    {
        std::set<std::string> ids;
        for (const auto& request : m_pending.Waiting())
            ids.insert(request.machineId);
        return ids;
    }

    std::atomic<std::int64_t> m_now{0};
    CPendingAdmissions m_pending;
    std::uint32_t m_nForged = 0;
};

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kSecond = 1000 * kMs;

// A join takes the request only from the request's own source and with its
// machine id; a request waits kLife from the last time its computer asked.
TEST_F(PendingAdmissionsTest, ARequestWaitsItsLifeFromItsLastAskingForAJoinOfItsSourceAndMachineId)
{
    constexpr auto kLife = CPendingAdmissions::kLife;
    Ask(Ip(10, 0, 0, 5), "M5");
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 6), "M5"));
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M6"));
    EXPECT_FALSE(m_pending.Take(Ip(10, 0, 0, 6), "M5"));
    EXPECT_FALSE(m_pending.Take(Ip(10, 0, 0, 5), ""));

    m_now = kLife - 1;
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    Ask(Ip(10, 0, 0, 5), "M5");  // asked again: waits from now
    m_now = 2 * kLife - 2;
    const auto waiting = m_pending.Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].address, Ip(10, 0, 0, 5));
    EXPECT_EQ(waiting[0].machineName, L"PC");
    m_now = 2 * kLife - 1;
    EXPECT_TRUE(m_pending.Waiting().empty());
    EXPECT_FALSE(m_pending.Take(Ip(10, 0, 0, 5), "M5"));

    // Taken once; then it waits no more.
    Ask(Ip(10, 0, 0, 5), "M5");
    const auto taken = m_pending.Take(Ip(10, 0, 0, 5), "M5");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->machineId, "M5");
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M5"));
    EXPECT_TRUE(m_pending.Waiting().empty());
}

// Past its bound, a source's newest request pushes out its oldest one, and
// past the bound of all, the oldest of all goes: what another source has
// waiting is not touched by the first.
TEST_F(PendingAdmissionsTest, ANewRequestPastABoundPushesOutTheOldestOfItsSourceOrOfAll)
{
    constexpr auto kSource = CPendingAdmissions::kSourceBound;
    Ask(Ip(10, 0, 0, 7), "OTHER");
    for (std::size_t i = 0; i <= kSource; ++i) {
        m_now += 1;
        Ask(Ip(10, 0, 0, 5), "M" + std::to_string(i));
    }
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M0"));
    for (std::size_t i = 1; i <= kSource; ++i)
        EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M" + std::to_string(i)));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 7), "OTHER"));
    EXPECT_EQ(m_pending.Waiting().size(), kSource + 1);

    m_pending.Clear();
    for (std::size_t i = 0; i < CPendingAdmissions::kBound; ++i)
        Ask(Ip(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)), "N" + std::to_string(i));
    Ask(Ip(10, 2, 0, 1), "LAST");
    EXPECT_EQ(m_pending.Waiting().size(), CPendingAdmissions::kBound);
    EXPECT_FALSE(m_pending.Holds(Ip(10, 1, 0, 0), "N0"));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 1, 0, 1), "N1"));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 2, 0, 1), "LAST"));
}

// Forged requests, from ever new sources and from the honest computer's own
// address with ever new machine ids, fill every bound, while the honest
// computer asks too. It asks again as soon as the flood ended: it waits at
// once, and kLife after the flood nothing of the flood is left.
TEST_F(PendingAdmissionsTest, AfterAFloodOfForgedRequestsAnHonestRequestWaitsAtOnceAndTheFloodIsGoneWithinItsLife)
{
    const std::uint32_t honest = Ip(10, 0, 0, 5);
    for (std::uint32_t i = 0; i < 3 * CPendingAdmissions::kBound; ++i) {
        m_now += 1000;
        Ask(Ip(10, 9, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)), "F" + std::to_string(i));
        Ask(honest, "G" + std::to_string(i));
        if (i == CPendingAdmissions::kBound)
            Ask(honest, "HONEST");  // asks while the flood runs
    }
    m_now += 1000;
    Ask(honest, "HONEST");
    EXPECT_TRUE(m_pending.Holds(honest, "HONEST"));
    EXPECT_TRUE(m_pending.Take(honest, "HONEST"));

    m_now += CPendingAdmissions::kLife;
    EXPECT_TRUE(m_pending.Waiting().empty());
    Ask(honest, "HONEST");
    EXPECT_EQ(WaitingIds(), std::set<std::string>{"HONEST"});
}

// A request that asks again within the window, however many first-time
// requests came between, waits apart where they cannot push it out. The
// window is remembered at least kWindow and forgotten after twice that.
TEST_F(PendingAdmissionsTest, ARequestAskedAgainWithinTheWindowWaitsWhereFirstTimeRequestsCannotPushItOut)
{
    constexpr auto kWindow = CRecentRequests::kWindow;
    const std::uint32_t honest = Ip(10, 0, 0, 5);
    Ask(honest, "HONEST");
    Flood(3 * CPendingAdmissions::kBound);
    EXPECT_FALSE(m_pending.Holds(honest, "HONEST"));
    EXPECT_TRUE(m_pending.Repeated().empty());

    m_now = kWindow - 1;
    Ask(honest, "HONEST");
    EXPECT_EQ(RepeatedIds(), std::set<std::string>{"HONEST"});
    Flood(3 * CPendingAdmissions::kBound);
    EXPECT_TRUE(m_pending.Holds(honest, "HONEST"));
    // The same machine id from another source is another request.
    Ask(Ip(10, 0, 0, 6), "HONEST");
    EXPECT_EQ(m_pending.Repeated().size(), 1u);

    // Asked once, pushed out, and asked again two windows later: a
    // first-time request again, pushed out by the next flood.
    const std::uint32_t late = Ip(10, 0, 0, 7);
    Ask(late, "LATE");
    Flood(CPendingAdmissions::kBound);
    m_now += 2 * kWindow;
    Ask(late, "LATE");
    EXPECT_EQ(RepeatedIds(), std::set<std::string>{"HONEST"});
    Flood(CPendingAdmissions::kBound);
    EXPECT_FALSE(m_pending.Holds(late, "LATE"));
}

// The flood of two windows at ten thousand new requests a second: what is
// kept of it is a fixed field, few of its requests pass for repeats, and
// two quiet windows after it nothing is kept.
TEST_F(PendingAdmissionsTest, TwoWindowsOfATenThousandASecondFloodMakeFewRepeatsAndLeaveNothingBehind)
{
    constexpr std::int64_t kRate = 10000;
    const std::int64_t step = kSecond / kRate;
    const std::int64_t requests = 2 * CRecentRequests::kWindow / step;
    for (std::int64_t i = 0; i < requests; ++i) {
        m_now += step;
        Flood(1);
    }
    EXPECT_LE(m_pending.Repeated().size(), 10u);
    EXPECT_LE(m_pending.RecentBytes(), 2 * CRecentRequests::kBits / 8);

    m_now += 2 * CRecentRequests::kWindow;
    EXPECT_EQ(m_pending.RecentBytes(), 0u);
    m_now += CPendingAdmissions::kLife;
    EXPECT_TRUE(m_pending.Waiting().empty());
}

// Past its bound, the newest repeat pushes out the oldest repeat of its
// source, or of all.
TEST_F(PendingAdmissionsTest, ARepeatPastItsBoundPushesOutTheOldestRepeatOfItsSourceOrOfAll)
{
    const auto repeat = [&](std::uint32_t address, const std::string& machineId) {
        Ask(address, machineId);
        Ask(address, machineId);
    };
    constexpr auto kSource = CPendingAdmissions::kSourceBound;
    repeat(Ip(10, 0, 0, 7), "OTHER");
    for (std::size_t i = 0; i < kSource; ++i)
        repeat(Ip(10, 0, 0, 5), "M" + std::to_string(i));
    EXPECT_EQ(m_pending.Repeated().size(), kSource + 1);
    repeat(Ip(10, 0, 0, 5), "M" + std::to_string(kSource));
    EXPECT_FALSE(m_pending.Holds(Ip(10, 0, 0, 5), "M0"));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 5), "M1"));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 0, 0, 7), "OTHER"));

    m_pending.Clear();
    const auto address = [](std::size_t i) {
        return Ip(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
    };
    for (std::size_t i = 0; i < CPendingAdmissions::kRepeatedBound; ++i)
        repeat(address(i), "R" + std::to_string(i));
    EXPECT_EQ(m_pending.Repeated().size(), CPendingAdmissions::kRepeatedBound);
    EXPECT_TRUE(m_pending.Holds(address(0), "R0"));
    repeat(Ip(10, 2, 0, 1), "LAST");
    EXPECT_EQ(m_pending.Repeated().size(), CPendingAdmissions::kRepeatedBound);
    EXPECT_FALSE(m_pending.Holds(address(0), "R0"));
    EXPECT_TRUE(m_pending.Holds(address(1), "R1"));
    EXPECT_TRUE(m_pending.Holds(Ip(10, 2, 0, 1), "LAST"));
}

// What goes to the addresses that asked: a burst of kBurst and kRate a
// second in all, of which first-time requests leave kReserve to the repeats;
// a burst of kAddressBurst and kAddressRate a second to one address. The
// invitations at a request and those of a cycle share the budget.
TEST_F(PendingAdmissionsTest, InvitationsKeepToTheirRateInAllAndToOneAddressWithAReserveForRepeats)
{
    using Budget = CInvitationBudget;
    const auto address = [](std::int64_t i) {
        return Ip(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
    };
    m_now = 10 * kSecond;
    const std::int64_t firstTime = Budget::kBurst - Budget::kReserve;
    for (std::int64_t i = 0; i < firstTime; ++i)
        ASSERT_TRUE(Ask(address(i), "N" + std::to_string(i))) << i;
    EXPECT_FALSE(Ask(address(firstTime), "N" + std::to_string(firstTime)));
    // The repeats take the reserve, and no more.
    for (std::int64_t i = 0; i < Budget::kReserve; ++i)
        ASSERT_TRUE(Ask(address(i), "N" + std::to_string(i))) << i;
    EXPECT_FALSE(Ask(address(Budget::kReserve), "N" + std::to_string(Budget::kReserve)));
    EXPECT_TRUE(m_pending.Due().empty());

    // One interval later, one invitation more, for a repeat only.
    m_now += kSecond / Budget::kRate - 1;
    EXPECT_FALSE(Ask(address(Budget::kReserve), "N" + std::to_string(Budget::kReserve)));
    m_now += 1;
    EXPECT_FALSE(Ask(address(firstTime + 1), "N" + std::to_string(firstTime + 1)));
    EXPECT_TRUE(Ask(address(Budget::kReserve + 1), "N" + std::to_string(Budget::kReserve + 1)));
    EXPECT_FALSE(Ask(address(Budget::kReserve + 2), "N" + std::to_string(Budget::kReserve + 2)));

    // One address: a burst of four, then one each half second, whatever
    // the machine ids; another address is not held by it.
    m_now += 10 * kSecond;
    m_pending.Clear();
    const std::uint32_t one = Ip(10, 9, 9, 9);
    for (std::int64_t i = 0; i < Budget::kAddressBurst; ++i)
        EXPECT_TRUE(Ask(one, "A" + std::to_string(i))) << i;
    EXPECT_FALSE(Ask(one, "A" + std::to_string(Budget::kAddressBurst)));
    EXPECT_TRUE(Ask(Ip(10, 9, 9, 10), "B"));
    m_now += kSecond / Budget::kAddressRate - 1;
    auto due = m_pending.Due();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].machineId, "B");
    m_now += 1;
    due = m_pending.Due();
    EXPECT_EQ(std::count_if(due.begin(), due.end(), [&](const auto& request) { return request.address == one; }), 1);
    EXPECT_FALSE(Ask(one, "A9"));
}

// A cycle invites the repeats first: when the budget holds no more than the
// reserve, they still go out, and the first-time requests wait.
TEST_F(PendingAdmissionsTest, ACycleInvitesTheRepeatsBeforeTheFirstTimeRequests)
{
    using Budget = CInvitationBudget;
    m_now = 10 * kSecond;
    const auto address = [](std::int64_t i) {
        return Ip(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
    };
    Ask(Ip(10, 0, 0, 5), "HONEST");
    Ask(Ip(10, 0, 0, 5), "HONEST");
    for (std::int64_t i = 0; i < Budget::kBurst; ++i)
        Ask(address(i), "N" + std::to_string(i));
    auto due = m_pending.Due();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].machineId, "HONEST");

    // A cycle later the budget is whole again, and again the first-time
    // requests leave the reserve.
    m_now += 2 * kSecond;
    due = m_pending.Due();
    ASSERT_EQ(static_cast<std::int64_t>(due.size()), Budget::kBurst - Budget::kReserve);
    EXPECT_EQ(due[0].machineId, "HONEST");
}

}  // namespace
