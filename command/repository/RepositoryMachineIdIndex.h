// The users of a classroom by the machine id their computers report, kept in
// step with the classroom's users and with every change of their ids. A
// student computer is found by what it reports with one look-up instead of
// asking every member, so that a datagram from a computer the classroom does
// not know costs as little in a classroom of a thousand members as in one of
// ten. The records of this repository tell the index when their machine id
// changes; a record made elsewhere cannot, and is asked at every look-up.
//
// Locks: the classroom's lock, then the index's, then a record's own. A
// record tells the index of a change after letting its own lock go.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class IOrvelEntityInfo;
class IOrvelEntityUser;

class CRepositoryMachineIdIndex : public std::enable_shared_from_this<CRepositoryMachineIdIndex> {
public:
    using Users = std::list<std::shared_ptr<IOrvelEntityUser>>;

    CRepositoryMachineIdIndex() = default;
    CRepositoryMachineIdIndex(const CRepositoryMachineIdIndex&) = delete;
    CRepositoryMachineIdIndex& operator=(const CRepositoryMachineIdIndex&) = delete;

    // `key` is the id the classroom holds the user by. A user without an
    // information face is not indexed: it reports no computer.
    void Add(const std::string& key, const std::shared_ptr<IOrvelEntityUser>& user);
    void Remove(const std::shared_ptr<IOrvelEntityUser>& user);
    // Forgets every user; the records are no longer followed.
    void Clear();
    // Appends, in ascending order of key, the users whose machine id is
    // `machineId`; the empty id gives the users without one.
    void Find(const std::string& machineId, Users& users) const;
    // From a record of this index, after its machine id changed: it is
    // filed under the id it holds now.
    void Changed(const IOrvelEntityInfo& info);

private:
    using ByKey = std::map<std::string, std::shared_ptr<IOrvelEntityUser>>;
    struct Filed {
        std::string strKey;
        std::string strMachineId;
    };
    // With m_mutex held.
    void Unfile(const IOrvelEntityInfo* info);

    mutable std::mutex m_mutex;
    // The followed records and where each is filed.
    std::unordered_map<const IOrvelEntityInfo*, Filed> m_mapFiled;
    std::unordered_map<std::string, ByKey> m_mapByMachineId;
    // Records that cannot tell of a change, by key.
    ByKey m_mapUnfollowed;
};
