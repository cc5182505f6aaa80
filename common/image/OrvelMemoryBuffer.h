// The growable byte buffer in which image bytes, thumbnails, live-view chunks,
// demo tiles and data-container payloads travel; always held by
// std::shared_ptr. Only grows, except by Free. Never throws.
// Every member is inline: the command library makes buffers that the
// application frees and the application makes buffers (its live-view copies)
// that the library may free, yet the library exports nothing but its factory.
// Each side compiles its own copy of these few lines, and both copies agree
// on one layout and one allocator (malloc and free).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

class COrvelMemoryBuffer {
public:
    // Allocates `capacity` bytes when it is not 0 (used stays 0); a failed
    // allocation leaves an empty buffer.
    explicit COrvelMemoryBuffer(std::uint32_t capacity = 0)
    {
        if (capacity == 0)
            return;
        m_pData = static_cast<std::uint8_t*>(std::malloc(capacity));
        if (m_pData)
            m_nCapacity = capacity;
    }
    // `zeroed`: the bytes read 0. Large buffers are then fresh pages from the
    // system, which cost memory only once they are written.
    COrvelMemoryBuffer(std::uint32_t capacity, bool zeroed)
    {
        if (capacity == 0)
            return;
        m_pData = static_cast<std::uint8_t*>(zeroed ? std::calloc(capacity, 1) : std::malloc(capacity));
        if (m_pData)
            m_nCapacity = capacity;
    }
    ~COrvelMemoryBuffer() { Free(); }
    COrvelMemoryBuffer(const COrvelMemoryBuffer&) = delete;
    COrvelMemoryBuffer& operator=(const COrvelMemoryBuffer&) = delete;

    // Copies `length` bytes behind the used ones; when they do not fit, the
    // capacity first grows by the whole length. False, nothing changed, for a
    // null source, a length of 0 or a failed growth.
    bool Append(const void* source, std::uint32_t length)
    {
        if (!source || length == 0)
            return false;
        if (static_cast<std::uint64_t>(m_nUsed) + length > m_nCapacity && !Grow(length))
            return false;
        std::memcpy(m_pData + m_nUsed, source, length);
        m_nUsed += length;
        return true;
    }
    // Reallocates to capacity + n; false and unchanged on failure or overflow.
    bool Grow(std::uint32_t n)
    {
        if (n == 0)
            return true;
        const std::uint64_t capacity = static_cast<std::uint64_t>(m_nCapacity) + n;
        if (capacity > 0xFFFFFFFFull)
            return false;
        return Reallocate(static_cast<std::uint32_t>(capacity));
    }
    // Capacity at least n (reallocates to exactly n when below); used unchanged.
    bool Reserve(std::uint32_t n) { return m_nCapacity >= n || Reallocate(n); }
    // Sets used: origin 0 from the start, 1 from used, 2 from the capacity;
    // false and unchanged for another origin or a result outside 0..capacity.
    bool Seek(std::int32_t offset, std::uint8_t origin)
    {
        std::int64_t base = 0;
        switch (origin) {
        case 0: base = 0; break;
        case 1: base = m_nUsed; break;
        case 2: base = m_nCapacity; break;
        default: return false;
        }
        const std::int64_t used = base + offset;
        if (used < 0 || used > static_cast<std::int64_t>(m_nCapacity))
            return false;
        m_nUsed = static_cast<std::uint32_t>(used);
        return true;
    }
    // Frees the data; data, capacity and used become 0.
    void Free()
    {
        std::free(m_pData);
        m_pData = nullptr;
        m_nCapacity = 0;
        m_nUsed = 0;
    }

    std::uint8_t* GetData() { return m_pData; }
    const std::uint8_t* GetData() const { return m_pData; }
    std::uint32_t GetCapacity() const { return m_nCapacity; }
    // The used byte count.
    std::uint32_t GetSize() const { return m_nUsed; }

private:
    bool Reallocate(std::uint32_t capacity)
    {
        auto* data = static_cast<std::uint8_t*>(std::realloc(m_pData, capacity));
        if (!data)
            return false;
        m_pData = data;
        m_nCapacity = capacity;
        return true;
    }

    std::uint8_t* m_pData = nullptr;
    std::uint32_t m_nCapacity = 0;
    std::uint32_t m_nUsed = 0;
};
