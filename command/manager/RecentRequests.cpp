#include "command/manager/RecentRequests.h"

#include <functional>
#include <string_view>

namespace {

constexpr std::size_t kWords = CRecentRequests::kBits / 64;

std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

bool CRecentRequests::Note(std::uint32_t address, const std::string& machineId, std::int64_t now)
{
    Age(now);
    const std::uint64_t first = Mix(std::hash<std::string_view>{}(machineId) ^ Mix(address));
    // Odd, so that the probes of one request never fall on one bit.
    const std::uint64_t step = Mix(first + 0x9e3779b97f4a7c15ULL) | 1;
    const bool seen = Has(m_vecFilling, first, step) || Has(m_vecBefore, first, step);
    if (m_vecFilling.empty())
        m_vecFilling.assign(kWords, 0);
    for (int probe = 0; probe < kProbes; ++probe) {
        const std::uint64_t bit = (first + static_cast<std::uint64_t>(probe) * step) & (kBits - 1);
        m_vecFilling[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    return seen;
}

bool CRecentRequests::Has(const Field& field, std::uint64_t first, std::uint64_t step)
{
    if (field.empty())
        return false;
    for (int probe = 0; probe < kProbes; ++probe) {
        const std::uint64_t bit = (first + static_cast<std::uint64_t>(probe) * step) & (kBits - 1);
        if (!(field[bit / 64] & (std::uint64_t{1} << (bit % 64))))
            return false;
    }
    return true;
}

void CRecentRequests::Age(std::int64_t now)
{
    if (m_nFillingSince == std::numeric_limits<std::int64_t>::min()) {
        m_nFillingSince = now;
        return;
    }
    if (now - m_nFillingSince < kWindow)
        return;
    // Whatever fills now was told before m_nFillingSince + kWindow: two
    // windows on, all of it is older than one window.
    if (now - m_nFillingSince >= 2 * kWindow)
        Field().swap(m_vecBefore);
    else
        m_vecBefore.swap(m_vecFilling);
    Field().swap(m_vecFilling);
    m_nFillingSince = now;
}

void CRecentRequests::Clear()
{
    Field().swap(m_vecFilling);
    Field().swap(m_vecBefore);
    m_nFillingSince = std::numeric_limits<std::int64_t>::min();
}

std::size_t CRecentRequests::HeldBytes() const
{
    return (m_vecFilling.capacity() + m_vecBefore.capacity()) * sizeof(std::uint64_t);
}
