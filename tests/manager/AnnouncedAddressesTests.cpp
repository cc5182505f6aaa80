// Where absent members were heard from lately: which addresses a member is
// invited at beside its saved one, for how long, and what announces from
// ever-new sources leave of the address the member announces from itself.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/AnnouncedAddresses.h"
#include "command/repository/RepositoryUserTransient.h"

namespace {

constexpr std::uint32_t kReal = 0x0200007F;  // 127.0.0.2, network order

std::shared_ptr<IOrvelEntityUser> NewMember()
{
    return std::make_shared<CRepositoryUserTransient>();
}

// The addresses a cycle invites `member` at.
std::vector<std::uint32_t> Of(const std::vector<CAnnouncedAddresses::Invitation>& cycle,
                              const std::shared_ptr<IOrvelEntityUser>& member)
{
    std::vector<std::uint32_t> addresses;
    for (const auto& invitation : cycle)
        if (invitation.spMember == member)
            addresses.push_back(invitation.nAddress);
    return addresses;
}

// A member that announces once a cycle from its address, while announces
// naming it come from ever-new sources before, around and after its own:
// it is invited there every cycle, once, and the forged sources get no more
// places than a member has. Another member, named by nobody, is invited at
// no announced address.
TEST(AnnouncedAddresses, AMemberHeardEveryCycleIsInvitedThereEveryCycleHoweverManySourcesForgeItsAnnounces)
{
    struct Row {
        const char* name;
        int before;  // forged announces in a cycle before the member's own
        int after;
    };
    const Row rows[] = {{"forged after it", 0, 100}, {"forged before it", 100, 0}, {"forged around it", 50, 50}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CAnnouncedAddresses announced;
        const auto member = NewMember();
        const auto other = NewMember();
        // Heard before the forgeries began.
        announced.Note(member, kReal);
        announced.Cycle();
        std::uint32_t forged = 0x0000017F;  // 127.1.0.0 on
        const auto forge = [&](int count) {
            for (int i = 0; i < count; ++i)
                announced.Note(member, forged += 0x01000000);
        };
        for (int cycle = 0; cycle < 10; ++cycle) {
            forge(row.before);
            announced.Note(member, kReal);
            forge(row.after);
            const auto invitations = announced.Cycle();
            const auto addresses = Of(invitations, member);
            EXPECT_EQ(std::count(addresses.begin(), addresses.end(), kReal), 1) << "cycle " << cycle;
            EXPECT_LE(addresses.size(), CAnnouncedAddresses::kPerMember) << "cycle " << cycle;
            EXPECT_TRUE(Of(invitations, other).empty());
        }
    }
}

// An address is invited in the kKeptCycles cycles after it was last heard,
// then no more; its place is free for another once its last cycle is past,
// not before. A member gone from the classroom, or a class started anew,
// leaves nothing to invite.
TEST(AnnouncedAddresses, AnAddressIsInvitedForTheCyclesItIsKeptThenGivesItsPlaceUp)
{
    CAnnouncedAddresses announced;
    auto member = NewMember();
    std::vector<std::uint32_t> first;
    for (std::uint32_t i = 1; i <= CAnnouncedAddresses::kPerMember; ++i) {
        first.push_back(kReal + (i << 24));
        announced.Note(member, first.back());
    }
    const std::uint32_t late = 0x6300007F;  // 127.0.0.99
    for (std::uint64_t cycle = 1; cycle <= CAnnouncedAddresses::kKeptCycles; ++cycle) {
        // Every place held by an address still to be invited: no room.
        announced.Note(member, late);
        auto addresses = Of(announced.Cycle(), member);
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(addresses, first) << "cycle " << cycle;
    }
    announced.Note(member, late);
    EXPECT_EQ(Of(announced.Cycle(), member), std::vector<std::uint32_t>{late});
    EXPECT_EQ(announced.KeptAddresses(), 1u);

    announced.Clear();
    EXPECT_TRUE(announced.Cycle().empty());
    announced.Note(member, late);
    member.reset();
    EXPECT_TRUE(announced.Cycle().empty());
    EXPECT_EQ(announced.KeptAddresses(), 0u);
}

}  // namespace
