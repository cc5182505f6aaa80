// Text conversions. std::wstring holds one code point per wchar_t; on the
// wire and in binary formats wide text is UTF-16 (little-endian), its length
// counted in UTF-16 units. Every conversion of the project lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel::text {

// UTF-16 units of `wide`: code points above U+FFFF become surrogate pairs;
// lone surrogates are carried through unchanged; values above U+10FFFF
// (never produced by FromUtf16) become U+FFFD.
std::u16string ToUtf16(const std::wstring& wide);
// Number of UTF-16 units ToUtf16 would produce.
std::size_t Utf16Length(const std::wstring& wide);
// Wide text of `count` UTF-16 units; pairs are joined, lone surrogates kept.
std::wstring FromUtf16(const char16_t* units, std::size_t count);
// Same, from `count` units stored little-endian at `bytes` (2 * count bytes).
std::wstring FromUtf16Le(const std::uint8_t* bytes, std::size_t count);
// Appends the UTF-16LE bytes of `wide` to `out` (2 bytes per unit).
void AppendUtf16Le(const std::wstring& wide, std::string& out);

// Strict UTF-8. False for malformed input (overlong forms, encoded
// surrogates, values above U+10FFFF, cut sequences) and, the other way, for
// text holding a lone surrogate. `out` is left untouched on failure.
bool Utf8ToWide(const std::string& utf8, std::wstring& out);
bool WideToUtf8(const std::wstring& wide, std::string& out);

}  // namespace orvel::text
