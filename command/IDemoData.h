// What the application learns of a demonstration that starts or changes.
#pragma once

#include <cstdint>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IDemoData {
public:
    virtual ~IDemoData() = default;

    virtual std::uint8_t GetDisplayOption() const = 0;
};
