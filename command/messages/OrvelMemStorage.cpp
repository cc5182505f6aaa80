/*
 * Keeps one heap buffer with two independent cursors: writes append little-endian values at
 * m_nSize, reads take them from m_nPosition and advance it. Every access first passes Fits, which
 * compares against m_nCapacity in 64 bits. A write that does not fit goes through MakeRoom to the
 * virtual Grow, which calls the allocation hooks. Strings are a length prefix from WriteStrLen
 * followed by the raw bytes or UTF-16 units, and the read side mirrors that. Growth may move the
 * buffer, so pointers handed out earlier do not survive it.
 */
#include "command/messages/OrvelMemStorage.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "command/messages/OrvelStorageEncoding.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

namespace {
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
}

COrvelMemStorage::COrvelMemStorage() = default;

COrvelMemStorage::COrvelMemStorage(std::uint8_t* buffer, std::uint32_t size, std::uint32_t capacity,
                                   std::uint32_t growStep)
    : m_pBuffer(buffer), m_nSize(size), m_nCapacity(capacity), m_nGrowStep(growStep)
{
}

// Virtual calls made in a destructor do not reach overrides, so this runs the Free of this class
// even for a derived storage. One that lies over borrowed bytes has to drop the pointer first, for
// example with DetachBuffer.
COrvelMemStorage::~COrvelMemStorage()
{
    if (m_pBuffer)
        Free(m_pBuffer);
}

// ---- allocation ------------------------------------------------------------

std::uint8_t* COrvelMemStorage::Allocate(std::uint32_t count)
{
    // The three hooks must stay within the malloc family, because callers of DetachBuffer release
    // the block with free().
    return static_cast<std::uint8_t*>(std::malloc(count));
}

std::uint8_t* COrvelMemStorage::Reallocate(std::uint8_t* block, std::uint32_t count)
{
    return static_cast<std::uint8_t*>(std::realloc(block, count));
}

void COrvelMemStorage::Free(std::uint8_t* block)
{
    std::free(block);
}

bool COrvelMemStorage::Grow(std::uint32_t count)
{
    const std::uint32_t increment = count != 0 ? count : m_nGrowStep;
    // The sum is formed in 64 bits so that a capacity beyond 4 GiB is refused instead of wrapping
    // to a small number.
    const std::uint64_t capacity = static_cast<std::uint64_t>(m_nCapacity) + increment;
    if (increment == 0 || capacity > kMaxU32)
        return false;
    std::uint8_t* block = m_pBuffer ? Reallocate(m_pBuffer, static_cast<std::uint32_t>(capacity))
                                    : Allocate(increment);
    if (!block)
        return false;
    // The members change only once the new block exists. A failed realloc leaves the old block
    // valid, so the storage keeps its contents and capacity.
    m_pBuffer = block;
    m_nCapacity = static_cast<std::uint32_t>(capacity);
    return true;
}

// Tries a single Grow, without a loop, and then tests the room again: Grow is virtual, and a grow
// step of 4 would not make room for an 8-byte value.
bool COrvelMemStorage::MakeRoom(std::uint32_t needed, std::uint32_t growBy)
{
    try {
        if (!Grow(growBy))
            return false;
    }
    ORVEL_CATCH_ALL(false)
    return Fits(m_nSize, needed);
}

// Leaves an empty storage that can be written again; the next write allocates a new block, now in
// steps of 128. Read the size before calling this, as it is reset here.
std::uint8_t* COrvelMemStorage::DetachBuffer()
{
    std::uint8_t* buffer = m_pBuffer;
    m_pBuffer = nullptr;
    m_nPosition = 0;
    m_nSize = 0;
    m_nCapacity = 0;
    m_nGrowStep = kDetachedGrowStep;
    return buffer;
}

// ---- writes ----------------------------------------------------------------

template <class T> bool COrvelMemStorage::WriteScalar(T value)
{
    constexpr std::uint32_t width = sizeof(T);
    // A growBy of 0 means the grow step. With size 4094 and capacity 4096 a 4-byte value does not
    // fit, so the capacity becomes 8192 and the size ends at 4098. On failure the size is
    // unchanged.
    if (!Fits(m_nSize, width) && !MakeRoom(width, 0))
        return false;
    StoreLe(m_pBuffer + m_nSize, value);
    m_nSize += width;
    return true;
}

