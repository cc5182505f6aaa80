// Entities that write themselves into and read themselves from a keyed
// storage: the persisted classrooms and users.
#pragma once

#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"

class IOrvelStorage;

class ORVEL_EXPORT IOrvelSerializable {
public:
    virtual ~IOrvelSerializable() = default;

    virtual bool Load(std::shared_ptr<IOrvelStorage> storage) = 0;
    virtual bool Save(std::shared_ptr<IOrvelStorage> storage) = 0;
    // Appends a listing of the fields for diagnostics.
    virtual void Dump(std::string& text) = 0;
};
