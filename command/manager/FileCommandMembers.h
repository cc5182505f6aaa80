// The members that the teacher's file sends and collections name, by member
// id, with the start message that named each. A command reaches a student
// by its session-layer id, which ends with the student's session; a member
// that comes back on a new session is named again from here, and gets its
// file (or is asked for it) after all. A member is let go when the teacher
// stops its transfer, when its transfer completed, and when the class ends.
//
// One mutex: the teacher's calls and the classroom queue's joins meet here.
#pragma once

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

    void Remember(int commandId, const std::vector<std::string>& members,
                  const std::shared_ptr<COrvelMessageBase>& message);
    void Forget(int commandId, const std::vector<std::string>& members);
    void ForgetAll();
    // The commands that name the member, each with the message that named it.
    Named NamedFor(const std::string& member) const;

private:
    mutable std::mutex m_mutex;
    std::map<int, std::map<std::string, std::shared_ptr<COrvelMessageBase>>> m_mapCommands;
};
