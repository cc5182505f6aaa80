// The bounds on the members that connect requests make. A request is a
// datagram: its source, and what it reports of its computer, are anybody's
// to forge, and a request that names a computer the classroom does not know
// saves a new member. So the bounds hold for the classroom as a whole, never
// per source or computer: at most kMaxMembers members, and of them at most
// kNewPerMinute new ones in any minute. A lab of a few hundred computers,
// each asking once as its students type the code, stays within both. Its
// calls come from the discovery queue's thread and, for the classroom, from
// the caller of StartClassroom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CMemberAdmission {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::size_t kMaxMembers = 1000;
    static constexpr std::size_t kNewPerMinute = 500;
    static constexpr std::int64_t kMinute = 60LL * 1000000000;

    enum Verdict {
        eAdmitted,
        eClassroomFull,  // the classroom has kMaxMembers members
        eTooManyNew,     // kNewPerMinute came in the last minute
    };

    CMemberAdmission();

    // Another classroom id forgets the new members of the last minute; the
    // same id keeps them, so stopping and starting the class again lets no
    // more in.
    void SetClassroom(const std::string& classroomId);
    // Whether one more member may come into a classroom that has `members`;
    // one admitted counts against the minute from now on.
    Verdict Admit(std::size_t members);

    // Tests move time on by hand; the steady clock otherwise.
    void SetClock(Clock clock);

private:
    std::string m_strClassroomId;
    // When the members of the last minute were admitted, oldest first.
    std::deque<std::int64_t> m_dequeAdmitted;
    Clock m_fnClock;
    std::mutex m_mutex;
};
