// The keyed storage interface: put and get of scalars and strings by a key
// path with "." as separator. Implemented by the tree storages; the binary
// storages refuse it.
#pragma once

#include <cstdint>
#include <string>

class IOrvelStorage {
public:
    virtual ~IOrvelStorage() = default;

    virtual bool PutWString(const std::string& key, const std::wstring& value) = 0;
    virtual bool PutString(const std::string& key, const std::string& value) = 0;
    virtual bool PutDouble(const std::string& key, double value) = 0;
    virtual bool PutFloat(const std::string& key, float value) = 0;
    virtual bool PutUInt64(const std::string& key, std::uint64_t value) = 0;
    virtual bool PutInt64(const std::string& key, std::int64_t value) = 0;
    virtual bool PutUInt32(const std::string& key, std::uint32_t value) = 0;
    virtual bool PutInt32(const std::string& key, std::int32_t value) = 0;
    virtual bool PutUInt16(const std::string& key, std::uint16_t value) = 0;
    virtual bool PutInt16(const std::string& key, std::int16_t value) = 0;
    virtual bool PutUInt8(const std::string& key, std::uint8_t value) = 0;
    virtual bool PutInt8(const std::string& key, std::int8_t value) = 0;
    virtual bool PutBool(const std::string& key, bool value) = 0;

    // True when this storage's own node has a direct child with exactly this key.
    virtual bool HasKey(const std::string& key) = 0;

    virtual bool GetWString(const std::string& key, std::wstring& value) = 0;
    virtual bool GetString(const std::string& key, std::string& value) = 0;
    virtual bool GetDouble(const std::string& key, double& value) = 0;
    virtual bool GetFloat(const std::string& key, float& value) = 0;
    virtual bool GetUInt64(const std::string& key, std::uint64_t& value) = 0;
    virtual bool GetInt64(const std::string& key, std::int64_t& value) = 0;
    virtual bool GetUInt32(const std::string& key, std::uint32_t& value) = 0;
    virtual bool GetInt32(const std::string& key, std::int32_t& value) = 0;
    virtual bool GetUInt16(const std::string& key, std::uint16_t& value) = 0;
    virtual bool GetInt16(const std::string& key, std::int16_t& value) = 0;
    virtual bool GetUInt8(const std::string& key, std::uint8_t& value) = 0;
    virtual bool GetInt8(const std::string& key, std::int8_t& value) = 0;
    virtual bool GetBool(const std::string& key, bool& value) = 0;
};
