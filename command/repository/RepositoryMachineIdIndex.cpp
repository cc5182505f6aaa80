/*
 * Files each user under the machine id it reports and remembers, by the record's address, the key
 * and id it was filed under. A changed record is thus moved between buckets without a search
 * through the others. Records that cannot tell of a change sit in a separate map, and a look-up
 * merges them with the matching bucket. One mutex guards all three maps.
 */
#include "command/repository/RepositoryMachineIdIndex.h"

#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"
#include "command/repository/OrvelEntityInfoImpl.h"

void CRepositoryMachineIdIndex::Add(const std::string& key, const std::shared_ptr<IOrvelEntityUser>& user)
{
    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    if (!info)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto* record = dynamic_cast<COrvelEntityInfoImpl*>(info.get());
    if (!record) {
        m_mapUnfollowed[key] = user;
        return;
    }
    // A record added again leaves its old place first; otherwise its entry under a former key or
    // id would stay findable.
    Unfile(info.get());
    // Followed before its id is read: a change after the read is told.
    record->FollowMachineId(shared_from_this());
    std::string machineId = info->GetMachineId();
    m_mapByMachineId[machineId][key] = user;
    m_mapFiled[info.get()] = Filed{key, std::move(machineId)};
}

void CRepositoryMachineIdIndex::Remove(const std::shared_ptr<IOrvelEntityUser>& user)
{
    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    if (!info)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto* record = dynamic_cast<COrvelEntityInfoImpl*>(info.get())) {
        record->UnfollowMachineId(this);
        Unfile(info.get());
        return;
    }
    // Nothing notes the key of such a record, so it is searched for by pointer.
    for (auto it = m_mapUnfollowed.begin(); it != m_mapUnfollowed.end();)
        it = it->second == user ? m_mapUnfollowed.erase(it) : std::next(it);
}

void CRepositoryMachineIdIndex::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The records are reached through the buckets, so they are unfollowed before the maps are
    // emptied.
    for (const auto& [machineId, users] : m_mapByMachineId)
        for (const auto& [key, user] : users)
            if (auto* record = dynamic_cast<COrvelEntityInfoImpl*>(user.get()))
                record->UnfollowMachineId(this);
    m_mapFiled.clear();
    m_mapByMachineId.clear();
    m_mapUnfollowed.clear();
}

void CRepositoryMachineIdIndex::Find(const std::string& machineId, Users& users) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy of the bucket, so the moves at the end leave the index's own pointers intact. Being a
    // map, it also puts users from both sources in key order; for a key in both, the filed user
    // stays.
    ByKey found;
    const auto filed = m_mapByMachineId.find(machineId);
    if (filed != m_mapByMachineId.end())
        found = filed->second;
    for (const auto& [key, user] : m_mapUnfollowed) {
        const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        if (info && info->GetMachineId() == machineId)
            found.emplace(key, user);
    }
    for (auto& [key, user] : found)
        users.push_back(std::move(user));
}

void CRepositoryMachineIdIndex::Changed(const IOrvelEntityInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto filed = m_mapFiled.find(&info);
    // Removed meanwhile.
    if (filed == m_mapFiled.end())
        return;
    // Read under the index's lock: of changes told in any order, the last
    // one told files the record under its newest id.
    std::string machineId = info.GetMachineId();
    // With quick changes A to B to C, the first call may already read C and file the record there;
    // the second then ends here.
    if (machineId == filed->second.strMachineId)
        return;
    const auto from = m_mapByMachineId.find(filed->second.strMachineId);
    // Taken out before the bucket may be erased; the node keeps the user held on its way to the
    // new bucket.
    auto node = from->second.extract(filed->second.strKey);
    if (from->second.empty())
        m_mapByMachineId.erase(from);
    m_mapByMachineId[machineId].insert(std::move(node));
    filed->second.strMachineId = std::move(machineId);
}

void CRepositoryMachineIdIndex::Unfile(const IOrvelEntityInfo* info)
{
    const auto filed = m_mapFiled.find(info);
    if (filed == m_mapFiled.end())
        return;
    // Searched by the noted id, not the record's current one: the record may have changed already
    // while its call to Changed still waits for the lock.
    const auto bucket = m_mapByMachineId.find(filed->second.strMachineId);
    if (bucket != m_mapByMachineId.end()) {
        bucket->second.erase(filed->second.strKey);
        if (bucket->second.empty())
            m_mapByMachineId.erase(bucket);
    }
    // Last, since the bucket search reads the id and key from this entry.
    m_mapFiled.erase(filed);
}
