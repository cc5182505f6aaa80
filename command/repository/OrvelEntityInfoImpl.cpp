/*
 * Keeps one machine's information behind one mutex. The plain getters and setters go through Read
 * and Write, which lock, copy and unlock, so a single value is never seen half written, but two
 * calls in a row are no joint snapshot. The machine id has a longer path: SetMachineId stores it
 * under the lock and then, with the lock let go, tells the indexes entered by FollowMachineId.
 * They are held weakly, so following does not keep an index alive.
 */
#include "command/repository/OrvelEntityInfoImpl.h"

#include <algorithm>

#include "command/repository/RepositoryMachineIdIndex.h"

namespace {

template <typename T>
T Read(std::mutex& mutex, const T& field)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The copy is made before the lock goes, so later writes cannot change what the caller holds.
    return field;
}

template <typename T>
void Write(std::mutex& mutex, T& field, const T& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    field = value;
}

}  // namespace

std::uint16_t COrvelEntityInfoImpl::GetMCSId() const { return Read(m_mutex, m_nMCSId); }
void COrvelEntityInfoImpl::SetMCSId(std::uint16_t id) { Write(m_mutex, m_nMCSId, id); }
std::wstring COrvelEntityInfoImpl::GetMachineName() const { return Read(m_mutex, m_strMachineName); }
void COrvelEntityInfoImpl::SetMachineName(const std::wstring& name) { Write(m_mutex, m_strMachineName, name); }
std::string COrvelEntityInfoImpl::GetMachineId() const { return Read(m_mutex, m_strMachineId); }

void COrvelEntityInfoImpl::SetMachineId(const std::string& id)
{
    decltype(m_vecIndexes) indexes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The same id again tells nobody: the indexes hear of real changes only.
        if (m_strMachineId == id)
            return;
        m_strMachineId = id;
        // Copied because Changed is called without the lock: m_mutex is not recursive, so a call
        // from there to GetMachineId would lock it a second time.
        indexes = m_vecIndexes;
    }
    // The shared pointer from lock() keeps the index alive for the length of the call; an index
    // that is gone is passed over.
    for (const auto& held : indexes)
        if (const auto index = held.second.lock())
            index->Changed(*this);
}

void COrvelEntityInfoImpl::FollowMachineId(const std::shared_ptr<CRepositoryMachineIdIndex>& index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Those of classrooms that are gone go.
    std::erase_if(m_vecIndexes, [&index](const auto& held) {
        return held.first == index.get() || held.second.expired();
    });
    // The erase above took out an older entry of the same index, so following twice still leaves
    // one entry and one call per change.
    m_vecIndexes.emplace_back(index.get(), index);
}

void COrvelEntityInfoImpl::UnfollowMachineId(const CRepositoryMachineIdIndex* index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared by bare address, so an entry is found even when its weak pointer can no longer be
    // locked.
    std::erase_if(m_vecIndexes,
                  [index](const auto& held) { return held.first == index || held.second.expired(); });
}

std::wstring COrvelEntityInfoImpl::GetOSName() const { return Read(m_mutex, m_strOSName); }
void COrvelEntityInfoImpl::SetOSName(const std::wstring& name) { Write(m_mutex, m_strOSName, name); }
std::string COrvelEntityInfoImpl::GetInfoText() const { return Read(m_mutex, m_strInfoText); }
void COrvelEntityInfoImpl::SetInfoText(const std::string& text) { Write(m_mutex, m_strInfoText, text); }
std::string COrvelEntityInfoImpl::GetAppVersion() const { return Read(m_mutex, m_strAppVersion); }
void COrvelEntityInfoImpl::SetAppVersion(const std::string& version) { Write(m_mutex, m_strAppVersion, version); }
std::uint32_t COrvelEntityInfoImpl::GetAppBuild() const { return Read(m_mutex, m_nAppBuild); }
void COrvelEntityInfoImpl::SetAppBuild(std::uint32_t build) { Write(m_mutex, m_nAppBuild, build); }
std::uint32_t COrvelEntityInfoImpl::GetAppType() const { return Read(m_mutex, m_nAppType); }
void COrvelEntityInfoImpl::SetAppType(std::uint32_t type) { Write(m_mutex, m_nAppType, type); }
std::uint32_t COrvelEntityInfoImpl::GetIPAddress() const { return Read(m_mutex, m_nIPAddress); }
void COrvelEntityInfoImpl::SetIPAddress(std::uint32_t address) { Write(m_mutex, m_nIPAddress, address); }
std::uint64_t COrvelEntityInfoImpl::GetMACAddress() const { return Read(m_mutex, m_nMACAddress); }
void COrvelEntityInfoImpl::SetMACAddress(std::uint64_t address) { Write(m_mutex, m_nMACAddress, address); }
