// The members that the teacher's file sends and collections name, by member
// id, with the start message that named each and the session-layer id it was
// last named on. A command reaches a student by its session-layer id, which
// ends with the student's session; a member that comes back on a new session
// is named again from here, and gets its file (or is asked for it) after all.
// A member is let go when the teacher stops its transfer (whether it is there
// or away), when its transfer completed, and when the class ends.
//
// One mutex: the teacher's calls, the engines' progress and the classroom
// queue's joins meet here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class COrvelMessageBase;

class CFileCommandMembers {
public:
    using Named = std::vector<std::pair<int, std::shared_ptr<COrvelMessageBase>>>;
    // A member id and the session-layer id the command names it on.
    using Members = std::vector<std::pair<std::string, std::uint16_t>>;

    void Remember(int commandId, const Members& members, const std::shared_ptr<COrvelMessageBase>& message);
    // The member's file commands name it on a new session.
    void NamedOn(const std::string& member, std::uint16_t session);
    // The teacher's stop for `sessions`: the members named on one of them,
    // there or away, and the `members` that are on them now.
    void Forget(int commandId, const std::vector<std::string>& members, const std::vector<std::uint16_t>& sessions);
    // The transfer to or from `session` completed: the member named on it
    // last is let go.
    void ForgetCompleted(int commandId, std::uint16_t session);
    void ForgetAll();
    // The commands that name the member, each with the message that named it.
    Named NamedFor(const std::string& member) const;

private:
    struct Entry {
        std::shared_ptr<COrvelMessageBase> spMessage;
        std::uint16_t nSession = 0;
        std::uint64_t nNaming = 0;  // when it was named last, in naming order
    };
    using Entries = std::map<std::string, Entry>;
    static void EraseIfEmpty(std::map<int, Entries>& commands, std::map<int, Entries>::iterator command);

    mutable std::mutex m_mutex;
    std::map<int, Entries> m_mapCommands;
    std::uint64_t m_nNamings = 0;
};
