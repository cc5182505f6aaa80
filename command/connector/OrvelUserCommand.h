// One running classroom command as the session layer sees it: the private
// channel convened for it, the students admitted to that channel, and the
// command message each of them receives once it has confirmed. The pending
// nodes are students whose confirmation the class connector keeps for later
// (a showcase viewer that confirmed before its presenter).
//
// A student is a session-layer user id on one session connection (its node):
// ids go to the next session once a student has left, so the command names
// the node each id was admitted on, and only that connection speaks for it.
// A student may have a message of its own (a file command names each
// student with the start of its own file); the others get the command's.
//
// No lock: the class connector calls it only under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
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

    // False when the id was already there (a node given then replaces the
    // one kept). `node`: the session connection that held the id when it
    // was admitted (0: not known).
    bool AddUser(std::uint16_t userId, std::uint64_t node = 0);
    // Also drops the student's pending nodes and its own message.
    bool RemoveUser(std::uint16_t userId);
    // The student named by the command gets `message` rather than the
    // command's; false when the command does not name it.
    bool SetUserMessage(std::uint16_t userId, std::shared_ptr<COrvelMessageBase> message);
    // The student's own message, or else the command's.
    std::shared_ptr<COrvelMessageBase> GetMessageFor(std::uint16_t userId) const;
    // The student's own message alone; empty when it has none.
    std::shared_ptr<COrvelMessageBase> GetUserMessage(std::uint16_t userId) const;
    bool HasUser(std::uint16_t userId) const;
    // The command names the id as held by that connection (or by a
    // connection it does not know).
    bool HasUserOnNode(std::uint16_t userId, std::uint64_t node) const;
    // Appends the ids in ascending order.
    bool GetUsers(std::vector<std::uint16_t>& users) const;
    int GetUserCount() const { return static_cast<int>(m_mapUsers.size()); }

    // `userId`: the student whose confirmation came on that node.
    bool AddPendingNode(std::int64_t nodeId, std::uint16_t userId = 0);
    // Appends the nodes in ascending signed order.
    bool GetPendingNodes(std::vector<std::int64_t>& nodes) const;

private:
    const int m_nCommandId;
    const std::uint16_t m_nChannelId;
    std::map<std::uint16_t, std::uint64_t> m_mapUsers;  // user id, its node
    std::shared_ptr<COrvelMessageBase> m_spMessage;
    std::map<std::int64_t, std::uint16_t> m_mapPendingNodes;  // node, its user
    std::map<std::uint16_t, std::shared_ptr<COrvelMessageBase>> m_mapUserMessages;
};
