/*
 * Maps a member's 16-bit id to its session number under one mutex, with 0 meaning no session both
 * when noted and when looked up.
 */
#include "command/manager/MemberSessions.h"

void CMemberSessions::Note(std::uint16_t id, std::uint64_t session)
{
    std::lock_guard lock(m_mutex);
    if (session == 0)
        m_mapSessions.erase(id);
    else
        m_mapSessions[id] = session;
}

void CMemberSessions::Forget(std::uint16_t id)
{
    std::lock_guard lock(m_mutex);
    m_mapSessions.erase(id);
}

void CMemberSessions::ForgetAll()
{
    std::lock_guard lock(m_mutex);
    m_mapSessions.clear();
}

std::uint64_t CMemberSessions::SessionOf(std::uint16_t id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_mapSessions.find(id);
    return found == m_mapSessions.end() ? 0 : found->second;
}

std::vector<std::uint64_t> CMemberSessions::SessionsOf(const std::vector<std::uint16_t>& ids) const
{
    // One lock spans the whole list, so the answers are a single snapshot; an unknown id yields 0,
    // which keeps each answer at its id's position.
    std::lock_guard lock(m_mutex);
    std::vector<std::uint64_t> sessions;
    sessions.reserve(ids.size());
    for (const auto id : ids) {
        const auto found = m_mapSessions.find(id);
        sessions.push_back(found == m_mapSessions.end() ? 0 : found->second);
    }
    return sessions;
}
