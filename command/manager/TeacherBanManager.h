// The timed ban list of the teacher controller: the address of a student
// the teacher dismissed with a ban stays out, whatever computers it holds,
// members of the classroom too, until the ban expires. Its calls come from
// the application's thread and the classroom queue's; the list has its own
// lock, never held while the repository or a classroom is asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class IOrvelClassroomManager;

class CTeacherBanManager {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    explicit CTeacherBanManager(const std::shared_ptr<IOrvelClassroomManager>& classroomManager);

    // Another classroom id empties the list; the same id keeps its bans.
    void SetClassroom(const std::string& classroomId);
    // Returns the expiry in force for the address (monotonic nanoseconds). A
    // ban in force is neither shortened nor lengthened.
    std::int64_t Ban(std::uint32_t address, std::uint32_t seconds);
    // `address` is the TCP peer address of the student's session connection.
    // An expired ban is removed and answers false. A ban in force sets
    // `secondsLeft`, when given, to the whole seconds it still runs, rounded
    // up.
    bool IsStudentBanned(std::uint32_t address, std::uint32_t* secondsLeft = nullptr);

    // Tests move time on by hand; the steady clock otherwise.
    void SetClock(Clock clock);

private:
    std::int64_t Now() const;
    // Removes the entry only when it still holds that expiry: a ban made
    // meanwhile stays.
    void RemoveIfUnchanged(std::uint32_t address, std::int64_t expiry);

    std::unordered_map<std::uint32_t, std::int64_t> m_mapBans;
    std::string m_strClassroomId;
    std::weak_ptr<IOrvelClassroomManager> m_wpClassroomManager;
    Clock m_fnClock;
    mutable std::mutex m_mutex;
};
