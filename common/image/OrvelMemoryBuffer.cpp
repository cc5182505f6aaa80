/*
 * Manages one block from the C allocator with a capacity and a used count. Append adds bytes
 * behind the used ones, growing on demand, while Seek moves the used count without touching data.
 * Used never exceeds capacity, and the data pointer is null exactly when the capacity is 0. Growth
 * may move the block, so pointers from GetData must be fetched again afterwards.
 */
#include "common/image/OrvelMemoryBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
}

COrvelMemoryBuffer::COrvelMemoryBuffer(std::uint32_t capacity)
{
    if (capacity == 0)
        return;
    m_pData = static_cast<std::uint8_t*>(std::realloc(nullptr, capacity));
    if (m_pData)
        m_nCapacity = capacity;
}

COrvelMemoryBuffer::COrvelMemoryBuffer(std::uint32_t capacity, bool zeroed)
{
    if (capacity == 0)
        return;
    m_pData = static_cast<std::uint8_t*>(zeroed ? std::calloc(capacity, 1) : std::realloc(nullptr, capacity));
    if (m_pData)
        m_nCapacity = capacity;
}

COrvelMemoryBuffer::~COrvelMemoryBuffer()
{
    Free();
}

bool COrvelMemoryBuffer::Append(const void* source, std::uint32_t length)
{
    if (!source || length == 0)
        return false;
    // Summed in 64 bits so it cannot wrap. With capacity 100, used 90 and length 20, the capacity
    // becomes 120 and used 110.
    if (static_cast<std::uint64_t>(m_nUsed) + length > m_nCapacity && !Grow(length))
        return false;
    std::memcpy(m_pData + m_nUsed, source, length);
    m_nUsed += length;
    return true;
}

bool COrvelMemoryBuffer::Grow(std::uint32_t n)
{
    if (n == 0)
        return true;
    const std::uint64_t capacity = static_cast<std::uint64_t>(m_nCapacity) + n;
    if (capacity > kMaxU32)
        return false;
    // Kept in a separate variable because a failed realloc leaves the old block allocated, and
    // m_pData must still own it.
    auto* data = static_cast<std::uint8_t*>(std::realloc(m_pData, static_cast<std::size_t>(capacity)));
    if (!data)
        return false;
    m_pData = data;
    m_nCapacity = static_cast<std::uint32_t>(capacity);
    return true;
}

bool COrvelMemoryBuffer::Reserve(std::uint32_t n)
{
    // Also catches n = 0, so realloc is never asked for 0 bytes.
    if (m_nCapacity >= n)
        return true;
    auto* data = static_cast<std::uint8_t*>(std::realloc(m_pData, n));
    if (!data)
        return false;
    m_pData = data;
    m_nCapacity = n;
    return true;
}

bool COrvelMemoryBuffer::Seek(std::int32_t offset, std::uint8_t origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = m_nUsed; break;
    case 2: base = m_nCapacity; break;
    default: return false;
    }
    // With capacity 100, offset -10 from origin 2 gives 90. Moving forward can expose bytes that
    // were never written.
    const std::int64_t used = base + offset;
    if (used < 0 || used > static_cast<std::int64_t>(m_nCapacity))
        return false;
    m_nUsed = static_cast<std::uint32_t>(used);
    return true;
}

void COrvelMemoryBuffer::Free()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_nCapacity = 0;
    m_nUsed = 0;
}
