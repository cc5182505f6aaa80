// The bounds on the members that joins by the class code make. Such a join
// comes from a computer that asked by the code (see CPendingAdmissions), on
// a session connection whose address cannot be forged from off its path. The
// bounds hold for the classroom as a whole: at most kMaxMembers members, and
// of them at most kNewPerMinute new ones in any minute; and for one computer
// (one session address): at most kNewPerComputer new members within
// kComputerWindow, so that a re-installed computer may come back as a second
// member, but a script on one computer cannot make hundreds. A lab of a few
// hundred computers, each joining once as its students type the code, stays
// within all of them. Its calls come from the classroom queue's thread and,
// for the classroom, from the caller of StartClassroom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

class CMemberAdmission {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::size_t kMaxMembers = 1000;
    static constexpr std::size_t kNewPerMinute = 500;
    static constexpr std::size_t kNewPerComputer = 3;
    static constexpr std::int64_t kMinute = 60LL * 1000000000;
    static constexpr std::int64_t kComputerWindow = 24 * 60 * kMinute;

    enum Verdict {
        eAdmitted,
        eClassroomFull,      // the classroom has kMaxMembers members
        eTooManyNew,         // kNewPerMinute came in the last minute
        eTooManyOfComputer,  // kNewPerComputer came from its address within kComputerWindow
    };

    CMemberAdmission();

    // Another classroom id forgets the new members counted so far; the same
    // id keeps them, so stopping and starting the class again lets no more
    // in.
    void SetClassroom(const std::string& classroomId);
    // Whether one more member, from the computer at `address`, may come into
    // a classroom that has `members`; one admitted counts from now on.
    Verdict Admit(std::size_t members, std::uint32_t address);
    // Whether a classroom that has `members` has room for one more.
    static bool HasRoom(std::size_t members) { return members < kMaxMembers; }

    // Tests move time on by hand; the steady clock otherwise.
    void SetClock(Clock clock);

private:
    std::string m_strClassroomId;
    // When the members of the last minute were admitted, oldest first.
    std::deque<std::int64_t> m_dequeAdmitted;
    // When and from where the members of the computers' window were
    // admitted, oldest first, and how many of them each address made.
    std::deque<std::pair<std::int64_t, std::uint32_t>> m_dequeOfComputers;
    std::unordered_map<std::uint32_t, std::size_t> m_mapOfComputer;
    Clock m_fnClock;
    std::mutex m_mutex;
};
