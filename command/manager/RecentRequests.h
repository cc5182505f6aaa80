// Which computers asked by the class code within the last seconds: a source
// and machine id that asks again within kWindow repeats, as a real student
// does until it is invited. A flood of forged first-time requests must not
// make it forget one, however many the flood brings, so it keeps no list
// (whose bound a flood would push the honest ones out of) but a fixed field
// of bits per kWindow, each request setting kProbes of them: a Bloom filter.
// A request it was told of is always found again within kWindow; one it was
// never told of is found only by chance, and then merely counts as a repeat
// (as a forger could make it count anyway, by sending it twice). At ten
// thousand new requests a second that chance is under one in ten thousand.
//
// Two fields, the window now filling and the one before; a window older
// than that is gone, and both fields are released after two quiet windows.
//
// Not thread-safe: its owner's mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class CRecentRequests {
public:
    static constexpr std::int64_t kWindow = 4LL * 1000000000;  // nanoseconds
    static constexpr std::size_t kBits = std::size_t{1} << 21;  // a window's field: 256 KiB
    static constexpr int kProbes = 4;

    // Whether this source and machine id asked within kWindow before `now`
    // (or up to twice as long before); from now on it did.
    bool Note(std::uint32_t address, const std::string& machineId, std::int64_t now);
    // Lets the windows older than `now` allows go.
    void Age(std::int64_t now);
    void Clear();
    // The bytes its fields hold.
    std::size_t HeldBytes() const;

private:
    using Field = std::vector<std::uint64_t>;

    static bool Has(const Field& field, std::uint64_t first, std::uint64_t step);

    Field m_vecFilling;
    Field m_vecBefore;
    std::int64_t m_nFillingSince = std::numeric_limits<std::int64_t>::min();
};
