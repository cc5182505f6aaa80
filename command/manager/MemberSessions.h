// The session on which each member's session-layer id joined (the number the
// class connector gave it), from the join the controller took until that
// member's leave or take-over. The session layer gives an id to the next
// session as soon as one ends, while the member's leave may still wait in
// the classroom queue: the teacher names the member's id together with its
// session, and the class connector sends nothing to another session that
// holds the id meanwhile.
//
// One mutex: the classroom queue's joins and leaves and the teacher's calls
// meet here.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class CMemberSessions {
public:
    // A session of 0 forgets the id.
    void Note(std::uint16_t id, std::uint64_t session);
    void Forget(std::uint16_t id);
    void ForgetAll();
    // 0 where no join told it.
    std::uint64_t SessionOf(std::uint16_t id) const;
    // SessionOf for each id, in order.
    std::vector<std::uint64_t> SessionsOf(const std::vector<std::uint16_t>& ids) const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint16_t, std::uint64_t> m_mapSessions;
};
