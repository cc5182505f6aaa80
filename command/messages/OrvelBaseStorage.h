// Base of every storage: adds little-endian binary writes and reads, the read
// position and the written size to the keyed interface. Everything an
// implementation does not override fails (returns false, or null).
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/IOrvelStorage.h"

// Gives a storage two faces: named slots through Put and Get, and a byte stream through Write and
// Read. The typed operations refuse by returning false, so an implementation overrides just what
// it supports and callers learn the rest from the result. The overloaded Write and Read hold no
// logic of their own: the argument's C++ type picks the typed method, which is then reached by
// virtual dispatch. Overriding WriteUInt16 therefore also serves Write(std::uint16_t). The class
// has no data members, so bytes, position and size belong to the implementation.
class COrvelBaseStorage : public IOrvelStorage {
public:
    // Keyed slots: refused unless a tree storage overrides them.
    bool PutWString(const std::string&, const std::wstring&) override { return false; }
    bool PutString(const std::string&, const std::string&) override { return false; }
    bool PutDouble(const std::string&, double) override { return false; }
    bool PutFloat(const std::string&, float) override { return false; }
    bool PutUInt64(const std::string&, std::uint64_t) override { return false; }
    bool PutInt64(const std::string&, std::int64_t) override { return false; }
    bool PutUInt32(const std::string&, std::uint32_t) override { return false; }
    bool PutInt32(const std::string&, std::int32_t) override { return false; }
    bool PutUInt16(const std::string&, std::uint16_t) override { return false; }
    bool PutInt16(const std::string&, std::int16_t) override { return false; }
    bool PutUInt8(const std::string&, std::uint8_t) override { return false; }
    bool PutInt8(const std::string&, std::int8_t) override { return false; }
    bool PutBool(const std::string&, bool) override { return false; }
    // A storage without keyed slots answers the same as one that lacks the key, so false alone
    // does not tell the two cases apart.
    bool HasKey(const std::string&) override { return false; }
    // The refusing getters leave the out argument untouched, so a default that the caller put
    // there beforehand survives.
    bool GetWString(const std::string&, std::wstring&) override { return false; }
    bool GetString(const std::string&, std::string&) override { return false; }
    bool GetDouble(const std::string&, double&) override { return false; }
    bool GetFloat(const std::string&, float&) override { return false; }
    bool GetUInt64(const std::string&, std::uint64_t&) override { return false; }
    bool GetInt64(const std::string&, std::int64_t&) override { return false; }
    bool GetUInt32(const std::string&, std::uint32_t&) override { return false; }
    bool GetInt32(const std::string&, std::int32_t&) override { return false; }
    bool GetUInt16(const std::string&, std::uint16_t&) override { return false; }
    bool GetInt16(const std::string&, std::int16_t&) override { return false; }
    bool GetUInt8(const std::string&, std::uint8_t&) override { return false; }
    bool GetInt8(const std::string&, std::int8_t&) override { return false; }
    bool GetBool(const std::string&, bool&) override { return false; }

    // Typed writes: append at the write position (the size).
    virtual bool WriteUInt8(std::uint8_t) { return false; }
    virtual bool WriteInt8(std::int8_t) { return false; }
    virtual bool WriteUInt16(std::uint16_t) { return false; }
    virtual bool WriteInt16(std::int16_t) { return false; }
    virtual bool WriteInt64(std::int64_t) { return false; }
    virtual bool WriteInt32(std::int32_t) { return false; }
    virtual bool WriteUInt32(std::uint32_t) { return false; }
    virtual bool WriteUInt64(std::uint64_t) { return false; }
    virtual bool WriteFloat(float) { return false; }
    virtual bool WriteDouble(double) { return false; }
    // The length has 32 bits, so one call covers at most 4294967295 bytes; a larger std::size_t
    // would be narrowed on the way in and has to be split first.
    virtual bool WriteBytes(const void* /*data*/, std::uint32_t /*length*/) { return false; }
    // Length prefix, then the bytes (narrow) or UTF-16LE units (wide).
    virtual bool WriteString(const std::string&) { return false; }
    // wchar_t has 2 bytes on Windows and usually 4 elsewhere, so an implementation has to produce
    // 16-bit units rather than copy the string's memory.
    virtual bool WriteWString(const std::wstring&) { return false; }
    virtual bool WriteBool(bool) { return false; }

