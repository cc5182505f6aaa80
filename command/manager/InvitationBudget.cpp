#include "command/manager/InvitationBudget.h"

#include <algorithm>

namespace {

bool HasRoom(std::int64_t next, std::int64_t now, std::int64_t burst, std::int64_t interval)
{
    return std::max(next, now) - now <= (burst - 1) * interval;
}

std::int64_t After(std::int64_t next, std::int64_t now, std::int64_t interval)
{
    return std::max(next, now) + interval;
}

}  // namespace

bool CInvitationBudget::Take(std::uint32_t address, Asker asker, std::int64_t now)
{
    Forget(now);
    const bool fresh = asker == Asker::eNew;
    if (!HasRoom(m_all.nAll, now, kBurst, kInterval) || (fresh && !HasRoom(m_all.nNew, now, kNewBurst, kNewInterval)))
        return false;
    const auto known = m_mapAddress.find(address);
    Schedule at = known == m_mapAddress.end() ? Schedule{} : known->second;
    if (!HasRoom(at.nAll, now, kAddressBurst, kAddressInterval) ||
        (fresh && !HasRoom(at.nNew, now, kAddressNewBurst, kAddressNewInterval)))
        return false;
    m_all.nAll = After(m_all.nAll, now, kInterval);
    at.nAll = After(at.nAll, now, kAddressInterval);
    if (fresh) {
        m_all.nNew = After(m_all.nNew, now, kNewInterval);
        at.nNew = After(at.nNew, now, kAddressNewInterval);
    }
    m_mapAddress[address] = at;
    m_queueSet.emplace_back(address, at.Until());
    return true;
}

std::size_t CInvitationBudget::KeptAddresses(std::int64_t now)
{
    Forget(now);
    return m_mapAddress.size();
}

void CInvitationBudget::Forget(std::int64_t now)
{
    // The times are not in the order the invitations went, but each lies at
    // most a burst of its intervals (two seconds) after its invitation: one
    // that waits behind a later time is forgotten that much late at most. An
    // address's times only move on, so the entry of its last invitation
    // tells when it is whole again.
    while (!m_queueSet.empty() && m_queueSet.front().second <= now) {
        const auto address = m_queueSet.front().first;
        m_queueSet.pop_front();
        const auto known = m_mapAddress.find(address);
        if (known != m_mapAddress.end() && known->second.Until() <= now)
            m_mapAddress.erase(known);
    }
}
