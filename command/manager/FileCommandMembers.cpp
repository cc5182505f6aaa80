#include "command/manager/FileCommandMembers.h"

void CFileCommandMembers::Remember(int commandId, const std::vector<std::string>& members,
                                   const std::shared_ptr<COrvelMessageBase>& message)
{
    std::lock_guard lock(m_mutex);
    auto& named = m_mapCommands[commandId];
    for (const auto& member : members)
        if (!member.empty())
            named[member] = message;
}

void CFileCommandMembers::Forget(int commandId, const std::vector<std::string>& members)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_mapCommands.find(commandId);
    if (found == m_mapCommands.end())
        return;
    for (const auto& member : members)
        found->second.erase(member);
    if (found->second.empty())
        m_mapCommands.erase(found);
}

void CFileCommandMembers::ForgetAll()
{
    std::lock_guard lock(m_mutex);
    m_mapCommands.clear();
}

CFileCommandMembers::Named CFileCommandMembers::NamedFor(const std::string& member) const
{
    std::lock_guard lock(m_mutex);
    Named named;
    for (const auto& [commandId, members] : m_mapCommands) {
        const auto found = members.find(member);
        if (found != members.end())
            named.emplace_back(commandId, found->second);
    }
    return named;
}
