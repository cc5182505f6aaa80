// A memory storage over received bytes that it does not own:
// size = capacity = the byte count; every write and SetSize fail; reads,
// positions and GetAsMemoryBuffer work as in the memory storage. Built on the
// stack for one load; the bytes are never freed.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMemStorage.h"

class COrvelReadOnlyMemStorage : public COrvelMemStorage {
public:
    COrvelReadOnlyMemStorage(const void* data, std::uint32_t length);
    ~COrvelReadOnlyMemStorage() override;

    bool WriteUInt8(std::uint8_t) override { return false; }
    bool WriteInt8(std::int8_t) override { return false; }
    bool WriteUInt16(std::uint16_t) override { return false; }
    bool WriteInt16(std::int16_t) override { return false; }
    bool WriteInt64(std::int64_t) override { return false; }
    bool WriteInt32(std::int32_t) override { return false; }
    bool WriteUInt32(std::uint32_t) override { return false; }
    bool WriteUInt64(std::uint64_t) override { return false; }
    bool WriteFloat(float) override { return false; }
    bool WriteDouble(double) override { return false; }
    bool WriteBytes(const void*, std::uint32_t) override { return false; }
    bool WriteString(const std::string&) override { return false; }
    bool WriteWString(const std::wstring&) override { return false; }
    bool WriteBool(bool) override { return false; }

    bool Write(bool) override { return false; }
    bool Write(double) override { return false; }
    bool Write(float) override { return false; }
    bool Write(std::uint64_t) override { return false; }
    bool Write(std::int64_t) override { return false; }
    bool Write(std::uint32_t) override { return false; }
    bool Write(std::int32_t) override { return false; }
    bool Write(std::uint16_t) override { return false; }
    bool Write(std::int16_t) override { return false; }
    bool Write(std::uint8_t) override { return false; }
    bool Write(std::int8_t) override { return false; }

    bool SetSize(std::uint32_t) override { return false; }
};
