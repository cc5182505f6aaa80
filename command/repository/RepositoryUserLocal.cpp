/*
 * Moves one user's fields between the entity and a key-value storage, one key per field. Load
 * expects a storage already placed at the user's node and reads bare keys, while Save builds the
 * full path from the prefix and the id, so SetStoragePrefix has to come before Save. Both take the
 * serialization mutex, which also guards the prefix, and both gather the outcome in one flag. The
 * IP address is an integer in the entity and dotted text in the storage.
 */
#include "command/repository/RepositoryUserLocal.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <boost/asio/ip/address_v4.hpp>

#include "command/messages/IOrvelStorage.h"
#include "command/repository/RepositoryRecordChecks.h"
#include "platform/log/OrvelLogger.h"

namespace {

constexpr const char* kWhereSave = "CRepositoryUserLocal::Save";

// The address is kept as the socket layer keeps it: its first dotted number
// in the lowest-addressed byte.
std::string ToDotted(std::uint32_t address)
{
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &address, sizeof(address));
    return boost::asio::ip::address_v4(bytes).to_string();
}

// Throws on a text that is not a dotted IPv4 address.
std::uint32_t FromDotted(const std::string& text)
{
    const auto bytes = boost::asio::ip::make_address_v4(text).to_bytes();
    std::uint32_t address = 0;
    std::memcpy(&address, bytes.data(), sizeof(address));
    return address;
}

}  // namespace

void CRepositoryUserLocal::SetStoragePrefix(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(m_serializationMutex);
    m_strStoragePrefix = prefix;
}

// Fields are applied one by one as they are read, so a false answer can leave the entity partly
// changed: the fields before the first failure are set, the later ones keep their old values.
bool CRepositoryUserLocal::Load(std::shared_ptr<IOrvelStorage> storage)
{
    try {
        std::lock_guard<std::mutex> lock(m_serializationMutex);
        if (!storage)
            return false;

        std::string id;
        bool result = storage->GetString("id", id);
        if (result && !orvel::repository::IsSafeEntityId(id)) {
            // The id names the user's node in the file; one that cannot do
            // that is not taken over.
            orvel::log::Write(orvel::log::Error, "CRepositoryUserLocal::Load - invalid user id.");
            result = false;
        }
        if (result)
            SetId(id);

        std::wstring machineName;
        // The read stands left of &&, so it runs even after an earlier failure, but the flag can
        // never turn true again. If the id was refused, the machine name is read and not applied.
        result = storage->GetWString("machine_name", machineName) && result;
        if (result)
            SetMachineName(machineName);

        std::string address;
        result = storage->GetString("ip_address", address) && result;
        // Malformed text makes FromDotted throw, which ends the load here with the id and machine
        // name already set.
        if (result)
            SetIPAddress(FromDotted(address));

        std::uint64_t macAddress = 0;
        result = storage->GetUInt64("mac_address", macAddress) && result;
        if (result)
            SetMACAddress(macAddress);

        std::string machineId;
        result = storage->GetString("machine_id", machineId) && result;
        if (result)
            SetMachineId(machineId);

        // The nickname is optional: without the key the load can still succeed, and the entity
        // keeps the nickname it had. A key that is present but cannot be read does fail the load.
        if (storage->HasKey("nickname")) {
            std::wstring nickname;
            result = storage->GetWString("nickname", nickname) && result;
            if (result)
                SetNickname(nickname);
        }
        return result;
    } ORVEL_CATCH_ALL(false)
}

bool CRepositoryUserLocal::Save(std::shared_ptr<IOrvelStorage> storage)
{
    return Save(storage, m_storeLines);
}

bool CRepositoryUserLocal::Save(std::shared_ptr<IOrvelStorage> storage, orvel::log::LineLimiter& lines)
{
    try {
        std::lock_guard<std::mutex> lock(m_serializationMutex);
        if (!storage)
            return false;
        const std::string id = GetId();
        // The check comes before the first write because the id becomes part of every key; a
        // refused user leaves nothing in the storage.
        if (!orvel::repository::IsSafeEntityId(id)) {
            orvel::log::Write(orvel::log::Error, "CRepositoryUserLocal::Save - invalid user id; the user is not saved.");
            return false;
        }
        using orvel::repository::StorableOrEmpty;
        const std::uint32_t computer = GetIPAddress();
        // With prefix "P" and id "X" the base is "P.user_X." and the first key becomes
        // "P.user_X.id".
        const std::string base = m_strStoragePrefix + ".user_" + id + ".";
        bool result = storage->PutString(base + "id", id);
        // Each Put stands left of &&, so one failed field does not keep the others from being
        // written; the result only records that something failed.
        result = storage->PutWString(base + "machine_name", StorableOrEmpty(GetMachineName(), kWhereSave, "machine_name", computer, lines)) && result;
        result = storage->PutString(base + "ip_address", ToDotted(GetIPAddress())) && result;
        result = storage->PutUInt64(base + "mac_address", GetMACAddress()) && result;
        result = storage->PutString(base + "machine_id", StorableOrEmpty(GetMachineId(), kWhereSave, "machine_id", computer, lines)) && result;
        const std::wstring nickname = StorableOrEmpty(GetNickname(), kWhereSave, "nickname", computer, lines);
        // An empty nickname is not written and does not count as a failure, which matches Load
        // treating the key as optional.
        if (!nickname.empty())
            result = storage->PutWString(base + "nickname", nickname) && result;
        return result;
    } ORVEL_CATCH_ALL(false)
}

void CRepositoryUserLocal::Dump(std::string&)
{
    try {
        std::lock_guard<std::mutex> lock(m_serializationMutex);
    } ORVEL_CATCH_ALL()
}
