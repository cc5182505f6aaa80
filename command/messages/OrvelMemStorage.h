// The growable memory storage: messages are built in one buffer
// that grows by a step (4096 bytes) and are sent from it without copying.
// Reads are bounded by the capacity, not by the size: the fixed storage is
// read from start to end with size 0, and callers rely on that.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelBaseStorage.h"

class COrvelMemStorage : public COrvelBaseStorage {
public:
    static constexpr std::uint32_t kDefaultGrowStep = 4096;
    static constexpr std::uint32_t kDetachedGrowStep = 128;

    COrvelMemStorage();
    ~COrvelMemStorage() override;
    COrvelMemStorage(const COrvelMemStorage&) = delete;
    COrvelMemStorage& operator=(const COrvelMemStorage&) = delete;

    bool WriteUInt8(std::uint8_t value) override;
    bool WriteInt8(std::int8_t value) override;
    bool WriteUInt16(std::uint16_t value) override;
    bool WriteInt16(std::int16_t value) override;
    bool WriteInt64(std::int64_t value) override;
    bool WriteInt32(std::int32_t value) override;
    bool WriteUInt32(std::uint32_t value) override;
    bool WriteUInt64(std::uint64_t value) override;
    bool WriteFloat(float value) override;
    bool WriteDouble(double value) override;
    bool WriteBytes(const void* data, std::uint32_t length) override;
    bool WriteString(const std::string& value) override;
    bool WriteWString(const std::wstring& value) override;
    bool WriteBool(bool value) override;

    bool ReadUInt8(std::uint8_t& value) override;
    bool ReadInt8(std::int8_t& value) override;
    bool ReadUInt16(std::uint16_t& value) override;
    bool ReadInt16(std::int16_t& value) override;
    bool ReadInt64(std::int64_t& value) override;
    bool ReadInt32(std::int32_t& value) override;
    bool ReadUInt32(std::uint32_t& value) override;
    bool ReadUInt64(std::uint64_t& value) override;
    bool ReadFloat(float& value) override;
    bool ReadDouble(double& value) override;
    bool ReadPointer(const std::uint8_t** data, std::uint32_t length) override;
    bool ReadBytes(void* destination, std::uint32_t length) override;
    bool ReadString(std::string& value) override;
    bool ReadWString(std::wstring& value) override;
    bool ReadBool(bool& value) override;

    std::uint8_t* GetAsMemoryBuffer() override;
    bool GetPosition(std::uint32_t& position) override;
    bool SetPosition(std::uint32_t position) override;
    bool GetSize(std::uint32_t& size) override;
    bool SetSize(std::uint32_t size) override;

    // Allocation hooks; the fixed storage disables them.
    virtual std::uint8_t* Allocate(std::uint32_t count);
    virtual std::uint8_t* Reallocate(std::uint8_t* block, std::uint32_t count);
    virtual void Free(std::uint8_t* block);
    // Adds `count` bytes (the grow step when 0) to the capacity.
    virtual bool Grow(std::uint32_t count);

    // `StringLengthPrefix` of n: 1, 3 or 7 bytes. A failed prefix is taken
    // back, so the size is as it was.
    bool WriteStrLen(std::uint32_t length);
    bool ReadStrLen(std::uint32_t& length);
    // Forgets the buffer without freeing it and returns it (a buffer of a
    // COrvelMemStorage then belongs to the caller, who frees it with free()).
    std::uint8_t* DetachBuffer();

    // Bytes allocated; reads may reach up to here.
    std::uint32_t GetCapacity() const { return m_nCapacity; }
    std::uint32_t GetGrowStep() const { return m_nGrowStep; }

protected:
    // Over bytes owned by someone else (fixed and read-only storages).
    COrvelMemStorage(std::uint8_t* buffer, std::uint32_t size, std::uint32_t capacity, std::uint32_t growStep);

private:
    template <class T> bool WriteScalar(T value);
    template <class T> bool ReadScalar(T& value);
    // Makes room for `needed` more bytes at the size, growing by `growBy`.
    bool MakeRoom(std::uint32_t needed, std::uint32_t growBy);
    bool Fits(std::uint32_t position, std::uint32_t count) const
    {
        return static_cast<std::uint64_t>(position) + count <= m_nCapacity;
    }

    std::uint8_t* m_pBuffer = nullptr;
    std::uint32_t m_nPosition = 0;
    std::uint32_t m_nSize = 0;
    std::uint32_t m_nCapacity = 0;
    std::uint32_t m_nGrowStep = kDefaultGrowStep;
};
