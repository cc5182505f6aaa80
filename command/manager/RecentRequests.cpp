/*
 * Remembers pairs of address and machine id in two Bloom filter fields, the one filling and the
 * one before. ProbeOf turns a pair into a first bit and a step, Note sets the bits they reach, and
 * Has looks for them in both fields. Age and Rotate retire whole fields by time or by count, so
 * callers must pass times from one monotonic clock.
 */
#include "command/manager/RecentRequests.h"

#include <functional>
#include <string_view>

namespace {

// Each step can be reversed, so different inputs never give the same result.
std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

CRecentRequests::CRecentRequests(std::int64_t window, std::size_t bits)
    : m_nWindow(window), m_nBits(bits), m_nCapacity(bits / kBitsPerRequest)
{
}

CRecentRequests::Probe CRecentRequests::ProbeOf(std::uint32_t address, std::string_view machineId)
{
    const std::uint64_t first = Mix(std::hash<std::string_view>{}(machineId) ^ Mix(address));
    // Odd, so that the probes of one request never fall on one bit.
    return {first, Mix(first + 0x9e3779b97f4a7c15ULL) | 1};
}

bool CRecentRequests::Note(std::uint32_t address, std::string_view machineId, std::int64_t now)
{
    Age(now);
    const Probe probe = ProbeOf(address, machineId);
    // Looked up before the bits are set, or the request would find itself, and before Rotate can
    // discard the older field.
    const bool seen = Has(m_vecFilling, probe) || Has(m_vecBefore, probe);
    if (m_nFilled >= m_nCapacity)
        Rotate(now);
    if (m_vecFilling.empty())
        m_vecFilling.assign(m_nBits / 64, 0);
    for (int i = 0; i < kProbes; ++i) {
        // The mask replaces a modulo and works only because m_nBits is a power of two. Bit 130,
        // for example, is bit 2 of word 2.
        const std::uint64_t bit = (probe.first + static_cast<std::uint64_t>(i) * probe.step) & (m_nBits - 1);
        m_vecFilling[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    ++m_nFilled;
    return seen;
}

bool CRecentRequests::Has(std::uint32_t address, std::string_view machineId, std::int64_t now)
{
    Age(now);
    const Probe probe = ProbeOf(address, machineId);
    return Has(m_vecFilling, probe) || Has(m_vecBefore, probe);
}

bool CRecentRequests::Has(const Field& field, Probe probe) const
{
    if (field.empty())
        return false;
    for (int i = 0; i < kProbes; ++i) {
        const std::uint64_t bit = (probe.first + static_cast<std::uint64_t>(i) * probe.step) & (m_nBits - 1);
        if (!(field[bit / 64] & (std::uint64_t{1} << (bit % 64))))
            return false;
    }
    return true;
}

void CRecentRequests::Age(std::int64_t now)
{
    // The minimum marks a record not yet begun; subtracting it from the time would overflow.
    if (m_nFillingSince == std::numeric_limits<std::int64_t>::min()) {
        m_nFillingSince = now;
        return;
    }
    if (now - m_nFillingSince < m_nWindow)
        return;
    // Whatever fills now was told before m_nFillingSince + m_nWindow: two
    // windows on, all of it is older than one window.
    if (now - m_nFillingSince >= 2 * m_nWindow) {
        // Swapping with a temporary frees the memory, which clear() would keep.
        Field().swap(m_vecBefore);
        Field().swap(m_vecFilling);
        m_nFilled = 0;
        m_nFillingSince = now;
        return;
    }
    Rotate(now);
}

void CRecentRequests::Rotate(std::int64_t now)
{
    // The new field takes the memory of the one that goes.
    m_vecBefore.swap(m_vecFilling);
    // A field that is still empty stays so until Note allocates it.
    if (!m_vecFilling.empty())
        m_vecFilling.assign(m_nBits / 64, 0);
    m_nFilled = 0;
    m_nFillingSince = now;
}

void CRecentRequests::Clear()
{
    Field().swap(m_vecFilling);
    Field().swap(m_vecBefore);
    m_nFilled = 0;
    m_nFillingSince = std::numeric_limits<std::int64_t>::min();
}

std::size_t CRecentRequests::HeldBytes() const
{
    return (m_vecFilling.capacity() + m_vecBefore.capacity()) * sizeof(std::uint64_t);
}
