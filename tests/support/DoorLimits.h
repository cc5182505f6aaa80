// For tests whose subject is not the door: the process's door with wider
// bounds or longer periods while the object lives, the designed ones after.
#pragma once

#include <functional>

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

}  // namespace orvel::test
