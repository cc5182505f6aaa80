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
}

CMemberAdmission::Verdict CMemberAdmission::Admit(std::size_t members)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (members >= kMaxMembers)
        return eClassroomFull;
    const std::int64_t now = m_fnClock();
    while (!m_dequeAdmitted.empty() && now - m_dequeAdmitted.front() >= kMinute)
        m_dequeAdmitted.pop_front();
    if (m_dequeAdmitted.size() >= kNewPerMinute)
        return eTooManyNew;
    m_dequeAdmitted.push_back(now);
    return eAdmitted;
}

void CMemberAdmission::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}
