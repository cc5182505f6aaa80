/*
 * Converts between wide strings, UTF-16 and UTF-8. EachUnit splits code points into UTF-16 units
 * for the sink it is given, and Join rebuilds them through the reader it is given, so the
 * in-memory and little-endian forms share the same surrogate rules. The UTF-16 conversions have no
 * failure result, while the UTF-8 ones refuse bad text and hand over their result only once the
 * whole input has passed.
 */
#include "platform/base/OrvelText.h"

namespace orvel::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

template <class Sink>
void EachUnit(const std::wstring& wide, Sink sink)
{
    for (wchar_t w : wide) {
        char32_t c = static_cast<char32_t>(w);
        if (c <= 0xFFFF) {
            sink(static_cast<char16_t>(c));
        } else if (c <= 0x10FFFF) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            c -= 0x10000;
            sink(static_cast<char16_t>(0xD800 + (c >> 10)));
            sink(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            sink(static_cast<char16_t>(kReplacement));
        }
    }
}

template <class UnitAt>
std::wstring Join(std::size_t count, UnitAt unitAt)
{
    std::wstring wide;
    wide.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = unitAt(i);
        // The bound is tested before the next unit is read, so a high surrogate at the very end is
        // kept alone.
        if (IsHigh(c) && i + 1 < count && IsLow(unitAt(i + 1))) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
            ++i;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    return wide;
}

}  // namespace

std::u16string ToUtf16(const std::wstring& wide)
{
    std::u16string units;
    units.reserve(wide.size());
    EachUnit(wide, [&](char16_t u) { units.push_back(u); });
    return units;
}

std::size_t Utf16Length(const std::wstring& wide)
{
    std::size_t n = 0;
    // Must agree with EachUnit: a value above 0x10FFFF counts as 1, since it becomes the single
    // unit U+FFFD.
    for (wchar_t w : wide)
        n += (static_cast<char32_t>(w) > 0xFFFF && static_cast<char32_t>(w) <= 0x10FFFF) ? 2 : 1;
    return n;
}

std::wstring FromUtf16(const char16_t* units, std::size_t count)
{
    return Join(count, [units](std::size_t i) { return static_cast<char32_t>(units[i]); });
}

std::wstring FromUtf16Le(const std::uint8_t* bytes, std::size_t count)
{
    return Join(count, [bytes](std::size_t i) {
        // The bytes 3D D8 read as 0xD83D; going byte by byte works at any alignment and host byte
        // order.
        return static_cast<char32_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8));
    });
}

void AppendUtf16Le(const std::wstring& wide, std::string& out)
{
    EachUnit(wide, [&](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    });
}

bool Utf8ToWide(const std::string& utf8, std::wstring& out)
{
    std::wstring wide;
    wide.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        char32_t c;
        std::size_t length;
        // The lead byte fixes the length. C0 and C1 could only start overlong forms, and F5 and up
        // only values past U+10FFFF, so they fail here, as does a stray continuation byte.
        if (b < 0x80) {
            c = b;
            length = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            length = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            length = 4;
        } else {
            return false;
        }
        // Keeps the loop below from reading past the end of a cut sequence.
        if (length > n - i)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // These cases pass the lead byte test: E0 80 80 would decode to 0, and ED A0 80 to the
        // surrogate 0xD800.
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        wide.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    out = std::move(wide);
    return true;
}

bool WideToUtf8(const std::wstring& wide, std::string& out)
{
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char32_t>(wide[i]);
        // A pair stored as two units is one character.
        if (IsHigh(c) && i + 1 < wide.size() && IsLow(static_cast<char32_t>(wide[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHigh(c) || IsLow(c) || c > 0x10FFFF) {
            // Unlike ToUtf16, nothing is replaced here, since UTF-8 has no valid form for these
            // values.
            return false;
        }
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    out = std::move(utf8);
    return true;
}

}  // namespace orvel::text
