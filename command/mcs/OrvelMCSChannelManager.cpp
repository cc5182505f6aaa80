/*
 * Allots channel ids and keeps the map from id to channel, together with the membership rules of
 * private channels. The public operations take the mutex and then work through the private
 * helpers, which expect it to be held already. Creating a channel picks a free id and inserts it
 * under one lock, so two threads cannot be given the same id. Private ids are searched from a
 * floor that rises as ids are found taken and falls again when one is erased, so channels must
 * leave the map through EraseChannel while the manager is in use.
 */
#include "command/mcs/OrvelMCSChannelManager.h"

#include <string>

#include "command/mcs/MCSConnectionKey.h"
#include "platform/log/OrvelLogger.h"

using namespace orvel::mcs;

namespace {
void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}
}  // namespace

COrvelMCSChannelManager::~COrvelMCSChannelManager()
{
    m_mapChannels.clear();
}

// Scans from kFirstUserId for the first id without a channel and returns 0 when all are taken. The
// id is not reserved, so the caller must add the channel before it releases the mutex.
std::uint16_t COrvelMCSChannelManager::GenerateUserId()
{
    try {
        for (std::uint32_t id = kFirstUserId; id <= kLastUserId; ++id) {
            if (!m_mapChannels.count(static_cast<std::uint16_t>(id)))
                return static_cast<std::uint16_t>(id);
        }
        LogError("COrvelMCSChannelManager::GenerateUserId - cannot generate channel id.");
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

std::uint16_t COrvelMCSChannelManager::GenerateChannelId()
{
    try {
        // The lowest free id, found from the floor up: a class with many
        // commands does not search its whole list of channels each time.
        for (std::uint32_t id = m_nPrivateChannelFloor; id <= kLastPrivateChannelId; ++id) {
            if (!m_mapChannels.count(static_cast<std::uint16_t>(id))) {
                // The floor stays on the id itself and not one above it, because the channel is
                // not in the map yet. If its creation fails, the next search still finds the id.
                m_nPrivateChannelFloor = id;
                return static_cast<std::uint16_t>(id);
            }
        }
        // One past the last id makes later calls skip the loop and fail at once, until
        // EraseChannel lowers the floor.
        m_nPrivateChannelFloor = kLastPrivateChannelId + 1u;
        LogError("COrvelMCSChannelManager::GenerateChannelId - cannot generate channel id.");
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

bool COrvelMCSChannelManager::CreateChannel(std::uint16_t id, MCSChannelType type, std::uint16_t managerId)
{
    try {
        auto channel = std::make_shared<COrvelMCSChannel>(id, type);
        if (managerId != COrvelMCSChannel::kNoManager)
            channel->SetManagerId(managerId);
        return AddChannel(channel);
    }
    ORVEL_CATCH_ALL(false)
}

// Refuses an id that is in use and leaves the existing channel as it is.
bool COrvelMCSChannelManager::AddChannel(const std::shared_ptr<COrvelMCSChannel>& channel)
{
    try {
        std::shared_ptr<COrvelMCSChannel> existing;
        if (FindChannel(channel->GetId(), existing)) {
            LogError("COrvelMCSChannelManager::AddChannel failed. Channel with id " + std::to_string(channel->GetId()) +
                     " already exists.");
            return false;
        }
        m_mapChannels.emplace(channel->GetId(), channel);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Leaves `channel` untouched when the id is unknown.
bool COrvelMCSChannelManager::FindChannel(std::uint16_t id, std::shared_ptr<COrvelMCSChannel>& channel)
{
    const auto found = m_mapChannels.find(id);
    if (found == m_mapChannels.end())
        return false;
    channel = found->second;
    return true;
}

bool COrvelMCSChannelManager::EraseChannel(std::uint16_t id)
{
    if (m_mapChannels.erase(id) == 0)
        return false;
    // Keeps the floor's promise that no free id lies below it: with a floor of 32775, erasing
    // 32770 moves it down to 32770, while erasing 32780 leaves it alone. User channel ids lie
    // under the private range and do not affect it.
    if (id >= kFirstPrivateChannelId && id < m_nPrivateChannelFloor)
        m_nPrivateChannelFloor = id;
    return true;
}

bool COrvelMCSChannelManager::CreateUserChannel(std::uint16_t& userId)
{
    try {
        // Held over both the search and the insertion, since an id is taken only once its channel
        // is in the map.
        std::lock_guard lock(m_mutex);
        const auto id = GenerateUserId();
        if (id == 0) {
            LogError("COrvelMCSChannelManager::CreateUserChannel - invalid channel id.");
            return false;
        }
        if (!CreateChannel(id, eUserChannel, COrvelMCSChannel::kNoManager))
            return false;
        // Written on success only, so a failed call leaves the caller's variable as it was.
        userId = id;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannelManager::CreatePrivateChannel(std::uint16_t& channelId, std::uint16_t managerId)
{
    try {
        std::lock_guard lock(m_mutex);
        const auto id = GenerateChannelId();
        if (id == 0) {
            LogError("COrvelMCSChannelManager::CreatePrivateChannel - invalid channel id.");
            return false;
        }
        if (!CreateChannel(id, ePrivateChannel, managerId))
            return false;
        channelId = id;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Creates the private channel under the given id when it does not exist yet; otherwise the given
// manager replaces the one the channel had. Admission here asks for no invitation, unlike
// JoinInvited.
bool COrvelMCSChannelManager::ChannelAdmit(std::uint16_t channelId, std::uint16_t managerId,
                                           const std::vector<std::uint16_t>& users)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSChannel> channel;
        if (!FindChannel(channelId, channel) &&
            !(CreateChannel(channelId, ePrivateChannel, managerId) && FindChannel(channelId, channel))) {
            LogError("COrvelMCSChannelManager::ChannelAdmit failed. Cannot find or create channel with id " +
                     std::to_string(channelId));
            return false;
        }
        const bool managed = channel->SetManagerId(managerId);
        const bool admitted = channel->Admit(users);
        if (!(managed && admitted)) {
            LogError("COrvelMCSChannelManager::ChannelAdmit failed to admit users for channel with id " +
                     std::to_string(channelId));
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannelManager::AdmitUser(std::uint16_t channelId, std::uint16_t managerId, std::uint16_t userId)
{
    try {
        // Takes no lock of its own: ChannelAdmit locks the same mutex, which is not recursive.
        return ChannelAdmit(channelId, managerId, {userId});
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannelManager::ChannelExpel(std::uint16_t channelId, const std::vector<std::uint16_t>& users)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSChannel> channel;
        if (!FindChannel(channelId, channel)) {
            LogError("COrvelMCSChannelManager::ChannelExpel failed. Channel " + std::to_string(channelId) +
                     " not found");
            return false;
        }
        bool result = channel->Expel(users);
        // A channel that has no members after the expulsion is removed and its id becomes free
        // again. EraseChannel stands left of && so that it runs whatever Expel returned.
        if (channel->IsEmpty())
            result = EraseChannel(channelId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// An unknown channel refuses everyone and a user channel accepts any sender. On a private channel
// only members may send; its manager gets no exception and must have been admitted as well.
bool COrvelMCSChannelManager::CanSend(std::uint16_t channelId, std::uint16_t userId)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSChannel> channel;
        if (!FindChannel(channelId, channel))
            return false;
        if (channel->GetType() != ePrivateChannel)
            return true;
        return channel->HasUser(userId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannelManager::IsPrivateChannel(std::uint16_t channelId)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSChannel> channel;
        return FindChannel(channelId, channel) && channel->GetType() == ePrivateChannel;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannelManager::RemoveChannel(std::uint16_t channelId)
{
    try {
        std::lock_guard lock(m_mutex);
        return EraseChannel(channelId);
    }
    ORVEL_CATCH_ALL(false)
}

// `act` runs with the mutex held, so it must not call any of the locking operations, or the thread
// would lock a mutex it already owns. The && chain makes sure it sees an existing private channel.
template <class Act>
bool COrvelMCSChannelManager::WithPrivateChannel(std::uint16_t channelId, Act act)
{
    try {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<COrvelMCSChannel> channel;
        return FindChannel(channelId, channel) && channel->GetType() == ePrivateChannel && act(*channel);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannelManager::InviteUsers(std::uint16_t channelId, const std::vector<std::uint16_t>& users)
{
    return WithPrivateChannel(channelId, [&](COrvelMCSChannel& channel) {
        channel.Invite(users);
        return true;
    });
}

bool COrvelMCSChannelManager::WithdrawUsers(std::uint16_t channelId, const std::vector<std::uint16_t>& users)
{
    return WithPrivateChannel(channelId, [&](COrvelMCSChannel& channel) {
        channel.Withdraw(users);
        return true;
    });
}

// The invitation is not used up by joining, so a user taken out by ChannelExpel can join again
// while the channel exists; WithdrawUsers ends that.
bool COrvelMCSChannelManager::JoinInvited(std::uint16_t channelId, std::uint16_t userId)
{
    return WithPrivateChannel(channelId, [&](COrvelMCSChannel& channel) {
        return channel.IsInvited(userId) && channel.Admit({userId});
    });
}

bool COrvelMCSChannelManager::GetManagerId(std::uint16_t channelId, std::uint16_t& managerId)
{
    return WithPrivateChannel(channelId, [&](COrvelMCSChannel& channel) {
        // This is kNoManager if the channel was created without a manager.
        managerId = channel.GetManagerId();
        return true;
    });
}

void COrvelMCSChannelManager::ForgetUser(std::uint16_t userId)
{
    std::lock_guard lock(m_mutex);
    // Only the channels' sets change here, not the map, so the iteration stays valid. A channel
    // that loses its last member this way stays in the map, unlike in ChannelExpel.
    for (auto& [id, channel] : m_mapChannels) {
        if (channel && channel->GetType() == ePrivateChannel)
            channel->Withdraw({userId});
    }
}
