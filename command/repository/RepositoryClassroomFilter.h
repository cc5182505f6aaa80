// The ClassroomFilter test shared by both classroom repositories.
#pragma once

#include "command/repository/IOrvelEntityClassroom.h"

namespace orvel::repository {

bool PassesClassroomFilter(const IOrvelEntityClassroom& classroom, int filter);

}  // namespace orvel::repository
