// Where the absent members were heard from lately. An announce is a
// datagram: its source is anybody's, and a member's machine id is no secret
// (the teacher's invitations carry it to the member's address, where every
// computer behind it hears them). So an announce moves no member's saved
// address, which moves only at the member's join, and asks for no save. It
// adds its source to the few addresses the member is invited at beside the
// saved one, for a few discovery cycles: a member whose computer moved is
// invited where it announces from, joins from there, and its saved address
// follows at that join.
//
// A member keeps at most kPerMember such addresses, each invited once a
// cycle. An address keeps its place while it is heard from within the last
// kKeptCycles cycles; a new one takes a place only when one is free, or held
// by an address not heard from for that long. So however many sources forge
// a member's announces, an address the member announces from every cycle is
// never pushed out, and the forged sources get at most kPerMember
// invitations a member a cycle, as many as the member's own would.
//
// Its calls come from the discovery queue's thread, the discovery engine's
// timer and the class's start and stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class IOrvelEntityUser;

class CAnnouncedAddresses {
public:
    static constexpr std::size_t kPerMember = 4;
    // A student announces every 2 s, a cycle's length: one announce lost, or
    // late by a cycle, costs the member its place in no cycle.
    static constexpr std::uint64_t kKeptCycles = 3;

    struct Invitation {
        std::shared_ptr<IOrvelEntityUser> spMember;
        std::uint32_t nAddress = 0;  // network order
    };

    // An announce naming `member` came from `address` (network order).
    void Note(const std::shared_ptr<IOrvelEntityUser>& member, std::uint32_t address);
    // A discovery cycle begins: each member with the addresses it was heard
    // from in the last kKeptCycles cycles, each address once.
    std::vector<Invitation> Cycle();
    // Forgets every member: a class starts or stops.
    void Clear();
    // The addresses kept, of every member.
    std::size_t KeptAddresses();

private:
    struct Heard {
        std::uint32_t nAddress = 0;
        std::uint64_t nCycle = 0;  // the cycle it was last heard in
    };
    struct Member {
        std::weak_ptr<IOrvelEntityUser> wpUser;
        std::vector<Heard> vecHeard;
    };

    std::mutex m_mutex;
    std::uint64_t m_nCycle = 0;
    std::unordered_map<const IOrvelEntityUser*, Member> m_mapMembers;
};
