#include "command/manager/AnnouncedAddresses.h"

#include <algorithm>

#include "command/repository/IOrvelEntityUser.h"

void CAnnouncedAddresses::Note(const std::shared_ptr<IOrvelEntityUser>& member, std::uint32_t address)
{
    if (!member || address == 0)
        return;
    std::lock_guard lock(m_mutex);
    auto& entry = m_mapMembers[member.get()];
    // A member gone from the classroom may leave its object's place to
    // another: what was kept for it is not the new one's.
    if (entry.wpUser.lock() != member)
        entry = Member{member, {}};
    auto& heard = entry.vecHeard;
    const auto known =
        std::find_if(heard.begin(), heard.end(), [&](const Heard& h) { return h.nAddress == address; });
    if (known != heard.end()) {
        known->nCycle = m_nCycle;
        return;
    }
    if (heard.size() < kPerMember) {
        heard.push_back({address, m_nCycle});
        return;
    }
    // Full: only a place whose address has had its last invitation is
    // taken, never one heard from lately.
    const auto oldest =
        std::min_element(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) { return a.nCycle < b.nCycle; });
    if (m_nCycle - oldest->nCycle >= kKeptCycles)
        *oldest = {address, m_nCycle};
}

std::vector<CAnnouncedAddresses::Invitation> CAnnouncedAddresses::Cycle()
{
    std::lock_guard lock(m_mutex);
    ++m_nCycle;
    std::vector<Invitation> invitations;
    for (auto it = m_mapMembers.begin(); it != m_mapMembers.end();) {
        auto& heard = it->second.vecHeard;
        std::erase_if(heard, [&](const Heard& h) { return m_nCycle - h.nCycle > kKeptCycles; });
        auto user = it->second.wpUser.lock();
        if (!user || heard.empty()) {
            it = m_mapMembers.erase(it);
            continue;
        }
        for (const auto& h : heard)
            invitations.push_back({user, h.nAddress});
        ++it;
    }
    return invitations;
}

void CAnnouncedAddresses::Clear()
{
    std::lock_guard lock(m_mutex);
    m_mapMembers.clear();
}

std::size_t CAnnouncedAddresses::KeptAddresses()
{
    std::lock_guard lock(m_mutex);
    std::size_t kept = 0;
    for (const auto& [member, entry] : m_mapMembers)
        kept += entry.vecHeard.size();
    return kept;
}
