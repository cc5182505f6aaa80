// One channel of a domain: a user's own channel (its id is the user id) or a
// private channel convened for a command, with its manager and members.
// Channels have no lock: the channel manager's mutex guards every one.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

enum MCSChannelType : std::int32_t {
    eUserChannel = 1,
    ePrivateChannel = 2,
};

class COrvelMCSChannel {
public:
    static constexpr std::uint16_t kNoManager = 0xFFFF;

    COrvelMCSChannel(std::uint16_t id, MCSChannelType type) : m_nId(id), m_eType(type) {}

    // Only a private channel has a manager.
    bool SetManagerId(std::uint16_t managerId);
    bool Admit(const std::vector<std::uint16_t>& users);
    bool Expel(const std::vector<std::uint16_t>& users);
    bool HasUser(std::uint16_t userId) const { return m_setUsers.count(userId) != 0; }
    // The users the channel's manager admitted: only they may join it on
    // their own request. Withdrawing one also takes it out of the members.
    void Invite(const std::vector<std::uint16_t>& users) { m_setInvited.insert(users.begin(), users.end()); }
    void Withdraw(const std::vector<std::uint16_t>& users);
    bool IsInvited(std::uint16_t userId) const { return m_setInvited.count(userId) != 0; }

    std::uint16_t GetId() const { return m_nId; }
    MCSChannelType GetType() const { return m_eType; }
    std::uint16_t GetManagerId() const { return m_nManagerId; }
    bool IsEmpty() const { return m_setUsers.empty(); }

private:
    std::uint16_t m_nId;
    MCSChannelType m_eType;
    std::uint16_t m_nManagerId = kNoManager;
    std::set<std::uint16_t> m_setUsers;
    std::set<std::uint16_t> m_setInvited;
};
