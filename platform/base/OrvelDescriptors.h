// The process's file descriptors: how many it may hold, raising that bound
// at start, and one held in reserve for the moment the bound is reached.
#pragma once

#include <cstdint>
#include <mutex>

namespace orvel::platform {

// The process's soft limit on open descriptors; 0 when it cannot be read.
std::uint64_t GetDescriptorLimit();

// Raises the soft limit towards the hard one, to at most `cap`; never lowers
// it. Answers the soft limit in force afterwards (0 when it cannot be read).
std::uint64_t RaiseDescriptorLimit(std::uint64_t cap);

// One descriptor kept open and given back for a moment when the process has
// run out: enough to take a waiting connection off a listener's backlog and
// close it, instead of leaving it to be offered again and again.
class CDescriptorReserve {
public:
    CDescriptorReserve();
    ~CDescriptorReserve();
    CDescriptorReserve(const CDescriptorReserve&) = delete;
    CDescriptorReserve& operator=(const CDescriptorReserve&) = delete;

    // Gives the reserve back, runs `use` and takes the reserve again. False
    // when no reserve was held (it is tried again afterwards all the same).
    template <class Use> bool Spend(Use&& use)
    {
        std::lock_guard lock(m_mutex);
        const bool held = Release();
        use();
        Hold();
        return held;
    }
    bool IsHeld();
    // Takes the reserve again if it was lost: between Spend's giving it back
    // and `use`, another thread of the process may take that number, and no
    // descriptor is then left for the reserve. False while it is not held for
    // want of a descriptor, so that the caller may close one for it; true
    // when it is held, or cannot be had for another reason.
    bool Retake();

private:
    bool Hold();     // under m_mutex
    bool Release();  // under m_mutex

    std::mutex m_mutex;
    int m_nDescriptor = -1;
    // The last Hold failed for want of a descriptor.
    bool m_bOutOfDescriptors = false;
};

}  // namespace orvel::platform
