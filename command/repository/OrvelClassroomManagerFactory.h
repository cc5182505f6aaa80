// Makes the classroom repository of a RepositoryKind: 0 files, 1 memory,
// any other value none.
#pragma once

#include <memory>

#include "command/repository/IOrvelClassroomManager.h"

std::shared_ptr<IOrvelClassroomManager> CreateClassroomManager(int kind);
