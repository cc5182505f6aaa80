// A classroom held in memory only, by the in-memory repository. Its class
// code stays empty; its information and stopwatch parts are read by nothing.
#pragma once

#include "command/repository/OrvelEntityClassroomImpl.h"
#include "command/repository/OrvelEntityInfoImpl.h"
#include "command/repository/OrvelEntityTimestampImpl.h"

class CRepositoryClassroomTransient : public COrvelEntityClassroomImpl,
                                      public COrvelEntityInfoImpl,
                                      public COrvelEntityTimestampImpl {
public:
    bool IsTransient() const override { return true; }
};
