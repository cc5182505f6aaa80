/*
 * Checks how the channel manager gives out channel ids, decides who may send, and keeps the
 * manager, the members and the invited users of a private channel. User channels are numbered from
 * 1001 and private ones from 32768 to 65534. A user gets into a private channel either by an
 * admit, which needs no invitation, or by a join, which does. Every test starts with an empty
 * manager from the fixture, so the first ids are known in advance.
 */
#include <vector>

#include <gtest/gtest.h>

#include "command/mcs/OrvelMCSChannelManager.h"
#include "tests/support/LogCapture.h"

namespace {

class ChannelManager : public orvel::test::LoggedTest {
protected:
    COrvelMCSChannelManager m_manager;
};

TEST_F(ChannelManager, IdsAreLowestFreeFirst)
{
    std::uint16_t id = 0;
    ASSERT_TRUE(m_manager.CreateUserChannel(id));
    EXPECT_EQ(id, 1001);
    ASSERT_TRUE(m_manager.CreateUserChannel(id));
    EXPECT_EQ(id, 1002);
    // Frees an id below one still in use: the next user channel must be 1001 again, not 1003.
    // Private channels count in their own range and are not affected.
    ASSERT_TRUE(m_manager.RemoveChannel(1001));
    ASSERT_TRUE(m_manager.CreateUserChannel(id));
    EXPECT_EQ(id, 1001);
    ASSERT_TRUE(m_manager.CreatePrivateChannel(id, 1001));
    EXPECT_EQ(id, 32768);
}

TEST_F(ChannelManager, PrivateRangeExhaustedLogsTwice)
{
    // An admit into a free id makes the channel without walking the range.
    for (std::uint32_t i = 32768; i <= 65534; ++i)
        ASSERT_TRUE(m_manager.ChannelAdmit(static_cast<std::uint16_t>(i), 1001, {1002}));
    // All 32767 private ids are now taken. The 7 shows that a failed call leaves the caller's
    // variable alone.
    std::uint16_t untouched = 7;
    EXPECT_FALSE(m_manager.CreatePrivateChannel(untouched, 1001));
    EXPECT_EQ(untouched, 7);
    EXPECT_LOGGED(3, "COrvelMCSChannelManager::GenerateChannelId - cannot generate channel id.");
    EXPECT_LOGGED(3, "COrvelMCSChannelManager::CreatePrivateChannel - invalid channel id.");
}

TEST_F(ChannelManager, WhoMaySend)
{
    std::uint16_t user = 0, channel = 0;
    ASSERT_TRUE(m_manager.CreateUserChannel(user));
    ASSERT_TRUE(m_manager.CreatePrivateChannel(channel, user));
    ASSERT_TRUE(m_manager.AdmitUser(channel, user, 1002));
    struct Case {
        std::uint16_t channel, user;
        bool may;
    };
    // A user channel takes a sender who was never admitted, here 4000. A private channel takes its
    // member 1002 but not 1003, and an id without a channel, 1500, takes nobody.
    for (const auto& c : std::vector<Case>{{user, 4000, true}, {channel, 1002, true}, {channel, 1003, false},
                                           {1500, 1002, false}})
        EXPECT_EQ(m_manager.CanSend(c.channel, c.user), c.may) << c.channel << " " << c.user;

    // Expelling the last member removes the channel.
    ASSERT_TRUE(m_manager.ChannelExpel(channel, {1002}));
    EXPECT_FALSE(m_manager.IsPrivateChannel(channel));
    // The channel went with its last member, so expelling the same user again finds no channel and
    // fails.
    EXPECT_FALSE(m_manager.ChannelExpel(channel, {1002}));
    EXPECT_LOGGED(3, "COrvelMCSChannelManager::ChannelExpel failed. Channel 32768 not found");
}

// A user's own join of a private channel makes it a member only when the
// channel's manager invited it there; the join never changes the manager,
// and a withdrawn user is neither invited nor a member, while the channel
// stays for the others.
TEST_F(ChannelManager, AJoinOfAPrivateChannelTakesOnlyInvitedUsersAndKeepsItsManager)
{
    std::uint16_t channel = 0;
    // The manager id 1001 is accepted although no user channel with that id exists in this test.
    ASSERT_TRUE(m_manager.CreatePrivateChannel(channel, 1001));
    ASSERT_TRUE(m_manager.InviteUsers(channel, {1002, 1003}));
    struct Case {
        const char* name;
        std::uint16_t user;
        bool joins;
    };
    // The uninvited user comes between the invited ones, so the refusal must leave the invitation
    // of 1003 standing. Sending is checked as well, because a join has to make a member and not
    // just return true.
    for (const auto& c : std::vector<Case>{{"invited", 1002, true}, {"not invited", 1004, false},
                                           {"invited too", 1003, true}}) {
        EXPECT_EQ(m_manager.JoinInvited(channel, c.user), c.joins) << c.name;
        EXPECT_EQ(m_manager.CanSend(channel, c.user), c.joins) << c.name;
    }
    std::uint16_t manager = 0;
    ASSERT_TRUE(m_manager.GetManagerId(channel, manager));
    EXPECT_EQ(manager, 1001);

    // Withdrawing both joined users keeps the channel, unlike ChannelExpel, which removes it with
    // its last member. The invitation goes too, so 1002 cannot simply join again.
    ASSERT_TRUE(m_manager.WithdrawUsers(channel, {1002, 1003}));
    EXPECT_TRUE(m_manager.IsPrivateChannel(channel)) << "the command still holds its channel";
    EXPECT_FALSE(m_manager.CanSend(channel, 1002));
    EXPECT_FALSE(m_manager.JoinInvited(channel, 1002));

    // Neither a user channel nor a free id takes invitations or joins.
    std::uint16_t user = 0;
    ASSERT_TRUE(m_manager.CreateUserChannel(user));
    EXPECT_FALSE(m_manager.InviteUsers(user, {1002}));
    EXPECT_FALSE(m_manager.JoinInvited(user, 1002));
    EXPECT_FALSE(m_manager.InviteUsers(40000, {1002}));
    EXPECT_FALSE(m_manager.JoinInvited(40000, 1002));
    // The refused calls must not create the channel on the way, as ChannelAdmit would for a free
    // id.
    EXPECT_FALSE(m_manager.IsPrivateChannel(40000));
}

TEST_F(ChannelManager, AdmitIntoUserChannelFailsButAdmits)
{
    std::uint16_t user = 0;
    ASSERT_TRUE(m_manager.CreateUserChannel(user));
    // An admit also sets the channel's manager, which a user channel refuses; that is why the call
    // returns false and both layers log.
    EXPECT_FALSE(m_manager.ChannelAdmit(user, 1001, {1002}));
    EXPECT_LOGGED(3, "COrvelMCSChannel::SetManagerId failed. Not a private channel");
    EXPECT_LOGGED(3, "COrvelMCSChannelManager::ChannelAdmit failed to admit users for channel with id 1001");
    // The same call on a free id succeeds: it creates a private channel under exactly that id.
    EXPECT_TRUE(m_manager.ChannelAdmit(40000, 1001, {1002}));
    EXPECT_TRUE(m_manager.IsPrivateChannel(40000));
}

}  // namespace