    // The static type of the argument decides the form on the wire, so changing a member's type
    // changes the message layout. A derived class that declares its own Write hides this whole set
    // unless it adds a using declaration; overriding the typed methods avoids that.
    virtual bool Write(bool value) { return WriteBool(value); }
    virtual bool Write(double value) { return WriteDouble(value); }
    virtual bool Write(float value) { return WriteFloat(value); }
    virtual bool Write(std::uint64_t value) { return WriteUInt64(value); }
    virtual bool Write(std::int64_t value) { return WriteInt64(value); }
    virtual bool Write(std::uint32_t value) { return WriteUInt32(value); }
    // A plain literal such as 5 is an int and lands here as a 32-bit value; cast it to write a
    // narrower field.
    virtual bool Write(std::int32_t value) { return WriteInt32(value); }
    virtual bool Write(std::uint16_t value) { return WriteUInt16(value); }
    virtual bool Write(std::int16_t value) { return WriteInt16(value); }
    virtual bool Write(std::uint8_t value) { return WriteUInt8(value); }
    // Plain char is a different type from std::int8_t: it promotes to int and selects the 32-bit
    // overload.
    virtual bool Write(std::int8_t value) { return WriteInt8(value); }

    // Typed reads at the read position; the out value is written only on success.
    virtual bool ReadUInt8(std::uint8_t&) { return false; }
    virtual bool ReadInt8(std::int8_t&) { return false; }
    virtual bool ReadUInt16(std::uint16_t&) { return false; }
    virtual bool ReadInt16(std::int16_t&) { return false; }
    virtual bool ReadInt64(std::int64_t&) { return false; }
    virtual bool ReadInt32(std::int32_t&) { return false; }
    virtual bool ReadUInt32(std::uint32_t&) { return false; }
    virtual bool ReadUInt64(std::uint64_t&) { return false; }
    virtual bool ReadFloat(float&) { return false; }
    virtual bool ReadDouble(double&) { return false; }
    // A pointer into the storage's own bytes at the read position, no copy.
    virtual bool ReadPointer(const std::uint8_t** /*data*/, std::uint32_t /*length*/) { return false; }
    // No capacity is passed, so the destination must have room for the full length.
    virtual bool ReadBytes(void* /*destination*/, std::uint32_t /*length*/) { return false; }
    virtual bool ReadString(std::string&) { return false; }
    virtual bool ReadWString(std::wstring&) { return false; }
    virtual bool ReadBool(bool&) { return false; }

    // Non-const references allow no conversion, so the variable must have exactly the type of the
    // field; an enum or an integer of another width does not compile here, although Write would
    // convert some of them.
    virtual bool Read(bool& value) { return ReadBool(value); }
    virtual bool Read(double& value) { return ReadDouble(value); }
    virtual bool Read(float& value) { return ReadFloat(value); }
    virtual bool Read(std::uint64_t& value) { return ReadUInt64(value); }
    virtual bool Read(std::int64_t& value) { return ReadInt64(value); }
    virtual bool Read(std::uint32_t& value) { return ReadUInt32(value); }
    virtual bool Read(std::int32_t& value) { return ReadInt32(value); }
    virtual bool Read(std::uint16_t& value) { return ReadUInt16(value); }
    virtual bool Read(std::int16_t& value) { return ReadInt16(value); }
    virtual bool Read(std::uint8_t& value) { return ReadUInt8(value); }
    virtual bool Read(std::int8_t& value) { return ReadInt8(value); }

    // Null stands for a storage that offers no flat buffer, so test the pointer before use; the
    // byte count comes separately from GetSize.
    virtual std::uint8_t* GetAsMemoryBuffer() { return nullptr; }
    virtual bool GetPosition(std::uint32_t& /*position*/) { return false; }
    virtual bool SetPosition(std::uint32_t /*position*/) { return false; }
    // As writes append at the size, the value fetched before a write is the offset where its bytes
    // will start.
    virtual bool GetSize(std::uint32_t& /*size*/) { return false; }
    virtual bool SetSize(std::uint32_t /*size*/) { return false; }
};
