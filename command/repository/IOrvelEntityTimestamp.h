// A resettable stopwatch.
#pragma once

#include <cstdint>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelEntityTimestamp {
public:
    virtual ~IOrvelEntityTimestamp() = default;

    virtual void UpdateTimestamp() = 0;
    // Whole milliseconds since the last update; negative when the wall clock
    // was set back; 0 on failure.
    virtual std::int64_t GetElapsedTime() = 0;
};
