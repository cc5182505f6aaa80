/*
 * Records join requests by source address and machine id, and decides whether an invitation goes
 * out at once. Note asks the recent record, the invited record and the budget in that order, while
 * Holds answers from the recent record alone.
 */
#include "command/manager/PendingAdmissions.h"

#include <chrono>
#include <utility>

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CPendingAdmissions::CPendingAdmissions()
    : m_fnClock(SteadyNow)
{
}

CPendingAdmissions::Invitation CPendingAdmissions::Note(std::uint32_t address, const std::string& machineId)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = m_fnClock();
    // Noted before either early return, so that Holds finds a copied or withheld request too.
    const bool again = m_recent.Note(address, machineId, now);
    if (m_invited.Has(address, machineId, now))
        return Invitation::eCopy;
    if (!m_budget.Take(address, again ? CInvitationBudget::Asker::eAgain : CInvitationBudget::Asker::eNew, now))
        return Invitation::eWithheld;
    // Noted only once the budget has granted it: a withheld request must not pass for a copy when
    // the student asks again.
    m_invited.Note(address, machineId, now);
    return Invitation::eNow;
}

bool CPendingAdmissions::Holds(std::uint32_t address, const std::string& machineId)
{
    std::lock_guard lock(m_mutex);
    return m_recent.Has(address, machineId, m_fnClock());
}

void CPendingAdmissions::Age()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = m_fnClock();
    m_recent.Age(now);
    m_invited.Age(now);
}

std::size_t CPendingAdmissions::RecentBytes()
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = m_fnClock();
    // Ageing first keeps expired fields out of the sum.
    m_recent.Age(now);
    m_invited.Age(now);
    return m_recent.HeldBytes() + m_invited.HeldBytes();
}

void CPendingAdmissions::Clear()
{
    std::lock_guard lock(m_mutex);
    m_recent.Clear();
    m_invited.Clear();
}

void CPendingAdmissions::SetClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
    // Its windows were timed by the clock before.
    m_recent.Clear();
    m_invited.Clear();
}
