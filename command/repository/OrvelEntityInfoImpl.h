// The information part of a user object (and of an in-memory classroom): its
// fields under a mutex separate from the user part's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "command/repository/IOrvelEntityInfo.h"

class CRepositoryMachineIdIndex;

class COrvelEntityInfoImpl : public IOrvelEntityInfo {
public:
    std::uint16_t GetMCSId() const override;
    void SetMCSId(std::uint16_t id) override;
    std::wstring GetMachineName() const override;
    void SetMachineName(const std::wstring& name) override;
    std::string GetMachineId() const override;
    void SetMachineId(const std::string& id) override;
    std::wstring GetOSName() const override;
    void SetOSName(const std::wstring& name) override;
    std::string GetInfoText() const override;
    void SetInfoText(const std::string& text) override;
    std::string GetAppVersion() const override;
    void SetAppVersion(const std::string& version) override;
    std::uint32_t GetAppBuild() const override;
    void SetAppBuild(std::uint32_t build) override;
    std::uint32_t GetAppType() const override;
    void SetAppType(std::uint32_t type) override;
    std::uint32_t GetIPAddress() const override;
    void SetIPAddress(std::uint32_t address) override;
    std::uint64_t GetMACAddress() const override;
    void SetMACAddress(std::uint64_t address) override;

    // The classrooms' indexes that hold this record: each is told after its
    // machine id changed, once the record's lock is let go.
    void FollowMachineId(const std::shared_ptr<CRepositoryMachineIdIndex>& index);
    void UnfollowMachineId(const CRepositoryMachineIdIndex* index);

private:
    mutable std::mutex m_mutex;
    std::uint16_t m_nMCSId = 0;
    std::wstring m_strMachineName;
    std::string m_strMachineId;
    std::wstring m_strOSName;
    std::string m_strInfoText;
    std::string m_strAppVersion;
    std::uint32_t m_nAppBuild = 0;
    std::uint32_t m_nAppType = 0;
    std::uint32_t m_nIPAddress = 0;
    std::uint64_t m_nMACAddress = 0;
    // Each with its address, compared without taking it.
    std::vector<std::pair<const CRepositoryMachineIdIndex*, std::weak_ptr<CRepositoryMachineIdIndex>>> m_vecIndexes;
};
