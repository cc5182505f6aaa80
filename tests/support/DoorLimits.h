// For tests whose subject is not the door: the process's door with wider
// bounds or longer periods while the object lives, the designed ones after.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "command/network/OrvelConnectionDoor.h"

namespace orvel::test {

class ScopedDoorLimits {
public:
    explicit ScopedDoorLimits(const std::function<void(COrvelConnectionDoor::Limits&)>& change)
    {
        auto limits = COrvelConnectionDoor::Process()->GetLimits();
        change(limits);
        COrvelConnectionDoor::Process()->SetLimits(limits);
    }
    ~ScopedDoorLimits() { COrvelConnectionDoor::Process()->SetLimits({}); }
    ScopedDoorLimits(const ScopedDoorLimits&) = delete;
    ScopedDoorLimits& operator=(const ScopedDoorLimits&) = delete;
};

// For tests of what a session sends before it joins (or of a teacher whose
// sessions never join, below the controller): its connections are read
// whole, not a window at a time.
class ScopedWholeReads : public ScopedDoorLimits {
public:
    ScopedWholeReads()
        : ScopedDoorLimits([](COrvelConnectionDoor::Limits& limits) {
              limits.nWindowBytes = std::numeric_limits<std::uint32_t>::max();
          })
    {
    }
};

}  // namespace orvel::test
