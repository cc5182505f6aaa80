// The registry in place of the Windows one: two hives of keys holding typed
// values. A key is a folder under its hive's root; its values are one plain
// UTF-8 text file in that folder ("values.reg"), which an administrator may
// read and edit with any editor. Writers replace the file atomically
// (temporary file, fsync, rename) under a lock of the key, so a value written
// by one process is seen by the next read of any other, and two writers of
// one key never lose each other's values.
//
// Roots: the machine hive is /var/lib/orvel/registry (writable by root only:
// folders 0755, files 0644), the user hive $XDG_CONFIG_HOME/orvel/registry
// (~/.config when that is not set; folders 0700, files 0600). The
// environment variables ORVEL_REGISTRY_MACHINE_ROOT and
// ORVEL_REGISTRY_USER_ROOT replace them (tests point them at temporary
// folders).
//
// Key paths are written as the system writes them, components separated by
// a backslash ("Software\Korvan\OrvelTeacher\Settings"). Names and texts are
// UTF-8 and compared exactly (case matters). Every key component and value
// name must be a valid name (IsValidName); a refused name is logged at level 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive { Machine, User };

enum class ValueType { Dword, Qword, Sz, ExpandSz, MultiSz, Binary };

struct Value {
    ValueType type = ValueType::Binary;
    std::uint64_t number = 0;         // Dword (32 bits), Qword
    std::string text;                 // Sz, ExpandSz (never expanded)
    std::vector<std::string> texts;   // MultiSz
    std::vector<std::uint8_t> bytes;  // Binary

    static Value Dword(std::uint32_t number);
    static Value Qword(std::uint64_t number);
    static Value Sz(std::string text);
    static Value ExpandSz(std::string text);
    static Value MultiSz(std::vector<std::string> texts);
    static Value Binary(std::vector<std::uint8_t> bytes);

    bool operator==(const Value&) const = default;
};

struct NamedValue {
    std::string name;
    Value value;
};

enum class Result {
    Ok,
    Missing,  // the key or the value is not there
    Failed,   // a refused name or text, an unreadable or unwritable file
};

// The hive's root folder; empty when no home folder can be found.
std::string HiveRoot(Hive hive);

// A key component or value name: 1 to 255 bytes of UTF-8, no control
// character, no '/' or '\', not beginning with '.' (which also rules out "."
// and "..", and keeps the lock and temporary files apart), and not the name
// of the values file. `reason` says why not.
bool IsValidName(std::string_view name, std::string* reason = nullptr);

// Reads one value. Missing when the key, its values file or the value is
// not there, or when the value's line cannot be read (logged at level 2).
Result GetValue(Hive hive, std::string_view keyPath, std::string_view name, Value& out);
// Writes one value, creating the key and the folders above it as needed.
// Texts must be UTF-8 without NUL characters.
Result SetValue(Hive hive, std::string_view keyPath, std::string_view name, const Value& value);
// Removes one value. Missing when it was not there.
Result DeleteValue(Hive hive, std::string_view keyPath, std::string_view name);
// Every readable value of the key in the order of its file; Missing when
// the key does not exist (a key without a values file has no values).
Result EnumValues(Hive hive, std::string_view keyPath, std::vector<NamedValue>& out);
// Creates the key (and the keys above it) when missing.
Result CreateKey(Hive hive, std::string_view keyPath);
// Removes the key with its values and every key below it. Missing when the
// key does not exist.
Result DeleteKeyTree(Hive hive, std::string_view keyPath);

}  // namespace platform::registry
