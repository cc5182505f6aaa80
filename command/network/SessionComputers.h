// The computers the teacher knows its students' sessions by, for the log.
// A session-layer id is drawn at random, so a line that names a student by it
// alone does not tell a teacher which seat it means: such lines also name the
// session's computer, as the other lines name a computer, name[address].
//
// The teacher tells of a session's computer when it takes the session's join
// (the name the join reports, the address its connection comes from), and the
// end of the session forgets it; an id no taken join told of has none. One
// mutex of its own, held for a look-up only: any thread may ask, a network
// thread too, without waiting for the classroom or the class connector. It
// holds at most one entry per id.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class CSessionComputers {
public:
    // The session that holds `userId` is the computer `name` at `address`
    // (network byte order).
    void Note(std::uint16_t userId, const std::wstring& name, std::uint32_t address);
    void Forget(std::uint16_t userId);
    void Clear();
    // " (name[address])" to follow the id in a line, the name escaped; empty
    // when no computer is known for the id.
    std::string Of(std::uint16_t userId) const;
    // The same text of a computer named `name` at `address`.
    static std::string Describe(const std::wstring& name, std::uint32_t address);

private:
    mutable std::mutex m_mutex;
    // The text Of gives, made once as the computer is told.
    std::unordered_map<std::uint16_t, std::string> m_mapComputers;
};

// A component's hold on the table, which its owner may set or take away
// while any thread reads it for a line.
class CSessionComputersLink {
public:
    void Set(std::shared_ptr<const CSessionComputers> computers);
    // As CSessionComputers::Of; empty while no table is set.
    std::string Of(std::uint16_t userId) const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const CSessionComputers> m_spComputers;
};
