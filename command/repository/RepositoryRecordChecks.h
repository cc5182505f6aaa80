// What a classroom file can safely carry. Ids become file names and parts of
// dotted key paths; texts come partly from student computers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/log/LineLimiter.h"

namespace orvel::repository {

// Long enough for any id this system makes, short enough that the id with
// its extension, ".bak" and a temporary suffix stays a valid file name.
constexpr std::size_t kMaxEntityIdLength = 128;

// Letters, digits, "-" and "_" only, 1 to kMaxEntityIdLength of them: such an
// id cannot leave its folder, split a key path or break an XML element name.
// GUID texts qualify.
bool IsSafeEntityId(const std::string& id);

// Text that both file forms write and read back unchanged: valid Unicode
// (UTF-8 for narrow text) without a zero character. Everything else,
// control characters, markup and characters above U+FFFF included, is carried.
bool IsStorableText(const std::wstring& text);
bool IsStorableText(const std::string& utf8);

}  // namespace orvel::repository

namespace orvel::repository {

// `text` itself when IsStorableText, else the empty text after the warning
// "<where> - <field> cannot be stored as it stands; it is saved empty.". A
// classroom is saved again at every change, which students' joins and names
// bring, and one computer can be many of its students: the warning of each
// field is written through `lines` once a minute per `computer` (the IPv4
// address the record came from, 0 for the teacher's own), with how often it
// came since.
std::wstring StorableOrEmpty(const std::wstring& text, const char* where, const char* field, std::uint32_t computer,
                             orvel::log::LineLimiter& lines);
std::string StorableOrEmpty(const std::string& text, const char* where, const char* field, std::uint32_t computer,
                            orvel::log::LineLimiter& lines);

}  // namespace orvel::repository
