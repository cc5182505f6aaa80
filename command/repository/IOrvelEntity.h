// What classrooms and users have in common: an id and a selection.
// The application calls these interfaces across the library boundary by the
// position of each operation, so the order of the operations is fixed.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelEntity {
public:
    virtual ~IOrvelEntity() = default;

    virtual std::string GetId() const = 0;
    virtual void SetId(const std::string& id) = 0;
    virtual bool IsSelected() const = 0;
    virtual void SetSelected(bool selected) = 0;
};
