#include "command/manager/MemberAdmission.h"

#include <chrono>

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
    m_dequeOfComputers.clear();
    m_mapOfComputer.clear();
}

CMemberAdmission::Verdict CMemberAdmission::Admit(std::size_t members, std::uint32_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!HasRoom(members))
        return eClassroomFull;
    const std::int64_t now = m_fnClock();
    while (!m_dequeAdmitted.empty() && now - m_dequeAdmitted.front() >= kMinute)
        m_dequeAdmitted.pop_front();
    while (!m_dequeOfComputers.empty() && now - m_dequeOfComputers.front().first >= kComputerWindow) {
        const auto it = m_mapOfComputer.find(m_dequeOfComputers.front().second);
        if (it != m_mapOfComputer.end() && --it->second == 0)
            m_mapOfComputer.erase(it);
        m_dequeOfComputers.pop_front();
    }
    const auto ofComputer = m_mapOfComputer.find(address);
    if (ofComputer != m_mapOfComputer.end() && ofComputer->second >= kNewPerComputer)
        return eTooManyOfComputer;
    if (m_dequeAdmitted.size() >= kNewPerMinute)
        return eTooManyNew;
    m_dequeAdmitted.push_back(now);
    m_dequeOfComputers.emplace_back(now, address);
    ++m_mapOfComputer[address];
    return eAdmitted;
}

void CMemberAdmission::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}
