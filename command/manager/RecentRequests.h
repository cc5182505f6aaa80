// Which computers asked by the class code within the last seconds: a join
// from a source with a machine id is taken only when that source asked with
// that machine id within a window (or up to twice as long) before it. A
// flood of forged requests must not make it forget an honest one while its
// computer joins, so it keeps no list (whose bound a flood would push the
// honest ones out of at once) but a fixed field of bits per window, each
// request setting kProbes of them: a Bloom filter.
//
// A field holds kCapacity requests, twenty of its bits each; one that holds
// its capacity is put aside for a new one at once, however fast the requests
// come. So a request it was told of is found again for at least a window
// unless more requests came after it than that: it is always found after
// kCapacity others (at a hundred thousand requests a second, two seconds:
// longer than a student takes from its invitation to its join), and it is
// gone after twice kCapacity others at most (its own field and the next).
// One it was never told of is found only by chance: with both fields at
// their capacity, about once in 1,600 (once in 3,300 for each field). Only
// a request with the class code comes here, so only a computer that has the
// code can fill it.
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
#include <string_view>
#include <vector>

class CRecentRequests {
public:
    static constexpr std::int64_t kWindow = 10LL * 1000000000;  // nanoseconds
    static constexpr std::size_t kBitsPerRequest = 20;
    static constexpr std::size_t kBits = std::size_t{1} << 22;  // a window's field: 512 KiB
    static constexpr int kProbes = 6;
    static constexpr std::size_t kCapacity = kBits / kBitsPerRequest;

    // A record of its own window and field size (a power of two).
    explicit CRecentRequests(std::int64_t window = kWindow, std::size_t bits = kBits);

    // Whether this source and machine id asked lately (see above); from now
    // on it did. Any bytes can stand for the machine id: the discovery
    // engine keeps its datagrams so.
    bool Note(std::uint32_t address, std::string_view machineId, std::int64_t now);
    // Whether this source and machine id asked lately.
    bool Has(std::uint32_t address, std::string_view machineId, std::int64_t now);
    // Lets the windows older than `now` allows go.
    void Age(std::int64_t now);
    void Clear();
    // The bytes its fields hold.
    std::size_t HeldBytes() const;

private:
    using Field = std::vector<std::uint64_t>;
    struct Probe {
        std::uint64_t first;
        std::uint64_t step;
    };

    static Probe ProbeOf(std::uint32_t address, std::string_view machineId);
    bool Has(const Field& field, Probe probe) const;
    void Rotate(std::int64_t now);

    const std::int64_t m_nWindow;
    const std::size_t m_nBits;
    const std::size_t m_nCapacity;

    Field m_vecFilling;
    Field m_vecBefore;
    std::size_t m_nFilled = 0;
    std::int64_t m_nFillingSince = std::numeric_limits<std::int64_t>::min();
};
