// The requests by the class code that wait for their join: how long one is
// remembered, what a join must match to find it, what a flood of forged
// requests, however it repeats them, leaves of an honest computer's request
// and of the memory, and how many invitations go out.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    bool Ask(std::uint32_t address, const std::string& machineId)
    {
        return m_pending.Note(address, machineId) == CPendingAdmissions::Invitation::eNow;
    }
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
// address, which a hundred seats behind it asking at once stay within; of
// each, the machine ids that ask for the first time take their share, and
// those that ask again the rest; one invitation for a request and its copies.
TEST_F(PendingAdmissionsTest, InvitationsKeepToTheirRateInAllAndToOneAddress)
{
    using Budget = CInvitationBudget;
    using Asker = Budget::Asker;
    static_assert(Budget::kAddressNewBurst >= 100);
    Budget budget;
    const auto address = [](std::int64_t i) {
        return Ip(10, 1 + static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                  static_cast<std::uint8_t>(i));
    };
    std::int64_t now = 10 * kSecond;
    for (std::int64_t i = 0; i < Budget::kNewBurst; ++i)
        ASSERT_TRUE(budget.Take(address(i), Asker::eNew, now)) << i;
    EXPECT_FALSE(budget.Take(address(Budget::kNewBurst), Asker::eNew, now));
    for (std::int64_t i = Budget::kNewBurst; i < Budget::kBurst; ++i)
        ASSERT_TRUE(budget.Take(address(i), Asker::eAgain, now)) << i;
    EXPECT_FALSE(budget.Take(address(Budget::kBurst), Asker::eAgain, now));
    // One interval later, one invitation more; a new one waits for an
    // interval of its own share.
    now += kSecond / Budget::kRate - 1;
    EXPECT_FALSE(budget.Take(address(Budget::kBurst), Asker::eAgain, now));
    now += 1;
    EXPECT_FALSE(budget.Take(address(Budget::kBurst), Asker::eNew, now));
    EXPECT_TRUE(budget.Take(address(Budget::kBurst), Asker::eAgain, now));
    EXPECT_FALSE(budget.Take(address(Budget::kBurst + 1), Asker::eAgain, now));
    now += kSecond / Budget::kNewRate;
    EXPECT_TRUE(budget.Take(address(Budget::kBurst + 1), Asker::eNew, now));

    // One address: the burst of its new ones at once, then the rest of its
    // burst for those asking again, then kAddressRate a second; another
    // address is not held by it.
    now += 10 * kSecond;
    const std::uint32_t one = Ip(10, 9, 9, 9);
    for (std::int64_t i = 0; i < Budget::kAddressNewBurst; ++i)
        EXPECT_TRUE(budget.Take(one, Asker::eNew, now)) << i;
    EXPECT_FALSE(budget.Take(one, Asker::eNew, now));
    for (std::int64_t i = Budget::kAddressNewBurst; i < Budget::kAddressBurst; ++i)
        EXPECT_TRUE(budget.Take(one, Asker::eAgain, now)) << i;
    EXPECT_FALSE(budget.Take(one, Asker::eAgain, now));
    EXPECT_TRUE(budget.Take(Ip(10, 9, 9, 10), Asker::eNew, now));
    now += kSecond / Budget::kAddressRate - 1;
    EXPECT_FALSE(budget.Take(one, Asker::eAgain, now));
    now += 1;
    EXPECT_TRUE(budget.Take(one, Asker::eAgain, now));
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
    EXPECT_EQ(m_pending.Note(twice, "TWICE"), CPendingAdmissions::Invitation::eCopy);
    EXPECT_TRUE(Ask(twice, "OTHER"));
    m_now += CPendingAdmissions::kInvitedWindow;
    EXPECT_FALSE(Ask(twice, "TWICE"));
    m_now += CPendingAdmissions::kInvitedWindow;
    EXPECT_TRUE(Ask(twice, "TWICE"));
}

struct CrowdCase {
    const char* what;
    bool underTheSeatsAddress;  // else each from an address of its own
    int rate;                   // new machine ids a second
};

