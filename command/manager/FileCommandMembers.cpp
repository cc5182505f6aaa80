/*
 * Maps each command id to the members it names, and each member to its start message, its session
 * and a naming number. Remember and NamedOn draw that number from one growing counter, which lets
 * ForgetCompleted tell the latest holder of a reused session. Every public method holds the mutex
 * throughout, and the methods that can empty a command drop its entry.
 */
#include "command/manager/FileCommandMembers.h"

#include <algorithm>

void CFileCommandMembers::Remember(int commandId, const Members& members,
                                   const std::shared_ptr<COrvelMessageBase>& message)
{
    std::lock_guard lock(m_mutex);
    // This creates the entry even if every member id turns out empty; EraseIfEmpty below removes
    // it again.
    auto& named = m_mapCommands[commandId];
    for (const auto& [member, session] : members)
        if (!member.empty())
            named[member] = Entry{message, session, ++m_nNamings};
    EraseIfEmpty(m_mapCommands, m_mapCommands.find(commandId));
}

// Only session and naming number change; the start message stays, so NamedFor still returns it.
void CFileCommandMembers::NamedOn(const std::string& member, std::uint16_t session)
{
    std::lock_guard lock(m_mutex);
    for (auto& [commandId, entries] : m_mapCommands) {
        const auto found = entries.find(member);
        if (found != entries.end()) {
            found->second.nSession = session;
            found->second.nNaming = ++m_nNamings;
        }
    }
}

void CFileCommandMembers::Forget(int commandId, const std::vector<std::string>& members,
                                 const std::vector<std::uint16_t>& sessions)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_mapCommands.find(commandId);
    if (found == m_mapCommands.end())
        return;
    auto& entries = found->second;
    for (auto it = entries.begin(); it != entries.end();) {
        // Either match suffices: the session finds a member that is away, the id one whose
        // recorded session differs.
        const bool named = std::find(members.begin(), members.end(), it->first) != members.end() ||
                           std::find(sessions.begin(), sessions.end(), it->second.nSession) != sessions.end();
        it = named ? entries.erase(it) : std::next(it);
    }
    EraseIfEmpty(m_mapCommands, found);
}

// If A was named on session 7 as number 1 and B on 7 as number 4, completion on 7 erases B and
// keeps A.
void CFileCommandMembers::ForgetCompleted(int commandId, std::uint16_t session)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_mapCommands.find(commandId);
    if (found == m_mapCommands.end())
        return;
    // An id goes from one session to the next: of the members named on it,
    // the one named last is the one its transfer was for.
    auto& entries = found->second;
    auto last = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->second.nSession == session && (last == entries.end() || it->second.nNaming > last->second.nNaming))
            last = it;
    if (last != entries.end())
        entries.erase(last);
    EraseIfEmpty(m_mapCommands, found);
}

void CFileCommandMembers::ForgetAll()
{
    std::lock_guard lock(m_mutex);
    m_mapCommands.clear();
}

// Returns copies in command id order, so the caller can use the messages after the lock is
// released.
CFileCommandMembers::Named CFileCommandMembers::NamedFor(const std::string& member) const
{
    std::lock_guard lock(m_mutex);
    Named named;
    for (const auto& [commandId, entries] : m_mapCommands) {
        const auto found = entries.find(member);
        if (found != entries.end())
            named.emplace_back(commandId, found->second.spMessage);
    }
    return named;
}

// Accepts the end iterator. Callers hold the mutex, and must not use the iterator afterwards.
void CFileCommandMembers::EraseIfEmpty(std::map<int, Entries>& commands, std::map<int, Entries>::iterator command)
{
    if (command != commands.end() && command->second.empty())
        commands.erase(command);
}
