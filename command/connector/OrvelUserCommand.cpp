#include "command/connector/OrvelUserCommand.h"

#include "command/messages/OrvelMessageBase.h"
#include "platform/log/OrvelLogger.h"

COrvelUserCommand::COrvelUserCommand(int commandId, std::uint16_t channelId, std::shared_ptr<COrvelMessageBase> message)
    : m_nCommandId(commandId), m_nChannelId(channelId), m_spMessage(std::move(message))
{
}

COrvelUserCommand::~COrvelUserCommand() = default;

bool COrvelUserCommand::AddUser(std::uint16_t userId)
{
    try {
        return m_setUsers.insert(userId).second;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommand::RemoveUser(std::uint16_t userId)
{
    return m_setUsers.erase(userId) != 0;
}

bool COrvelUserCommand::HasUser(std::uint16_t userId) const
{
    return m_setUsers.count(userId) != 0;
}

bool COrvelUserCommand::GetUsers(std::vector<std::uint16_t>& users) const
{
    try {
        users.insert(users.end(), m_setUsers.begin(), m_setUsers.end());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommand::AddPendingNode(std::int64_t nodeId)
{
    try {
        return m_setPendingNodes.insert(nodeId).second;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommand::GetPendingNodes(std::vector<std::int64_t>& nodes) const
{
    try {
        nodes.insert(nodes.end(), m_setPendingNodes.begin(), m_setPendingNodes.end());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