// Thirty seats behind one address ask every 2 s until invited, while new
// machine ids ask under that address, or under ever-new addresses past what
// may go to all of them: a seat whose request was withheld is still noted,
// so it is invited when it asks again, and its join finds its request.
TEST_F(PendingAdmissionsTest, ASeatAskingAgainIsInvitedHoweverManyNewMachineIdsAskBesideIt)
{
    constexpr int kSeats = 30;
    constexpr std::int64_t kPeriod = 2 * kSecond;
    const std::uint32_t lab = Ip(10, 0, 0, 5);
    for (const CrowdCase c : {CrowdCase{"under the seats' address", true, 10000},
                              CrowdCase{"under ever-new addresses", false, 2 * CInvitationBudget::kRate}}) {
        SCOPED_TRACE(c.what);
        m_pending.Clear();
        m_now += 10 * kSecond;
        const std::int64_t start = m_now;
        const std::int64_t step = kSecond / 1000;
        std::vector<int> requests(kSeats, 0);
        std::vector<bool> invited(kSeats, false);
        int withheld = 0;
        // A second of the flood before the seats ask, then the seats in turn
        // over a period, each again a period after its last request.
        for (std::int64_t t = 0; t < 4 * kPeriod; t += step) {
            m_now = start + t;
            for (int i = 0; i < c.rate / 1000; ++i, ++m_nForged) {
                const std::string id = "F" + std::to_string(m_nForged);
                if (c.underTheSeatsAddress)
                    Ask(lab, id);
                else
                    Ask(Ip(10, 100 + static_cast<std::uint8_t>(m_nForged >> 16),
                           static_cast<std::uint8_t>(m_nForged >> 8), static_cast<std::uint8_t>(m_nForged)),
                        id);
            }
            for (int seat = 0; seat < kSeats; ++seat) {
                const std::int64_t first = kSecond + kPeriod / step * seat / kSeats * step;
                if (invited[seat] || t < first || (t - first) % kPeriod != 0)
                    continue;
                ++requests[seat];
                const auto invitation = m_pending.Note(lab, "SEAT" + std::to_string(seat));
                invited[seat] = invitation == CPendingAdmissions::Invitation::eNow;
                withheld += invitation == CPendingAdmissions::Invitation::eWithheld ? 1 : 0;
            }
        }
        for (int seat = 0; seat < kSeats; ++seat) {
            EXPECT_TRUE(invited[seat]) << seat << " after " << requests[seat] << " requests";
            EXPECT_LE(requests[seat], 2) << seat;
            EXPECT_TRUE(m_pending.Holds(lab, "SEAT" + std::to_string(seat))) << seat;
        }
        // The flood spent the new ones' share: the seats' first requests
        // waited.
        EXPECT_GT(withheld, 0);
    }
}

// A field is put aside at exactly its capacity: a request noted first in its
// field is found after twice the capacity of others, less one, and not after
// one more; one noted last in its field is found after the capacity of
// others, and not after one more.
TEST(RecentRequestsTest, ARequestIsFoundAfterACapacityOfOthersAtLeastAndTwoAtMost)
{
    constexpr std::size_t kBits = std::size_t{1} << 14;
    constexpr std::size_t kCapacity = kBits / CRecentRequests::kBitsPerRequest;
    const std::uint32_t address = Ip(10, 0, 0, 5);
    struct Order {
        const char* what;
        std::size_t before;  // others noted before it, from an empty record
        std::size_t found;   // others after it that it is found after
    };
    for (const Order o : {Order{"first in its field", kCapacity, 2 * kCapacity - 1},
                          Order{"last in its field", kCapacity - 1, kCapacity}}) {
        SCOPED_TRACE(o.what);
        CRecentRequests record(CRecentRequests::kWindow, kBits);
        std::size_t others = 0;
        const auto noteOthers = [&](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, ++others)
                record.Note(address, "OTHER" + std::to_string(others), 0);
        };
        noteOthers(o.before);
        EXPECT_FALSE(record.Note(address, "HONEST", 0));
        noteOthers(o.found);
        EXPECT_TRUE(record.Has(address, "HONEST", 0));
        noteOthers(1);
        EXPECT_FALSE(record.Has(address, "HONEST", 0));
    }
}

// With both fields at their capacity, a request never noted is found by
// chance less than once in a thousand.
TEST(RecentRequestsTest, WithBothFieldsAtCapacityAStrangerIsFoundLessThanOnceInAThousand)
{
    CRecentRequests record;
    for (std::size_t i = 0; i < 2 * CRecentRequests::kCapacity; ++i)
        record.Note(Ip(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)),
                    "HONEST" + std::to_string(i), 0);
    EXPECT_TRUE(record.Has(Ip(10, 1, 0, 0), "HONEST0", 0));
    constexpr int kStrangers = 200000;
    int found = 0;
    for (int i = 0; i < kStrangers; ++i)
        found += record.Has(Ip(10, 2, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)),
                            "STRANGER" + std::to_string(i), 0)
                     ? 1
                     : 0;
    std::printf("[ record   ] %d of %d strangers found with both fields at capacity\n", found, kStrangers);
    EXPECT_LT(found, kStrangers / 1000);
}

}  // namespace
