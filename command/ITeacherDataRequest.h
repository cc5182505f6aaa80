// The teacher application's data request: the base's answers and the
// teacher-only values, behind the base's operations in this fixed order.
#pragma once

#include <cstdint>

#include "command/IBaseDataRequest.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT ITeacherDataRequest : public IBaseDataRequest {
public:
    // Seconds between two thumbnail requests; the teacher application answers 3.
    virtual std::uint8_t GetThumbnailInterval() = 0;
    // Seconds a dismissed student that is not a member of the classroom stays banned.
    virtual std::uint16_t GetDismissTime() = 0;
    virtual std::uint16_t GetDemoPort() = 0;  // default 60003
};
