#include "command/manager/InvitationBudget.h"

#include <algorithm>

bool CInvitationBudget::Take(std::uint32_t address, std::int64_t now)
{
    Forget(now);
    const std::int64_t next = std::max(m_nNext, now);
    if (next - now > (kBurst - 1) * kInterval)
        return false;
    const auto known = m_mapAddressNext.find(address);
    const std::int64_t addressNext = known == m_mapAddressNext.end() ? now : std::max(known->second, now);
    if (addressNext - now > (kAddressBurst - 1) * kAddressInterval)
        return false;
    m_nNext = next + kInterval;
    const std::int64_t set = addressNext + kAddressInterval;
    m_mapAddressNext[address] = set;
    m_queueSet.emplace_back(address, set);
    return true;
}

std::size_t CInvitationBudget::KeptAddresses(std::int64_t now)
{
    Forget(now);
    return m_mapAddressNext.size();
}

void CInvitationBudget::Forget(std::int64_t now)
{
    // The times are not in the order the invitations went, but each lies at
    // most kAddressBurst intervals after its invitation: one that waits
    // behind a later time is forgotten that much late at most.
    while (!m_queueSet.empty() && m_queueSet.front().second <= now) {
        const auto [address, set] = m_queueSet.front();
        m_queueSet.pop_front();
        const auto known = m_mapAddressNext.find(address);
        if (known != m_mapAddressNext.end() && known->second == set)
            m_mapAddressNext.erase(known);
    }
}
