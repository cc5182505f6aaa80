// One running classroom command as the session layer sees it: the private
// channel convened for it, the students admitted to that channel, and the
// command message each of them receives once it has confirmed. The pending
// nodes are students whose confirmation the class connector keeps for later
// (a showcase viewer that confirmed before its presenter).
//
// No lock: the class connector calls it only under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class COrvelMessageBase;

class COrvelUserCommand {
public:
    COrvelUserCommand(int commandId, std::uint16_t channelId, std::shared_ptr<COrvelMessageBase> message);
    virtual ~COrvelUserCommand();

    int GetCommandId() const { return m_nCommandId; }
    std::uint16_t GetChannelId() const { return m_nChannelId; }

    std::shared_ptr<COrvelMessageBase> GetMessage() const { return m_spMessage; }
    void SetMessage(std::shared_ptr<COrvelMessageBase> message) { m_spMessage = std::move(message); }

    // False when the id was already there.
    bool AddUser(std::uint16_t userId);
    bool RemoveUser(std::uint16_t userId);
    bool HasUser(std::uint16_t userId) const;
    // Appends the ids in ascending order.
    bool GetUsers(std::vector<std::uint16_t>& users) const;
    int GetUserCount() const { return static_cast<int>(m_setUsers.size()); }

    bool AddPendingNode(std::int64_t nodeId);
    // Appends the nodes in ascending signed order.
    bool GetPendingNodes(std::vector<std::int64_t>& nodes) const;

private:
    const int m_nCommandId;
    const std::uint16_t m_nChannelId;
    std::set<std::uint16_t> m_setUsers;
    std::shared_ptr<COrvelMessageBase> m_spMessage;
    std::set<std::int64_t> m_setPendingNodes;
};
