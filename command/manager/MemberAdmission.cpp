/*
 * Decides whether a join by the class code may make one more member, counting admissions over the
 * last minute and distinct machine ids per address over a day. Admit checks the bounds and counts
 * the newcomer, Made then ties the member's id to its address and admission time, and Dismissed
 * uses that record to close the address and free the place. Admit leaves its time in
 * m_nLastAdmitted for Made, so no other Admit may come between the two.
 */
#include "command/manager/MemberAdmission.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CMemberAdmission::CMemberAdmission()
    : m_fnClock(SteadyNow)
{
}

void CMemberAdmission::SetClassroom(const std::string& classroomId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (classroomId == m_strClassroomId)
        return;
    m_strClassroomId = classroomId;
    m_dequeAdmitted.clear();
    m_dequeOfAddresses.clear();
    m_mapOfAddress.clear();
}

void CMemberAdmission::StartLesson()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapMadeInLesson.clear();
    m_setClosed.clear();
}

CMemberAdmission::Verdict CMemberAdmission::Admit(std::size_t members, std::uint32_t address,
                                                  const std::string& machineId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each refusal returns before anything is counted, so a refused join uses up no place.
    if (m_setClosed.count(address) != 0)
        return eAddressClosed;
    if (!HasRoom(members))
        return eClassroomFull;
    const std::int64_t now = m_fnClock();
    Expire(now);
    const std::uint64_t machine = std::hash<std::string_view>{}(machineId);
    const auto ofAddress = m_mapOfAddress.find(address);
    const bool known = ofAddress != m_mapOfAddress.end() && ofAddress->second.count(machine) != 0;
    // A machine id already counted passes even at the bound: with 250 ids held, a known one goes
    // on to the next check and a new one is refused.
    if (!known && ofAddress != m_mapOfAddress.end() && ofAddress->second.size() >= kNewPerAddress)
        return eTooManyOfAddress;
    if (m_dequeAdmitted.size() >= kNewPerMinute)
        return eTooManyNew;
    m_dequeAdmitted.push_back(now);
    m_nLastAdmitted = now;
    // A known machine id takes a place in the minute but gets no second address entry; the older
    // entry's expiry would otherwise erase the id while the newer one still stood.
    if (!known) {
        m_dequeOfAddresses.push_back({now, address, machine});
        m_mapOfAddress[address].insert(machine);
    }
    return eAdmitted;
}

bool CMemberAdmission::Made(const std::string& memberId, std::uint32_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_setClosed.count(address) != 0) {
        // The teacher closed the address while its join was on its way.
        GiveBack(m_nLastAdmitted);
        return false;
    }
    m_mapMadeInLesson[memberId] = {address, m_nLastAdmitted};
    return true;
}

void CMemberAdmission::Dismissed(const std::string& memberId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto made = m_mapMadeInLesson.find(memberId);
    if (made == m_mapMadeInLesson.end())
        return;
    // Copied first, because erasing destroys the element that `made` points to.
    const MadeInLesson member = made->second;
    m_mapMadeInLesson.erase(made);
    m_setClosed.insert(member.address);
    GiveBack(member.when);
}

void CMemberAdmission::GiveBack(std::int64_t when)
{
    // Members admitted in one instant are alike: any one of them goes.
    Expire(m_fnClock());
    // A reverse iterator's base() lies one past its element, hence the std::next before the erase:
    // in {10, 20, 20} with `when` 20, the last entry goes.
    const auto admitted = std::find_if(m_dequeAdmitted.rbegin(), m_dequeAdmitted.rend(),
                                       [&](std::int64_t at) { return at == when; });
    if (admitted != m_dequeAdmitted.rend())
        m_dequeAdmitted.erase(std::next(admitted).base());
}

bool CMemberAdmission::IsClosed(std::uint32_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setClosed.count(address) != 0;
}

void CMemberAdmission::Expire(std::int64_t now)
{
    while (!m_dequeAdmitted.empty() && now - m_dequeAdmitted.front() >= kMinute)
        m_dequeAdmitted.pop_front();
    while (!m_dequeOfAddresses.empty() && now - m_dequeOfAddresses.front().when >= kAddressWindow) {
        const Admitted oldest = m_dequeOfAddresses.front();
        m_dequeOfAddresses.pop_front();
        const auto it = m_mapOfAddress.find(oldest.address);
        if (it == m_mapOfAddress.end())
            continue;
        it->second.erase(oldest.machine);
        // An address without machine ids is dropped, so the map does not grow with every address
        // ever seen.
        if (it->second.empty())
            m_mapOfAddress.erase(it);
    }
}

void CMemberAdmission::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}
