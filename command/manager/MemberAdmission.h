// The bounds on the members that joins by the class code make. Such a join
// comes from a computer that asked by the code (see CPendingAdmissions), on
// a session connection whose address cannot be forged from off its path. The
// bounds hold for the classroom as a whole: at most kMaxMembers members, and
// of them at most kNewPerMinute new ones in any minute; and for one session
// address: at most kNewPerAddress machine ids made members within
// kAddressWindow. Many computers can share one address (the seats of a
// terminal server, a lab behind a NAT), each with its own machine id, so the
// bound of an address is one a large multi-seat host stays within; a machine
// id the address made a member before counts once, so the same seats joining
// again in the next lesson, after the teacher dismissed them, are no new
// ones. A lab of a few hundred computers, each joining as its students type
// the code, stays within all of them.
//
// Within the bounds a computer with the code can still make members from
// every address it has (aliases cost nothing), with ever-new machine ids.
// So each lesson (from one start of the class to the next) remembers which
// address made each member it made: once the teacher dismisses a member its
// address made in this lesson, that address makes no member by the code for
// the rest of the lesson, and the dismissed member no longer counts among
// the new ones of the last minute, so that others come in at once. Members
// the classroom has keep joining from it. Its calls come from the
// classroom queue's thread, from the caller of StartClassroom and from the
// teacher's dismissals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

class CMemberAdmission {
public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::size_t kMaxMembers = 1000;
    static constexpr std::size_t kNewPerMinute = 500;
    static constexpr std::size_t kNewPerAddress = 250;
    static constexpr std::int64_t kMinute = 60LL * 1000000000;
    static constexpr std::int64_t kAddressWindow = 24 * 60 * kMinute;

    enum Verdict {
        eAdmitted,
        eClassroomFull,     // the classroom has kMaxMembers members
        eTooManyNew,        // kNewPerMinute came in the last minute
        eTooManyOfAddress,  // kNewPerAddress machine ids came from its address within kAddressWindow
        eAddressClosed,     // the teacher dismissed a member its address made in this lesson
    };

    CMemberAdmission();

    // Another classroom id forgets the new members counted so far; the same
    // id keeps them, so stopping and starting the class again lets no more
    // in.
    void SetClassroom(const std::string& classroomId);
    // A start of the class: every address is open to the code again.
    void StartLesson();
    // Whether one more member, `machineId` from `address`, may come into a
    // classroom that has `members`; one admitted counts from now on.
    Verdict Admit(std::size_t members, std::uint32_t address, const std::string& machineId);
    // Whether a classroom that has `members` has room for one more.
    static bool HasRoom(std::size_t members) { return members < kMaxMembers; }
    // The member Admit admitted last is being made, under the classroom's
    // id `memberId` for it, from `address`: true, before it is added to the
    // classroom. False when the teacher closed the address since Admit: no
    // member is made, and its place among the last minute's new members is
    // given back.
    bool Made(const std::string& memberId, std::uint32_t address);
    // The teacher dismissed the member `memberId`: when an address made it
    // by the code in this lesson, that address is closed to the code until
    // the next lesson, and the member's place among the last minute's new
    // members is given back.
    void Dismissed(const std::string& memberId);
    // Whether the teacher closed `address` to the code in this lesson.
    bool IsClosed(std::uint32_t address);

    // Tests move time on by hand; the steady clock otherwise.
    void SetClock(Clock clock);

private:
    struct Admitted {
        std::int64_t when;
        std::uint32_t address;
        std::uint64_t machine;  // a hash of the machine id
    };

    // A member made in this lesson: the address that made it, and when.
    struct MadeInLesson {
        std::uint32_t address;
        std::int64_t when;
    };

    // With m_mutex held.
    void Expire(std::int64_t now);
    // A place among the last minute's new members, admitted at `when`, is
    // free again. With m_mutex held.
    void GiveBack(std::int64_t when);

    std::string m_strClassroomId;
    // When the members of the last minute were admitted, oldest first.
    std::deque<std::int64_t> m_dequeAdmitted;
    // The machine ids each address made members within the window, and
    // when, oldest first. A machine id admitted again is counted from its
    // first admission.
    std::deque<Admitted> m_dequeOfAddresses;
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint64_t>> m_mapOfAddress;
    // The members made in this lesson, by their id in the classroom; the
    // dismissal of one takes it out. They are members of the classroom (or
    // were, till another way took them out), so no more than the bounds
    // above let in.
    std::unordered_map<std::string, MadeInLesson> m_mapMadeInLesson;
    // When Admit admitted the last member.
    std::int64_t m_nLastAdmitted = 0;
    // The addresses the teacher closed to the code in this lesson.
    std::unordered_set<std::uint32_t> m_setClosed;
    Clock m_fnClock;
    std::mutex m_mutex;
};
