/*
 * Holds what one running command knows about its students in three maps: user id to node, node to
 * user for pending confirmations, and user id to a message of its own. The user map is the master:
 * a message of its own is taken only for an id already in it, and removing an id clears its traces
 * from the other two.
 */
#include "command/connector/OrvelUserCommand.h"

#include "command/messages/OrvelMessageBase.h"
#include "platform/log/OrvelLogger.h"

COrvelUserCommand::COrvelUserCommand(int commandId, std::uint16_t channelId, std::shared_ptr<COrvelMessageBase> message)
    : m_nCommandId(commandId), m_nChannelId(channelId), m_spMessage(std::move(message))
{
}

COrvelUserCommand::~COrvelUserCommand() = default;

bool COrvelUserCommand::AddUser(std::uint16_t userId, std::uint64_t node)
{
    try {
        // A node of 0 never overwrites a known one: after AddUser(7, 40), AddUser(7, 0) keeps 40
        // and AddUser(7, 52) stores 52, and both return false.
        const auto [it, added] = m_mapUsers.emplace(userId, node);
        if (!added && node != 0)
            it->second = node;
        return added;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommand::RemoveUser(std::uint16_t userId)
{
    // This map is keyed by node, so the student's entries are found by a scan over the values; one
    // student may have several.
    for (auto it = m_mapPendingNodes.begin(); it != m_mapPendingNodes.end();) {
        if (it->second == userId)
            it = m_mapPendingNodes.erase(it);
        else
            ++it;
    }
    // Ids are reused, so a message left here would go to the next student admitted under this id.
    m_mapUserMessages.erase(userId);
    return m_mapUsers.erase(userId) != 0;
}

bool COrvelUserCommand::SetUserMessage(std::uint16_t userId, std::shared_ptr<COrvelMessageBase> message)
{
    try {
        if (m_mapUsers.count(userId) == 0)
            return false;
        m_mapUserMessages[userId] = std::move(message);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<COrvelMessageBase> COrvelUserCommand::GetMessageFor(std::uint16_t userId) const
{
    const auto found = m_mapUserMessages.find(userId);
    // An entry holding a null message counts as none and falls back to the command's.
    return found != m_mapUserMessages.end() && found->second ? found->second : m_spMessage;
}

std::shared_ptr<COrvelMessageBase> COrvelUserCommand::GetUserMessage(std::uint16_t userId) const
{
    const auto found = m_mapUserMessages.find(userId);
    return found != m_mapUserMessages.end() ? found->second : nullptr;
}

bool COrvelUserCommand::HasUser(std::uint16_t userId) const
{
    return m_mapUsers.count(userId) != 0;
}

bool COrvelUserCommand::HasUserOnNode(std::uint16_t userId, std::uint64_t node) const
{
    const auto found = m_mapUsers.find(userId);
    return found != m_mapUsers.end() && (found->second == 0 || found->second == node);
}

bool COrvelUserCommand::GetUsers(std::vector<std::uint16_t>& users) const
{
    try {
        for (const auto& [user, node] : m_mapUsers)
            users.push_back(user);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommand::AddPendingNode(std::int64_t nodeId, std::uint16_t userId)
{
    try {
        // A node already pending keeps its first user, and the call returns false.
        return m_mapPendingNodes.emplace(nodeId, userId).second;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommand::GetPendingNodes(std::vector<std::int64_t>& nodes) const
{
    try {
        for (const auto& [node, user] : m_mapPendingNodes)
            nodes.push_back(node);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
