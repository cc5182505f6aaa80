// The channels of one domain: the user channels of the users attached at
// this node and the private channels of running commands. Hands out user
// and private channel ids (lowest free first, so a freed id comes back at
// once) and answers who may send on a channel. One mutex guards the map and
// every channel; no locking operation calls another while holding it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "command/mcs/MCSConnectionKey.h"
#include "command/mcs/OrvelMCSChannel.h"

class COrvelMCSChannelManager {
public:
    COrvelMCSChannelManager() = default;
    virtual ~COrvelMCSChannelManager();
    COrvelMCSChannelManager(const COrvelMCSChannelManager&) = delete;
    COrvelMCSChannelManager& operator=(const COrvelMCSChannelManager&) = delete;

    bool CreateUserChannel(std::uint16_t& userId);
    bool CreatePrivateChannel(std::uint16_t& channelId, std::uint16_t managerId);
    bool ChannelAdmit(std::uint16_t channelId, std::uint16_t managerId, const std::vector<std::uint16_t>& users);
    bool AdmitUser(std::uint16_t channelId, std::uint16_t managerId, std::uint16_t userId);
    bool ChannelExpel(std::uint16_t channelId, const std::vector<std::uint16_t>& users);
    bool CanSend(std::uint16_t channelId, std::uint16_t userId);
    bool IsPrivateChannel(std::uint16_t channelId);
    bool RemoveChannel(std::uint16_t channelId);

    // The manager's own admission and expulsion of users of a private
    // channel it holds: they decide whose join requests it takes. Neither
    // removes the channel. False when no private channel has the id.
    bool InviteUsers(std::uint16_t channelId, const std::vector<std::uint16_t>& users);
    bool WithdrawUsers(std::uint16_t channelId, const std::vector<std::uint16_t>& users);
    // A user's own request to join a private channel: it becomes a member
    // only when invited, and the channel keeps its manager. False otherwise.
    bool JoinInvited(std::uint16_t channelId, std::uint16_t userId);
    // The manager of a private channel; false when no private channel has the id.
    bool GetManagerId(std::uint16_t channelId, std::uint16_t& managerId);
    // Takes the user out of every private channel's invitations and members:
    // its id is about to name another session, which must inherit neither.
    void ForgetUser(std::uint16_t userId);

private:
    std::uint16_t GenerateUserId();
    std::uint16_t GenerateChannelId();
    bool CreateChannel(std::uint16_t id, MCSChannelType type, std::uint16_t managerId);
    bool AddChannel(const std::shared_ptr<COrvelMCSChannel>& channel);
    bool FindChannel(std::uint16_t id, std::shared_ptr<COrvelMCSChannel>& channel);
    bool EraseChannel(std::uint16_t id);
    // Locks, and runs `act` on the private channel of that id; false when
    // there is none or `act` says so.
    template <class Act>
    bool WithPrivateChannel(std::uint16_t channelId, Act act);

    std::mutex m_mutex;
    std::map<std::uint16_t, std::shared_ptr<COrvelMCSChannel>> m_mapChannels;
    // Every private channel id below it is in use.
    std::uint32_t m_nPrivateChannelFloor = orvel::mcs::kFirstPrivateChannelId;
};