bool COrvelMemStorage::WriteUInt8(std::uint8_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteInt8(std::int8_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteUInt16(std::uint16_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteInt16(std::int16_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteInt64(std::int64_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteInt32(std::int32_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteUInt32(std::uint32_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteUInt64(std::uint64_t value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteFloat(float value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteDouble(double value) { return WriteScalar(value); }
bool COrvelMemStorage::WriteBool(bool value) { return WriteScalar(static_cast<std::uint8_t>(value ? 1 : 0)); }

bool COrvelMemStorage::WriteBytes(const void* data, std::uint32_t length)
{
    // Tested before the length, so a null pointer fails even for zero bytes.
    if (!data)
        return false;
    if (length == 0)
        return true;
    // The capacity grows by the whole length, not only by the shortfall.
    if (!Fits(m_nSize, length) && !MakeRoom(length, length))
        return false;
    // With size 4000 and capacity 4096, 200 bytes raise the capacity to 4296. The source must not
    // lie in this buffer, since growing may have moved it.
    std::memcpy(m_pBuffer + m_nSize, data, length);
    m_nSize += length;
    return true;
}

// 0xFF and 0xFFFF are escapes to the next wider field, so those lengths cannot use the shorter
// form. 254 is written as FE, 255 as FF FF 00, and 65535 as FF FF FF followed by the u32 FF FF 00
// 00.
bool COrvelMemStorage::WriteStrLen(std::uint32_t length)
{
    if (length < 0xFF)
        return WriteUInt8(static_cast<std::uint8_t>(length));
    if (!WriteUInt8(0xFF))
        return false;
    if (length < 0xFFFF) {
        if (!WriteUInt16(static_cast<std::uint16_t>(length))) {
            m_nSize -= 1;
            return false;
        }
        return true;
    }
    if (!WriteUInt16(0xFFFF)) {
        m_nSize -= 1;
        return false;
    }
    if (!WriteUInt32(length)) {
        // Takes back the escape byte and the 16-bit escape, 1 + 2 bytes.
        m_nSize -= 3;
        return false;
    }
    return true;
}

bool COrvelMemStorage::WriteString(const std::string& value)
{
    if (value.size() > kMaxU32)
        return false;
    const auto length = static_cast<std::uint32_t>(value.size());
    if (!WriteStrLen(length))
        return false;
    return length == 0 || WriteBytes(value.data(), length);
}

bool COrvelMemStorage::WriteWString(const std::wstring& value)
{
    try {
        // The prefix counts UTF-16 units, neither bytes nor wchar_t elements, whose width depends
        // on the platform. L"ab" becomes 02 61 00 62 00.
        const std::u16string units = orvel::text::ToUtf16(value);
        // Keeps 2 * count below within 32 bits.
        if (units.size() > kMaxU32 / 2)
            return false;
        const auto count = static_cast<std::uint32_t>(units.size());
        if (!WriteStrLen(count))
            return false;
        if (count == 0)
            return true;
        const std::uint32_t bytes = 2 * count;
        if (!Fits(m_nSize, bytes) && !MakeRoom(bytes, bytes))
            return false;
        std::uint8_t* out = m_pBuffer + m_nSize;
        for (char16_t unit : units) {
            StoreLe(out, static_cast<std::uint16_t>(unit));
            out += 2;
        }
        m_nSize += bytes;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---- reads -----------------------------------------------------------------

template <class T> bool COrvelMemStorage::ReadScalar(T& value)
{
    constexpr std::uint32_t width = sizeof(T);
    // On failure neither the value nor the position changes.
    if (!Fits(m_nPosition, width))
        return false;
    value = LoadLe<T>(m_pBuffer + m_nPosition);
    m_nPosition += width;
    return true;
}

bool COrvelMemStorage::ReadUInt8(std::uint8_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadInt8(std::int8_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadUInt16(std::uint16_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadInt16(std::int16_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadInt64(std::int64_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadInt32(std::int32_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadUInt32(std::uint32_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadUInt64(std::uint64_t& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadFloat(float& value) { return ReadScalar(value); }
bool COrvelMemStorage::ReadDouble(double& value) { return ReadScalar(value); }

bool COrvelMemStorage::ReadBool(bool& value)
{
    std::uint8_t byte = 0;
    if (!ReadScalar(byte))
        return false;
    // Any non-zero byte reads as true, not just the 1 that WriteBool stores.
    value = byte != 0;
    return true;
}

// Returns a view into the buffer without copying. It is valid until the buffer grows, is detached
// or is destroyed. A zero length on a storage without a buffer succeeds with a null pointer, which
// is why the string readers test the pointer too.
bool COrvelMemStorage::ReadPointer(const std::uint8_t** data, std::uint32_t length)
{
    if (!data)
        return false;
    *data = nullptr;
    if (!Fits(m_nPosition, length))
        return false;
    *data = m_pBuffer + m_nPosition;
    m_nPosition += length;
    return true;
}

bool COrvelMemStorage::ReadBytes(void* destination, std::uint32_t length)
{
    if (!destination || !Fits(m_nPosition, length))
        return false;
    // The buffer may be null when nothing is to be copied, so memcpy is skipped.
    if (length != 0)
        std::memcpy(destination, m_pBuffer + m_nPosition, length);
    m_nPosition += length;
    return true;
}

// Mirrors WriteStrLen but also accepts a longer form than needed: FF 05 00 gives 5.
bool COrvelMemStorage::ReadStrLen(std::uint32_t& length)
{
    std::uint8_t byte = 0;
    if (!ReadUInt8(byte))
        return false;
    if (byte < 0xFF) {
        length = byte;
        return true;
    }
    std::uint16_t word = 0;
    if (!ReadUInt16(word))
        return false;
    if (word < 0xFFFF) {
        length = word;
        return true;
    }
    return ReadUInt32(length);
}

bool COrvelMemStorage::ReadString(std::string& value)
{
    std::uint32_t length = 0;
    if (!ReadStrLen(length))
        return false;
    if (length == 0)
        return true;
    // ReadPointer checks the length against the bytes that remain before
    // anything is copied.
    const std::uint8_t* bytes = nullptr;
    if (!ReadPointer(&bytes, length) || !bytes)
        return false;
    try {
        value.assign(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMemStorage::ReadWString(std::wstring& value)
{
    std::uint32_t units = 0;
    if (!ReadStrLen(units))
        return false;
    if (units == 0)
        return true;
    // Doubled in 64 bits and compared with the remaining bytes before it is narrowed. In 32 bits
    // 0x80000001 units would become 2 bytes and pass ReadPointer, while the conversion would still
    // run over all the units.
    const std::uint64_t bytes = 2ull * units;
    if (!Fits(m_nPosition, 0) || bytes > static_cast<std::uint64_t>(m_nCapacity) - m_nPosition)
        return false;
    const std::uint8_t* data = nullptr;
    if (!ReadPointer(&data, static_cast<std::uint32_t>(bytes)) || !data)
        return false;
    try {
        value = orvel::text::FromUtf16Le(data, units);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---- buffer, position and size ---------------------------------------------

std::uint8_t* COrvelMemStorage::GetAsMemoryBuffer()
{
    return m_pBuffer;
}

bool COrvelMemStorage::GetPosition(std::uint32_t& position)
{
    position = m_nPosition;
    return true;
}

bool COrvelMemStorage::SetPosition(std::uint32_t position)
{
    // The capacity itself is allowed as the end position. Keeping the position within the capacity
    // is what every later read starts from.
    if (position > m_nCapacity)
        return false;
    m_nPosition = position;
    return true;
}

bool COrvelMemStorage::GetSize(std::uint32_t& size)
{
    size = m_nSize;
    return true;
}

// Shrinking only moves the write cursor; the capacity, the bytes and the read position stay. Bytes
// gained by enlarging are not cleared.
bool COrvelMemStorage::SetSize(std::uint32_t size)
{
    if (size > m_nCapacity) {
        // Grows by one more than the shortfall: from capacity 4096 to size 5000 the increment is
        // 905 and the capacity 5001. The extra one also keeps the increment from being 0, which
        // Grow would take as the grow step.
        const std::uint64_t increment = static_cast<std::uint64_t>(size) - m_nCapacity + 1;
        if (increment > kMaxU32)
            return false;
        try {
            if (!Grow(static_cast<std::uint32_t>(increment)))
                return false;
        }
        ORVEL_CATCH_ALL(false)
        if (size > m_nCapacity)
            return false;
    }
    m_nSize = size;
    return true;
}
