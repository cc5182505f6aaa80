// For tests that follow sessions by their ids: while the object lives, the
// session layer hands out the lowest free id, so that an id a student left is
// the next newcomer's; drawn at random after.
#pragma once

#include "command/mcs/OrvelMCSConnectionManager.h"

namespace orvel::test {

class ScopedLowestFirstIds {
public:
    ScopedLowestFirstIds() { COrvelMCSConnectionManager::HandOutLowestFirst(true); }
    ~ScopedLowestFirstIds() { COrvelMCSConnectionManager::HandOutLowestFirst(false); }
    ScopedLowestFirstIds(const ScopedLowestFirstIds&) = delete;
    ScopedLowestFirstIds& operator=(const ScopedLowestFirstIds&) = delete;
};

}  // namespace orvel::test
