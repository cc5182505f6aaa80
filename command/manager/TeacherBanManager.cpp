/*
 * Keeps timed bans by address for one classroom and answers whether an address is still kept out.
 * Ban stores an expiry, and IsStudentBanned compares it with the clock and removes an entry that
 * has run out. The list, the classroom id and the clock share one mutex, which is held only for
 * short stretches.
 */
#include "command/manager/TeacherBanManager.h"

#include <chrono>

#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "platform/log/OrvelLogger.h"

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CTeacherBanManager::CTeacherBanManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager)
    : m_wpClassroomManager(classroomManager), m_fnClock(SteadyNow)
{
}

void CTeacherBanManager::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnClock = clock ? std::move(clock) : Clock(SteadyNow);
}

std::int64_t CTeacherBanManager::Now() const
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The clock is copied and then called without the lock, so a clock function that comes
        // back to this object cannot deadlock.
        clock = m_fnClock;
    }
    return clock();
}

void CTeacherBanManager::SetClassroom(const std::string& classroomId)
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (classroomId == m_strClassroomId)
            return;
        m_strClassroomId = classroomId;
        m_mapBans.clear();
    }
    ORVEL_CATCH_ALL()
}

std::int64_t CTeacherBanManager::Ban(std::uint32_t address, std::uint32_t seconds)
{
    try {
        // Now() locks m_mutex itself, so it has to run before the lock below. The cast comes
        // before the multiplication because 5 seconds in nanoseconds already exceed 32 bits; the
        // largest `seconds` still fits in 64.
        const std::int64_t expiry = Now() + static_cast<std::int64_t>(seconds) * 1000000000;
        std::lock_guard<std::mutex> lock(m_mutex);
        // try_emplace keeps an entry already there, and with it its expiry.
        return m_mapBans.try_emplace(address, expiry).first->second;
    }
    ORVEL_CATCH_ALL(0)
}

void CTeacherBanManager::RemoveIfUnchanged(std::uint32_t address, std::int64_t expiry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_mapBans.find(address);
    if (found != m_mapBans.end() && found->second == expiry)
        m_mapBans.erase(found);
}

bool CTeacherBanManager::IsStudentBanned(std::uint32_t address, std::uint32_t* secondsLeft)
{
    try {
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            orvel::log::Write(orvel::log::Error, "CTeacherBanManager::IsStudentBanned - null spClassroomManager.");
            return false;
        }
        std::string classroomId;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            classroomId = m_strClassroomId;
        }
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        // The classroom is fetched only to see that it exists; without one the answer is false,
        // whatever the list holds.
        if (!classroomManager->GetClassroom(classroomId, classroom) || !classroom) {
            orvel::log::Write(orvel::log::Error, "CTeacherBanManager::IsStudentBanned - classroom is not started.");
            return false;
        }
        // A ban holds whatever the address holds, members among them: a
        // computer with the class code makes itself a member by its join.
        std::int64_t expiry = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_mapBans.find(address);
            if (found == m_mapBans.end())
                return false;
            expiry = found->second;
        }
        const std::int64_t now = Now();
        // A ban is over at the very instant of its expiry, so the remainder below is at least one
        // nanosecond and `secondsLeft` at least 1.
        if (now >= expiry) {
            RemoveIfUnchanged(address, expiry);
            return false;
        }
        if (secondsLeft) {
            // Adding one nanosecond less than a second rounds up: 1.2 s left gives 2, and exactly
            // 2 s stays 2.
            constexpr std::int64_t kSecond = 1000000000;
            *secondsLeft = static_cast<std::uint32_t>((expiry - now + kSecond - 1) / kSecond);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
