// The requests by the class code that wait for their join: how long one
// waits, what a join must match to take it, and what a flood of forged
// requests leaves of them and of an honest computer's request.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command/manager/PendingAdmissions.h"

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
    void Ask(std::uint32_t address, const std::string& machineId) { m_pending.Note({address, machineId, L"PC"}); }
    std::set<std::string> WaitingIds()
    {
        std::set<std::string> ids;
        for (const auto& request : m_pending.Waiting())
            ids.insert(request.machineId);
        return ids;
    }

    std::atomic<std::int64_t> m_now{0};
    CPendingAdmissions m_pending;
};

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

}  // namespace
