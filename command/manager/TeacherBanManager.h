// The timed ban list of the teacher controller: dismissed students that are
// not members of the classroom stay out, by their address, until their ban
// expires. Its calls come from the application's thread and the classroom
// queue's; the list has its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class IOrvelClassroomManager;

class CTeacherBanManager {
public:
    explicit CTeacherBanManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager);

    // Another classroom id empties the list; the same id keeps its bans.
    void SetClassroom(const std::string& classroomId);
    // Returns the expiry in force for the address (monotonic nanoseconds).
    std::int64_t Ban(std::uint32_t address, std::uint32_t seconds);
    bool IsStudentBanned(std::uint32_t address);

private:
    std::unordered_map<std::uint32_t, std::int64_t> m_mapBans;
    std::string m_strClassroomId;
    std::weak_ptr<IOrvelClassroomManager> m_wpClassroomManager;
    std::mutex m_mutex;
};
