// Root of every message and internal event: load from and save
// into a binary storage, a text dump, and the serialized size, measured once
// for all classes by saving into the counting storage.
#pragma once

#include <cstdint>
#include <string>

class COrvelBaseStorage;

class COrvelSerializableObject {
public:
    virtual ~COrvelSerializableObject() = default;

    virtual bool Load(COrvelBaseStorage& storage) = 0;
    // Not const: some messages set size fields of their own while saving.
    virtual bool Save(COrvelBaseStorage& storage) = 0;
    // Appends the text dump to `text`.
    virtual void Dump(std::string& text) const = 0;
    // The number of bytes Save writes; false (and `size` untouched) when Save fails.
    virtual bool GetSerializedSize(std::uint32_t& size);
};
