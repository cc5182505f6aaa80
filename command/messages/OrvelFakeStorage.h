// The counting storage: every write adds the number of bytes the
// memory storage would append for it, so saving a message into it measures
// the message without allocating. Reads and positions fail; it owns no memory.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelBaseStorage.h"

class COrvelFakeStorage : public COrvelBaseStorage {
public:
    COrvelFakeStorage() = default;

    bool WriteUInt8(std::uint8_t) override { return Count(1); }
    bool WriteInt8(std::int8_t) override { return Count(1); }
    bool WriteUInt16(std::uint16_t) override { return Count(2); }
    bool WriteInt16(std::int16_t) override { return Count(2); }
    bool WriteInt64(std::int64_t) override { return Count(8); }
    bool WriteInt32(std::int32_t) override { return Count(4); }
    bool WriteUInt32(std::uint32_t) override { return Count(4); }
    bool WriteUInt64(std::uint64_t) override { return Count(8); }
    bool WriteFloat(float) override { return Count(4); }
    bool WriteDouble(double) override { return Count(8); }
    // Counts the length, also for a null pointer.
    bool WriteBytes(const void*, std::uint32_t length) override { return Count(length); }
    bool WriteString(const std::string& value) override;
    bool WriteWString(const std::wstring& value) override;
    bool WriteBool(bool) override { return Count(1); }

    std::uint8_t* GetAsMemoryBuffer() override;
    bool GetSize(std::uint32_t& size) override
    {
        size = m_nSize;
        return true;
    }
    bool SetSize(std::uint32_t size) override
    {
        m_nSize = size;
        return true;
    }

    // Same thresholds as the memory storage's; counts 1, 3 or 7 bytes.
    bool WriteStrLen(std::uint32_t length);

private:
    // Adds `count`; a count that would pass 4 GiB is refused (no message is that large).
    bool Count(std::uint64_t count)
    {
        if (m_nSize + count > 0xFFFFFFFFull)
            return false;
        m_nSize = static_cast<std::uint32_t>(m_nSize + count);
        return true;
    }

    std::uint32_t m_nSize = 0;
};
