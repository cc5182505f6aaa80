// The growable byte buffer in which image bytes, thumbnails, live-view chunks,
// demo tiles and data-container payloads travel; always held by
// std::shared_ptr. Only grows, except by Free. Never throws.
#pragma once

#include <cstdint>

class COrvelMemoryBuffer {
public:
    // Allocates `capacity` bytes when it is not 0 (used stays 0); a failed
    // allocation leaves an empty buffer.
    explicit COrvelMemoryBuffer(std::uint32_t capacity = 0);
    // `zeroed`: the bytes read 0. Large buffers are then fresh pages from the
    // system, which cost memory only once they are written.
    COrvelMemoryBuffer(std::uint32_t capacity, bool zeroed);
    ~COrvelMemoryBuffer();
    COrvelMemoryBuffer(const COrvelMemoryBuffer&) = delete;
    COrvelMemoryBuffer& operator=(const COrvelMemoryBuffer&) = delete;

    // Copies `length` bytes behind the used ones; when they do not fit, the
    // capacity first grows by the whole length. False, nothing changed, for a
    // null source, a length of 0 or a failed growth.
    bool Append(const void* source, std::uint32_t length);
    // Reallocates to capacity + n; false and unchanged on failure or overflow.
    bool Grow(std::uint32_t n);
    // Capacity at least n (reallocates to exactly n when below); used unchanged.
    bool Reserve(std::uint32_t n);
    // Sets used: origin 0 from the start, 1 from used, 2 from the capacity;
    // false and unchanged for another origin or a result outside 0..capacity.
    bool Seek(std::int32_t offset, std::uint8_t origin);
    // Frees the data; data, capacity and used become 0.
    void Free();

    std::uint8_t* GetData() { return m_pData; }
    const std::uint8_t* GetData() const { return m_pData; }
    std::uint32_t GetCapacity() const { return m_nCapacity; }
    // The used byte count.
    std::uint32_t GetSize() const { return m_nUsed; }

private:
    std::uint8_t* m_pData = nullptr;
    std::uint32_t m_nCapacity = 0;
    std::uint32_t m_nUsed = 0;
};
