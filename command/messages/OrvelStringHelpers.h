// Conversions between wide text (user interface), narrow text (identifiers,
// log lines, the wire) and UTF-8 (saved classroom files). None of them throws:
// a failed conversion is logged and gives the empty string.
#pragma once

#include <string>

namespace orvel {

// One byte per UTF-16 unit, its low 8 bits; meant for ASCII text only.
std::string WideToNarrow(const std::wstring& wide);
// One UTF-16 unit per byte, the byte widened as a signed char (0x80 to 0xFF
// become 0xFF80 to 0xFFFF); meant for ASCII text only.
std::wstring NarrowToWide(const std::string& narrow);
// Whole string; an unpaired surrogate makes it fail.
std::string WideToUtf8(const std::wstring& wide);
// The input up to its first zero byte; invalid UTF-8 makes it fail.
std::wstring Utf8ToWide(const std::string& utf8);

}  // namespace orvel
